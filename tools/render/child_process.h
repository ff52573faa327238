// Runs another program directly (no shell) and waits for it: ffmpeg for the
// videos, and korvane-render itself in its tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane::render {

struct ChildRun {
    std::vector<std::string> args;        // args[0]: the program's path, UTF-8
    std::string stdout_path;              // created or truncated
    std::string stderr_path;              // the same file as stdout when equal
    std::string folder;                   // working folder; empty: ours
    std::optional<std::string> path_env;  // replaces PATH when set
};

// Starts the program with standard input empty and its output in the files,
// and returns its exit status: 128 + the signal when a signal ended it.
// ToolError "<program>: cannot run: ..." when it cannot be started.
int run_child(const ChildRun& run);

// `args` as one Windows command line that the C runtime's parser splits
// back into the same arguments: an argument with a space, tab or quote, or
// an empty one, in quotes; a quote escaped with a backslash, and backslashes
// doubled only before a quote.
std::string windows_command_line(const std::vector<std::string>& args);

}  // namespace korvane::render
