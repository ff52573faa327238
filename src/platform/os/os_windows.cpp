#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <utility>

#include "platform/os/os.h"

namespace korvane::os {

namespace {

// UTF-8 to UTF-16; nothing when the text is not valid UTF-8.
std::optional<std::wstring> widen(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > 0x3fffffff) return std::nullopt;
    const int in_length = static_cast<int>(utf8.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_length, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_length, wide.data(),
                              length) != length) {
        return std::nullopt;
    }
    return wide;
}

// UTF-16 to `code_page` (CP_UTF8 or an ANSI page); nothing on failure.
std::optional<std::string> narrow(std::wstring_view wide, UINT code_page) {
    if (wide.empty()) return std::string();
    if (wide.size() > 0x3fffffff) return std::nullopt;
    const int in_length = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(code_page, 0, wide.data(), in_length, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string out(static_cast<size_t>(length), '\0');
    if (::WideCharToMultiByte(code_page, 0, wide.data(), in_length, out.data(), length, nullptr,
                              nullptr) != length) {
        return std::nullopt;
    }
    return out;
}

std::mutex g_code_page_mutex;
UINT g_code_page = CP_ACP;

}  // namespace

std::optional<std::wstring> utf16_text(std::string_view utf8) {
    return widen(utf8);
}

std::string temp_directory() {
    // The path can exceed MAX_PATH: ask for the length first.
    const DWORD needed = ::GetTempPathW(0, nullptr);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    const DWORD length = ::GetTempPathW(needed, buffer.data());
    if (length == 0 || length >= needed) return {};
    buffer.resize(length);
    if (buffer.back() != L'\\' && buffer.back() != L'/') buffer.push_back(L'\\');
    return narrow(buffer, CP_UTF8).value_or(std::string());
}

std::FILE* open_append_no_follow(const std::string& path) {
    const std::optional<std::wstring> wide = widen(path);
    if (!wide || wide->empty()) return nullptr;
    // Appending access: every write lands at the end, also when several host
    // processes log at once, which the sharing flags allow. The reparse point
    // itself is opened, not followed, so a link planted at the name is seen
    // and refused rather than written through.
    const HANDLE handle =
        ::CreateFileW(wide->c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    // Binary: the log's lines end in a single line feed, as on every system.
    std::FILE* file = ::_fdopen(fd, "ab");
    if (file == nullptr) ::_close(fd);  // closes the handle too
    return file;
}

std::filesystem::path native_path(std::string_view utf8) {
    return std::filesystem::path(widen(utf8).value_or(std::wstring()));
}

std::string utf8_path(const std::filesystem::path& path) {
    return narrow(path.native(), CP_UTF8).value_or(std::string());
}

bool env_present(const char* name) {
    const std::optional<std::wstring> wide = widen(name);
    if (!wide || wide->empty()) return false;
    wchar_t probe[1];
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide->c_str(), probe, 1);
    return length != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

uint64_t tick_ms() {
    return static_cast<uint64_t>(::GetTickCount64());
}

unsigned long current_thread_id() {
    return static_cast<unsigned long>(::GetCurrentThreadId());
}

int current_process_id() {
    return static_cast<int>(::GetCurrentProcessId());
}

bool ui_language_is_chinese() {
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_CHINESE;
}

void set_legacy_code_page(std::string name) {
    UINT page = CP_ACP;
    if (name.size() > 2 && (name[0] == 'C' || name[0] == 'c') &&
        (name[1] == 'P' || name[1] == 'p')) {
        try {
            page = static_cast<UINT>(std::stoul(name.substr(2)));
        } catch (const std::exception&) {
            page = CP_ACP;
        }
        if (!::IsValidCodePage(page)) page = CP_ACP;
    }
    std::lock_guard lock(g_code_page_mutex);
    g_code_page = page;
}

std::string legacy_code_page() {
    std::lock_guard lock(g_code_page_mutex);
    return "CP" + std::to_string(g_code_page == CP_ACP ? ::GetACP() : g_code_page);
}

std::optional<std::string> to_ansi_code_page(std::string_view utf8) {
    UINT page;
    {
        std::lock_guard lock(g_code_page_mutex);
        page = g_code_page;
    }
    const std::optional<std::wstring> wide = widen(utf8);
    if (!wide) return std::nullopt;
    // Characters the page lacks become its default character, as the system
    // does for every ANSI caller.
    return narrow(*wide, page);
}

}  // namespace korvane::os
