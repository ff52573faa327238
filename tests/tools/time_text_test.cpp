// Frame rates as host clocks, times and lengths as people write them.
#include <gtest/gtest.h>

#include <cmath>

#include "render/time_text.h"
#include "render/tool_error.h"

namespace korvane::render {
namespace {

// The rate is scale divided by step: scale counts host units per second, step units per frame.
// 30000/1001 gives about 29.97, and 12500/1000 gives exactly 12.5.
TEST(TimeText, FrameRatesBecomeHostClocks) {
    const struct Case {
        double fps;
        A_u_long scale;
        A_long step;
    } cases[] = {
        {30, 30, 1},
        {24, 24, 1},
        {29.97, 30000, 1001},
        {23.976, 24000, 1001},
        {59.94, 60000, 1001},
        {12.5, 12500, 1000},
        {1, 1, 1},
        {240, 240, 1},
    };
    for (const Case& c : cases) {
        const FrameRate r = frame_rate(c.fps);
        EXPECT_EQ(r.time_scale, c.scale) << c.fps;
        EXPECT_EQ(r.time_step, c.step) << c.fps;
    }
    // 0.5 and 241 lie outside the accepted ends 1 and 240. NaN fails every ordered comparison, so
    // a range check has to be written to refuse it.
    for (double bad : {0.0, 0.5, 241.0, -30.0, std::nan("")}) {
        EXPECT_THROW(frame_rate(bad), ToolError) << bad;
    }
}

// Results are in host units. At 29.97 two seconds are 2 * 30000, and 48 frames are 48 * 1001. A
// bare number counts as seconds.
TEST(TimeText, TimesInSecondsOrFrames) {
    const FrameRate ntsc = frame_rate(29.97);
    EXPECT_EQ(parse_time("2s", ntsc), 60000);
    EXPECT_EQ(parse_time("2", ntsc), 60000);
    EXPECT_EQ(parse_time("48f", ntsc), 48 * 1001);
    EXPECT_EQ(parse_time(" 1.5S ", frame_rate(24)), 36);
    EXPECT_EQ(parse_time("0s", frame_rate(24)), 0);
    // Between two host units: the nearer one.
    EXPECT_EQ(parse_time("0.02s", frame_rate(24)), 0);
    // 0.03 * 24 is 0.72, which rounds to 1, while 0.02 * 24 is 0.48 and rounds to 0.
    EXPECT_EQ(parse_time("0.03s", frame_rate(24)), 1);
    for (const char* bad : {"", "s", "2m", "-1s", "two", "1e9s", "nan"}) {
        EXPECT_THROW(parse_time(bad, ntsc), ToolError) << bad;
    }
}

TEST(TimeText, LengthsAreWholeFrames) {
    EXPECT_EQ(parse_frame_count("4s", frame_rate(24)), 96);
    EXPECT_EQ(parse_frame_count("120f", frame_rate(24)), 120);
    // One second is 29.97 frames here, rounded to 30.
    EXPECT_EQ(parse_frame_count("1s", frame_rate(29.97)), 30);
    // 0.01s is 0.24 of a frame and rounds to none, so it is refused just like 0f.
    for (const char* bad : {"0s", "0f", "2.5f", "0.01s", "x"}) {
        EXPECT_THROW(parse_frame_count(bad, frame_rate(24)), ToolError) << bad;
    }
}

}  // namespace
}  // namespace korvane::render
