/*
 * Turns patterns such as shot_%04d.exr into file names, and finds the files on disk that fit one.
 * A pattern is first split into the text before and after its single number field, and both
 * directions work from that split. The search cuts the number out of each file name, formats it
 * again and accepts the file only if the same name results, so finding and writing follow one set
 * of rules. Malformed patterns end in a ToolError that starts with the pattern.
 */
#include "render/frame_pattern.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "platform/os/os.h"
#include "render/atomic_file.h"
#include "render/tool_error.h"

namespace korvane::render {
namespace {

struct ParsedPattern {
    std::string prefix;  // text before the field, "%%" already made '%'
    std::string suffix;  // text after it
    bool has_field = false;
    int width = 0;  // zero-padded width; 0 for plain "%d"
};

[[noreturn]] void bad_pattern(const std::string& pattern, const std::string& what) {
    throw ToolError(pattern + ": " + what);
}

// Reads the pattern once from left to right. For example, a%%b_####.png gives the prefix a%b_, a
// width of 4 and the suffix .png.
ParsedPattern parse(const std::string& pattern) {
    ParsedPattern parsed;
    std::size_t i = 0;
    auto take_field = [&](int width) {
        if (parsed.has_field) bad_pattern(pattern, "more than one frame-number field");
        parsed.has_field = true;
        parsed.width = width;
    };
    while (i < pattern.size()) {
        // Chosen anew for each piece: text belongs to the prefix until a field has been seen, then
        // to the suffix.
        std::string& text = parsed.has_field ? parsed.suffix : parsed.prefix;
        const char c = pattern[i];
        if (c == '#') {
            const std::size_t start = i;
            while (i < pattern.size() && pattern[i] == '#') ++i;
            // A whole run of # is one field, so ##_## is refused for having two.
            take_field(static_cast<int>(i - start));
            continue;
        }
        if (c != '%') {
            text += c;
            ++i;
            continue;
        }
        const std::size_t start = i;
        // The zero character stands for the end of the pattern, so a lone % in last place reaches
        // the error below.
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (next == '%') {
            text += '%';
            i += 2;
        } else if (next == 'd') {
            take_field(0);
            i += 2;
        } else if (next == '0' && i + 3 < pattern.size() && pattern[i + 2] >= '1' &&
                   pattern[i + 2] <= '9' && pattern[i + 3] == 'd') {
            take_field(pattern[i + 2] - '0');
            i += 4;
        } else {
            bad_pattern(pattern, "'%' must start %d, %0Nd (N from 1 to 9) or %%, at character " +
                                     std::to_string(start + 1));
        }
    }
    return parsed;
}

std::string format_number(int64_t frame, int width) {
    // The magnitude as unsigned, so that the most negative number works too.
    const bool negative = frame < 0;
    uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(frame) : static_cast<uint64_t>(frame);
    std::string digits;
    // The body runs at least once, so that frame 0 gives the digit 0 and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    // The minus sign counts towards the width: -7 at width 4 becomes -007. A number longer than
    // the width is written in full.
    const std::size_t room = negative ? static_cast<std::size_t>(std::max(width - 1, 0))
                                      : static_cast<std::size_t>(width);
    if (digits.size() < room) digits.insert(0, room - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

std::string compose(const ParsedPattern& parsed, int64_t frame) {
    // Without a field, every frame number leads to the same path.
    if (!parsed.has_field) return parsed.prefix;
    return parsed.prefix + format_number(frame, parsed.width) + parsed.suffix;
}

std::optional<int64_t> parse_digits(const std::string& digits) {
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before the multiplication, since signed overflow is undefined. The largest int64
        // value ends in 7 and still passes; the same digits ending in 8 are refused.
        if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

bool has_frame_field(const std::string& pattern) {
    return parse(pattern).has_field;
}

std::string frame_path(const std::string& pattern, int64_t frame) {
    return compose(parse(pattern), frame);
}

std::vector<std::pair<int64_t, std::string>> find_sequence(const std::string& pattern) {
    const ParsedPattern parsed = parse(pattern);
    if (!parsed.has_field) bad_pattern(pattern, "no frame-number field (%d, %04d or ####)");
    // Everything up to and including the last separator is the folder; keeping the separator means
    // a pattern directly under the root still names the root.
    const std::size_t slash = last_path_separator(parsed.prefix);
    if (last_path_separator(parsed.suffix) != std::string::npos) {
        bad_pattern(pattern, "the frame number must be in the file name, not in a folder");
    }
    // The folder as written, and the file name's own prefix.
    const std::string folder =
        slash == std::string::npos ? "." : parsed.prefix.substr(0, slash + 1);
    const std::string name_prefix =
        slash == std::string::npos ? parsed.prefix : parsed.prefix.substr(slash + 1);
    const std::string& name_suffix = parsed.suffix;

    std::vector<std::pair<int64_t, std::string>> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(os::native_path(folder), error);
    if (error)
        bad_pattern(pattern,
                    "no files match (cannot read " + folder + ": " + error.message() + ")");
    // When increment fails it sets error and makes the iterator the end one, so the loop stops and
    // the check after it reports the failure.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = os::utf8_path(entries->path().filename());
        // At least one character must be left for the number. This also keeps prefix and suffix
        // from overlapping in the name, and the subtractions below from wrapping around.
        if (name.size() <= name_prefix.size() + name_suffix.size()) continue;
        if (name.compare(0, name_prefix.size(), name_prefix) != 0) continue;
        if (name.compare(name.size() - name_suffix.size(), name_suffix.size(), name_suffix) != 0) {
            continue;
        }
        const auto frame = parse_digits(
            name.substr(name_prefix.size(), name.size() - name_prefix.size() - name_suffix.size()));
        if (!frame) continue;
        // Only the spelling the pattern writes for that number: this settles
        // the width rules and keeps "7" and "0007" from both passing for 7.
        if (name_prefix + format_number(*frame, parsed.width) + name_suffix != name) continue;
        // Kept apart from the listing's error: if the check fails, is_directory returns false and
        // the entry stays in.
        std::error_code kind_error;
        if (std::filesystem::is_directory(entries->path(), kind_error)) continue;
        // Composed from the pattern, not taken from the entry, so the path is the one frame_path
        // gives for this number.
        found.emplace_back(*frame, compose(parsed, *frame));
    }
    if (error)
        bad_pattern(pattern,
                    "no files match (cannot read " + folder + ": " + error.message() + ")");
    if (found.empty()) bad_pattern(pattern, "no files match");
    // Directory order is unspecified. Sorting by number puts 10 after 9, which sorting by name
    // would not do for unpadded numbers.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace korvane::render
