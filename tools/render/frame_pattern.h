// Output and input names with a frame number in them.
//
// A pattern holds at most one frame-number field: "%d", "%0Nd" (N from 1 to
// 9, zero padded to N characters) or a run of '#' (zero padded to the run's
// length). "%%" stands for a literal '%'; any other '%' sequence, or a second
// field, is an error. Patterns are parsed here and never handed to printf.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane::render {

// True when `pattern` has a frame-number field; ToolError "<pattern>: ..."
// when it is malformed.
bool has_frame_field(const std::string& pattern);

// The pattern with the field replaced by `frame`. Padding works as printf's
// does: a negative number takes its sign inside the width ("%04d", -7 gives
// "-007"). A pattern without a field comes back as it is, but for "%%",
// which is a '%' wherever it appears.
std::string frame_path(const std::string& pattern, int64_t frame);

// The existing files of the pattern's folder that it names, as (frame, path)
// sorted by frame. The field matches one or more digits that the pattern
// would have written for that number: "%04d" matches "0007" and "12345", not
// "7" or "00012". The field must lie in the file name, not in the folder.
// ToolError "<pattern>: no files match" when none does or the folder cannot
// be read.
std::vector<std::pair<int64_t, std::string>> find_sequence(const std::string& pattern);

}  // namespace korvane::render
