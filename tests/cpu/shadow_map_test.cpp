#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "cpu/lighting.h"
#include "detail/image.h"
#include "detail/torn_edge.h"

namespace korvane {
namespace {

constexpr float kNone = -std::numeric_limits<float>::infinity();

ScreenVertex vertex(double x, double y, double depth) {
    ScreenVertex v;
    v.px = x;
    v.py = y;
    v.depth = depth;
    v.u = 0.5;
    v.v = 0.5;
    return v;
}

float texel(const ShadowMap& map, int32_t i, int32_t j) {
    return map.depth[static_cast<size_t>(j) * kShadowMapSize + static_cast<size_t>(i)];
}

// The caster's coverage is the one texel of a 1 x 1 layer: every vertex has
// uv (0.5, 0.5), which the content rectangle (0, 0, 1, 1) maps to texel 0.
class ShadowPass : public ::testing::Test {
protected:
    ShadowPass() : layer(1, 1) {
        set_alpha(1);
        ctx.settings = &settings;
        ctx.coverage = &layer;
        ctx.layer = &layer;
        ctx.cx0 = 0;
        ctx.cy0 = 0;
        ctx.cw = 1;
        ctx.ch = 1;
    }
    void set_alpha(float a) {
        float* p = layer.pixel(0, 0);
        p[0] = p[1] = p[2] = 0.5f;
        p[3] = a;
    }
    void draw(const std::vector<ScreenVertex>& vertices, const std::vector<uint32_t>& indices) {
        shadow_pass(map, vertices, indices, ctx, {});
    }
    RenderSettings settings;
    Image layer;
    ShadingContext ctx;
    ShadowMap map;
};

TEST_F(ShadowPass, StartsEmpty) {
    ASSERT_EQ(map.depth.size(), static_cast<size_t>(768 * 768));
    for (const float d : map.depth) ASSERT_EQ(d, kNone);
}

TEST_F(ShadowPass, StoresTheInterpolatedDepthOverTexelCentres) {
    // A right triangle with depth 0, 1, 2 at its corners.
    draw({vertex(100, 100, 0), vertex(300, 100, 1), vertex(100, 300, 2)}, {0, 1, 2});
    EXPECT_FLOAT_EQ(texel(map, 150, 120), static_cast<float>(50.5 / 200 + 2 * 20.5 / 200));
    EXPECT_FLOAT_EQ(texel(map, 100, 100), static_cast<float>(0.5 / 200 + 2 * 0.5 / 200));
    EXPECT_EQ(texel(map, 99, 150), kNone);   // centre left of the edge
    EXPECT_EQ(texel(map, 150, 99), kNone);   // above it
    EXPECT_EQ(texel(map, 250, 250), kNone);  // beyond the hypotenuse
    EXPECT_NE(texel(map, 199, 100), kNone);
    EXPECT_EQ(texel(map, 0, 0), kNone);
    size_t covered = 0;
    for (const float d : map.depth) covered += d != kNone;
    // 200 x 200 / 2 texels, give or take the hypotenuse.
    EXPECT_NEAR(static_cast<double>(covered), 20000, 200);
}

TEST_F(ShadowPass, TheCasterNearestTheLightWinsWhateverTheOrder) {
    const std::vector<ScreenVertex> vertices = {
        vertex(10, 10, 1), vertex(60, 10, 1), vertex(10, 60, 1),
        vertex(10, 10, 3), vertex(60, 10, 3), vertex(10, 60, 3),
    };
    draw(vertices, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(texel(map, 20, 20), 3.0f);
    ShadowMap reversed;
    shadow_pass(reversed, vertices, {3, 4, 5, 0, 1, 2}, ctx, {});
    EXPECT_EQ(reversed.depth, map.depth);
}

TEST_F(ShadowPass, TransparentPartsCastNoShadow) {
    const std::vector<ScreenVertex> tri = {vertex(10, 10, 1), vertex(60, 10, 1), vertex(10, 60, 1)};
    set_alpha(0.005f);
    draw(tri, {0, 1, 2});
    EXPECT_EQ(texel(map, 20, 20), kNone);
    set_alpha(0.006f);
    draw(tri, {0, 1, 2});
    EXPECT_EQ(texel(map, 20, 20), 1.0f);
}

TEST_F(ShadowPass, TornEdgeDecidesTheCoverage) {
    TornEdge torn;
    torn.atlas = Image(1, 1);
    float* p = torn.atlas.pixel(0, 0);
    p[2] = 1;  // paper before tearing
    p[3] = 0;  // torn away
    ctx.torn = &torn;
    const std::vector<ScreenVertex> tri = {vertex(10, 10, 1), vertex(60, 10, 1), vertex(10, 60, 1)};
    draw(tri, {0, 1, 2});
    EXPECT_EQ(texel(map, 20, 20), kNone);
    // Paper left after tearing casts, whatever the layer's own alpha.
    p[3] = 1;
    set_alpha(0);
    draw(tri, {0, 1, 2});
    EXPECT_EQ(texel(map, 20, 20), 1.0f);
}

TEST_F(ShadowPass, SkipsBrokenTriangles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    draw({vertex(10, 10, 1), vertex(60, 10, 1), vertex(10, 60, 1), vertex(30, 30, 1),
          vertex(nan, 5, 1)},
         {0, 1, 9,  // index beyond the vertices
          0, 3, 3,  // degenerate
          0, 4, 2,  // not a number
          0, 1});   // incomplete
    for (const float d : map.depth) ASSERT_EQ(d, kNone);
}

TEST_F(ShadowPass, ClipsToTheMap) {
    // A triangle reaching beyond every side fills the whole map.
    draw({vertex(-1000, -1000, 5), vertex(3000, -1000, 5), vertex(-1000, 3000, 5)}, {0, 1, 2});
    EXPECT_EQ(texel(map, 0, 0), 5.0f);
    EXPECT_EQ(texel(map, 767, 0), 5.0f);
    EXPECT_EQ(texel(map, 767, 767), 5.0f);
    // One with a vertex at an absurd distance is clipped as well.
    draw({vertex(10, 10, 6), vertex(1e300, -1e300, 6), vertex(10, 60, 6)}, {0, 1, 2});
    EXPECT_EQ(texel(map, 11, 50), 6.0f);  // inside: x >= 10, 20 <= x + y <= 70
    EXPECT_EQ(texel(map, 9, 50), 5.0f);
    EXPECT_EQ(texel(map, 50, 50), 5.0f);
}

TEST_F(ShadowPass, PollsForAStopAfterTheFirstTriangleAndEvery16384th) {
    const std::vector<ScreenVertex> tri = {vertex(10, 10, 1), vertex(11, 10, 1), vertex(10, 11, 1)};
    struct Case {
        size_t triangles;
        int polls;
    };
    for (const Case c : {Case{1, 1}, Case{16384, 1}, Case{16385, 2}, Case{32769, 3}}) {
        std::vector<uint32_t> indices(c.triangles * 3);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i % 3);
        int polls = 0;
        shadow_pass(map, tri, indices, ctx, [&] {
            ++polls;
            return false;
        });
        EXPECT_EQ(polls, c.polls) << c.triangles;
    }
    // A stop throws after the first triangle has been drawn.
    ShadowMap stopped;
    const std::vector<ScreenVertex> big = {vertex(10, 10, 1), vertex(60, 10, 1), vertex(10, 60, 1)};
    EXPECT_THROW(shadow_pass(stopped, big, {0, 1, 2, 0, 1, 2}, ctx, [] { return true; }),
                 Cancelled);
    EXPECT_EQ(texel(stopped, 20, 20), 1.0f);
}

TEST(TriangleSlopes, DepthChangePerShadowTexel) {
    // lz = 2 lx + 3 ly + 1; Y runs against ly.
    auto light_vertex = [](double lx, double ly) {
        ScreenVertex v;
        v.lx = lx;
        v.ly = ly;
        v.lz = 2 * lx + 3 * ly + 1;
        return v;
    };
    const ScreenVertex a = light_vertex(0, 0), b = light_vertex(1, 0), c = light_vertex(0.3, 1);
    const double texel = 3.6 / 768;
    for (const auto& order : {std::array{a, b, c}, std::array{c, a, b}, std::array{b, a, c}}) {
        const ShadowSlopes s = triangle_slopes(order[0], order[1], order[2]);
        EXPECT_NEAR(s.dzdX, 2 * texel, 1e-15);
        EXPECT_NEAR(s.dzdY, -3 * texel, 1e-15);
    }
    const ShadowSlopes flat = triangle_slopes(a, b, light_vertex(2, 0));
    EXPECT_EQ(flat.dzdX, 0);
    EXPECT_EQ(flat.dzdY, 0);
}

class ShadowTest : public ::testing::Test {
protected:
    void fill(float depth, int32_t columns = kShadowMapSize) {
        for (int32_t j = 0; j < kShadowMapSize; ++j) {
            for (int32_t i = 0; i < columns; ++i) {
                map.depth[static_cast<size_t>(j) * kShadowMapSize + static_cast<size_t>(i)] = depth;
            }
        }
    }
    ShadowMap map;
};

TEST_F(ShadowTest, EmptyMapLightsEverything) {
    EXPECT_EQ(shadow_test(map, 0, 0, -100, {}), 1.0);
    EXPECT_EQ(shadow_test(map, 1.2, -0.7, 0, {}), 1.0);
}

TEST_F(ShadowTest, CoveredReceiversKeepFortyPercent) {
    fill(5);
    EXPECT_DOUBLE_EQ(shadow_test(map, 0, 0, 0, {}), 0.4);
    EXPECT_DOUBLE_EQ(shadow_test(map, 0.3, 0.2, 4.97, {}), 0.4);
    // Within the depth bias of 0.02 the receiver is its own caster.
    EXPECT_DOUBLE_EQ(shadow_test(map, 0.3, 0.2, 4.99, {}), 1.0);
    EXPECT_DOUBLE_EQ(shadow_test(map, 0.3, 0.2, 5, {}), 1.0);
}

TEST_F(ShadowTest, OutsideTheMapSquareIsNeverShadowed) {
    fill(5);
    const double points[][2] = {{1.8, 0},  {-1.8, 0},  {0, 1.8},
                                {0, -1.8}, {2.5, 2.5}, {std::nan(""), 0}};
    for (const auto& p : points) EXPECT_EQ(shadow_test(map, p[0], p[1], 0, {}), 1.0) << p[0];
    EXPECT_DOUBLE_EQ(shadow_test(map, 1.79, 0, 0, {}), 0.4);
    EXPECT_DOUBLE_EQ(shadow_test(map, -1.79, -1.79, 0, {}), 0.4);
}

TEST_F(ShadowTest, WeighsTheTapsByWhereTheReceiverFalls) {
    // The left half of the map casts (columns up to 383). A receiver at
    // X = 384 lies half-way between the centres of 383 and 384: columns
    // 382 .. 385 weigh 0.5, 1, 1, 0.5 (per row; rows all alike), and only
    // 384 and 385 are lit.
    fill(5, 384);
    EXPECT_DOUBLE_EQ(shadow_test(map, 0, 0.5, 0, {}), 0.4 + 0.6 * 1.5 / 3);
    // X = 383.787: the same columns weigh 0.713, 1, 1, 0.287.
    const double X = (-0.001 / 3.6 + 0.5) * 768;
    const double f = X - 0.5 - 383;
    EXPECT_NEAR(shadow_test(map, -0.001, 0.5, 0, {}), 0.4 + 0.6 * (1 + f) / 3, 1e-12);
}

TEST_F(ShadowTest, TheShadowEdgeMovesWithoutSteps) {
    // Walking a receiver across the caster's edge an eighth of a texel at a
    // time, the light rises steadily: no jump of a whole tap column (0.2).
    fill(5, 384);
    double previous = shadow_test(map, (380.0 / 768 - 0.5) * 3.6, 0.5, 0, {});
    for (int k = 1; k <= 64; ++k) {
        const double X = 380.0 + k / 8.0;
        const double light = shadow_test(map, (X / 768 - 0.5) * 3.6, 0.5, 0, {});
        ASSERT_GE(light, previous - 1e-12) << X;
        ASSERT_LE(light - previous, 0.03) << X;
        previous = light;
    }
    EXPECT_DOUBLE_EQ(previous, 1.0);
}

TEST_F(ShadowTest, ReceiverBiasFollowsTheSlopeAndIsClamped) {
    // X = 384.25: columns 382 .. 385 weigh 0.25, 1, 1, 0.75, their centres
    // -1.75, -0.75, 0.25 and 1.25 texels from the receiver.
    const double lx = (384.25 / 768 - 0.5) * 3.6;
    fill(0.3);
    // Slope 0.2 per texel: the uphill columns lift the receiver by 0.05 and
    // 0.25 and reach the stored 0.3 from lz = 0.25; the downhill ones test
    // lz itself (below).
    EXPECT_DOUBLE_EQ(shadow_test(map, lx, 0, 0.25, {0.2, 0}), 0.4 + 0.6 * 1.75 / 3);
    // A steep slope is clamped to 0.4: the far columns stay below 0.5.
    fill(0.5);
    EXPECT_DOUBLE_EQ(shadow_test(map, lx, 0, 0, {1000, 0}), 0.4);
    fill(0.41);
    EXPECT_DOUBLE_EQ(shadow_test(map, lx, 0, 0, {1000, 0}), 0.4 + 0.6 * 1.75 / 3);
}

// A valley opening towards the light, as where a flap stands nearly edge-on
// to the light beside the layer it folds from: a gentle panel left of column
// 400 and a steep side right of it, both rising away from the crease. A tap
// must never test a receiver deeper than it lies: followed downhill into the
// panel, the steep side's plane runs under it, and receivers near the crease
// came out shadowed in streaks that followed where they fell between texels.
// A raised flap above the panel still shadows it.
TEST_F(ShadowPass, AValleyOpenToTheLightIsLitWhileARaisedFlapShadowsIt) {
    constexpr double kPanel = 0.004, kSteep = 0.04;  // depth rise per texel
    constexpr double kCrease = 0.1;                  // depth at the crease
    const auto depth_at = [&](double X) {
        return X < 400 ? kCrease + kPanel * (400 - X) : kCrease + kSteep * (X - 400);
    };
    draw({vertex(300, 300, depth_at(300)), vertex(400, 300, kCrease), vertex(400, 468, kCrease),
          vertex(300, 468, depth_at(300)), vertex(440, 300, depth_at(440)),
          vertex(440, 468, depth_at(440))},
         {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2});
    const double ly = (0.5 - 384.25 / 768) * 3.6;
    const auto lx_at = [](double X) { return (X / 768 - 0.5) * 3.6; };
    // The panel's last half texel still meets the steep side, far nearer
    // the light, in its outer tap: a contact line along the crease, not a
    // streak.
    for (double X = 395; X < 405; X += 0.05) {
        if (X > 399.45 && X < 400) continue;
        const ShadowSlopes slopes{X < 400 ? -kPanel : kSteep, 0};
        EXPECT_EQ(shadow_test(map, lx_at(X), ly, depth_at(X), slopes), 1.0) << "column " << X;
    }
    // A flap lifted half a unit above the panel's columns 320 .. 360.
    draw({vertex(320, 300, 0.9), vertex(360, 300, 0.9), vertex(360, 468, 0.9),
          vertex(320, 468, 0.9)},
         {0, 1, 2, 0, 2, 3});
    EXPECT_EQ(shadow_test(map, lx_at(340), ly, depth_at(340), {-kPanel, 0}), 0.4);
    EXPECT_EQ(shadow_test(map, lx_at(380), ly, depth_at(380), {-kPanel, 0}), 1.0);
}

}  // namespace
}  // namespace korvane
