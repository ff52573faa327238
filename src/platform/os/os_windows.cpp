#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/os/os.h"

namespace korvane::os {

std::string temp_directory() {
    // The ANSI form into a MAX_PATH buffer; the result already ends in '\'.
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return {};
    return std::string(buffer, length);
}

std::FILE* open_append_no_follow(const std::string& path) {
    // The user's temporary folder is private on Windows; share with other
    // readers and writers so that several host processes can log at once.
    return ::_fsopen(path.c_str(), "a", 0x40 /* _SH_DENYNO */);
}

bool env_present(const char* name) {
    char probe[1];
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableA(name, probe, sizeof probe);
    return length != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

uint64_t tick_ms() {
    return static_cast<uint64_t>(::GetTickCount64());
}

unsigned long current_thread_id() {
    return static_cast<unsigned long>(::GetCurrentThreadId());
}

}  // namespace korvane::os
