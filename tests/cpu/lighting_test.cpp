#include "cpu/lighting.h"

#include <gtest/gtest.h>

#include <cmath>

#include "detail/wrinkle_tile.h"

namespace korvane {
namespace {

constexpr double kPi = 3.141592653589793;

void expect_vec_near(const Vec3& a, const Vec3& b, double tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(Light, WorldDirectionAndBasis) {
    const Light light = make_light(0, 0);
    expect_vec_near(light.world, {-0.29224, 0.44605, 0.84595}, 1e-5, "L");
    EXPECT_NEAR(length(light.world), 1, 1e-15);
    // U lies in the horizontal plane; (U, V, L) is right-handed and
    // orthonormal.
    EXPECT_EQ(light.u.y, 0);
    EXPECT_NEAR(length(light.u), 1, 1e-15);
    EXPECT_NEAR(length(light.v), 1, 1e-15);
    EXPECT_NEAR(dot(light.u, light.world), 0, 1e-15);
    EXPECT_NEAR(dot(light.v, light.world), 0, 1e-15);
    EXPECT_NEAR(dot(light.u, light.v), 0, 1e-15);
    expect_vec_near(cross(light.u, light.v), light.world, 1e-15, "U x V");
    // U = normalise(Lz, 0, -Lx).
    const double h = std::hypot(light.world.z, light.world.x);
    expect_vec_near(light.u, {light.world.z / h, 0, -light.world.x / h}, 1e-15, "U");
}

TEST(Light, ViewDirectionTurnsWithTheCamera) {
    const Vec3 L = make_light(0, 0).world;
    struct Case {
        double yaw, pitch;
        Vec3 expected;
    };
    const Case cases[] = {
        {0, 0, L},
        {kPi / 2, 0, {L.z, L.y, -L.x}},
        {kPi, 0, {-L.x, L.y, -L.z}},
        {0, kPi / 2, {L.x, -L.z, L.y}},
        {kPi / 2, kPi / 2, {L.z, L.x, L.y}},
        {-kPi / 2, 0, {-L.z, L.y, L.x}},
    };
    for (const Case& c : cases) {
        const Light light = make_light(c.yaw, c.pitch);
        expect_vec_near(light.view, c.expected, 1e-12, "L'");
        // The world light and its basis do not turn.
        expect_vec_near(light.world, L, 0, "L");
    }
    // Any turn keeps the length.
    EXPECT_NEAR(length(make_light(0.7, -0.4).view), 1, 1e-15);
}

TEST(FoldFactor, FadesInOverTheLastFourPercent) {
    struct Case {
        double progress, expected;
    };
    const Case cases[] = {{100, 0}, {150, 0}, {99, 0.15625}, {98, 0.5}, {97, 0.84375},
                          {96, 1},  {50, 1},  {0, 1},        {-10, 1}};
    for (const Case& c : cases) {
        EXPECT_NEAR(fold_factor(c.progress), c.expected, 1e-12) << c.progress;
    }
    EXPECT_EQ(fold_factor(100), 0.0);
    EXPECT_EQ(fold_factor(96), 1.0);
}

class LightFactor : public ::testing::Test {
protected:
    LightFactor() : light(make_light(0.3, -0.2)) { s.unfold_progress = 40; }
    double H(const Vec3& n, double shadow) const { return light_factor(s, light, n, shadow); }
    RenderSettings s;
    Light light;
};

TEST_F(LightFactor, IsOneForAnUnfoldedSheet) {
    s.unfold_progress = 100;
    for (const float lighting : {0.0f, 0.5f, 1.0f, 3.0f}) {
        for (const float fold : {0.0f, 1.0f, 2.0f}) {
            s.paper_lighting = lighting;
            s.fold_shadow = fold;
            for (const double shadow : {0.4, 0.7, 1.0}) {
                EXPECT_EQ(H({0, 0, 1}, shadow), 1.0);
                EXPECT_EQ(H({0, 0, -1}, shadow), 1.0);
            }
        }
    }
}

TEST_F(LightFactor, FullyShadowedKeepsFortyPercentBeforeLambert) {
    s.paper_lighting = 0;
    s.fold_shadow = 1;
    EXPECT_NEAR(H(light.view, 0.4), 0.4, 1e-15);
    EXPECT_NEAR(H({0, 1, 0}, 0.4), 0.4, 1e-15);
    EXPECT_NEAR(H(light.view, 1.0), 1.0, 1e-15);
    // Facing the light the Lambert term is 1 and changes nothing.
    s.paper_lighting = 1;
    EXPECT_NEAR(H(light.view, 0.4), 0.4, 1e-15);
    // Fold Shadow Strength 0 removes self shadowing.
    s.fold_shadow = 0;
    EXPECT_NEAR(H(light.view, 0.4), 1.0, 1e-15);
}

TEST_F(LightFactor, PaperLightingZeroLeavesOnlyTheFoldShadow) {
    s.paper_lighting = 0;
    s.fold_shadow = 0.5f;
    const Vec3 normals[] = {light.view, {0, 0, 1}, {1, 0, 0}, light.view * -1.0};
    for (const Vec3& n : normals) EXPECT_NEAR(H(n, 0.7), 1 - 0.5 * 0.3, 1e-15);
}

TEST_F(LightFactor, LambertAndPartialFold) {
    s.paper_lighting = 1;
    s.fold_shadow = 1;
    // Turned away from the light: only the ambient 0.48 remains.
    EXPECT_NEAR(H(light.view * -1.0, 1), 0.48, 1e-15);
    // Halfway: w = cos 60 degrees.
    const Vec3 side = cross(light.view, {0, 0, 1});
    const Vec3 half = light.view * 0.5 + side * (std::sqrt(0.75) / length(side));
    EXPECT_NEAR(H(half, 1), 0.52 * 0.5 + 0.48, 1e-12);
    // Progress 98: G = 0.5, so Q = 0.5 and the shadow counts half.
    s.unfold_progress = 98;
    EXPECT_NEAR(H(light.view * -1.0, 0.4), (1 - 0.6 * 0.5) * (0.48 * 0.5 + 0.5), 1e-12);
}

TEST_F(LightFactor, ValuesAboveOneActAsOne) {
    const Vec3 n{0.2, 0.3, 0.93};
    s.paper_lighting = 1;
    s.fold_shadow = 1;
    const double reference = H(n, 0.55);
    s.paper_lighting = 2.5f;
    s.fold_shadow = 4;
    EXPECT_EQ(H(n, 0.55), reference);
    // And below zero as zero.
    s.paper_lighting = -1;
    s.fold_shadow = -1;
    EXPECT_EQ(H(n, 0.55), 1.0);
}

class Wrinkle : public ::testing::Test {
protected:
    Wrinkle() { s.wrinkle_strength = 0.5f; }
    double flat(double u, double v) const {
        return wrinkle_factor(s, u, v, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, light.world);
    }
    RenderSettings s;
    Light light = make_light(0, 0);
};

TEST_F(Wrinkle, StrengthZeroReturnsExactlyOne) {
    s.wrinkle_strength = 0;
    EXPECT_EQ(flat(0.3, 0.4), 1.0);
    EXPECT_EQ(wrinkle_factor(s, 0.1, 0.2, {std::nan(""), 0, 0}, {0, 0, 0}, {0, 0, 0}, light.view),
              1.0);
    s.wrinkle_strength = -0.5f;
    EXPECT_EQ(flat(0.3, 0.4), 1.0);
}

TEST_F(Wrinkle, TiltsTheNormalByTheTile) {
    const WrinkleTile& tile = wrinkle_tile();
    const Vec3 L = light.world;
    int changed = 0;
    for (const int32_t i : {3, 64, 130, 200, 251}) {
        const int32_t j = (i * 7) % 256;
        const WrinkleNormal& t = tile.at(i, j);
        // At a texel centre the lookup is that texel.
        const Vec3 tilted{t[0] * 1.5, -t[1] * 1.5, 1};
        const Vec3 n = tilted * (1 / length(tilted));
        const double expected = (0.45 * std::max(dot(n, L), 0.0) + 0.55) / (0.45 * L.z + 0.55);
        EXPECT_NEAR(flat((i + 0.5) / 256, (j + 0.5) / 256), expected, 1e-12) << i;
        if (std::abs(expected - 1) > 1e-6) ++changed;
    }
    EXPECT_GT(changed, 0);
}

TEST_F(Wrinkle, FacingTheLightOnlyDarkens) {
    const Vec3 n = light.view;
    const Vec3 t = cross(n, {0, 1, 0}) * (1 / length(cross(n, {0, 1, 0})));
    const Vec3 b = cross(n, t);
    for (int k = 0; k < 50; ++k) {
        const double f = wrinkle_factor(s, k * 0.0137, k * 0.0291, n, t, b, light.view);
        EXPECT_LE(f, 1.0 + 1e-12);
        EXPECT_GT(f, 0.55);
    }
}

TEST_F(Wrinkle, TheTileRepeatsWithoutASeamAndScaleHasAFloor) {
    const double v = 40.5 / 256;
    // At u = 0 the lookup sits half a texel before texel 0: it blends texels
    // 255 and 0 equally, just as the end of the previous repeat does.
    EXPECT_NEAR(flat(0, v), flat(1 - 1e-12, v), 1e-9);
    EXPECT_NE(flat(0, v), flat(0.5 / 256, v));
    s.wrinkle_scale = 0.25f;
    const double quarter = flat(0.01, 0.02);
    s.wrinkle_scale = 0.05f;
    EXPECT_EQ(flat(0.01, 0.02), quarter);
    s.wrinkle_scale = 0;
    EXPECT_EQ(flat(0.01, 0.02), quarter);
}

}  // namespace
}  // namespace korvane
