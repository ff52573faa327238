/*
 * Checks how fill_frame_constants packs settings, sheet, fold angles and sizes into the lanes the
 * shaders read. Each of its tests builds a small sheet or layer, fills one frame and compares
 * chosen lanes. Many expected values are computed in double and narrowed to float at the end, then
 * compared exactly, so a change in where rounding happens can fail a test. The last test covers
 * active_fold_count by itself.
 */
#include "gpu/frame_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "geometry/light.h"
#include "math/portable_math.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

// The folds differ on purpose: hinge offsets 0.1, 0.2, 0.3 and stack offsets 0.01, 0.02, 0.03,
// with the middle normal along y and the last up vector reversed. A swapped index or lane
// therefore shows. The positions matter here only by their number, five.
Geometry three_fold_sheet() {
    Geometry g;
    g.positions.resize(5);
    g.content_x = 4;
    g.content_y = 2;
    g.content_width = 40;
    g.content_height = 20;
    g.origin_x = 24;
    g.origin_y = 12;
    g.scale = 0.05;
    for (int i = 0; i < 3; ++i) {
        Fold fold;
        fold.normal = {i == 1 ? 0.0 : 1.0, i == 1 ? 1.0 : 0.0, 0.0};
        fold.up = {0, 0, i == 2 ? -1.0 : 1.0};
        fold.hinge_offset = 0.1 * (i + 1);
        fold.stack_offset = 0.01 * (i + 1);
        g.folds.push_back(fold);
    }
    return g;
}

// Output 100 x 60, layer 48 x 24, four samples.
const FrameSizes kSizes{100, 60, 48, 24, 4};

bool lanes_zero(const Float4& v) {
    return v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0;
}

TEST(FrameConstants, ATrailingFlatFoldIsNotCountedButStillCarried) {
    const Geometry g = three_fold_sheet();
    RenderSettings s;
    s.unfold_progress = 40;
    FrameInputs inputs;
    inputs.out_offset_x = -6;
    inputs.out_offset_y = 3;
    // The last angle is zero, so two folds are active, yet the third one's normal, up vector and
    // hinge offset must still arrive.
    const std::vector<double> angles = {3.0, 1.5, 0.0};
    const Frame f = fill_frame_constants(s, inputs, frame_sheet(g), angles, kSizes, {});

    EXPECT_EQ(f.counts.x, 5u);
    EXPECT_EQ(f.counts.y, 2u);
    EXPECT_EQ(f.counts.z, 768u);
    EXPECT_EQ(f.counts.w, 4u);
    EXPECT_EQ(f.foldN[2].x, 1.0f);
    EXPECT_EQ(f.foldZ[2].z, -1.0f);
    EXPECT_EQ(f.foldData[2].x, 0.3f);
    EXPECT_EQ(f.foldData[2].z, 0.0f);
    EXPECT_EQ(f.foldData[1].z, 1.5f);
    // Entries past the sheet's three folds must be zero.
    for (int i = 3; i < kFrameFolds; ++i) {
        EXPECT_TRUE(lanes_zero(f.foldN[i]) && lanes_zero(f.foldZ[i]) && lanes_zero(f.foldData[i]))
            << i;
    }
    // The sheet origin in output pixels, and the content rectangle in
    // normalised layer coordinates.
    EXPECT_EQ(f.canvas.x, 100.0f);
    EXPECT_EQ(f.canvas.y, 60.0f);
    // The origin minus the output offset: 24 - (-6) = 30 and 12 - 3 = 9.
    EXPECT_EQ(f.canvas.z, 30.0f);
    EXPECT_EQ(f.canvas.w, 9.0f);
    // Each axis is divided by its own layer dimension, x and width by 48, y and height by 24.
    EXPECT_EQ(f.crop.x, static_cast<float>(4.0 / 48));
    EXPECT_EQ(f.crop.w, static_cast<float>(20.0 / 24));
    EXPECT_EQ(f.motionCenter.x, 30.0f);
    EXPECT_EQ(f.motionCenter.y, 9.0f);
    EXPECT_EQ(f.outputFrame.x, -6.0f);
    EXPECT_EQ(f.outputFrame.z, 0.0f);
    EXPECT_TRUE(lanes_zero(f.postShape));
    // Folded past 96: full fold lighting and shadow.
    EXPECT_EQ(f.view.w, 1.0f);
    EXPECT_EQ(f.material.w, 1.0f);
    // Depth range from the moving folds: |sin 3| * 8 + 0.02 < |sin 1.5| * 8 + 0.04.
    EXPECT_FLOAT_EQ(f.depthControl.x, static_cast<float>(0.45 / (pm::sin(1.5) * 8 + 0.04)));
}

TEST(FrameConstants, UnfoldedHasNoFoldLightingAndTheSmallestDepthRange) {
    const Geometry g = three_fold_sheet();
    RenderSettings s;
    s.unfold_progress = 100;
    // Lighting and shadow are set to nonzero values, so the zeros expected below must come from
    // the sheet being fully unfolded.
    s.paper_lighting = 0.8f;
    s.fold_shadow = 2.0f;
    const std::vector<double> angles(3, 0.0);
    const Frame f = fill_frame_constants(s, {}, frame_sheet(g), angles, kSizes, {});
    EXPECT_EQ(f.counts.y, 0u);
    EXPECT_EQ(f.view.w, 0.0f);
    EXPECT_EQ(f.material.w, 0.0f);
    // With no moving fold the range falls to its floor of 1e-8, which gives 4.5e7, the same value
    // the flat frame expects.
    EXPECT_EQ(f.depthControl.x, static_cast<float>(0.45 / 1e-8));
}

TEST(FrameConstants, FlatFrameUsesTheStandInSheet) {
    Image layer(48, 24);
    for (int y = 5; y < 10; ++y)
        for (int x = 10; x < 20; ++x) layer.pixel(x, y)[3] = 1.0f;
    RenderSettings s;
    s.shake_rotation = 0.5f;
    s.texture_rotation = -0.25f;
    s.print_mode = PrintMode::kColour;
    s.texture_blend = TextureBlend::kSoftLight;
    // The back content flag stays false while the front one is set, so that mixing up the two face
    // lanes would show.
    FramePresence presence;
    presence.front_content = true;
    presence.fiber_mips = true;
    presence.surface_detail = true;
    const Frame f =
        fill_frame_constants(s, {}, flat_frame_sheet(layer), {}, {48, 24, 48, 24, 1}, presence);
    EXPECT_EQ(f.outputFrame.z, 1.0f);
    EXPECT_EQ(f.counts.x, 0u);
    EXPECT_EQ(f.counts.y, 0u);
    EXPECT_EQ(f.depthControl.x, 4.5e7f);
    EXPECT_EQ(f.depthControl.y, 1.0f);
    EXPECT_EQ(f.depthControl.z, 0.0f);
    EXPECT_EQ(f.view.x, 1.0f);
    // The layer's opaque bounds, grown by 2 pixels, as content rectangle.
    EXPECT_EQ(f.crop.x, static_cast<float>(8.0 / 48));
    // Opaque columns 10 to 19 are 10 wide; 2 more on each side make 14, starting at 8.
    EXPECT_EQ(f.crop.z, static_cast<float>(14.0 / 48));
    // Rotations arrive as sine and cosine rather than as the angle.
    EXPECT_EQ(f.motion.z, static_cast<float>(pm::sin(0.5)));
    EXPECT_EQ(f.motion.w, static_cast<float>(pm::cos(0.5)));
    EXPECT_EQ(f.textureControl.z, static_cast<float>(pm::sin(-0.25)));
    EXPECT_EQ(f.wear.z, 2.0f);
    EXPECT_EQ(f.detailControl.z, 2.0f);
    EXPECT_EQ(f.detailControl.w, 1.0f);
    EXPECT_EQ(f.face.x, 1.0f);
    EXPECT_EQ(f.face.y, 0.0f);
    EXPECT_EQ(f.edgeControl.z, 1.0f);
    EXPECT_EQ(f.paperColor.w, 1.0f);
    EXPECT_EQ(f.dirtTint.w, 1.0f);
}

TEST(FrameConstants, LightLanesAreTheSharedLight) {
    // Yaw and pitch differ in size and sign, so swapping them would change the light.
    RenderSettings s;
    s.view_yaw = 0.4;
    s.view_pitch = -0.3;
    const Frame f = fill_frame_constants(s, {}, frame_sheet(three_fold_sheet()),
                                         std::vector<double>(3, 0.0), kSizes, {});
    const Light light = make_light(0.4, -0.3);
    EXPECT_EQ(f.lightZ.x, static_cast<float>(light.world.x));
    EXPECT_EQ(f.lightX.z, static_cast<float>(light.u.z));
    EXPECT_EQ(f.lightY.y, static_cast<float>(light.v.y));
    EXPECT_EQ(f.viewLight.x, static_cast<float>(light.view.x));
    EXPECT_EQ(f.lightZ.w, 0.0f);
}

// Layers are ordered by their height whenever the view is not nearly
// edge-on; once the first two folds of a closing plan are shut, front faces
// are set back by the bundle's height (twice the largest stack offset).
TEST(FrameConstants, ClosingBundleDepthControl) {
    Geometry g = three_fold_sheet();
    g.closing = true;
    RenderSettings s;
    s.unfold_progress = 0;
    s.view_yaw = 0.2;
    s.view_pitch = 0.1;
    struct Case {
        std::vector<double> angles;
        float setback;
    };
    // The first two angles count as shut within a small tolerance. In the first case they are 1e-9
    // short of pi and pass; in the second, 3.1415926 is about 5.4e-8 short and does not. The
    // setback is 2 * 0.03 = 0.06, and the last case shows that the third fold's stack offset
    // counts even when that fold has not moved.
    const Case cases[] = {
        {{3.141592652589793, 3.141592652589793, 1.0}, 0.06f},
        {{3.141592652589793, 3.1415926, 1.0}, 0.0f},
        {{3.14159265358979, 3.14159265358979, 0.0}, 0.06f},
    };
    for (const Case& c : cases) {
        const Frame f = fill_frame_constants(s, {}, frame_sheet(g), c.angles, kSizes, {});
        EXPECT_EQ(f.depthControl.z, c.setback);
        EXPECT_EQ(f.depthControl.y, static_cast<float>(pm::cos(0.1) * pm::cos(0.2)));
    }
    // Nearly edge-on the camera depth orders the layers, and nothing is set back.
    s.view_pitch = 1.55;
    // The angles are those of the first case, so only the pitch differs: cos 1.55 * cos 0.2 is
    // about 0.02, under the 0.05 bound.
    const Frame edge_on = fill_frame_constants(s, {}, frame_sheet(g), cases[0].angles, kSizes, {});
    EXPECT_LT(std::abs(edge_on.depthControl.y), 0.05f);
    EXPECT_EQ(edge_on.depthControl.z, 0.0f);
    s.view_pitch = 0.1;
    // Shut angles alone do not cause a setback; the plan must also be closing. The ordering by
    // height stays.
    g.closing = false;
    const Frame open = fill_frame_constants(s, {}, frame_sheet(g), cases[0].angles, kSizes, {});
    EXPECT_EQ(open.depthControl.y, static_cast<float>(pm::cos(0.1) * pm::cos(0.2)));
    EXPECT_EQ(open.depthControl.z, 0.0f);
}

TEST(FrameConstants, ActiveFoldCountStopsAtTheLastMovedFold) {
    struct Case {
        std::vector<double> angles;
        uint32_t count;
    };
    // The count is the position of the last moved fold plus one, so an unmoved fold between moved
    // ones is included, as in {0.1, 0, 0.2}. An angle of 1e-8 counts as moved and 9e-9 does not.
    const Case cases[] = {
        {{}, 0}, {{0, 0}, 0}, {{1e-8, 0}, 1}, {{0, 0.5, 9e-9}, 2}, {{0.1, 0, 0.2}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(active_fold_count(c.angles), c.count);
}

}  // namespace
}  // namespace korvane
