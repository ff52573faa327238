// A project made ready to render: the plug-in loaded into the simulated host,
// the layers read, the preset and every control setting applied, the frames
// to render worked out. Everything a user can get wrong is checked here,
// before the first frame renders.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/project.h"
#include "render/time_text.h"
#include "sim/host.h"

namespace korvane::render {

struct SessionOptions {
    std::string plugin_path;
    // Native log folder for the host; empty: a private one.
    std::string log_directory;
};

struct Session {
    std::unique_ptr<sim::Host> host;
    FrameRate rate;
    int64_t frame_count = 0;  // frames in the composition
    FrameRange range;         // frames to render
    int layer_width = 0, layer_height = 0;
    int comp_width = 0, comp_height = 0;
    sim::PixelFormat depth = sim::PixelFormat::Argb8;
    int downsample = 1;
    // Things the user should know about how the project was read.
    std::vector<std::string> notes;
};

// "en" or "zh" (also "en_US", "zh_CN", "english", "chinese", "中文") as the
// host's language tag. Throws ToolError for anything else.
std::string language_tag(const std::string& language);

// Throws ToolError (bad project or input) or sim::Error (the plug-in could not
// be loaded).
Session open_session(const Project& project, const SessionOptions& options);

// Loads the plug-in only, for listing controls.
std::unique_ptr<sim::Host> load_host(const std::string& plugin_path, const std::string& language);

}  // namespace korvane::render
