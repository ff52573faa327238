/*
 * Appends diagnostic lines to a file, holding one process-wide mutex from path lookup to close so
 * that threads' lines cannot interleave.
 */
#include "diag/log.h"

#include <mutex>

#include "platform/os/os.h"

namespace korvane {

namespace {
std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

std::string log_path() {
    const std::string dir = os::temp_directory();
    if (dir.empty()) return {};
    // Adds no separator, so the directory string must already end in one.
    return dir + kLogFileName;
}

void log_line(const char* text) {
    std::lock_guard<std::mutex> lock(log_mutex());
    const std::string path = log_path();
    if (path.empty()) return;
    std::FILE* file = os::open_append_no_follow(path);
    if (file == nullptr) return;
    std::fputs(text, file);
    std::fputc('\n', file);
    std::fclose(file);
}

}  // namespace korvane
