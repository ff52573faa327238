// The native diagnostic log: one plain line per event in
// "korvane-native.log" inside the temporary directory.
#pragma once

#include <string>

namespace korvane {

inline constexpr const char* kLogFileName = "korvane-native.log";

// Appends `text` and "\n" to the log. The file is opened and closed per line
// so that every line written survives a crash of the host. A file that cannot
// be opened drops the line silently; only a failure of the log's own mutex
// throws (std::system_error).
void log_line(const char* text);
inline void log_line(const std::string& text) {
    log_line(text.c_str());
}

// Full path of the log file, or empty when there is no usable directory.
std::string log_path();

}  // namespace korvane
