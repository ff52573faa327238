/*
 * Sends the smart pre-render and smart render commands to the effect through a fake host and
 * checks the plan that links them. Pre-render leaves the plan behind a pointer in its output
 * struct, and render passes that pointer back in, so a test that renders a frame has to pre-render
 * first. Tests change parameters, time, downsampling or layer results on the host, then compare
 * the plan's rectangles, the recorded checkouts or the returned error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "diag/render_scope.h"
#include "host/effect_main.h"
#include "host/pre_render_plan.h"
#include "params/param_ids.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

// A host set up with the effect's registered defaults, driving smart
// pre-render and smart render.
class SmartRender : public ::testing::Test {
protected:
    void SetUp() override { host_.setup(); }
    // The fixture owns the plan and frees it through the function the effect stored beside it. The
    // pointer is null when the last pre-render failed or none ran.
    void TearDown() override {
        if (pre_out_.pre_render_data != nullptr) {
            pre_out_.delete_pre_render_data_func(pre_out_.pre_render_data);
        }
    }

    PF_Err pre_render() {
        // Clearing the struct below would lose the pointer to an earlier plan, so that plan is
        // freed first.
        if (pre_out_.pre_render_data != nullptr) {
            pre_out_.delete_pre_render_data_func(pre_out_.pre_render_data);
        }
        pre_out_ = PF_PreRenderOutput{};
        // Leaves only the coming call's checkouts, so counts and checkout_time() are not mixed
        // with those of an earlier pre-render.
        host_.layer_checkouts.clear();
        PF_PreRenderExtra extra{&pre_in_, &pre_out_, &host_.pre_render_cb};
        return host_.call(PF_Cmd_SMART_PRE_RENDER, &extra);
    }
    // Needs a successful pre_render() before it, as the pointer is not checked. The reference dies
    // with the next pre_render(), so tests copy out what they compare later.
    const PreRenderPlan& plan() const {
        return *static_cast<const PreRenderPlan*>(pre_out_.pre_render_data);
    }
    // The plan stays with pre_out_, so one pre-render can serve several calls.
    PF_Err render() {
        PF_SmartRenderInput input{};
        input.pre_render_data = pre_out_.pre_render_data;
        PF_SmartRenderExtra extra{&input, &host_.smart_render_cb};
        return host_.call(PF_Cmd_SMART_RENDER, &extra);
    }
    // Time of the checkout with `id`, or -1 when none was made.
    A_long checkout_time(A_long id) const {
        for (const auto& c : host_.layer_checkouts) {
            if (c.checkout_id == id) return c.time;
        }
        return -1;
    }

    test::FakeHost host_{{.effect_main = &EffectMain}};
    PF_PreRenderInput pre_in_{};
    PF_PreRenderOutput pre_out_{};
};

// A plan can be absent at three levels: a null data pointer, a null input and a null extra.
TEST_F(SmartRender, WithoutAPlanTheStructureIsDamaged) {
    PF_SmartRenderInput no_plan{};
    PF_SmartRenderExtra without_plan{&no_plan, &host_.smart_render_cb};
    PF_SmartRenderExtra without_input{nullptr, &host_.smart_render_cb};
    EXPECT_EQ(host_.call(PF_Cmd_SMART_RENDER, &without_plan), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host_.call(PF_Cmd_SMART_RENDER, &without_input), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host_.call(PF_Cmd_SMART_RENDER, nullptr), PF_Err_INTERNAL_STRUCT_DAMAGED);
    // The error comes before any pixels are checked out, so there is nothing to give back.
    EXPECT_EQ(host_.pixel_checkouts, 0);
    EXPECT_EQ(render_counters().active.load(), 0u) << "the render scope was left";
}

TEST_F(SmartRender, DropShadowGrowsTheOutputTowardsItsOffset) {
    // The area the folded paper can reach, which the shadow grows further.
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    const CanvasRect paper = plan().output;
    EXPECT_TRUE(paper.x < 0 && paper.y < 0 && paper.x + paper.width > 64 &&
                paper.y + paper.height > 48);
    host_.set_float(pid::kDropShadowStrength, 50);
    host_.set_float(pid::kShadowDistance, 12);
    host_.set_float(pid::kShadowSoftness, 12);
    // The angle is 16.16 fixed point, so this is 45 degrees, and a distance of 12 splits into 12 *
    // 0.7071 = 8.485 on each axis.
    host_.value(pid::kShadowDirection).u.ad.value = 45 * 65536;
    ASSERT_EQ(pre_render(), PF_Err_NONE);

    // Offsets 8.485 each: right and bottom grow by ceil(8.485 + 12 + 2) = 23,
    // left and top by 12 + 2 = 14.
    EXPECT_EQ(plan().canvas, (CanvasRect{0, 0, 64, 48}));
    EXPECT_EQ(plan().output,
              (CanvasRect{paper.x - 14, paper.y - 14, paper.width + 37, paper.height + 37}));
    // PF_LRect holds edges, not sizes: the right edge moves by 23, while the width above grows by
    // 14 + 23 = 37.
    const PF_LRect want{paper.x - 14, paper.y - 14, paper.x + paper.width + 23,
                        paper.y + paper.height + 23};
    EXPECT_EQ(std::memcmp(&pre_out_.result_rect, &want, sizeof want), 0);
    EXPECT_EQ(std::memcmp(&pre_out_.max_result_rect, &want, sizeof want), 0);
    // The zeroed request in pre_in_ is empty, so the result reaches beyond what was asked for.
    EXPECT_TRUE(pre_out_.flags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS);
    EXPECT_NE(pre_out_.delete_pre_render_data_func, nullptr);
}

TEST_F(SmartRender, ShakeGrowsEverySide) {
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    const CanvasRect paper = plan().output;
    host_.set_float(pid::kHorizontalShake, 3);
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    // Margins beyond the folded paper's area: 3 + 2 across, 0 + 2 down.
    EXPECT_EQ(plan().output,
              (CanvasRect{paper.x - 5, paper.y - 2, paper.width + 10, paper.height + 4}));
}

TEST_F(SmartRender, ChecksOutTheLayersTheFrameNeeds) {
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    // Front and back are checked out even when set to none; the flags below come from the results.
    // A count of three also shows that neither texture nor contour was fetched.
    ASSERT_EQ(host_.layer_checkouts.size(), 3u);
    EXPECT_EQ(host_.layer_checkouts[0].index, 0);
    EXPECT_EQ(host_.layer_checkouts[0].checkout_id, kCheckoutInput);
    EXPECT_EQ(host_.layer_checkouts[1].index, host_index(pid::kFrontContent));
    EXPECT_EQ(host_.layer_checkouts[1].checkout_id, kCheckoutFront);
    EXPECT_EQ(host_.layer_checkouts[2].index, host_index(pid::kBackContent));
    EXPECT_EQ(host_.layer_checkouts[2].checkout_id, kCheckoutBack);
    // Layer controls set to none.
    EXPECT_FALSE(plan().has_front);
    EXPECT_FALSE(plan().has_back);
    EXPECT_FALSE(plan().has_texture);
    EXPECT_FALSE(plan().contour_locked);

    // A front layer of 100 x 50 at half resolution, its pixels reaching left
    // of the origin; texture on.
    host_.in.downsample_x = {1, 2};
    host_.in.downsample_y = {1, 2};
    const PF_LRect front{-4, 0, 30, 20};
    host_.layer_results[host_index(pid::kFrontContent)] = PF_CheckoutResult{front, front, 100, 50};
    host_.set_float(pid::kTextureStrength, 10);
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    EXPECT_TRUE(plan().has_front);
    // Half of 100 x 50 is 50 x 25. Joined with the pixels' edges -4 to 30 and 0 to 20, it spans -4
    // to 50 across, a width of 54, and 0 to 25 down.
    EXPECT_EQ(plan().front_rect, (CanvasRect{-4, 0, 54, 25}));
    EXPECT_EQ(plan().canvas, (CanvasRect{0, 0, 64, 48}));
    // A missing checkout would give -1, so 0 shows both that the texture was fetched and at which
    // time.
    EXPECT_EQ(checkout_time(kCheckoutTexture), 0);
    EXPECT_EQ(host_.layer_checkouts.back().index, host_index(pid::kTextureSource));
}

TEST_F(SmartRender, InputWithoutAReferenceSizeUsesTheDownsampledLayer) {
    host_.in.downsample_x = {1, 2};
    host_.in.downsample_y = {1, 3};
    host_.layer_results[0] = PF_CheckoutResult{};
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    // The layer's 64 x 48 is scaled on each axis by its own factor: 64 / 2 = 32 and 48 / 3 = 16.
    EXPECT_EQ(plan().canvas, (CanvasRect{0, 0, 32, 16}));
}

TEST_F(SmartRender, HeldContentIsFetchedAtTheHeldTime) {
    // Stop motion at 12 fps on a 24 fps timeline, frame 5 (5/24 s): held at
    // 2/12 s, which is host time 4.
    host_.in.time_scale = 24;
    host_.in.current_time = 5;
    host_.set_popup(pid::kAnimationMode, item_of(AnimationMode::kStopMotion));
    host_.set_float(pid::kStopMotionFps, 12);
    host_.set_checkbox(pid::kHoldContentFrames, true);
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    // 5/24 s is 2.5 steps at 12 fps, which is rounded down to 2; 2/12 s times the time scale of 24
    // gives 4.
    EXPECT_EQ(checkout_time(kCheckoutInput), 4);
    EXPECT_EQ(checkout_time(kCheckoutFront), 4);

    host_.set_checkbox(pid::kHoldContentFrames, false);
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    // Stop motion is still on, but the content now follows the current time.
    EXPECT_EQ(checkout_time(kCheckoutInput), 5);
}

TEST_F(SmartRender, LockedContourTakesTheCanvasFromTheReferenceFrame) {
    host_.in.time_scale = 24;
    host_.set_popup(pid::kContourMode, item_of(ContourMode::kLocked));
    host_.set_float(pid::kContourReferenceTime, 0.5);
    const PF_LRect wide{-8, 0, 80, 48};
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    EXPECT_TRUE(plan().contour_locked);
    // 0.5 s at a time scale of 24 is 12.
    EXPECT_EQ(plan().contour_time, 12);
    EXPECT_EQ(checkout_time(kCheckoutContour), 12);

    // The reference checkout replaces the input's rectangle.
    host_.layer_results[0] = PF_CheckoutResult{wide, wide, 64, 48};
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    // The edges -8 and 80 give the width of 88, beyond the 64 of the reference size.
    EXPECT_EQ(plan().canvas, (CanvasRect{-8, 0, 88, 48}));
}

TEST_F(SmartRender, AHostErrorAfterThePlanIsMadeHandsNoPlanOver) {
    // Back is the last of the three default checkouts, so the input and front ones have already
    // succeeded when this error arrives.
    host_.fail_layer_index = host_index(pid::kBackContent);
    EXPECT_EQ(pre_render(), host_.fail_layer_error);
    EXPECT_EQ(pre_out_.pre_render_data, nullptr);
    EXPECT_EQ(pre_out_.flags, 0);
}

TEST_F(SmartRender, AnUntouchedLayerComesOutAsItWent) {
    test::HostBuffer input(64, 48);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // PF_Pixel8 starts with alpha, so alpha runs from 0 in the first column to 63 * 4 =
            // 252 in the last. Column 0 is transparent but still has colour, which a trip through
            // premultiplied values would lose.
            input.px8(x, y) = PF_Pixel8{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5),
                                        static_cast<uint8_t>(x + y), 200};
        }
    }
    test::HostBuffer output(64, 48);
    // A fill unlike the input makes pixels that were not written show up in the comparison.
    std::memset(output.bytes.data(), 0x5A, output.bytes.size());
    // Pixels are keyed by checkout id, whereas layer_results is keyed by parameter index.
    host_.layer_pixels[kCheckoutInput] = &input.world;
    host_.output_world = &output.world;

    ASSERT_EQ(pre_render(), PF_Err_NONE);
    ASSERT_EQ(render(), PF_Err_NONE);
    EXPECT_EQ(output.bytes, input.bytes);
    EXPECT_EQ(host_.pixel_checkins, host_.pixel_checkouts);
    EXPECT_EQ(host_.param_checkins, host_.param_checkouts);
    EXPECT_EQ(render_counters().active.load(), 0u);
}

TEST_F(SmartRender, AFailedOutputCheckoutEndsTheRenderAndGivesTheInputBack) {
    ASSERT_EQ(pre_render(), PF_Err_NONE);
    host_.smart_render_cb.checkout_output = [](PF_ProgPtr, PF_EffectWorld**) -> PF_Err {
        return 44;
    };
    EXPECT_EQ(render(), 44);
    // The input was already checked out when the output failed, so it has to be checked in on the
    // error path too.
    EXPECT_EQ(host_.pixel_checkouts, 1);
    EXPECT_EQ(host_.pixel_checkins, 1);

    // A null callback has to be caught before the call and gets its own error code. The same plan
    // is used again here.
    host_.smart_render_cb.checkout_output = nullptr;
    EXPECT_EQ(render(), PF_Err_INVALID_CALLBACK);
}

}  // namespace
}  // namespace korvane
