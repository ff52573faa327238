/*
 * Checks how a point bends around a fold axis, how a point is carried through a list of folds, and
 * the hash and byte count computed for a geometry. The bend tests use a hinge at a chosen x and
 * compare with closed-form positions: exactly where a point must stay put, within small tolerances
 * where trigonometry enters. The key tests build tiny images from alpha values and compare keys
 * with fixed numbers or with the key of a base input. Each test builds its own inputs, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "detail/image.h"
#include "geometry/geometry.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

// Points with x > d are on the moving side, and the bend axis runs above the hinge at height
// stack. Fields not set here keep the defaults of Fold.
Fold fold_along_x(double d, double stack) {
    Fold f;
    f.normal = {1, 0, 0};
    f.hinge_offset = d;
    f.stack_offset = stack;
    return f;
}

TEST(BendPoint, PointsOnOrBehindTheHingeNeverMove) {
    const Fold f = fold_along_x(0.5, 0.01);
    for (const Vec3 p : {Vec3{0.5, 0.3, 0}, Vec3{0.2, -1, 0}, Vec3{-3, 2, 0.004}}) {
        EXPECT_EQ(bend_point(p, f, kPi), p);
    }
}

TEST(BendPoint, ZeroAngleLeavesEveryPointWhateverTheStackOffset) {
    const Fold f = fold_along_x(0.0, -1.0);  // an axis below the sheet
    const Vec3 p{0.7, 0.1, 0.0};
    // The radius is axis height minus point height, here -1 - 0 = -1, which a real bend rejects by
    // throwing. Equality therefore needs the small-angle exit to come before the radius check,
    // with 1e-13 still counting as no turn.
    EXPECT_EQ(bend_point(p, f, 0.0), p);
    EXPECT_EQ(bend_point(p, f, 1e-13), p);
}

TEST(BendPoint, HalfTurnOfAClosedFoldLandsOnTopAtTheHinge) {
    const double d = 0.5, o = 0.01;
    const Fold f = fold_along_x(d, o);
    const Vec3 p{d + kPi * o, 0.25, 0.0};  // s = pi t exactly
    const Vec3 q = bend_point(p, f, kPi);
    EXPECT_NEAR(q.x, d, 1e-15);
    EXPECT_EQ(q.y, 0.25);
    EXPECT_NEAR(q.z, 2 * o, 1e-15);
    // Beyond the half turn the flap lies flat, mirrored about the axis.
    const Vec3 far = bend_point({d + kPi * o + 0.3, 0, 0}, f, kPi);
    // The 0.3 left after the arc runs back from the hinge, so x = 0.5 - 0.3 = 0.2.
    EXPECT_NEAR(far.x, d - 0.3, 1e-12);
    EXPECT_NEAR(far.z, 2 * o, 1e-15);
}

TEST(BendPoint, ArcAndTangentOfAQuarterTurn) {
    const double d = 0.2, o = 0.05, t = o;  // points in the sheet: radius = o
    const Fold f = fold_along_x(d, o);
    // On the arc: a point a quarter of the arc length in reaches angle pi/8.
    const Vec3 on_arc = bend_point({d + t * kPi / 8, 0, 0}, f, kPi / 2);
    // The roll angle is the distance past the hinge divided by the radius. The arc is centred at
    // (d, o), so angle 0 gives z = o - t = 0 and joins the flat sheet without a step.
    EXPECT_NEAR(on_arc.x, d + t * std::sin(kPi / 8), 1e-15);
    EXPECT_NEAR(on_arc.z, o - t * std::cos(kPi / 8), 1e-15);
    // Past the arc the flap stands straight up.
    const double beyond = 0.3;
    const Vec3 up = bend_point({d + t * kPi / 2 + beyond, 0, 0}, f, kPi / 2);
    EXPECT_NEAR(up.x, d + t, 1e-15);
    EXPECT_NEAR(up.z, o + beyond, 1e-15);
}

TEST(BendPoint, AMovingPointAtTheAxisHeightIsAnError) {
    const Fold f = fold_along_x(0.0, 0.02);
    try {
        // The radius is 0.02 - 0.02 = 0, which leaves no arc to roll along; the point at 0.03
        // below gives -0.01.
        bend_point({0.1, 0, 0.02}, f, 1.0);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Non-positive bend radius");
    }
    EXPECT_THROW(bend_point({0.1, 0, 0.03}, f, kPi), std::runtime_error);
}

TEST(BendPoint, RigidBeyondTheArc) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const Fold f = fold_along_x(0.1, 0.004);
    for (int i = 0; i < 200; ++i) {
        // Two points both past the arc of the full angle.
        const Vec3 a{0.1 + kPi * 0.004 + 0.5 + 0.4 * u(rng), u(rng), 0};
        const Vec3 b{0.1 + kPi * 0.004 + 0.5 + 0.4 * u(rng), u(rng), 0};
        // Angles stay between pi / 2 and pi, so the arc is at most pi * 0.004 long and both points
        // start at least about 0.1 beyond it.
        const double theta = kPi * (0.5 + 0.5 * (u(rng) + 1) / 2);
        const double before = length(a - b);
        const double after = length(bend_point(a, f, theta) - bend_point(b, f, theta));
        EXPECT_NEAR(after / before, 1.0, 1e-9);
    }
}

TEST(FoldState, CarriesThroughTheFirstKFolds) {
    Fold f0 = fold_along_x(0.5, 0.001);
    Fold f1 = f0;
    f1.normal = {-1, 0, 0};
    f1.hinge_offset = 0.4;
    f1.stack_offset = 0.003;
    const Fold folds[] = {f0, f1};
    const Vec3 p{0.9, 0.2, 0};
    EXPECT_EQ(fold_state(p, folds, 0), p);
    // Each fold is applied at the full half turn, to the output of the one before. The last
    // argument is a count, so 1 applies folds[0] alone.
    EXPECT_EQ(fold_state(p, folds, 1), bend_point(p, f0, kPi));
    EXPECT_EQ(fold_state(p, folds, 2), bend_point(bend_point(p, f0, kPi), f1, kPi));
}

// Published test vectors of 64-bit FNV-1a.
TEST(Fnv1a, PublishedVectors) {
    const struct {
        std::string input;
        uint64_t want;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fnv1a_64(c.input.data(), c.input.size()), c.want) << c.input;
}

// Alphas fill the pixels in storage order, four floats per pixel. Pass at most w * h of them,
// since the loop has no bounds check.
Image image_with_alphas(int w, int h, std::initializer_list<float> alphas) {
    Image img(w, h);
    int i = 0;
    for (float a : alphas) {
        img.pixels[4 * i + 0] = 0.2f * i;
        img.pixels[4 * i + 3] = a;
        ++i;
    }
    return img;
}

// Expected keys from a separate evaluation of the hash (Python integers
// masked to 64 bits, FNV-1a over struct.pack('<d', x)).
TEST(GeometryKey, MatchesIndependentlyComputedValues) {
    FoldSettings fs;
    EXPECT_EQ(geometry_key(image_with_alphas(2, 1, {1.0f, 0.0f}), fs), 0xf00579ecaad9b394ull);
    fs.fold_steps = 8;
    fs.fold_seed = -3;
    fs.folded_form = FoldedForm::kNearRound;
    fs.focus_enabled = true;
    fs.focus_x = 3.5;
    fs.focus_y = -0.0;
    EXPECT_EQ(geometry_key(image_with_alphas(2, 1, {0.5f, 0.25f}), fs), 0xa91813e79d45d304ull);
}

TEST(GeometryKey, ChangesExactlyWithTheInputsThatShapeTheGeometry) {
    const Image base = image_with_alphas(3, 1, {1.0f, 0.5f, 0.0f});
    FoldSettings fs;
    fs.focus_x = 1.0;
    const uint64_t k0 = geometry_key(base, fs);

    Image recoloured = base;
    for (int i = 0; i < 3; ++i) recoloured.pixels[4 * i + 1] = 7.0f;
    EXPECT_EQ(geometry_key(recoloured, fs), k0) << "colour only";
    EXPECT_EQ(geometry_key(image_with_alphas(3, 1, {1.7f, 0.501f, -0.2f}), fs), k0)
        << "alphas rounding to the same level, clamped";
    EXPECT_EQ(geometry_key(image_with_alphas(3, 1, {1.0f, 0.5f, std::nanf("")}), fs), k0)
        << "NaN alpha counts as transparent";
    FoldSettings moved = fs;
    moved.focus_x = 99;  // focus off: its position is not in the key
    EXPECT_EQ(geometry_key(base, moved), k0);
    moved.bend_radius = 0.2;
    EXPECT_EQ(geometry_key(base, moved), k0) << "bend radius is a constant, not keyed";

    EXPECT_NE(geometry_key(image_with_alphas(3, 1, {1.0f, 0.51f, 0.0f}), fs), k0);
    // The same alphas in the same order, so only the width and height can tell these images apart.
    EXPECT_NE(geometry_key(image_with_alphas(1, 3, {1.0f, 0.5f, 0.0f}), fs), k0) << "shape";
    FoldSettings e = fs;
    // This value and the seed below must differ from the FoldSettings defaults, or the keys would
    // match.
    e.fold_steps = 10;
    EXPECT_NE(geometry_key(base, e), k0);
    e = fs;
    e.fold_seed = 8;
    EXPECT_NE(geometry_key(base, e), k0);
    e = fs;
    e.folded_form =
        FoldedForm::kSquare;  // explicit Square differs from Auto even when Auto picks Square
    EXPECT_NE(geometry_key(base, e), k0);
    e = fs;
    e.focus_enabled = true;
    EXPECT_NE(geometry_key(base, e), k0);
}

TEST(GeometryKey, SignedZeroFocusGivesOneKey) {
    const Image img = image_with_alphas(1, 1, {1.0f});
    FoldSettings a, b;
    a.focus_enabled = b.focus_enabled = true;
    // The two zeros compare equal but differ in their sign bit, so hashing the raw bytes would
    // give two keys for one focus point. Each coordinate is tried with the signs swapped.
    a.focus_x = 0.0;
    b.focus_x = -0.0;
    a.focus_y = -0.0;
    b.focus_y = 0.0;
    EXPECT_EQ(geometry_key(img, a), geometry_key(img, b));
}

TEST(GeometryBytes, CountsCapacities) {
    Geometry g;
    EXPECT_EQ(geometry_bytes(g), 0u);
    g.positions.reserve(10);
    g.uvs.reserve(10);
    g.indices.reserve(30);
    g.folds.reserve(2);
    g.stage_links.reserve(2);
    // The vectors are still empty, so the total comes from reserved space alone: 10 * 24, 10 * 16,
    // 30 * 4, 2 * 88 and 2 * 4 bytes. A new field in Fold can change the 88.
    EXPECT_EQ(geometry_bytes(g), 240u + 160u + 120u + 176u + 8u);
}

}  // namespace
}  // namespace korvane
