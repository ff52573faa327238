#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "params/frame_settings.h"
#include "params/read_frame_settings.h"
#include "params/shake.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

using test::FakeHost;
using test::kTableControls;

FrameSettings read(FakeHost& host) {
    ParamSnapshot snap(host.in);
    return read_frame_settings(snap, host.in);
}

TEST(ReadFrameSettings, RegisteredDefaultsGiveTheConstructionDefaults) {
    FakeHost host{kTableControls};
    const FrameSettings got = read(host);
    const FrameSettings want;
    struct Case {
        const char* field;
        double got, want, tolerance;
    };
    const RenderSettings& g = got.render;
    const RenderSettings& w = want.render;
    const Case cases[] = {
        {"fold_steps", double(got.fold.fold_steps), double(want.fold.fold_steps), 0},
        {"fold_seed", double(got.fold.fold_seed), double(want.fold.fold_seed), 0},
        {"folded_form", double(got.fold.folded_form), double(want.fold.folded_form), 0},
        {"focus_enabled", double(got.fold.focus_enabled), 0, 0},
        {"focus_x (50 % of 400)", got.fold.focus_x, 200, 1e-4},
        {"focus_y (50 % of 200)", got.fold.focus_y, 100, 1e-4},
        {"unfold_progress", g.unfold_progress, w.unfold_progress, 0},
        {"max_concurrent_folds", double(g.max_concurrent_folds), 3, 0},
        {"aa_samples", double(g.aa_samples), 4, 0},
        {"paper_lighting", g.paper_lighting, w.paper_lighting, 1e-6},
        {"back_color.r", g.back_color.r, w.back_color.r, 2e-3},
        {"texture_scale", g.texture_scale, w.texture_scale, 1e-6},
        {"border_softness", g.border_softness, w.border_softness, 1e-6},
        {"fold_shadow", g.fold_shadow, w.fold_shadow, 1e-6},
        {"shadow_softness", g.shadow_softness, w.shadow_softness, 1e-6},
        {"shadow_dx", g.shadow_dx, w.shadow_dx, 1e-4},
        {"shadow_dy", g.shadow_dy, w.shadow_dy, 1e-4},
        {"print_wear_range", g.print_wear_range, w.print_wear_range, 1e-6},
        {"stain_color.g", g.stain_color.g, w.stain_color.g, 2e-3},
        {"print_mode", double(g.print_mode), 0, 0},
        {"dot_size", g.dot_size, w.dot_size, 1e-6},
        {"dot_angle", g.dot_angle, w.dot_angle, 1e-6},
        {"dot_ink_color.b", g.dot_ink_color.b, w.dot_ink_color.b, 2e-3},
        {"damage_depth", g.damage_depth, w.damage_depth, 1e-6},
        {"damage_scale", g.damage_scale, w.damage_scale, 1e-6},
        {"tear_width", g.tear_width, w.tear_width, 1e-6},
        {"edge_roughness", g.edge_roughness, w.edge_roughness, 1e-6},
        {"layer_shadow", g.layer_shadow, w.layer_shadow, 1e-6},
        {"paper_layers", double(g.paper_layers), 3, 0},
        {"fiber_density", g.fiber_density, w.fiber_density, 1e-6},
        {"fiber_length", g.fiber_length, w.fiber_length, 1e-6},
        {"fiber_width", g.fiber_width, w.fiber_width, 1e-6},
        {"fiber_taper", g.fiber_taper, w.fiber_taper, 1e-6},
        {"base_paper_color.b", g.base_paper_color.b, w.base_paper_color.b, 2e-3},
        {"photo_scale", g.photo_scale, w.photo_scale, 1e-6},
        {"photo_opacity", g.photo_opacity, w.photo_opacity, 1e-6},
        {"crease.width", g.crease.width, w.crease.width, 1e-6},
        {"crease.recess_shadow", g.crease.recess_shadow, w.crease.recess_shadow, 1e-6},
        {"crease.start_x", g.crease.start_x, w.crease.start_x, 1e-4},
        {"crease.end_y", g.crease.end_y, w.crease.end_y, 1e-4},
        {"crease.seed", double(g.crease.seed), 7, 0},
        {"water_color.r", g.water_color.r, w.water_color.r, 2e-3},
        {"smudge_seed", double(g.smudge_seed), 11, 0},
        {"dust_seed", double(g.dust_seed), 19, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.got, c.want, c.tolerance) << c.field;
    }
    EXPECT_TRUE(g.extra_creases.empty());
    EXPECT_TRUE(is_pass_through(g)) << "an untouched layer must pass through";
}

TEST(ReadFrameSettings, HalfResolutionScalesLengthsOnly) {
    FakeHost host{kTableControls};
    host.in.downsample_x = {1, 2};
    host.in.downsample_y = {1, 2};
    host.set_float(pid::kInnerBorderWidth, 10);
    host.set_float(pid::kTextureStrength, 40);
    const RenderSettings r = read(host).render;
    EXPECT_FLOAT_EQ(r.border_width, 5.0f);
    EXPECT_FLOAT_EQ(r.tear_width, 6.0f);
    EXPECT_FLOAT_EQ(r.texture_strength, 0.4f);
    EXPECT_FLOAT_EQ(r.border_color.r, 1.0f);
    EXPECT_NEAR(r.shadow_dx, 8.485281f / 2, 1e-4);
}

TEST(ReadFrameSettings, FoldingStepsAndPopupsFromDamagedProjectsStayInRange) {
    struct Case {
        int32_t item;
        int32_t steps, form, print_mode, texture_blend, paper_layers;
    };
    const Case cases[] = {
        {0, 8, 0, 0, 0, 1},  {-5, 8, 0, 0, 0, 1}, {1, 8, 0, 0, 0, 1},
        {2, 10, 1, 1, 1, 2}, {3, 12, 2, 2, 2, 3}, {99, 12, 4, 2, 2, 3},
    };
    for (const Case& c : cases) {
        FakeHost host{kTableControls};
        for (ParamId id : {pid::kFoldingSteps, pid::kFoldedForm, pid::kPrintMode,
                           pid::kTextureBlend, pid::kPaperLayers, pid::kPaperShape}) {
            host.set_int(id, c.item);
        }
        const FrameSettings s = read(host);
        EXPECT_EQ(s.fold.fold_steps, c.steps) << "item " << c.item;
        // Settings hold these choices as the item number minus one.
        EXPECT_EQ(static_cast<int32_t>(s.fold.folded_form), c.form) << "item " << c.item;
        EXPECT_EQ(static_cast<int32_t>(s.render.print_mode), c.print_mode) << "item " << c.item;
        EXPECT_EQ(static_cast<int32_t>(s.render.texture_blend), c.texture_blend)
            << "item " << c.item;
        EXPECT_EQ(s.render.paper_layers, c.paper_layers) << "item " << c.item;
        EXPECT_GE(static_cast<int32_t>(s.render.paper_shape), 0);
        EXPECT_LE(static_cast<int32_t>(s.render.paper_shape), 1);
    }
}

TEST(ReadFrameSettings, ExtraCreasesFollowCountDeletionAndSync) {
    FakeHost host{kTableControls};
    host.set_int(pid::kCreaseCount, 5);
    host.set_float(pid::kOldCreaseStrength, 80);
    // Slot 3 has its own style; slot 4 is synced to the master.
    host.set_float(crease_param(3, 0), 30);
    host.set_float(crease_param(3, 3), 20);
    host.set_int(crease_param(3, 8), 333);
    host.set_float(crease_param(4, 0), 90);
    host.set_int(crease_param(4, 8), 444);
    host.set_int(pid::kFirstSyncCheckbox - 1 + 4, 1);
    host.set_point(crease_param(4, 1), 100, 50);
    host.set_point(crease_param(4, 2), 300, 150);

    host.set_int(pid::kCreaseDeletionState, 0b00110);
    RenderSettings r = read(host).render;
    EXPECT_FLOAT_EQ(r.crease.strength, 0.8f);
    ASSERT_EQ(r.extra_creases.size(), 2u);
    EXPECT_EQ(r.extra_creases[0].seed, 333);  // slot 3 with its own style
    EXPECT_FLOAT_EQ(r.extra_creases[0].width, 20.0f);
    // Slot 4 is synced: style of the master (slot 0), line of its own.
    EXPECT_FLOAT_EQ(r.extra_creases[1].strength, 0.8f);
    EXPECT_EQ(r.extra_creases[1].seed, 7);
    EXPECT_DOUBLE_EQ(r.extra_creases[1].start_x, 0.25);
    EXPECT_DOUBLE_EQ(r.extra_creases[1].start_y, 0.25);
    EXPECT_DOUBLE_EQ(r.extra_creases[1].end_x, 0.75);
    EXPECT_DOUBLE_EQ(r.extra_creases[1].end_y, 0.75);

    // With slot 0 deleted too, the first crease vanishes and slot 3 becomes
    // the master that synced slots copy.
    host.set_int(pid::kCreaseDeletionState, 0b00111);
    r = read(host).render;
    EXPECT_EQ(r.crease.strength, 0.0f);
    ASSERT_EQ(r.extra_creases.size(), 2u);
    EXPECT_EQ(r.extra_creases[1].seed, 333);
    EXPECT_FLOAT_EQ(r.extra_creases[1].strength, 0.3f);
    EXPECT_DOUBLE_EQ(r.extra_creases[1].start_x, 0.25);
}

TEST(ReadFrameSettings, CreaseCountOutsideItsRangeIsClamped) {
    const struct {
        int32_t count;
        size_t extras;
    } cases[] = {{-3, 0}, {0, 0}, {1, 0}, {16, 15}, {99, 15}};
    for (const auto& c : cases) {
        FakeHost host{kTableControls};
        host.set_int(pid::kCreaseCount, c.count);
        EXPECT_EQ(read(host).render.extra_creases.size(), c.extras) << "count " << c.count;
    }
}

TEST(ReadFrameSettings, ZeroShakeAmplitudesGiveExactlyZero) {
    FakeHost host{kTableControls};
    host.in.current_time = 17;
    host.set_int(pid::kShakeStyle, item_of(ShakeStyle::kSmooth));
    host.set_float(pid::kShakeFrequency, 13);
    const RenderSettings r = read(host).render;
    EXPECT_EQ(r.shake_x, 0.0f);
    EXPECT_EQ(r.shake_y, 0.0f);
    EXPECT_EQ(r.shake_rotation, 0.0f);
    EXPECT_EQ(r.shake_margin_x, 0.0f);
    EXPECT_EQ(r.shake_margin_y, 0.0f);
}

TEST(ReadFrameSettings, ShakeOffsetsAndMargins) {
    FakeHost host{kTableControls};  // layer 400 x 200, 30 fps
    host.in.current_time = 9;
    host.set_float(pid::kHorizontalShake, 10);
    host.set_float(pid::kVerticalShake, 4);
    host.set_float(pid::kRotationAmount, 2);
    host.set_float(pid::kShakeFrequency, 8);
    host.set_int(pid::kShakeSeed, 7);
    host.set_int(pid::kShakeStyle, item_of(ShakeStyle::kJump));
    const RenderSettings r = read(host).render;
    const double t = 9.0 / 30.0;
    EXPECT_FLOAT_EQ(r.shake_x, shake_noise(t, 8, 7, 0, false) * 10.0f);
    EXPECT_FLOAT_EQ(r.shake_y, shake_noise(t, 8, 7, 1, false) * 4.0f);
    const double ar = 2 * 3.141592653589793 / 180;
    EXPECT_NEAR(r.shake_rotation, shake_noise(t, 8, 7, 2, false) * ar, 1e-7);
    const double m = std::sin(ar) * std::hypot(400.0, 200.0) * 0.5;
    EXPECT_NEAR(r.shake_margin_x, m + 10 + 2, 1e-4);
    EXPECT_NEAR(r.shake_margin_y, m + 4 + 2, 1e-4);

    // "While Folding" fades the shake out at the flat end of the animation.
    host.set_int(pid::kShakeScope, item_of(ShakeScope::kWhileFolding));
    const RenderSettings flat = read(host).render;
    EXPECT_NEAR(flat.shake_x, 0.0f, 1e-5);
}

// Values below come from a separate straightforward evaluation of the same
// integer mixing (Python, arbitrary-precision integers masked to 32 bits).
TEST(ShakeNoise, MatchesIndependentlyComputedValues) {
    const struct {
        double t, f;
        int32_t seed, ch;
        bool smooth;
        float want;
    } cases[] = {
        {0.0, 8, 7, 0, false, -0.18436509370803833f},
        {0.3, 8, 7, 1, false, -0.6607760190963745f},
        {0.3, 8, 7, 1, true, -0.1984536051750183f},
        {0.0625, 8, 7, 2, true, 0.017970815300941467f},
        {-0.2, 5, 42, 0, false, 0.8236079216003418f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(shake_noise(c.t, c.f, c.seed, c.ch, c.smooth), c.want)
            << "t=" << c.t << " ch=" << c.ch << " smooth=" << c.smooth;
    }
}

TEST(ShakeNoise, JitterHoldsWithinAStepAndSmoothMeetsItAtLatticePoints) {
    for (int k = -3; k < 5; ++k) {
        const double t0 = k / 8.0;
        const float held = shake_noise(t0, 8, 3, 1, false);
        EXPECT_EQ(shake_noise(t0 + 0.06, 8, 3, 1, false), held);
        EXPECT_FLOAT_EQ(shake_noise(t0, 8, 3, 1, true), held);
        EXPECT_GE(held, -1.0f);
        EXPECT_LE(held, 1.0f);
    }
}

// Stop motion at 12 fps on a 30 fps timeline (time scale 600, step 20).
TEST(StopMotion, HoldsUnfoldProgressAtTheStartOfEachStep) {
    const struct {
        A_long frame;
        A_long held_time;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 50}, {4, 50}, {5, 100}};
    for (const auto& c : cases) {
        FakeHost host{kTableControls};
        host.in.time_scale = 600;
        host.in.time_step = 20;
        host.in.current_time = c.frame * 20;
        host.set_int(pid::kAnimationMode, item_of(AnimationMode::kStopMotion));
        host.set_float(pid::kStopMotionFps, 12);
        host.progress_at = [](A_long t) { return 10.0 + t * 0.1; };
        ParamSnapshot snap(host.in);
        EXPECT_EQ(snap.stop_motion_time(), c.held_time) << "frame " << c.frame;
        EXPECT_DOUBLE_EQ(read_frame_settings(snap, host.in).render.unfold_progress,
                         10.0 + c.held_time * 0.1)
            << "frame " << c.frame;
    }
}

TEST(StopMotion, ProgressAtEitherEndIsNotReadAgain) {
    for (double progress : {0.0, 100.0}) {
        FakeHost host{kTableControls};
        host.in.time_scale = 600;
        host.in.current_time = 60;
        host.set_int(pid::kAnimationMode, item_of(AnimationMode::kStopMotion));
        host.set_float(pid::kUnfoldProgress, progress);
        ParamSnapshot snap(host.in);
        EXPECT_EQ(snap.stop_motion_time(), 50);
        EXPECT_THAT(host.progress_times, ::testing::ElementsAre(60)) << "progress " << progress;
    }
}

TEST(StopMotion, ContinuousModeKeepsTheCurrentTime) {
    FakeHost host{kTableControls};
    host.in.time_scale = 600;
    host.in.current_time = 73;
    ParamSnapshot snap(host.in);
    EXPECT_EQ(snap.stop_motion_time(), 73);
}

TEST(ParamSnapshot, ChecksInEverythingItTook) {
    FakeHost host{kTableControls};
    host.progress_at = [](A_long) { return 50.0; };
    host.in.time_scale = 600;
    host.in.current_time = 70;
    host.set_int(pid::kAnimationMode,
                 item_of(AnimationMode::kStopMotion));  // forces the second progress checkout
    {
        ParamSnapshot snap(host.in);
        EXPECT_GT(host.param_checkouts, 200);
    }
    EXPECT_EQ(host.progress_times.size(), 2u);
    EXPECT_EQ(host.param_checkouts, host.param_checkins);
}

TEST(ParamSnapshot, FailedCheckoutChecksInAndThrowsTheHostCode) {
    for (ParamId failing : {pid::kUnfoldProgress, pid::kDustSeed, pid::kFoldedForm}) {
        FakeHost host{kTableControls};
        host.fail_param_index = host_index(failing);
        host.fail_param_error = 42;
        try {
            ParamSnapshot snap(host.in);
            ADD_FAILURE() << "no throw for " << failing;
        } catch (int code) {
            EXPECT_EQ(code, 42);
        }
        EXPECT_EQ(host.param_checkouts, host.param_checkins) << "failing " << failing;
    }
}

// Each edit alone must stop the frame from being a plain copy.
TEST(Predicates, EveryVisibleChangeEndsPassThrough) {
    using Edit = void (*)(RenderSettings&);
    const struct {
        const char* name;
        Edit edit;
    } edits[] = {
        {"progress", [](RenderSettings& s) { s.unfold_progress = 99.9; }},
        {"yaw", [](RenderSettings& s) { s.view_yaw = 0.01; }},
        {"pitch", [](RenderSettings& s) { s.view_pitch = -0.01; }},
        {"damage", [](RenderSettings& s) { s.damage_strength = 0.1f; }},
        {"texture", [](RenderSettings& s) { s.texture_strength = 0.1f; }},
        {"border", [](RenderSettings& s) { s.border_width = 1; }},
        {"drop shadow", [](RenderSettings& s) { s.drop_shadow = 0.5f; }},
        {"wrinkle", [](RenderSettings& s) { s.wrinkle_strength = 0.5f; }},
        {"stain", [](RenderSettings& s) { s.stain_strength = 0.5f; }},
        {"print wear", [](RenderSettings& s) { s.print_wear_strength = 0.5f; }},
        {"halftone", [](RenderSettings& s) { s.print_mode = PrintMode::kBlackAndWhite; }},
        {"shake x", [](RenderSettings& s) { s.shake_x = -0.5f; }},
        {"shake rotation", [](RenderSettings& s) { s.shake_rotation = 0.01f; }},
        {"tear", [](RenderSettings& s) { s.tear_strength = 0.5f; }},
        {"fiber", [](RenderSettings& s) { s.fiber_strength = 0.5f; }},
        {"crease", [](RenderSettings& s) { s.crease.strength = 0.5f; }},
        {"extra crease", [](RenderSettings& s) { s.extra_creases.push_back(CreaseStyle{0.2f}); }},
        {"water", [](RenderSettings& s) { s.water_strength = 0.5f; }},
        {"smudge", [](RenderSettings& s) { s.smudge_strength = 0.5f; }},
        {"dust", [](RenderSettings& s) { s.dust_strength = 0.5f; }},
        {"paper shape", [](RenderSettings& s) { s.paper_shape = PaperShape::kRectangular; }},
        {"photo opacity", [](RenderSettings& s) { s.photo_opacity = 0.5f; }},
        {"photo x", [](RenderSettings& s) { s.photo_x = 0.1f; }},
        {"photo scale", [](RenderSettings& s) { s.photo_scale = 1.1f; }},
        {"photo rotation", [](RenderSettings& s) { s.photo_rotation = 0.1f; }},
    };
    for (const auto& e : edits) {
        RenderSettings s;
        ASSERT_TRUE(is_pass_through(s));
        e.edit(s);
        EXPECT_FALSE(is_pass_through(s)) << e.name;
    }
}

TEST(Predicates, HalftoneWithoutMixAndEmptyFeaturesStillPassThrough) {
    RenderSettings s;
    s.print_mode = PrintMode::kColour;
    s.print_mix = 0;
    s.tear_strength = 0.5f;
    s.tear_width = 0;
    s.fiber_strength = 0.5f;
    s.fiber_density = 0;
    s.extra_creases.push_back(CreaseStyle{0.0f});
    EXPECT_TRUE(is_pass_through(s));
}

}  // namespace
}  // namespace korvane
