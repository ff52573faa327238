#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "detail/image.h"
#include "diag/log.h"
#include "geometry/curvature_refinement.h"
#include "geometry/geometry_build.h"
#include "geometry/parallel_for.h"
#include "geometry/posing.h"
#include "params/frame_settings.h"
#include "platform/thread/latch.h"
#include "support/scoped_env.h"

namespace korvane {
namespace {

Image ellipse(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
            if (dx * dx + dy * dy <= 1.0) img.pixel(x, y)[3] = 1.0f;
        }
    }
    return img;
}

FoldSettings settings(int steps, int seed) {
    FoldSettings fs;
    fs.fold_steps = steps;
    fs.fold_seed = seed;
    return fs;
}

// A cancel check that says stop on its n-th call.
CancelCheck stop_on_call(int n) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [calls, n] { return ++*calls >= n; };
}

TEST(RefineCurvature, ChecksOnlyTheLastFiveFoldStates) {
    const struct {
        std::size_t folds, skip;
    } cases[] = {{0, 0}, {5, 0}, {6, 1}, {8, 3}, {12, 7}, {16, 11}};
    for (const auto& c : cases) EXPECT_EQ(refine_state_skip(c.folds), c.skip) << c.folds;
}

TEST(RefineCurvature, RigidlyMovedSheetNeedsNoPass) {
    // The whole flap lies beyond the arc: it moves rigidly, so midpoints and
    // centres land exactly where the straight mesh puts them.
    SheetMesh mesh;
    mesh.positions = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    mesh.indices = {0, 1, 2, 2, 1, 3};
    Fold fold;
    fold.normal = {1, 0, 0};
    fold.hinge_offset = 0.5;
    fold.stack_offset = 0.01;
    Geometry g;
    g.bend_radius = 1e-6;
    const Fold folds[] = {fold};
    const FoldStates states = refine_curvature(mesh, folds, g, {});
    EXPECT_EQ(g.refine_passes, 0);
    EXPECT_LT(g.curvature_error, 1e-12);
    EXPECT_EQ(mesh.indices.size(), 6u);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1][0], bend_point(mesh.positions[0], fold, kPi));
}

TEST(RefineCurvature, SplitsEdgesThatMissTheBentPaper) {
    // One wide triangle pair straddling a tight bend.
    SheetMesh mesh;
    mesh.positions = {{-0.5, 0, 0}, {0.5, 0, 0}, {-0.5, 0.2, 0}, {0.5, 0.2, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    mesh.indices = {0, 1, 2, 2, 1, 3};
    Fold fold;
    fold.normal = {1, 0, 0};
    fold.hinge_offset = 0.0;
    fold.stack_offset = 0.05;
    Geometry g;
    g.bend_radius = 1e-3;
    const Fold folds[] = {fold};
    const FoldStates states = refine_curvature(mesh, folds, g, {});
    EXPECT_GT(g.refine_passes, 0);
    EXPECT_GT(mesh.indices.size(), 6u);
    ASSERT_EQ(states[0].size(), mesh.positions.size());
    ASSERT_EQ(states[1].size(), mesh.positions.size());
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        EXPECT_EQ(states[0][v], mesh.positions[v]);
        EXPECT_EQ(states[1][v], bend_point(mesh.positions[v], fold, kPi)) << v;
    }
}

TEST(RefineCurvature, ChecksEveryStateOfAShortPlanNotOnlyTheLast) {
    // The square pair straddles a tight first bend; the second fold rolls
    // the bundle so that the straight mesh strays less after it than after
    // the first. The tolerance is loose enough that nothing splits, so the
    // curvature error is the largest deviation of the checked states.
    // Deviations worked out separately from the bend formula: 0.4244157000052378
    // after fold 1 (an edge midpoint), 0.25523313062720965 after fold 2.
    SheetMesh mesh;
    mesh.positions = {{-0.5, 0, 0}, {0.5, 0, 0}, {-0.5, 0.2, 0}, {0.5, 0.2, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    mesh.indices = {0, 1, 2, 2, 1, 3};
    Fold first;
    first.normal = {1, 0, 0};
    first.stack_offset = 0.05;
    Fold second;
    second.normal = {1, 0, 0};
    second.hinge_offset = -0.35;
    second.stack_offset = 0.12;
    second.angle = 3.0;
    Geometry g;
    g.bend_radius = 1.0;
    const Fold folds[] = {first, second};
    refine_curvature(mesh, folds, g, {});
    EXPECT_EQ(g.refine_passes, 0);
    EXPECT_NEAR(g.curvature_error, 0.4244157000052378, 1e-12);
}

TEST(RefineCurvature, ATriangleWhoseCentreStraysSplitsItsLongestEdge) {
    // Two corners stay put and the third is rolled past a tight bend: every
    // edge midpoint lands within the tolerance (0.3154 off) but the centre
    // does not (0.4205 off), so the triangle test marks the longest edge,
    // B-C, whichever of the triangle's edges that is.
    const Vec3 A{-0.25, -0.25, 0}, B{-0.25, 0.15, 0}, C{1.0, -0.35, 0};
    const struct {
        const char* name;
        Vec3 corners[3];
    } rows[] = {
        {"longest is edge 1", {A, B, C}},
        {"longest is edge 0", {B, C, A}},
        {"longest is edge 2", {C, A, B}},
    };
    Fold fold;
    fold.normal = {1, 0, 0};
    fold.stack_offset = 0.04;
    const Fold folds[] = {fold};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SheetMesh mesh;
        mesh.positions.assign(std::begin(row.corners), std::end(row.corners));
        mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
        mesh.indices = {0, 1, 2};
        Geometry g;
        g.bend_radius = 0.36;
        refine_curvature(mesh, folds, g, {});
        ASSERT_GT(g.refine_passes, 0);
        ASSERT_GE(mesh.positions.size(), 4u);
        // The first pass's only new vertex.
        EXPECT_EQ(mesh.positions[3], (B + C) * 0.5);
    }
}

TEST(RefineCurvature, AnOverBudgetPassLeavesTheMeshAsItWas) {
    // 1.5 million copies of one triangle across a bend: splitting them all
    // would pass the index budget.
    SheetMesh mesh;
    mesh.positions = {{-0.5, 0, 0}, {0.5, 0, 0}, {0, 0.4, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0.5, 1}};
    mesh.indices.reserve(4'500'003);
    for (int i = 0; i < 1'500'001; ++i) mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    const SheetMesh before = mesh;
    Fold fold;
    fold.normal = {1, 0, 0};
    fold.stack_offset = 0.05;
    Geometry g;
    g.bend_radius = 1e-3;
    const Fold folds[] = {fold};
    const FoldStates states = refine_curvature(mesh, folds, g, {});
    EXPECT_EQ(g.refine_passes, 0);
    EXPECT_EQ(mesh.positions, before.positions);
    EXPECT_EQ(mesh.uvs, before.uvs);
    EXPECT_TRUE(mesh.indices == before.indices);
    EXPECT_EQ(states[1].size(), 3u);
}

TEST(GeometryBuild, OneProcessorGivesTheSameGeometryAsSeveralThreads) {
    const Image src = ellipse(96, 64);
    set_hardware_threads_for_testing(1);
    const auto one = build_geometry(src, settings(10, 3), {});
    set_hardware_threads_for_testing(8);
    const auto many = build_geometry(src, settings(10, 3), {});
    set_hardware_threads_for_testing(0);
    EXPECT_EQ(one->positions, many->positions);
    EXPECT_EQ(one->indices, many->indices);
    EXPECT_EQ(one->curvature_error, many->curvature_error);
    EXPECT_EQ(one->refine_passes, many->refine_passes);
}

TEST(GeometryBuild, TransparentSourceGivesTheEmptyGeometry) {
    const auto g = build_geometry(Image(20, 10), settings(12, 7), {});
    EXPECT_TRUE(g->positions.empty());
    EXPECT_TRUE(g->folds.empty());
    EXPECT_EQ(g->scale, 1.0);
    EXPECT_EQ(geometry_bytes(*g), 0u);
}

TEST(GeometryBuild, FoldsAndLinkRecordsFollowTheStepsAndProgressRises) {
    std::vector<double> reported;
    RenderContext context;
    context.progress = [&](double f) { reported.push_back(f); };
    const auto g = build_geometry(ellipse(80, 60), settings(8, 2), context);
    EXPECT_EQ(g->folds.size(), 8u);
    EXPECT_EQ(g->stage_links.size(), 8u);
    EXPECT_TRUE(g->closing);
    EXPECT_EQ(g->positions.size(), g->uvs.size());
    EXPECT_EQ(g->positions.capacity(), g->positions.size());
    for (const Vec2& uv : g->uvs) EXPECT_EQ(uv.x, static_cast<double>(static_cast<float>(uv.x)));
    ASSERT_FALSE(reported.empty());
    EXPECT_NEAR(reported.front(), 0.65 / 8, 1e-12);
    for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_GT(reported[i], reported[i - 1]);
    EXPECT_LT(reported.back(), 1.0);
    // At full progress with no view turn the posed sheet is the rest sheet.
    const auto posed = pose_vertices(*g, 100, 3, 0, 0);
    for (std::size_t v = 0; v < posed.size(); ++v) EXPECT_EQ(posed[v].world, g->positions[v]);
}

TEST(GeometryBuild, CancellingDuringRefinementIsNotAFoldError) {
    const Image src = ellipse(80, 60);
    // Count the checkpoints: the stage loop ends with the report of 0.65 and
    // the stage links start reporting at 0.8, so the calls in between are the
    // refinement's.
    std::atomic<int> calls{0};
    int before_refinement = -1, before_links = -1;
    RenderContext counting;
    counting.cancel = [&] {
        ++calls;
        return false;
    };
    counting.progress = [&](double f) {
        if (f == 0.65) before_refinement = calls.load();
        if (f >= 0.8 && before_links < 0) before_links = calls.load() - 1;
    };
    // Twelve folds stack the bundle high enough for the refinement to split.
    const auto g = build_geometry(src, settings(12, 2), counting);
    ASSERT_GT(g->refine_passes, 0) << "the plan must refine for the refinement to be cancelled";
    ASSERT_GE(before_refinement, 0);
    ASSERT_GT(before_links, before_refinement + 1);
    for (int n = before_refinement + 1; n <= before_links; ++n) {
        SCOPED_TRACE(n);
        RenderContext stopping;
        stopping.cancel = stop_on_call(n);
        EXPECT_THROW(build_geometry(src, settings(12, 2), stopping), Cancelled);
    }
}

// The native log in a folder of the test's own, and an empty cache.
class GeometryCacheTest : public ::testing::Test {
protected:
    void SetUp() override { geometry_cache().clear(); }
    void TearDown() override { geometry_cache().clear(); }
    std::vector<std::string> log_lines() const { return log_.lines(); }
    test::ScopedLogDir log_;
};

TEST_F(GeometryCacheTest, TwoThreadsAskingForOneKeyBuildOnceAndLogOnce) {
    const Image src = ellipse(64, 48);
    const FoldSettings fs = settings(8, 5);
    const uint64_t key = geometry_key(src, fs);
    Latch start(2);
    std::shared_ptr<const Geometry> a, b;
    std::thread t1([&] {
        start.arrive_and_wait();
        a = get_geometry(key, src, fs, {});
    });
    std::thread t2([&] {
        start.arrive_and_wait();
        b = get_geometry(key, src, fs, {});
    });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("geometry built key=" + std::to_string(key) + " seconds=", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(" bytes=" + std::to_string(geometry_bytes(*a))), std::string::npos);
}

TEST_F(GeometryCacheTest, TransparentSourceLogsBytesZero) {
    const Image src(8, 8);
    const FoldSettings fs = settings(12, 1);
    const auto g = get_geometry(geometry_key(src, fs), src, fs, {});
    EXPECT_TRUE(g->indices.empty());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 8), " bytes=0");
}

}  // namespace
}  // namespace korvane
namespace korvane {
namespace {

// A disc with the focus pinned to the top-left corner of its content
// rectangle, where there is no paper: the last (diagonal) fold of a 5-stage
// Triangle plan through that point leaves nothing to fold.
TEST(GeometryBuild, PlannerFailureNamesItsStage) {
    FoldSettings fs = settings(5, 3);
    fs.folded_form = FoldedForm::kTriangle;
    fs.focus_enabled = true;
    fs.focus_x = -1000;
    fs.focus_y = -1000;
    try {
        build_geometry(ellipse(64, 64), fs, {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Fold stage 5: No foldable edge");
    }
}

}  // namespace
}  // namespace korvane
