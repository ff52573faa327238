// Paper presets through the effect's own command path: the user picks an
// item of Paper Preset and the effect writes the preset's values into the
// parameter array, which the host stores.
#include <gtest/gtest.h>

#include <algorithm>

#include "integration/integration_support.h"

namespace korvane::test {
namespace {

using sim::Host;
using sim::Id;

class Preset : public ::testing::Test {
protected:
    Preset() : host_(kPlugin) { host_.set_input(sim::Image(1920, 1080)); }
    Host host_;
};

TEST_F(Preset, OldLetterWritesItsCreaseLayoutInLayerPixels) {
    host_.set(Id{pid::kPaperPreset}, double{item_of(PaperPreset::kOldLetter)});
    const sim::CommandResult r = host_.user_changed_param(Id{pid::kPaperPreset});
    ASSERT_EQ(r.err, 0) << r.message;
    EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);

    // (-0.0825, 0.3757849179781404) of 1920 x 1080, about (-158.4, 405.848), to
    // the host's 16.16 precision.
    const sim::Point start = host_.point_at(Id{pid::kCreaseStart}, 0);
    EXPECT_NEAR(start.x, -158.4, 1.0 / 65536);
    EXPECT_NEAR(start.y, 1080 * 0.3757849179781404, 1.0 / 65536);
    EXPECT_NEAR(start.y, 405.848, 0.0005);
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 5.0);
    // Creases 2 to 5 follow crease 1.
    for (A_long sync = 249; sync <= 252; ++sync) EXPECT_EQ(host_.number_at(Id{sync}, 0), 1.0);
    EXPECT_EQ(host_.color_at("Paper Back Color", 0), (sim::Color{235, 224, 195, 255}));
    EXPECT_EQ(host_.number_at("Texture Strength", 0), 55.0);
    EXPECT_EQ(host_.number_at("Shadow Direction", 0), 45.0);
    // Every value written is one the host stored for its control.
    const auto wrote = [&](A_long id) {
        const int index = host_.index_of(Id{id});
        return std::count(r.changed.begin(), r.changed.end(), index) == 1;
    };
    EXPECT_TRUE(wrote(pid::kCreaseStart));
    EXPECT_TRUE(wrote(pid::kCreaseCount));
    EXPECT_FALSE(wrote(pid::kUnfoldProgress));
}

TEST_F(Preset, AnimatedControlsTakeThePresetAsAKeyframe) {
    host_.set_keyframes("Texture Strength", {{0, 0.0}, {60, 20.0}});
    host_.set_current_time(30);
    host_.set(Id{pid::kPaperPreset}, double{item_of(PaperPreset::kOldLetter)});
    ASSERT_EQ(host_.user_changed_param(Id{pid::kPaperPreset}).err, 0);
    const std::vector<sim::Keyframe> keys = host_.keyframes("Texture Strength");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].time, 30);
    EXPECT_EQ(std::get<double>(keys[1].value), 55.0);
}

TEST_F(Preset, CustomWritesNothing) {
    host_.set("Texture Strength", 12.0);
    host_.set(Id{pid::kPaperPreset}, double{item_of(PaperPreset::kCustom)});
    const sim::CommandResult r = host_.user_changed_param(Id{pid::kPaperPreset});
    EXPECT_EQ(r.err, 0);
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(host_.number_at("Texture Strength", 0), 12.0);
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 1.0);
}

}  // namespace
}  // namespace korvane::test
