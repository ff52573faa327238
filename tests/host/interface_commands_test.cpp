/*
 * Drives the commands a host sends while the user works with the effect: the query for dynamic
 * flags, the notice of a changed control, and the legacy render. The tests set control values in a
 * FakeHost, send the command through EffectMain, then read the flags, change marks, GPU counters
 * or pixels it left. Parameter checkouts are counted against checkins where a command reads
 * controls through the host, since an unreturned checkout would stay open there.
 */
#include <gtest/gtest.h>

#include <functional>

#include "gpu/gpu_state.h"
#include "host/effect_main.h"
#include "params/param_ids.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

// Shake or rotation makes the picture vary without a parameter changing, while a locked contour or
// held content needs input from other times. These are the two flags under test.
TEST(QueryDynamicFlags, FollowShakeLockedContourAndHeldContent) {
    struct Case {
        const char* name;
        std::function<void(test::FakeHost&)> set;
        bool wide_time, non_param_vary;
    };
    const Case cases[] = {
        {"defaults", [](test::FakeHost&) {}, false, false},
        {"horizontal shake", [](test::FakeHost& h) { h.set_float(pid::kHorizontalShake, 2); },
         false, true},
        {"vertical shake", [](test::FakeHost& h) { h.set_float(pid::kVerticalShake, 1); }, false,
         true},
        {"rotation", [](test::FakeHost& h) { h.set_float(pid::kRotationAmount, 0.5); }, false,
         true},
        {"locked contour",
         [](test::FakeHost& h) { h.set_popup(pid::kContourMode, item_of(ContourMode::kLocked)); },
         true, false},
        {"held stop motion",
         [](test::FakeHost& h) {
             // Holding takes both settings: the last two rows set one of them each and expect no
             // flag.
             h.set_popup(pid::kAnimationMode, item_of(AnimationMode::kStopMotion));
             h.set_checkbox(pid::kHoldContentFrames, true);
         },
         true, false},
        {"held but continuous",
         [](test::FakeHost& h) { h.set_checkbox(pid::kHoldContentFrames, true); }, false, false},
        {"stop motion not held",
         [](test::FakeHost& h) {
             h.set_popup(pid::kAnimationMode, item_of(AnimationMode::kStopMotion));
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeHost host{{.effect_main = &EffectMain}};
        host.setup();
        c.set(host);
        // Both flags start out set, so a row expecting false shows that the command clears them,
        // not merely that it leaves them unset. The third flag shows that others survive.
        host.out.out_flags =
            PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_CUSTOM_UI;
        ASSERT_EQ(host.call(PF_Cmd_QUERY_DYNAMIC_FLAGS), PF_Err_NONE);
        EXPECT_EQ((host.out.out_flags & PF_OutFlag_WIDE_TIME_INPUT) != 0, c.wide_time);
        EXPECT_EQ((host.out.out_flags & PF_OutFlag_NON_PARAM_VARY) != 0, c.non_param_vary);
        EXPECT_TRUE(host.out.out_flags & PF_OutFlag_CUSTOM_UI);
        EXPECT_EQ(host.param_checkins, host.param_checkouts);
    }
}

// Sends the notice a host gives after a control was edited. The value must be set beforehand,
// since the notice carries just the host index.
PF_Err change(test::FakeHost& host, ParamId id) {
    PF_UserChangedParamExtra extra{host_index(id)};
    return host.call(PF_Cmd_USER_CHANGED_PARAM, &extra);
}

TEST(UserChangedParam, GpuRecoveryResetsTheGpuAndAsksForARender) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    host.setup();
    // Zeroed because the check at the end compares the whole flag word, and setup may have left
    // bits in it.
    host.out.out_flags = 0;
    const GpuStats before = gpu_stats();
    ASSERT_EQ(change(host, pid::kGpuRecovery), PF_Err_NONE);
    const GpuStats after = gpu_stats();
    // The button moves both counters, whereas global setup moves the fallback one and setdown the
    // pool one.
    EXPECT_EQ(after.fallback_generation, before.fallback_generation + 1);
    EXPECT_EQ(after.pool_generation, before.pool_generation + 1);
    EXPECT_EQ(host.out.out_flags, PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI);
}

TEST(UserChangedParam, ChoosingAPresetWritesItsValues) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    host.setup();
    // Setting the popup alone writes no preset; that happens when the change notice arrives.
    host.set_popup(pid::kPaperPreset, item_of(PaperPreset::kOldLetter));
    ASSERT_EQ(change(host, pid::kPaperPreset), PF_Err_NONE);
    EXPECT_EQ(host.value(pid::kCreaseCount).u.sd.value, 5);
    // The change flag is what tells the host to take over a value the effect has written.
    EXPECT_TRUE(host.value(pid::kCreaseCount).change_flags & PF_ChangeFlag_CHANGED_VALUE);
    // On the 64 x 48 layer.
    EXPECT_NEAR(host.value(pid::kCreaseStart).u.td.x_value / 65536.0, 64 * -0.0825, 1e-4);
}

TEST(UserChangedParam, CustomAndOtherControlsChangeNothingYet) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    host.setup();
    ASSERT_EQ(change(host, pid::kPaperPreset), PF_Err_NONE);  // still "Custom"
    ASSERT_EQ(change(host, pid::kUnfoldProgress), PF_Err_NONE);
    // Starts at 1 because index 0 is the input layer, not a control.
    for (int i = 1; i < kParamCount; ++i) {
        EXPECT_EQ(host.params[i]->change_flags, 0) << "host index " << i;
    }
}

TEST(UserChangedParam, APresetWithoutItsControlsIsAnError) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    host.setup();
    host.set_popup(pid::kPaperPreset, item_of(PaperPreset::kKraftPaper));
    // Takes one of the preset's controls out of the array, so the preset cannot be written in
    // full.
    host.params[host_index(pid::kStainScale)] = nullptr;
    EXPECT_EQ(change(host, pid::kPaperPreset), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_STREQ(host.out.return_msg, "korvane: Preset control missing");
    // Another control of the same preset must stay unmarked, so the error does not leave it
    // changed.
    EXPECT_EQ(host.value(pid::kStainStrength).change_flags, 0);
}

TEST(LegacyRender, RendersTheLayerGivenWithTheCommandAndGivesEverythingBack) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    host.setup();
    test::HostBuffer input(16, 12);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The colour changes with both x and y, so shifted or swapped pixels would show up in
            // the byte comparison. The largest values, 15 * 9 = 135 and 11 * 11 = 121, fit a byte.
            input.px8(x, y) =
                PF_Pixel8{255, static_cast<uint8_t>(x * 9), 40, static_cast<uint8_t>(y * 11)};
        }
    }
    test::HostBuffer output(16, 12);
    // Copies the world record but not the pixels, which stay in `input`; it must outlive the
    // render.
    host.input_layer.u.ld = input.world;
    ASSERT_EQ(host.call(PF_Cmd_RENDER, nullptr, &output.world), PF_Err_NONE);
    EXPECT_EQ(output.bytes, input.bytes);
    // Front content only: the sheet is flat, so no back, and no texture.
    ASSERT_EQ(host.legacy_layer_checkouts.size(), 1u);
    EXPECT_EQ(host.legacy_layer_checkouts[0].first, host_index(pid::kFrontContent));
    EXPECT_EQ(host.param_checkins, host.param_checkouts);

    // Held content: the input layer is checked out again at the held time.
    host.in.time_scale = 24;
    // At 24 units a second and 12 steps a second a step lasts 2 units. Time 5 lies in the step
    // from 4 to 6, so the content is held at time 4.
    host.in.current_time = 5;
    host.set_popup(pid::kAnimationMode, item_of(AnimationMode::kStopMotion));
    host.set_float(pid::kStopMotionFps, 12);
    host.set_checkbox(pid::kHoldContentFrames, true);
    // Supplies the layer for checkouts of index 0, which the first render did not make.
    host.legacy_layers[0] = input.world;
    // Drops the entry from the first render so that the first element below belongs to this one.
    host.legacy_layer_checkouts.clear();
    ASSERT_EQ(host.call(PF_Cmd_RENDER, nullptr, &output.world), PF_Err_NONE);
    ASSERT_FALSE(host.legacy_layer_checkouts.empty());
    EXPECT_EQ(host.legacy_layer_checkouts[0], (std::pair<PF_ParamIndex, A_long>{0, 4}));
    EXPECT_EQ(host.param_checkins, host.param_checkouts);
}

}  // namespace
}  // namespace korvane
