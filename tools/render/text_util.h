// Small text helpers shared by the command line and project file readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::render {

std::string trim(const std::string& text);
std::string lower(const std::string& text);
// Splits at every `separator`; empty pieces are kept.
std::vector<std::string> split(const std::string& text, char separator);
// A whole decimal number in plain or exponent form ("12", "-0.5", "1e3");
// nullopt for anything else, including trailing characters, "nan" and "inf".
std::optional<double> parse_number(const std::string& text);
// A whole number without sign or fraction that fits in 63 bits.
std::optional<long long> parse_count(const std::string& text);
// Shortest text that reads back as the same double ("100", "0.25", "1e-07").
std::string number_text(double value);

// The names closest to `word` by edit distance, ignoring case: at most
// `most`, best first, and only those near enough to be a plausible slip
// (about one wrong character in three). Empty when none is.
std::vector<std::string> nearest_names(const std::string& word,
                                       const std::vector<std::string>& names, std::size_t most = 3);
// "; did you mean 'a' or 'b'?" for nearest_names' answer; "" when it is empty.
std::string did_you_mean(const std::vector<std::string>& names);

// Sorted numbers as runs: "3, 7-9, 12".
std::string number_runs_text(const std::vector<int64_t>& numbers);

}  // namespace korvane::render
