#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cpu/material.h"
#include "detail/image.h"
#include "detail/torn_edge.h"

namespace korvane {
namespace {

// A 4 x 4 torn edge with one (band, shade, pre, torn) everywhere and, when
// asked, a fiber chain for fiber scale 2 (8x8, 4x4, 2x2, 1x1) whose levels
// each hold one constant.
TornEdge make_torn(float band, float shade, float pre, float torn,
                   const std::vector<uint8_t>& level_values = {}) {
    TornEdge edge;
    edge.atlas = Image(4, 4);
    for (size_t i = 0; i < edge.atlas.pixel_count(); ++i) {
        float* p = edge.atlas.pixels.data() + i * 4;
        p[0] = band;
        p[1] = shade;
        p[2] = pre;
        p[3] = torn;
    }
    edge.fiber_scale = 2;
    int32_t side = 8;
    for (const uint8_t value : level_values) {
        FiberLevel level;
        level.width = level.height = side;
        level.coverage.assign(static_cast<size_t>(side * side), value);
        edge.fiber_levels.push_back(level);
        side = std::max(1, side / 2);
    }
    return edge;
}

TEST(TornAlpha, IsTheTornAlphaWithoutFibers) {
    const TornEdge edge = make_torn(0, 0, 1, 0.3f);
    EXPECT_FLOAT_EQ(torn_alpha(edge, 1.5, 1.5, 1), 0.3f);
    EXPECT_FLOAT_EQ(torn_alpha(edge, 0, 3, 7), 0.3f);
}

TEST(TornAlpha, FibersFillInWhatTheTearRemoved) {
    struct Case {
        uint8_t fiber;
        float pre, torn, expected;
    };
    const Case cases[] = {
        {255, 1, 0.3f, 1},       {0, 1, 0.3f, 0.3f}, {51, 1, 0.3f, 0.3f + 0.2f * 0.7f},
        {255, 0.6f, 0.2f, 0.6f},  // never above the paper before tearing
        {255, 0.2f, 0.6f, 0.6f},  // nothing to fill
    };
    for (const Case& c : cases) {
        const TornEdge edge = make_torn(0, 0, c.pre, c.torn, {c.fiber, c.fiber, c.fiber, c.fiber});
        EXPECT_NEAR(torn_alpha(edge, 1.5, 1.5, 1), c.expected, 1e-6) << int(c.fiber);
    }
}

TEST(TornAlpha, FootprintChoosesTheFiberLevel) {
    // Level 1 has the layer's size at fiber scale 2; a footprint of one layer
    // pixel reads it, smaller footprints the finer level, larger ones blend
    // towards the coarser levels.
    const TornEdge edge = make_torn(0, 0, 1, 0, {0, 255, 0, 51});
    struct Case {
        double footprint, fibers;
    };
    const Case cases[] = {
        {0.25, 0},                        // lod 0
        {0.5, 0},                         // lod 0
        {1, 1},                           // lod 1
        {1.5, 1 - (std::log2(3.0) - 1)},  // between levels 1 and 2
        {2, 0},                           // lod 2
        {3, 0.2 * (std::log2(6.0) - 2)},  // between levels 2 and 3
        {4, 0.2},                         // lod 3, the last
        {1000, 0.2},                      // clamped to the last
        {std::nan(""), 0},                // treated as no footprint
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(torn_alpha(edge, 1.5, 1.5, c.footprint), c.fibers, 1e-6) << c.footprint;
    }
}

TEST(TornAlpha, FiberLevelsAreAlignedWithTheAtlas) {
    // One fiber texel at (5, 5) of the 8 x 8 level: its centre lies at layer
    // position (5.5 / 2 - 0.5) = 2.25.
    TornEdge edge = make_torn(0, 0, 1, 0, {0, 0, 0, 0});
    edge.fiber_levels[0].coverage[5 * 8 + 5] = 255;
    EXPECT_FLOAT_EQ(torn_alpha(edge, 2.25, 2.25, 0.5), 1.0f);
    EXPECT_FLOAT_EQ(torn_alpha(edge, 2.0, 2.25, 0.5), 0.5f);
    EXPECT_FLOAT_EQ(torn_alpha(edge, 2.75, 2.25, 0.5), 0.0f);
    EXPECT_FLOAT_EQ(torn_alpha(edge, 1.75, 2.25, 0.5), 0.0f);
}

TEST(TornAlpha, AtlasRepeatsItsEdgeTexels) {
    TornEdge edge = make_torn(0, 0, 1, 0);
    edge.atlas.pixel(0, 0)[3] = 0.8f;
    edge.atlas.pixel(3, 3)[3] = 0.4f;
    EXPECT_FLOAT_EQ(torn_alpha(edge, -5, -3, 1), 0.8f);
    EXPECT_FLOAT_EQ(torn_alpha(edge, 0, 0, 1), 0.8f);
    EXPECT_FLOAT_EQ(torn_alpha(edge, 1e9, 3.5, 1), 0.4f);
    EXPECT_FLOAT_EQ(torn_alpha(edge, 0.5, 0, 1), 0.4f);
    EXPECT_FLOAT_EQ(torn_alpha(edge, std::nan(""), 0, 1), 0.8f);
}

class TornColour : public ::testing::Test {
protected:
    TornColour() {
        s.layer_color = {0.9f, 0.8f, 0.7f, 1};
        s.fiber_color = {0.2f, 0.4f, 0.6f, 1};
        s.layer_shadow = 0.35f;
        ctx.settings = &s;
    }
    RenderSettings s;
    ShadingContext ctx;
};

TEST_F(TornColour, WithoutATornEdgeTheColourIsKept) {
    const Rgba c{0.1f, 0.5f, 0.3f, 0.7f};
    const Rgba out = torn_colour(ctx, c, 1, 1, 1);
    EXPECT_EQ(out.r, c.r);
    EXPECT_EQ(out.g, c.g);
    EXPECT_EQ(out.b, c.b);
    EXPECT_EQ(out.a, c.a);
}

TEST_F(TornColour, LayersAndFibersColourTheEdge) {
    const Rgba c{0.1f, 0.5f, 0.3f, 0.7f};
    struct Case {
        float band, shade, pre, torn;
        uint8_t fiber;
        float layer, light, share;
    };
    const Case cases[] = {
        // Band and shading are stored times the torn alpha.
        {0.25f * 0.5f, -0.2f * 0.5f, 1, 0.5f, 0, 0.25f, 1 - 0.2f * 0.35f, 0},
        {0, 0, 1, 1, 255, 0, 1, 0},
        // Half of the pixel's paper is fibers.
        {0, 0, 1, 0.5f, 255, 0, 1, 0.5f},
        // Torn away entirely: only fibers, no layers.
        {0.3f, 0.3f, 1, 0, 255, 0, 1, 1},
        {0.3f, 0.3f, 1, 0, 0, 0, 1, 0},
    };
    for (const Case& k : cases) {
        const TornEdge edge =
            make_torn(k.band, k.shade, k.pre, k.torn, {k.fiber, k.fiber, k.fiber, k.fiber});
        ctx.torn = &edge;
        const Rgba out = torn_colour(ctx, c, 1.5, 1.5, 1);
        auto expected = [&](float x, float layer, float fiber) {
            const float lit = (x + (layer - x) * k.layer) * k.light;
            return lit + (fiber - lit) * k.share;
        };
        EXPECT_NEAR(out.r, expected(c.r, s.layer_color.r, s.fiber_color.r), 1e-6) << k.torn;
        EXPECT_NEAR(out.g, expected(c.g, s.layer_color.g, s.fiber_color.g), 1e-6) << k.torn;
        EXPECT_NEAR(out.b, expected(c.b, s.layer_color.b, s.fiber_color.b), 1e-6) << k.torn;
        EXPECT_EQ(out.a, c.a);
    }
}

TEST(TriangleFootprint, AxisAlignedTriangle) {
    // 10 screen pixels span 20 content pixels across and 5 down.
    const double sx[3] = {0, 10, 0}, sy[3] = {0, 0, 10};
    const double cu[3] = {0, 20, 0}, cv[3] = {0, 0, 5};
    EXPECT_DOUBLE_EQ(triangle_footprint(sx, sy, cu, cv), 2.0);
    const double cv_tall[3] = {0, 0, 30};
    EXPECT_DOUBLE_EQ(triangle_footprint(sx, sy, cu, cv_tall), 3.0);
    // Vertex order does not matter.
    const double rx[3] = {10, 0, 0}, ry[3] = {0, 10, 0};
    const double ru[3] = {20, 0, 0}, rv[3] = {0, 5, 0};
    EXPECT_DOUBLE_EQ(triangle_footprint(rx, ry, ru, rv), 2.0);
}

TEST(TriangleFootprint, RotatedContentAndDegenerateTriangles) {
    // Content turned by 90 degrees and scaled by 3: along screen x only v
    // changes, along y only u; both gradients have length 3.
    const double sx[3] = {0, 10, 0}, sy[3] = {0, 0, 10};
    const double cu[3] = {0, 0, 30}, cv[3] = {0, 30, 0};
    EXPECT_DOUBLE_EQ(triangle_footprint(sx, sy, cu, cv), 3.0);
    // Sheared: u grows along x and y, the longer gradient wins.
    const double su[3] = {0, 10, 40}, sv[3] = {0, 0, 0};
    EXPECT_DOUBLE_EQ(triangle_footprint(sx, sy, su, sv), 4.0);
    // A line on screen has footprint 1.
    const double lx[3] = {0, 5, 10}, ly[3] = {0, 5, 10};
    EXPECT_EQ(triangle_footprint(lx, ly, cu, cv), 1.0);
    const double px[3] = {1, 1, 1}, py[3] = {2, 2, 2};
    EXPECT_EQ(triangle_footprint(px, py, cu, cv), 1.0);
}

}  // namespace
}  // namespace korvane
