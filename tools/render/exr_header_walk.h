// A walk over an OpenEXR file's headers before the library reads them: the
// library allocates an attribute's declared size before it finds the file too
// short, so a damaged or hostile 1 KB file could make it ask for gigabytes.
#pragma once

#include <string>

namespace korvane::render {

// "" when every header attribute fits in the file; else what is wrong, for an
// error message. Reads the file at `path`.
std::string exr_header_problem(const std::string& path);

}  // namespace korvane::render
