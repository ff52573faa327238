#include "render/tool_paths.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "render/tool_error.h"

namespace korvane::render {

namespace {

namespace fs = std::filesystem;

std::string program_folder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

bool is_file(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

}  // namespace

std::string plugin_path(const std::string& given) {
    if (!given.empty()) {
        if (!is_file(given)) throw ToolError(given + ": no effect library there (--plugin)");
        return given;
    }
    if (const char* env = std::getenv("KORVANE_PLUGIN"); env != nullptr && env[0] != '\0') {
        if (!is_file(env))
            throw ToolError(std::string(env) + ": no effect library there (KORVANE_PLUGIN)");
        return env;
    }
    std::vector<std::string> candidates;
    if (const std::string dir = program_folder(); !dir.empty()) {
        candidates.push_back(dir + "/korvane.so");
        candidates.push_back(dir + "/../src/korvane.so");
    }
    candidates.emplace_back(KORVANE_BUILT_PLUGIN);
    for (const std::string& c : candidates) {
        if (is_file(c)) return fs::path(c).lexically_normal().string();
    }
    throw ToolError("cannot find the effect library korvane.so (build it, or give --plugin)");
}

std::string demo_layer_path() {
    std::string dir = KORVANE_ASSET_DIR;
    if (const char* env = std::getenv("KORVANE_ASSETS"); env != nullptr && env[0] != '\0')
        dir = env;
    const std::string path = dir + "/demo_layer.png";
    if (!is_file(path)) throw ToolError(path + ": the demo layer is missing");
    return path;
}

}  // namespace korvane::render
