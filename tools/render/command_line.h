// The command line: what to render (a project, the demo, or options alone),
// how, and the one-off jobs (--list-controls, --save-project).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/backend_choice.h"
#include "render/project.h"
#include "render/render_run.h"

namespace korvane::render {

struct CommandLine {
    Project project;
    RunOptions run;
    bool demo = false;
    bool list_controls = false;
    std::string save_project;  // write the project here, then render
    Backend backend = Backend::Auto;
    std::string compare_backends;  // render on both and compare into this folder
    bool help_shown = false;       // --help or --version: printed, nothing else to do
};

// Parses argv. Without an input or a project it describes the demo. Throws
// ToolError for bad usage and anything the project file makes wrong.
CommandLine parse_command_line(int argc, char** argv);

}  // namespace korvane::render
