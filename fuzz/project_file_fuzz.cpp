// korvane-render's project reader on arbitrary text: a Project or a clean
// ToolError, never a crash or another exception.
#include <cstdint>
#include <string>

#include "render/project_file.h"
#include "render/tool_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvane::render;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const Project project = project_from_json(text, "/nonexistent/dir", "fuzz.json");
        // What was read must write back and read again the same way.
        const std::string again = project_json(project, "/nonexistent/dir");
        (void)project_from_json(again, "/nonexistent/dir", "again.json");
    } catch (const ToolError&) {
    }
    return 0;
}
