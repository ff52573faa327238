/*
 * Trims, splits, reads and formats short texts, byte by byte and without shared state. The number
 * readers need the whole text to match and return nullopt instead of throwing, so callers trim
 * first and word their own errors. nearest_names ranks candidates with edit_distance, and
 * did_you_mean turns its list into the tail of an error message.
 */
#include "render/text_util.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace korvane::render {

std::string trim(const std::string& text) {
    // The casts to unsigned char matter: isspace is undefined for negative values, which bytes
    // outside ASCII can have. Blank text ends with begin == end and gives "".
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// n separators give n + 1 pieces: "a;" gives "a" and "", and an empty text gives one empty piece.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::optional<double> parse_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    // from_chars takes no leading '+', so it is stepped over here.
    if (*begin == '+') ++begin;
    double value = 0;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so `end` must be checked to
    // refuse "12x"; isfinite refuses the "inf" and "nan" that it accepts.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> parse_count(const std::string& text) {
    // The digit test is there for "-5", which from_chars would accept.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string number_text(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "?";
    return std::string(buffer, end);
}

namespace {

// Insertions, deletions, substitutions and swaps of two neighbours (the
// commonest typing slip) each count one.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * columns);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
        return d[i * columns + j];
    };
    // at(i, j) is the distance between the first i bytes of `a` and the first j of `b`; against an
    // empty text that is simply the other's length.
    for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            at(i, j) = std::min(
                {at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a[i - 1] != b[j - 1])});
            // The last two characters are swapped: "opactiy" against "opacity" costs 1 here, not
            // the 2 of two substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(a.size(), b.size());
}

}  // namespace

std::vector<std::string> nearest_names(const std::string& word,
                                       const std::vector<std::string>& names, std::size_t most) {
    const std::string key = lower(trim(word));
    // One slip in three characters, and at least one allowed, so that short
    // names still get a suggestion for a single typo.
    const std::size_t allowed = std::max<std::size_t>(1, key.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string& name : names) {
        const std::size_t d = edit_distance(key, lower(name));
        // A 9-letter word allows 3 slips, a 4-letter one allows 1. A name listed twice is kept
        // once.
        if (d <= allowed && std::none_of(near.begin(), near.end(),
                                         [&](const auto& n) { return n.second == name; })) {
            near.emplace_back(d, name);
        }
    }
    // Stable, so equally near names stay in the caller's order.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < near.size() && i < most; ++i) out.push_back(near[i].second);
    return out;
}

std::string did_you_mean(const std::vector<std::string>& names) {
    if (names.empty()) return "";
    std::string text = "; did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // " or " goes only before the last name: 'a', 'b' or 'c'.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += "'" + names[i] + "'";
    }
    return text + "?";
}

std::string number_runs_text(const std::vector<int64_t>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        // j moves to the last number of the run that starts at i: 7, 8, 9 print as "7-9", and a
        // lone 12 as "12".
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i) text.append("-").append(std::to_string(numbers[j]));
        i = j + 1;
    }
    return text;
}

}  // namespace korvane::render
