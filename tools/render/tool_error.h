// The renderer's one exception type. Everything that goes wrong in
// korvane-render (a broken image, a bad pattern, a folder it cannot write)
// ends up as a ToolError whose text is a single line naming the file or value
// at fault and what is wrong with it; the command line prints it as it is.
#pragma once

#include <stdexcept>

namespace korvane::render {

struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace korvane::render
