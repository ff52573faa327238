// Operating-system services the effect needs, behind one small interface with
// a POSIX and a Windows implementation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::os {

// Directory for the effect's diagnostic files, ending in a path separator, or
// empty when no usable directory exists. On POSIX this is $TMPDIR when set,
// else a per-user folder (mode 0700) inside the system temporary directory.
std::string temp_directory();

// Opens `path` for appending text, creating it when absent. On POSIX a
// symbolic link at `path` is refused, so another user of a shared temporary
// folder cannot redirect our writes. Returns null on any failure.
std::FILE* open_append_no_follow(const std::string& path);

// True when the environment variable exists, whatever its value (even empty).
bool env_present(const char* name);

// Monotonic milliseconds since an arbitrary start.
uint64_t tick_ms();

// Identifier of the calling thread, as the system names it.
unsigned long current_thread_id();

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

// POSIX: the iconv name of the legacy code page used by to_ansi_code_page.
// Set it before the first conversion: converted texts are cached by their
// callers. Ignored on Windows, where the system's ANSI code page applies.
void set_legacy_code_page(std::string name);
std::string legacy_code_page();

}  // namespace korvane::os
