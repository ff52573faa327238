// Times the stages of one render into an optional FrameTimings record; with
// no record every call is a single null test.
#pragma once

#include <chrono>

#include "cpu/renderers.h"

namespace korvane {

class StageClock {
public:
    // Clears the record and starts the first stage.
    explicit StageClock(FrameTimings* timings) : timings_(timings) {
        if (timings_ == nullptr) return;
        *timings_ = FrameTimings{};
        last_ = Clock::now();
    }

    // Adds the time since the previous lap to `stage` and starts the next one.
    void lap(double FrameTimings::*stage) {
        if (timings_ == nullptr) return;
        const Clock::time_point now = Clock::now();
        timings_->*stage += std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
    }

private:
    using Clock = std::chrono::steady_clock;
    FrameTimings* timings_;
    Clock::time_point last_{};
};

}  // namespace korvane
