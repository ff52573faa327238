// Times and frame rates as people type them: "2s", "1.5s", "48f", "2".
#pragma once

#include <cstdint>
#include <string>

#include "platform/ae/pf_basic.h"

namespace korvane::render {

// The host's clock for a frame rate: `time_scale` units a second, a frame
// lasts `time_step` units.
struct FrameRate {
    A_u_long time_scale = 30;
    A_long time_step = 1;
    double fps() const { return static_cast<double>(time_scale) / time_step; }
};

// 30 -> 30/1, 29.97 -> 30000/1001, 12.5 -> 12500/1000. Throws ToolError for a
// rate that is not finite or outside 1..240.
FrameRate frame_rate(double fps);

// "2s", "1.5s" or a bare "2" (seconds), or "48f" (frames) in host time units,
// rounded to the nearest unit. Throws ToolError naming the text.
A_long parse_time(const std::string& text, const FrameRate& rate);

// A length ("4s", "120f") as a whole number of frames (at least 1; a length in
// seconds rounds to the nearest frame).
int64_t parse_frame_count(const std::string& text, const FrameRate& rate);

}  // namespace korvane::render
