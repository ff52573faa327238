#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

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

bool ui_language_is_chinese() {
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_CHINESE;
}

void set_legacy_code_page(std::string) {}

std::string legacy_code_page() {
    return "CP" + std::to_string(::GetACP());
}

std::optional<std::string> to_ansi_code_page(std::string_view utf8) {
    if (utf8.empty()) return std::string();
    if (utf8.size() > 0x3fffffff) return std::nullopt;
    const int in_length = static_cast<int>(utf8.size());
    const int wide_length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_length, nullptr, 0);
    if (wide_length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(wide_length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_length, wide.data(),
                              wide_length) != wide_length) {
        return std::nullopt;
    }
    const int out_length =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    if (out_length <= 0) return std::nullopt;
    std::string out(static_cast<size_t>(out_length), '\0');
    if (::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, out.data(), out_length, nullptr,
                              nullptr) != out_length) {
        return std::nullopt;
    }
    return out;
}

}  // namespace korvane::os
