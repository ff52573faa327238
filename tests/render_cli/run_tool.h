// Runs korvane-render as a person would, and small fixtures for its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/pixel_buffer.h"

namespace korvane::test {

inline constexpr const char* kRenderTool = KORVANE_RENDER_TOOL;

struct ToolRun {
    int exit_code = -1;
    std::string out, err;
};

// Runs the tool with `args` (no shell) in `folder`; `path_env` replaces PATH
// when not empty.
ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& folder,
                 const std::string& path_env = "");

#ifndef _WIN32
// Runs the tool as run_tool does, with its address space limited to `bytes`,
// so that its allocations fail as they would on a machine without the memory.
// POSIX only: Windows has no address-space limit a parent can set this way.
ToolRun run_tool_in_memory(const std::vector<std::string>& args,
                           const std::filesystem::path& folder, int64_t bytes);
#endif

// A fresh empty folder for one test, removed by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Every regular file below `folder`, relative to it, sorted.
std::vector<std::string> files_in(const std::filesystem::path& folder);
std::string file_bytes(const std::filesystem::path& path);

// A small opaque-ish "photo" with soft alpha edges: colour ramps, a stripe and
// a transparent margin, so folds move visible structure.
sim::Image sample_layer(int width, int height);

}  // namespace korvane::test
