// Operating-system services the effect needs, behind one small interface with
// a POSIX and a Windows implementation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::os {

// Directory for the effect's diagnostic files in UTF-8, ending in a path
// separator, or empty when no usable directory exists. On POSIX this is
// $TMPDIR when set, else a per-user folder (mode 0700) inside the system
// temporary directory. On Windows it is the user's temporary folder as
// GetTempPathW finds it (TMP, then TEMP, then the profile), which lies in the
// user's own profile and is private to them already.
std::string temp_directory();

// Opens the file at the UTF-8 `path` for appending, creating it when absent,
// in binary mode: a line ends in the one '\n' byte written, never CR LF. A
// symbolic link (on Windows any reparse point) at `path` is refused, so
// another user of a shared temporary folder cannot redirect our writes.
// Returns null on any failure.
std::FILE* open_append_no_follow(const std::string& path);

// The UTF-8 `utf8` as a path the system's file calls take. Windows file names
// are UTF-16: the narrow std::filesystem::path would go through the ANSI code
// page and lose a user or folder name outside it (Chinese on a Western
// system). On Windows invalid UTF-8 gives an empty path, which no file call
// accepts; POSIX names are bytes and pass as they are.
std::filesystem::path native_path(std::string_view utf8);

// `path` in UTF-8, the form the effect keeps and logs paths in.
std::string utf8_path(const std::filesystem::path& path);

#ifdef _WIN32
// `utf8` in UTF-16, for the wide Windows calls that take text other than a
// path (a command line, an environment block); nothing when it is not UTF-8.
std::optional<std::wstring> utf16_text(std::string_view utf8);
#endif

// True when the environment variable exists, whatever its value (even empty).
bool env_present(const char* name);

// Monotonic milliseconds since an arbitrary start (GetTickCount64 on
// Windows, the steady clock on POSIX).
uint64_t tick_ms();

// Identifier of the calling thread, as the system names it.
unsigned long current_thread_id();

// Identifier of this process, as the system names it.
int current_process_id();

// True when the user's interface language is Chinese. Windows asks for the
// user-default UI language (primary language LANG_CHINESE); POSIX reads the
// message locale from LC_ALL, LC_MESSAGES or LANG, the first one set, and
// takes a name beginning with "zh" as Chinese.
bool ui_language_is_chinese();

// `utf8` in the system's legacy 8-bit code page, the encoding older hosts
// expect their texts in, or nothing when a conversion step fails.
//
// Windows converts UTF-8 to UTF-16 and then to the ANSI code page (CP_ACP);
// characters that page lacks become its default character, as the system
// does. POSIX has no ANSI code page: the text is converted with iconv to the
// code page set by set_legacy_code_page, "GB18030" unless changed (the
// superset of the Chinese Windows code page 936), and a character that page
// lacks fails the conversion.
std::optional<std::string> to_ansi_code_page(std::string_view utf8);

// The legacy code page used by to_ansi_code_page: on POSIX an iconv name. On
// Windows the system's ANSI code page applies, unless a name "CP<number>"
// ("CP936": Simplified Chinese) picks another one, as a test does to see the
// Chinese conversion on a Western system. Set it before the first
// conversion: converted texts are cached by their callers.
void set_legacy_code_page(std::string name);
std::string legacy_code_page();

}  // namespace korvane::os
