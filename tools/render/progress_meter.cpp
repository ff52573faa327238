/*
 * Counts finished frames under one mutex, which also guards the backend name, the last tenth
 * printed and the writes to the stream. frame_done() decides whether the new count is shown and
 * leaves the printing to draw_locked().
 */
#include "render/progress_meter.h"

#include <algorithm>

namespace korvane::render {

namespace {
constexpr int kBarWidth = 30;
}

ProgressMeter::ProgressMeter(std::FILE* out, bool terminal, int64_t total, bool quiet)
    : out_(out),
      terminal_(terminal),
      quiet_(quiet),
      total_(std::max<int64_t>(total, 1)),
      start_(std::chrono::steady_clock::now()) {}

// Takes no lock, as start_ is not changed after construction; draw_locked() relies on this, since
// it calls here with the mutex held.
double ProgressMeter::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressMeter::frame_done(const std::string& backend) {
    std::lock_guard lock(mutex_);
    ++done_;
    if (!backend.empty()) backend_ = backend;
    if (quiet_) return;
    if (terminal_) {
        draw_locked();
        return;
    }
    // With 25 frames, frame 2 is still tenth 0 and frame 3 reaches tenth 1, which prints a line.
    const int tenth = static_cast<int>(done_ * 10 / total_);
    if (tenth > last_tenth_ || done_ == total_) {
        last_tenth_ = tenth;
        draw_locked();
    }
}

void ProgressMeter::finish() {
    std::lock_guard lock(mutex_);
    if (quiet_) return;
    if (terminal_) std::fputc('\n', out_);
    std::fflush(out_);
}

// The caller must hold mutex_.
void ProgressMeter::draw_locked() {
    const double s = seconds();
    const double fps = s > 0 ? static_cast<double>(done_) / s : 0.0;
    const std::string backend = backend_.empty() ? "-" : backend_;
    if (terminal_) {
        // 10 of 25 frames fill 12 of the 30 cells. done_ must not pass total_, or the count of
        // dots below goes negative.
        const int filled = static_cast<int>(done_ * kBarWidth / total_);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
        std::fprintf(out_, "\r[%s] %lld/%lld frames  %.2f fps  backend %s ", bar.c_str(),
                     static_cast<long long>(done_), static_cast<long long>(total_), fps,
                     backend.c_str());
    } else {
        std::fprintf(out_, "korvane-render: %lld/%lld frames, %.2f fps, backend %s\n",
                     static_cast<long long>(done_), static_cast<long long>(total_), fps,
                     backend.c_str());
    }
    // The bar has no newline, so without a flush it could sit in a buffer.
    std::fflush(out_);
}

}  // namespace korvane::render
