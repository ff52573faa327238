/*
 * Follows the path from a progress value to posed vertices: folds are gathered into groups, the
 * groups share the progress range as fold angles, and bending and the view turn then move points
 * and directions. A generated strip of folds serves the angle, group and flat-sheet tests, while
 * the hinge test builds one fold by hand so that its result can be worked out on paper. The last
 * test checks bend_vector against bend_point numerically instead of against fixed values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/posing.h"

namespace korvane {
namespace {

// n folds along x at increasing hinges, each with its own stack offset, and
// a strip of vertices across them.
Geometry strip_geometry(int n) {
    Geometry g;
    double offset = 0.0;
    for (int i = 0; i < n; ++i) {
        Fold f;
        f.normal = {1, 0, 0};
        f.hinge_offset = 0.1 * i;
        // Doubling and adding 0.001 gives 0.001, 0.003, 0.007 and so on, so the offsets are
        // positive and strictly growing.
        offset = 2 * offset + 1e-3;
        f.stack_offset = offset;
        g.folds.push_back(f);
        g.stage_links.push_back({});
    }
    for (int i = 0; i <= 20; ++i) {
        g.positions.push_back({-0.2 + 0.06 * i, 0.3, 0});
        g.uvs.push_back({i / 20.0, 0.5});
    }
    return g;
}

TEST(FoldAngles, EndsOfTheProgressRange) {
    const Geometry g = strip_geometry(8);
    // Progress outside 0 to 100 is clamped: 250 gives the same flat angle as 100, and -5 below the
    // same closed angle as 0.
    for (double progress : {100.0, 250.0}) {
        for (double a : fold_angles(g, progress, 1)) EXPECT_EQ(a, 0.0);
    }
    for (double progress : {0.0, -5.0}) {
        for (double a : fold_angles(g, progress, 3)) EXPECT_DOUBLE_EQ(a, kPi);
    }
}

TEST(FoldAngles, GroupsShareTheRangeWithAnEase) {
    const Geometry g = strip_geometry(8);
    // With one fold per group, eight groups get 12.5 of progress each and the last fold opens
    // first, so at 50 folds 4 to 7 are flat and 0 to 3 still closed.
    const std::vector<double> half = fold_angles(g, 50, 1);
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(half[i], i < 4 ? kPi : 0.0) << i;
    // Halfway through fold 3's share of 50 to 62.5, where the ease passes through half the angle.
    const std::vector<double> later = fold_angles(g, 56.25, 1);
    EXPECT_DOUBLE_EQ(later[2], kPi);
    EXPECT_DOUBLE_EQ(later[3], kPi / 2);
    EXPECT_DOUBLE_EQ(later[4], 0.0);
}

TEST(FoldGroups, LargestFlaggedSizeWins) {
    Geometry g = strip_geometry(5);
    g.stage_links[0].flags[2] = 1;  // (0, 1, 1, 0): folds 0 and 1 together
    g.stage_links[2].flags[3] = 1;  // (0, 1, 0, 1): folds 2..4 together
    const std::vector<FoldGroup> three = fold_groups(g, 3);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0], (FoldGroup{0, 1}));
    EXPECT_EQ(three[1], (FoldGroup{2, 3, 4}));
    // Max Concurrent Folds 2 cannot take the group of three.
    const std::vector<FoldGroup> two = fold_groups(g, 2);
    // Folds 0 and 1 still pair up, but 2, 3 and 4 become single groups, since a flag for three
    // does not imply one for two.
    EXPECT_EQ(two.size(), 4u);
    EXPECT_EQ(fold_groups(g, 1).size(), 5u);
}

TEST(PoseVertices, FlatSheetAtFullProgress) {
    const Geometry g = strip_geometry(4);
    const auto posed = pose_vertices(g, 100, 3, 0, 0);
    ASSERT_EQ(posed.size(), g.positions.size());
    for (std::size_t i = 0; i < posed.size(); ++i) {
        EXPECT_EQ(posed[i].world, g.positions[i]);
        EXPECT_EQ(posed[i].camera, g.positions[i]);
        EXPECT_EQ(posed[i].normal, (Vec3{0, 0, 1}));
        EXPECT_EQ(posed[i].tangent, (Vec3{1, 0, 0}));
        EXPECT_EQ(posed[i].u, g.uvs[i].x);
    }
}

TEST(PoseVertices, VertexOnAHingeIsNeitherMovedNorTurnedByIt) {
    Geometry g;
    Fold f;
    f.normal = {1, 0, 0};
    f.hinge_offset = 0.25;
    f.stack_offset = 0.01;
    g.folds = {f};
    g.stage_links = {{}};
    g.positions = {{0.25, 0.5, 0}, {0.9, 0.5, 0}};
    g.uvs = {{0, 0}, {1, 0}};
    // Progress 0 closes the fold to kPi. The first vertex is at distance 0 from the hinge; the
    // second is 0.65 beyond it, well past the arc length of 0.01 * kPi, so it takes the full half
    // turn.
    const auto posed = pose_vertices(g, 0, 1, 0, 0);
    EXPECT_EQ(posed[0].world, g.positions[0]);
    EXPECT_EQ(posed[0].normal, (Vec3{0, 0, 1}));
    // The closed flap faces down.
    EXPECT_NEAR(posed[1].normal.z, -1.0, 1e-12);
    EXPECT_NEAR(posed[1].tangent.x, -1.0, 1e-12);
}

TEST(ViewTurn, QuarterTurns) {
    const ViewTurn yaw(kPi / 2, 0);
    const Vec3 x = yaw({1, 0, 0}), z = yaw({0, 0, 1});
    // A tolerance is needed because the cosine of the double nearest to a quarter turn is about
    // 6e-17, not 0.
    EXPECT_NEAR(x.x, 0, 1e-15);
    EXPECT_NEAR(x.z, -1, 1e-15);
    EXPECT_NEAR(z.x, 1, 1e-15);
    EXPECT_NEAR(z.z, 0, 1e-15);
    const Vec3 y = ViewTurn(0, kPi / 2)({0, 1, 0});
    EXPECT_NEAR(y.y, 0, 1e-15);
    EXPECT_NEAR(y.z, 1, 1e-15);
}

// bend_vector is the exact derivative of bend_point: compare with central
// differences over random points, folds and angles, away from the kinks at
// the hinge and at the end of the arc.
TEST(BendVector, MatchesCentralDifferencesOfBendPoint) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u01(0, 1);
    const double eps = 1e-6;
    int checked = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const double phi = 2 * kPi * u01(rng);
        Fold f;
        f.normal = {std::cos(phi), std::sin(phi), 0};
        f.hinge_offset = u01(rng) - 0.5;
        f.stack_offset = 0.02 + 0.3 * u01(rng);
        const double theta = trial % 5 == 0 ? kPi : kPi * (0.05 + 0.95 * u01(rng));
        const Vec3 p{2 * u01(rng) - 1, 2 * u01(rng) - 1, -0.1 * u01(rng)};
        const double s = dot(f.normal, p) - f.hinge_offset;
        // The bend radius at p; p.z is at most 0 and the stack offset at least 0.02, so the
        // division by t below is well defined.
        const double t = f.stack_offset - p.z;
        if (s < 1e-3 || std::abs(s - t * theta) < 1e-3) continue;
        // Arc length over radius gives the turn at p, capped at the fold angle: s = 0.2 and t =
        // 0.1 turn by 2, while s = 0.5 would give 5 and stops at theta.
        const double a = std::min(theta, s / t);
        const double vphi = 2 * kPi * u01(rng);
        const Vec3 v{std::cos(vphi) * 0.8, std::sin(vphi) * 0.8, 0.6 * (u01(rng) - 0.5)};
        const Vec3 numeric =
            (bend_point(p + v * eps, f, theta) - bend_point(p - v * eps, f, theta)) *
            (1.0 / (2 * eps));
        const Vec3 exact = bend_vector(v, f, a);
        EXPECT_NEAR(length(numeric - exact), 0.0, 1e-6)
            << "trial " << trial << " s=" << s << " t=" << t << " theta=" << theta;
        ++checked;
    }
    // Keeps the test from passing emptily if the skips above were to discard nearly all trials.
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace korvane
