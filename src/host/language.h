// Interface language codes. The Language popup stores its item number, which
// is the code itself; any other value (an unset context is 0) means Chinese.
#pragma once

namespace korvane {

inline constexpr int kLanguageChinese = 1;
inline constexpr int kLanguageEnglish = 2;

constexpr bool is_english(int code) {
    return code == kLanguageEnglish;
}

}  // namespace korvane
