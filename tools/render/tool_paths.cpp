/*
 * Finds the effect library and the demo layer on disk. plugin_path takes the first source that
 * applies: the argument, the KORVANE_PLUGIN variable, then a search near the program and at the
 * built-in path. A path named by the user is never passed over: if no file is there, it throws.
 * demo_layer_path looks in a single folder, which KORVANE_ASSETS can replace.
 */
#include "render/tool_paths.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/os/os.h"
#include "render/tool_error.h"

namespace korvane::render {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kPluginName = "korvane.aex";

std::string program_folder() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        // A return equal to the buffer's size means the path was cut short; a smaller one is its
        // length without the terminator.
        const DWORD length =
            ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) return {};
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);  // cut short: a longer path
    }
    return os::utf8_path(fs::path(self).parent_path());
}
#else
constexpr const char* kPluginName = "korvane.so";

std::string program_folder() {
    std::error_code error;
    // A failed read gives an empty folder, which plugin_path skips.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}
#endif

bool is_file(const std::string& path) {
    // With an error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code error;
    return !path.empty() && fs::is_regular_file(os::native_path(path), error);
}

}  // namespace

std::string plugin_path(const std::string& given) {
    if (!given.empty()) {
        if (!is_file(given)) throw ToolError(given + ": no effect library there (--plugin)");
        return given;
    }
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("KORVANE_PLUGIN"); env != nullptr && env[0] != '\0') {
        if (!is_file(env))
            throw ToolError(std::string(env) + ": no effect library there (KORVANE_PLUGIN)");
        return env;
    }
    std::vector<std::string> candidates;
    // Without this test an empty folder would turn into a path at the root, such as "/korvane.so".
    if (const std::string dir = program_folder(); !dir.empty()) {
        candidates.push_back(dir + "/" + kPluginName);
        candidates.push_back(dir + "/../src/" + kPluginName);
    }
    candidates.emplace_back(KORVANE_BUILT_PLUGIN);
    for (const std::string& c : candidates) {
        // Folds the "..": "/b/bin/../src/korvane.so" becomes "/b/src/korvane.so".
        if (is_file(c)) return os::utf8_path(os::native_path(c).lexically_normal());
    }
    throw ToolError(std::string("cannot find the effect library ") + kPluginName +
                    " (build it, or give --plugin)");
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
