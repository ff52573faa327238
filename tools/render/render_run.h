// Renders a project: every frame of its range through the loaded effect on
// several threads, written as frame files, then the contact sheet and the
// video. Output folders are checked before the first frame renders, and every
// file is written under a temporary name and renamed when complete.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "render/project.h"

namespace korvane::render {

struct RunOptions {
    std::string plugin_path;
    int jobs = 0;           // frames rendered at once; 0: from processors and memory
    bool log = false;       // print the effect's native log lines afterwards
    bool quiet = false;     // no progress
    bool terminal = false;  // progress as a bar redrawn in place
    std::FILE* messages = stderr;
};

struct RunReport {
    int64_t frames = 0;
    int jobs = 0;  // frames rendered at once
    double seconds = 0;
    double fps = 0;
    std::string backend;  // as the effect reported it in its log ("CPU", ...)
    std::string first_frame, last_frame;
    std::string contact_sheet;  // written, or empty
    std::string video;          // written, or empty
    std::vector<std::string> notes;
};

// Throws ToolError (or sim::Error) for anything that stops the render; the
// frames written before a failure are complete files.
RunReport run_render(const Project& project, const RunOptions& options);

}  // namespace korvane::render
