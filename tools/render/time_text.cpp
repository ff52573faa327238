/*
 * Turns typed times and frame rates into host clock units and frame counts. Both parsers start
 * with split_time, which parts the number from its unit, and then scale by a FrameRate such as
 * frame_rate makes. parse_time rounds to the nearest unit, while parse_frame_count refuses a
 * fraction when the length is given in frames.
 */
#include "render/time_text.h"

#include <cmath>
#include <limits>

#include "render/text_util.h"
#include "render/tool_error.h"

namespace korvane::render {

namespace {

// One hour of frames at the highest rate: far beyond any render here, and
// small enough that host times stay inside 32 bits.
constexpr double kMaxSeconds = 3600.0 * 10;

struct TimeValue {
    double amount = 0;
    bool frames = false;
};

TimeValue split_time(const std::string& raw) {
    const std::string text = trim(raw);
    if (text.empty()) throw ToolError("empty time");
    TimeValue v;
    std::string number = text;
    const char unit = text.back();
    if (unit == 's' || unit == 'S') {
        number = text.substr(0, text.size() - 1);
    } else if (unit == 'f' || unit == 'F') {
        number = text.substr(0, text.size() - 1);
        v.frames = true;
    }
    // Trimming again lets "2 s" pass; a lone "s" leaves nothing to parse and is refused.
    const std::optional<double> amount = parse_number(trim(number));
    if (!amount) {
        throw ToolError("'" + text +
                        "' is not a time (write seconds as 2s or 1.5s, frames as 48f)");
    }
    if (*amount < 0) throw ToolError("'" + text + "' is a negative time");
    v.amount = *amount;
    return v;
}

}  // namespace

FrameRate frame_rate(double fps) {
    // NaN compares false with both bounds, so isfinite has to catch it.
    if (!std::isfinite(fps) || fps < 1 || fps > 240) {
        throw ToolError("frame rate " + number_text(fps) + " is outside 1..240");
    }
    const double whole = std::round(fps);
    if (fps == whole) return {static_cast<A_u_long>(whole), 1};
    // The NTSC family: 23.976, 29.97, 59.94 ...
    const double ntsc = std::round(fps * 1.001);
    // 29.97 gives 30, and 30000/1001 lies well within 0.005 of it. 12.5 gives 13, whose 12.987 is
    // too far off, so it is stored in thousandths below.
    if (std::fabs(fps - ntsc * 1000.0 / 1001.0) < 0.005) {
        return {static_cast<A_u_long>(ntsc * 1000), 1001};
    }
    return {static_cast<A_u_long>(std::lround(fps * 1000)), 1000};
}

A_long parse_time(const std::string& text, const FrameRate& rate) {
    const TimeValue v = split_time(text);
    // At 30000/1001, "2s" is 60000 units and "2f" is 2002.
    const double units = v.frames ? v.amount * rate.time_step : v.amount * rate.time_scale;
    if (units / rate.time_scale > kMaxSeconds) {
        throw ToolError("time '" + trim(text) + "' is too far in (at most 10 hours)");
    }
    return static_cast<A_long>(std::llround(units));
}

int64_t parse_frame_count(const std::string& text, const FrameRate& rate) {
    const TimeValue v = split_time(text);
    const double frames = v.frames ? v.amount : v.amount * rate.fps();
    if (frames / rate.fps() > kMaxSeconds) {
        throw ToolError("length '" + trim(text) + "' is too long (at most 10 hours)");
    }
    if (v.frames && frames != std::floor(frames)) {
        throw ToolError("length '" + trim(text) + "' is not a whole number of frames");
    }
    // "4s" at 29.97 is about 119.88 frames and counts as 120; "0.01s" at 30 fps rounds to 0 and is
    // refused.
    const int64_t count = std::llround(frames);
    if (count < 1) throw ToolError("length '" + trim(text) + "' is shorter than one frame");
    return count;
}

}  // namespace korvane::render
