// The figures and the difference image of two frames.
#include "render/compare_backends.h"

#include <gtest/gtest.h>

#include "render/backend_choice.h"
#include "render/image_file.h"
#include "tools/tool_test_support.h"

namespace korvane::render {
namespace {

TEST(FrameDifference, FiguresAndImage) {
    test::TempFolder dir;
    sim::Image a(4, 2, {0.5f, 0.5f, 0.5f, 1});
    sim::Image b = a;
    // Three pixels differ, each in one channel, by 1, 10 and 40 steps of 1/255. The mean runs over
    // all 8 x 4 = 32 channel values, (1 + 10 + 40) / 32 = 1.59, while the share counts pixels
    // beyond the tolerance, 2 of 8.
    b.at(1, 0).g += 1.0f / 255.0f;   // within 2/255
    b.at(2, 1).a -= 10.0f / 255.0f;  // beyond
    b.at(3, 1).r = 0.5f + 40.0f / 255.0f;
    const std::string diff = dir.path("diff.png");
    const FrameDifference d = frame_difference(a, b, diff);
    EXPECT_NEAR(d.max, 40.0, 1e-3);
    EXPECT_NEAR(d.mean, (1.0 + 10.0 + 40.0) / 32.0, 1e-3);
    EXPECT_DOUBLE_EQ(d.share, 2.0 / 8.0);
    const sim::Image picture = read_image(diff).image;
    ASSERT_EQ(picture.width, 4);
    EXPECT_EQ(picture.at(0, 0).r, 0.0f);
    // Differences are drawn eight times as strong. Red is lit although this pixel differs in green
    // and the next one in alpha, so a change in any channel shows.
    EXPECT_NEAR(picture.at(1, 0).r, 8.0f / 255.0f, 1e-6);
    EXPECT_NEAR(picture.at(2, 1).r, 80.0f / 255.0f, 1e-6);
    EXPECT_EQ(picture.at(3, 1).r, 1.0f);  // 40 x 8 is beyond white

    const FrameDifference same = frame_difference(a, a, "");
    EXPECT_EQ(same.max, 0.0);
    EXPECT_EQ(same.share, 0.0);
}

TEST(FrameDifference, FramesOfDifferentSizesAreAnError) {
    EXPECT_THROW(frame_difference(sim::Image(2, 2), sim::Image(2, 3), ""), ToolError);
}

TEST(BackendChoice, ParsesTheThreeNames) {
    EXPECT_EQ(parse_backend("auto"), Backend::Auto);
    EXPECT_EQ(parse_backend("gpu"), Backend::Gpu);
    EXPECT_EQ(parse_backend("cpu"), Backend::Cpu);
    // Names are matched with their case, unlike the alpha names.
    EXPECT_THROW(parse_backend("GPU"), ToolError);
    EXPECT_THROW(parse_backend(""), ToolError);
}

}  // namespace
}  // namespace korvane::render
