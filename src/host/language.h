// Interface language codes. The Language popup stores its item number, which
// is the code itself; any other value (an unset context is 0) means Chinese.
#pragma once

#include "params/choices.h"

namespace korvane {

inline constexpr int kLanguageChinese = item_of(Language::kChinese);
inline constexpr int kLanguageEnglish = item_of(Language::kEnglish);

constexpr bool is_english(int code) {
    return code == kLanguageEnglish;
}

}  // namespace korvane
