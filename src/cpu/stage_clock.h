// Times the stages of one render into an optional FrameTimings record; with
// no record every call is a single null test.
#pragma once

#include <chrono>

#include "cpu/renderers.h"

namespace korvane {

// CPU time used so far by every thread of the process, in milliseconds.
double process_cpu_ms();

class StageClock {
public:
    // Clears the record and starts the first stage.
    explicit StageClock(FrameTimings* timings) : timings_(timings) {
        if (timings_ == nullptr) return;
        *timings_ = FrameTimings{};
        last_ = Clock::now();
        last_cpu_ = process_cpu_ms();
    }

    // Adds the time since the previous lap to `stage` and starts the next one.
    void lap(StageTime FrameTimings::*stage) {
        if (timings_ == nullptr) return;
        const Clock::time_point now = Clock::now();
        const double cpu = process_cpu_ms();
        (timings_->*stage).wall_ms +=
            std::chrono::duration<double, std::milli>(now - last_).count();
        (timings_->*stage).cpu_ms += cpu - last_cpu_;
        last_ = now;
        last_cpu_ = cpu;
    }

private:
    using Clock = std::chrono::steady_clock;
    FrameTimings* timings_;
    Clock::time_point last_{};
    double last_cpu_ = 0;
};

}  // namespace korvane
