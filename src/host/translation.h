// Chinese is the canonical form of every panel text; English comes from this
// one table of exact (Chinese, English) pairs.
#pragma once

#include <span>
#include <string_view>

namespace korvane {

struct TranslationPair {
    const char* zh;
    const char* en;
};

// Every pair, in no particular order; each Chinese text appears once.
std::span<const TranslationPair> translation_table();

// For English, the English text paired with `text` (exact byte comparison), or
// `text` itself when it has no pair; for any other code, `text`. The result
// views either static storage or `text`, so it lives as long as `text` does.
std::string_view translate(std::string_view text, int code);

}  // namespace korvane
