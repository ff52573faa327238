// Render progress for a person watching: a bar redrawn in place on a
// terminal, a plain line every tenth of the way otherwise (logs, pipes).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace korvane::render {

class ProgressMeter {
public:
    // `out` is where progress goes (stderr); `terminal` picks the bar.
    ProgressMeter(std::FILE* out, bool terminal, int64_t total, bool quiet);

    // One more frame is done; `backend` is what the effect reported for
    // the render ("CPU", ...), empty when not known yet.
    void frame_done(const std::string& backend);
    // Ends the bar's line.
    void finish();

    double seconds() const;

private:
    void draw_locked();

    std::FILE* out_;
    bool terminal_;
    bool quiet_;
    int64_t total_;
    int64_t done_ = 0;
    int last_tenth_ = 0;
    std::string backend_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
};

}  // namespace korvane::render
