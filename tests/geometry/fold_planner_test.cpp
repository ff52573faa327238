#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "detail/image.h"
#include "geometry/fold_planner.h"
#include "geometry/geometry.h"
#include "geometry/mulberry32.h"
#include "geometry/sheet_mesh.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Image opaque(int w, int h) {
    Image img(w, h);
    for (std::size_t i = 0; i < img.pixel_count(); ++i) img.pixels[4 * i + 3] = 1.0f;
    return img;
}

// The sheet mesh of `source` with its paper rectangle set as the builder
// sets it before planning.
SheetMesh paper_sheet(const Image& source, Geometry& g) {
    SheetMesh mesh = build_sheet_mesh(source, g);
    mesh.paper_centre = {(0.5 * g.content_width + g.content_x - g.origin_x) * g.scale,
                         (g.origin_y - g.content_y - 0.5 * g.content_height) * g.scale, 0};
    mesh.paper_size = {(g.content_width - 4) * g.scale, (g.content_height - 4) * g.scale};
    return mesh;
}

// A flat grid of counter-clockwise triangles over [x0, x1] x [y0, y1] at
// height z, appended to `m`.
void add_grid(SheetMesh& m, double x0, double x1, int nx, double y0, double y1, int ny,
              double z = 0) {
    const auto base = static_cast<uint32_t>(m.positions.size());
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m.positions.push_back({x0 + (x1 - x0) * i / nx, y0 + (y1 - y0) * j / ny, z});
    m.uvs.resize(m.positions.size());
    auto v = [&](int i, int j) { return base + static_cast<uint32_t>(j * (nx + 1) + i); };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            m.indices.insert(m.indices.end(), {v(i, j), v(i + 1, j), v(i, j + 1)});
            m.indices.insert(m.indices.end(), {v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)});
        }
    }
}

// The flat square [-1, 1]^2 in a 2 x 2 grid, its measure fixed at `measure`.
SheetMesh unit_square(double measure) {
    SheetMesh m;
    add_grid(m, -1, 1, 2, -1, 1, 2);
    m.reference_size = measure;
    return m;
}

// `form` as the settings number it: 1 square .. 4 triangle.
PlanContext plan_for(int32_t form, int32_t stages, int32_t seed) {
    PlanContext plan;
    plan.form = static_cast<FoldedForm>(form);
    plan.stages = stages;
    plan.seed = seed;
    plan.random_state = static_cast<uint32_t>(seed);
    plan.bend_radius = 0.12 * 2 / 64;
    plan.thickness = 4e-6;
    return plan;
}

void expect_vec_near(const Vec3& a, const Vec3& b, double tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

std::string runtime_error_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// ---------------------------------------------------------------------------
// Plan context

TEST(PlanContext, StagesAreClampedAndTheRandomStateIsTheSeedsBits) {
    Geometry g;
    SheetMesh flat = unit_square(0);
    const struct {
        int32_t steps, stages;
    } rows[] = {{-5, 1}, {0, 1}, {1, 1}, {8, 8}, {16, 16}, {17, 16}, {1000, 16}};
    for (const auto& row : rows) {
        FoldSettings s;
        s.fold_steps = row.steps;
        EXPECT_EQ(make_plan_context(s, g, flat).stages, row.stages) << row.steps;
    }
    FoldSettings s;
    s.fold_seed = -1;
    const PlanContext plan = make_plan_context(s, g, flat);
    EXPECT_EQ(plan.seed, -1);
    EXPECT_EQ(plan.random_state, 0xFFFFFFFFu);
    EXPECT_EQ(plan.form, FoldedForm::kIrregular);  // -1 has low bits 111
}

TEST(PlanContext, BendRadiusFollowsTheScaleWithinItsBounds) {
    SheetMesh flat = unit_square(0);
    const struct {
        double setting, scale, radius;
    } rows[] = {
        {0.12, 2.0 / 104, 0.12 * 2.0 / 104},
        {0.01, 0.02, 0.025 * 0.02},
        {0.5, 0.02, 0.25 * 0.02},
        {0.12, 1e-5, 2e-5},  // the floor wins on a huge source
        {kNaN, 0.02, 0.025 * 0.02},
    };
    for (const auto& row : rows) {
        Geometry g;
        g.scale = row.scale;
        FoldSettings s;
        s.bend_radius = row.setting;
        EXPECT_DOUBLE_EQ(make_plan_context(s, g, flat).bend_radius, row.radius) << row.setting;
    }
}

TEST(PlanContext, ThicknessSharesTheStackAllowanceAmongTheStages) {
    Geometry g;
    // A 2 x 2 sheet: measure min(sqrt(8), 2) = 2.
    const SheetMesh flat = unit_square(0);
    ASSERT_DOUBLE_EQ(sheet_measure(flat), 2.0);
    const struct {
        int32_t steps;
        double thickness;
    } rows[] = {
        {16, 2 * 0.025 / (2 * 65535.0)},  // 3.8e-7
        {14, 2 * 0.025 / (2 * 16383.0)},  // 1.5e-6
        {12, 4e-6},                       // 6.1e-6 capped
        {1, 4e-6},
    };
    for (const auto& row : rows) {
        FoldSettings s;
        s.fold_steps = row.steps;
        EXPECT_DOUBLE_EQ(make_plan_context(s, g, flat).thickness, row.thickness) << row.steps;
    }
}

TEST(PlanContext, FocusIsClampedIntoThePaperAndMappedToSheetSpace) {
    Geometry g;
    g.content_x = 10;
    g.content_y = 20;
    g.content_width = 50;
    g.content_height = 30;
    g.origin_x = 30;
    g.origin_y = 40;
    g.scale = 0.04;
    const SheetMesh flat = unit_square(0);
    const struct {
        const char* name;
        bool enabled;
        double fx, fy;
        Vec3 expected;
    } rows[] = {
        {"off ignores the position", false, 55, 25, {0, 0, 0}},
        {"inside", true, 35, 30, {5 * 0.04, 10 * 0.04, 0}},
        {"clamped to the right and top", true, 1000, -5, {28 * 0.04, 18 * 0.04, 0}},
        {"clamped to the left and bottom", true, -1000, 90, {-18 * 0.04, -8 * 0.04, 0}},
        {"non-finite falls back to the origin", true, kNaN, -kInf, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        FoldSettings s;
        s.focus_enabled = row.enabled;
        s.focus_x = row.fx;
        s.focus_y = row.fy;
        expect_vec_near(make_plan_context(s, g, flat).focus, row.expected, 1e-12, row.name);
    }
    // On a frame narrower than the 2-pixel margins the lower bound, applied
    // last, wins.
    g.content_width = 3;
    FoldSettings s;
    s.focus_enabled = true;
    s.focus_x = 0;
    s.focus_y = 30;
    EXPECT_NEAR(make_plan_context(s, g, flat).focus.x, (12 - 30) * 0.04, 1e-12);
}

TEST(FoldedForm, AutoPicksTheFormFromTheSeedsLowBits) {
    using enum FoldedForm;
    const struct {
        int32_t seed;
        FoldedForm form;
    } rows[] = {{0, kSquare},   {1, kSquare},     {2, kNearRound},  {3, kIrregular},
                {4, kTriangle}, {5, kIrregular},  {6, kNearRound},  {7, kIrregular},
                {8, kSquare},   {12, kTriangle},  {-1, kIrregular}, {-4, kTriangle},
                {-8, kSquare},  {-2, kNearRound}, {-3, kIrregular}, {INT32_MIN, kSquare}};
    for (const auto& row : rows)
        EXPECT_EQ(resolve_folded_form(kAuto, row.seed), row.form) << row.seed;
    // A value outside the list counts as Auto.
    EXPECT_EQ(resolve_folded_form(static_cast<FoldedForm>(9), 4), kTriangle);
    for (const FoldedForm form : {kSquare, kNearRound, kIrregular, kTriangle}) {
        EXPECT_EQ(resolve_folded_form(form, 4), form);
        EXPECT_EQ(resolve_folded_form(form, 3), form);
    }
}

// ---------------------------------------------------------------------------
// Random numbers

TEST(Mulberry32, MatchesAnIndependentComputation) {
    // Reference values from python3, every step masked to 32 bits:
    //   x = ((x ^ (x >> 15)) * (x | 1)) & M
    //   x = (x ^ ((x + ((x ^ (x >> 7)) * (x | 61))) & M)) & M
    //   r = x ^ (x >> 14)
    // mulberry32 is r / 2^32; 1144304738 / 2^32 = 0.26642920868471265 is
    // also the generator's widely quoted first output for seed 0.
    const uint32_t K = kMulberryStep;
    const struct {
        uint32_t input, r;
    } rows[] = {
        {0u, 0u},
        {K, 1144304738u},
        {2u * K, 1416247u},
        {7u, 3055u},
        {7u + K, 50271532u},
        {7u + 2u * K, 266108690u},
        {7u + 3u * K, 4195786334u},
        {0xFFFFFFFFu, 142530043u},
        {0xFFFFFFFFu + K, 3850105811u},
        {0xFFFFFFFFu + 2u * K, 813802916u},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mulberry32(row.input), row.r / 4294967296.0) << row.input;
    }
}

// ---------------------------------------------------------------------------
// Tri-fold

TEST(TriFold, OpaqueSquareFoldsItsBottomThenItsTopThirdForAnEvenSeed) {
    Geometry g;
    const SheetMesh m = paper_sheet(opaque(60, 60), g);
    const double mu = m.paper_centre.y;
    const double L = m.paper_size.y;
    ASSERT_NEAR(mu, 0, 0.05);
    for (const int32_t seed : {0, 8, -2, 1, 7, -1}) {
        PlanContext plan = plan_for(1, 12, seed);
        const Fold f0 = plan_stage(m, {}, 0, plan);
        const Fold f1 = plan_stage(m, std::span(&f0, 1), 1, plan);
        const bool even = (seed & 1) == 0;
        const Fold& bottom = even ? f0 : f1;
        const Fold& top = even ? f1 : f0;
        const std::string name = "seed " + std::to_string(seed);
        expect_vec_near(bottom.normal, {0, -1, 0}, 0, name);
        EXPECT_NEAR(bottom.hinge_offset, std::max(L / 6 - mu, 0.0), 1e-12) << name;
        expect_vec_near(top.normal, {0, 1, 0}, 0, name);
        EXPECT_NEAR(top.hinge_offset, std::max(mu + L / 6, 0.0), 1e-12) << name;
        for (const Fold& f : {f0, f1}) {
            EXPECT_EQ(f.up, (Vec3{0, 0, 1}));
            EXPECT_EQ(f.angle, kPi);
            EXPECT_EQ(f.stack_offset, 0.0);
            EXPECT_EQ(f.thickness, 5e-5);
            EXPECT_EQ(f.segments, 4);
        }
        EXPECT_EQ(plan.random_state, static_cast<uint32_t>(seed));
    }
}

TEST(TriFold, WideSheetFoldsAlongX) {
    Geometry g;
    const SheetMesh m = paper_sheet(opaque(90, 40), g);
    PlanContext plan = plan_for(1, 8, 2);
    const Fold f0 = plan_stage(m, {}, 0, plan);
    expect_vec_near(f0.normal, {-1, 0, 0}, 0, "stage 0");
    EXPECT_NEAR(f0.hinge_offset, std::max(-m.paper_centre.x + m.paper_size.x / 6, 0.0), 1e-12);
}

TEST(TriFold, DistantFocusStaysInTheMiddlePanel) {
    Geometry g;
    const SheetMesh m = paper_sheet(opaque(60, 60), g);
    const double mu = m.paper_centre.y;
    const double L = m.paper_size.y;
    const struct {
        const char* name;
        double delta;  // focus beyond the centre along y, in units of L
        double normal0, hinge0, hinge1;
    } rows[] = {
        // l = 0.4 L, m trimmed to 0.099 L, first flap away from the focus.
        {"focus above", 0.4, -1, -mu + 0.099 * L, mu + 0.4 * L},
        {"focus below", -0.4, 1, mu + 0.099 * L, -mu + 0.4 * L},
    };
    for (const auto& row : rows) {
        for (const int32_t seed : {0, 1}) {  // the seed no longer picks the side
            PlanContext plan = plan_for(1, 12, seed);
            plan.focus = {0.3, mu + row.delta * L, 0};
            const Fold f0 = plan_stage(m, {}, 0, plan);
            const Fold f1 = plan_stage(m, std::span(&f0, 1), 1, plan);
            expect_vec_near(f0.normal, {0, row.normal0, 0}, 0, row.name);
            expect_vec_near(f1.normal, {0, -row.normal0, 0}, 0, row.name);
            EXPECT_NEAR(f0.hinge_offset, row.hinge0, 1e-12) << row.name;
            EXPECT_NEAR(f1.hinge_offset, row.hinge1, 1e-12) << row.name;
            // The second hinge runs through the focus.
            EXPECT_NEAR(f1.hinge_offset, dot(f1.normal, plan.focus), 1e-12) << row.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Stage plans by form. On a flat square [-1, 1]^2 with measure 3 and the
// focus at the origin every corner and edge distance a satisfies
// e <= 3a and a < e, so each hinge lands exactly at its distance.

struct ExpectedStage {
    double angle;     // direction of the fold's normal
    double distance;  // hinge offset, in units of the measure
};

struct FormPlanCase {
    const char* name;
    int32_t form, stages, seed;
    std::vector<ExpectedStage> from_stage_2;
    uint32_t random_state_after;
};

double q(double quarter_turns) {
    return quarter_turns * kPi / 4;  // multiples of 45 degrees
}

// Irregular, seed 3: u1, u2 from the python reference above
// (mulberry32(3 + K) = 3093350482, (3 + 2K) = 166052715, (3 + 3K) =
// 1959330548, (3 + 4K) = 321813351, all / 2^32); 3 mod 19 = 3.
const double kU[4] = {3093350482 / 4294967296.0, 166052715 / 4294967296.0,
                      1959330548 / 4294967296.0, 321813351 / 4294967296.0};

// Irregular, seed -1 (unsigned 4294967295, which is 5 mod 19), 12 stages:
// mulberry32(0xFFFFFFFF + K) = 3850105811, (+ 2K) = 813802916.
const double kV[2] = {3850105811 / 4294967296.0, 813802916 / 4294967296.0};

const FormPlanCase kFormPlans[] = {
    {"Square 8, seed 5",
     1,
     8,
     5,
     {
         {q(7), 0.46 - 0.09},  // corners: ((5 + j) & 3) quarter turns + 45 degrees
         {q(1), 0.46 - 0.12},
         {q(2), 0.22},  // edges from D[(5 - 4 + 4) & 3] = N, then W, S, E
         {q(4), 0.22},
         {q(6), 0.22},
         {q(0), 0.22},
     },
     5},
    {"Square 12, seed 0",
     1,
     12,
     0,
     {
         {q(5), 0.46 - 0.12 * 3 / 8},  // f = 8: six corner stages
         {q(7), 0.46 - 0.12 * 4 / 8},
         {q(1), 0.46 - 0.12 * 5 / 8},
         {q(3), 0.46 - 0.12 * 6 / 8},
         {q(5), 0.46 - 0.12 * 7 / 8},
         {q(7), 0.46 - 0.12 * 8 / 8},
         {q(0), 0.22},  // D[(0 - 8 + 8) & 3] = E, then N, W, S
         {q(2), 0.22},
         {q(4), 0.22},
         {q(6), 0.22},
     },
     0},
    {"Near-Round 12, seed 21",
     2,
     12,
     21,
     {
         {q(7), 0.46 - 0.09},
         {q(1), 0.46 - 0.12},
         // Eight directions 45 degrees apart from (21 & 15) pi / 32.
         {5 * kPi / 32, 0.19},
         {5 * kPi / 32 + q(1), 0.19},
         {5 * kPi / 32 + q(2), 0.19},
         {5 * kPi / 32 + q(3), 0.19},
         {5 * kPi / 32 + q(4), 0.19},
         {5 * kPi / 32 + q(5), 0.19},
         {5 * kPi / 32 + q(6), 0.19},
         {5 * kPi / 32 + q(7), 0.19},
     },
     21},
    {"Near-Round 8, seed 16",
     2,
     8,
     16,
     {
         // No corner stages; six directions 60 degrees apart from angle 0.
         {0, 0.19},
         {kPi / 3, 0.19},
         {2 * kPi / 3, 0.19},
         {kPi, 0.19},
         {4 * kPi / 3, 0.19},
         {5 * kPi / 3, 0.19},
     },
     16},
    {"Near-Round 10, seed 1",
     2,
     10,
     1,
     {
         // f = 2, eight directions from pi / 32.
         {kPi / 32, 0.19},
         {kPi / 32 + q(1), 0.19},
         {kPi / 32 + q(2), 0.19},
         {kPi / 32 + q(3), 0.19},
         {kPi / 32 + q(4), 0.19},
         {kPi / 32 + q(5), 0.19},
         {kPi / 32 + q(6), 0.19},
         {kPi / 32 + q(7), 0.19},
     },
     1},
    {"Triangle 8, seed 6",
     4,
     8,
     6,
     {
         {q(1), 0.34},  // the Square plan for 7 stages: one corner, f = 3
         {q(4), 0.22},  // D[(6 - 3 + j) & 3] = W, S, E, N
         {q(6), 0.22},
         {q(0), 0.22},
         {q(2), 0.22},
         {q(5), 0.0},  // diagonal (-1, -1) through the focus
     },
     6},
    {"Irregular 8, seed 3",
     3,
     8,
     3,
     {
         {3 * kPi / 19 + (kU[0] - 0.5) * 0.35, 0.17 + 0.07 * kU[1]},
         {2 * kPi / 6 + 3 * kPi / 19 + (kU[2] - 0.5) * 0.35, 0.17 + 0.07 * kU[3]},
     },
     3u + 4u * kMulberryStep},
    {"Irregular 12, seed -1",
     3,
     12,
     -1,
     {
         {q(3), 0.46 - 0.12 * 3 / 6},  // corners leave the random state alone
         {q(5), 0.46 - 0.12 * 4 / 6},
         {q(7), 0.46 - 0.12 * 5 / 6},
         {q(1), 0.46 - 0.12 * 6 / 6},
         {5 * kPi / 19 + (kV[0] - 0.5) * 0.35, 0.17 + 0.07 * kV[1]},
     },
     0xFFFFFFFFu + 2u * kMulberryStep},
};

TEST(FoldPlanner, FormsPlanTheirCornerAndEdgeStagesInTableOrder) {
    constexpr double M = 3;
    const SheetMesh m = unit_square(M);
    for (const FormPlanCase& c : kFormPlans) {
        PlanContext plan = plan_for(c.form, c.stages, c.seed);
        for (std::size_t i = 0; i < c.from_stage_2.size(); ++i) {
            const auto j = static_cast<int32_t>(i + 2);
            const std::string name = std::string(c.name) + ", stage " + std::to_string(j);
            // A flat bundle keeps every hinge hand-checkable; the bundle as
            // folded so far is covered by the direction-fold test below.
            const Fold f = plan_stage(m, {}, j, plan);
            const ExpectedStage& e = c.from_stage_2[i];
            expect_vec_near(f.normal, {std::cos(e.angle), std::sin(e.angle), 0}, 1e-12, name);
            EXPECT_NEAR(f.hinge_offset, e.distance * M, 1e-12) << name;
            EXPECT_EQ(f.up, (Vec3{0, 0, 1})) << name;
            EXPECT_EQ(f.angle, kPi) << name;
            EXPECT_EQ(f.stack_offset, 0.0) << name;
            EXPECT_EQ(f.thickness, 4e-6) << name;
            EXPECT_EQ(f.segments, 4) << name;
        }
        EXPECT_EQ(plan.random_state, c.random_state_after) << c.name;
    }
}

TEST(FoldPlanner, DiagonalFoldFollowsTheSeedsLowBitsThroughTheFocus) {
    const SheetMesh m = unit_square(3);
    const double s = 1 / std::sqrt(2.0);
    const struct {
        int32_t seed;
        Vec3 normal;
    } rows[] = {
        {4, {s, -s, 0}}, {5, {s, s, 0}}, {6, {-s, -s, 0}}, {7, {-s, s, 0}}, {-1, {-s, s, 0}}};
    for (const auto& row : rows) {
        PlanContext plan = plan_for(4, 3, row.seed);  // stage 2 is the last
        plan.focus = {0.2, -0.1, 0};
        const Fold f = plan_stage(m, {}, 2, plan);
        const std::string name = "seed " + std::to_string(row.seed);
        expect_vec_near(f.normal, row.normal, 0, name);
        EXPECT_DOUBLE_EQ(f.hinge_offset, dot(row.normal, plan.focus)) << name;
    }
}

TEST(FoldPlanner, DirectionFoldHingeRules) {
    // Square, 4 stages, seed 2: stage 2 folds towards E with a = 0.22 * 2 =
    // 0.44, and the bundle reaches e = 1 along x.
    const SheetMesh m = unit_square(2);
    const struct {
        const char* name;
        double focus_x, hinge;
    } rows[] = {
        {"a from the focus", 0.0, 0.44},
        {"halfway to the edge", -0.9, -0.9 + (1 + 0.9 - 0.44) / 2},
        {"empty flap: 2.5% of what lies beyond the focus", 0.7, 1 - 0.3 * 0.025},
        {"flap thinner than 8e-6", 0.56 - 4e-6, 1 - (0.44 + 4e-6) * 0.025},
        {"hair-thin sliver", 0.9999, 1 - 8e-6},
        {"focus beyond the edge", 1.5, 1 - 8e-6},
    };
    for (const auto& row : rows) {
        PlanContext plan = plan_for(1, 4, 2);
        plan.focus = {row.focus_x, 0.35, 0};
        const Fold f = plan_stage(m, {}, 2, plan);
        expect_vec_near(f.normal, {1, 0, 0}, 0, row.name);
        EXPECT_NEAR(f.hinge_offset, row.hinge, 1e-12) << row.name;
    }
}

TEST(FoldPlanner, DirectionFoldMeasuresTheBundleAsFolded) {
    // Fold the right half over: the bundle now ends at x = 0, so a fold
    // towards E must take the 8e-6 sliver instead of a = 0.44.
    const SheetMesh m = unit_square(2);
    Fold half;
    half.normal = {1, 0, 0};
    half.hinge_offset = 0;
    half.stack_offset = 0.01;
    PlanContext plan = plan_for(1, 4, 2);
    const Fold f = plan_stage(m, std::span(&half, 1), 2, plan);
    EXPECT_NEAR(f.hinge_offset, -8e-6, 1e-15);
}

TEST(FoldPlanner, NoFoldableEdge) {
    SheetMesh with_stray_vertex = unit_square(2);
    with_stray_vertex.positions.push_back({5, 0, 0});  // used by no triangle
    with_stray_vertex.uvs.emplace_back();
    SheetMesh no_triangles = unit_square(2);
    no_triangles.indices.clear();
    const struct {
        const char* name;
        const SheetMesh* mesh;
        int32_t form, stages, seed;
        Vec3 focus;
    } rows[] = {
        {"diagonal hinge beyond the bundle", nullptr, 4, 3, 5, {2, 2, 0}},
        {"the furthest vertex moves no triangle", &with_stray_vertex, 1, 4, 2, {0, 0, 0}},
        {"a mesh without triangles", &no_triangles, 2, 8, 0, {0, 0, 0}},
    };
    const SheetMesh square = unit_square(2);
    for (const auto& row : rows) {
        PlanContext plan = plan_for(row.form, row.stages, row.seed);
        plan.focus = row.focus;
        const SheetMesh& mesh = row.mesh ? *row.mesh : square;
        EXPECT_EQ(runtime_error_text([&] { plan_stage(mesh, {}, 2, plan); }), "No foldable edge")
            << row.name;
    }
}

TEST(FoldPlanner, BendErrorsOfTheBundleReachTheCaller) {
    const SheetMesh m = unit_square(2);
    Fold below;  // an axis under the sheet
    below.normal = {1, 0, 0};
    below.stack_offset = -0.01;
    PlanContext plan = plan_for(1, 4, 2);
    EXPECT_EQ(runtime_error_text([&] { plan_stage(m, std::span(&below, 1), 2, plan); }),
              "Non-positive bend radius");
}

// ---------------------------------------------------------------------------
// Stage finish

TEST(FinishStage, StackOffsetsDoubleAndSegmentsFollowTheBendRadius) {
    PlanContext plan = plan_for(1, 8, 0);
    plan.thickness = 1e-4;
    plan.bend_radius = 2e-4;
    // ceil(pi / sqrt(8 r / offset)) for offsets (2^(j+1) - 1) t: 0.79, 1.36,
    // 2.08, 3.04, 4.37, 6.23, 8.85, 12.54, clamped to 2..12.
    const int32_t segments[8] = {2, 2, 3, 4, 5, 7, 9, 12};
    double offset = 0;
    for (int j = 0; j < 8; ++j) {
        Fold f;
        f.thickness = 5e-5;
        const Fold done = finish_stage(f, plan, offset);
        EXPECT_DOUBLE_EQ(done.stack_offset, ((2 << j) - 1) * 1e-4) << j;
        EXPECT_DOUBLE_EQ(offset, done.stack_offset) << j;
        EXPECT_EQ(done.thickness, 1e-4) << j;
        EXPECT_EQ(done.segments, segments[j]) << j;
        offset *= 2;  // as the builder does after appending the fold
    }
}

// ---------------------------------------------------------------------------
// Stage links

struct LinkFixture {
    SheetMesh mesh;
    std::vector<Fold> folds;
    std::vector<std::vector<Vec3>> states;  // the mesh positions unless set
};

Fold fold_towards(Vec3 normal, double hinge, double stack) {
    Fold f;
    f.normal = normal;
    f.hinge_offset = hinge;
    f.stack_offset = stack;
    return f;
}

std::vector<StageLink> links_of(LinkFixture& fx, const RenderContext& context = {}) {
    if (fx.states.empty()) fx.states.assign(fx.folds.size() + 1, fx.mesh.positions);
    Geometry g;
    link_stages(fx.mesh, fx.folds, fx.states, g, PlanContext{}, context);
    return g.stage_links;
}

std::vector<uint8_t> flags(const StageLink& link) {
    return {link.flags[0], link.flags[1], link.flags[2], link.flags[3]};
}

// A strip x in [-3, 3], y in [0, 1], columns every 0.5.
SheetMesh strip() {
    SheetMesh m;
    add_grid(m, -3, 3, 12, 0, 1, 2);
    return m;
}

TEST(StageLinks, PairTestOfTwoFolds) {
    const Vec3 east{1, 0, 0}, west{-1, 0, 0};
    struct Row {
        const char* name;
        LinkFixture fx;
        bool linked;
    };
    std::vector<Row> rows;
    // Ends folded in from both sides: the flaps land at |x| >= 1.03.
    rows.push_back({"far apart",
                    {strip(), {fold_towards(east, 2, 0.01), fold_towards(west, 2, 0.01)}, {}},
                    true});
    rows.push_back({"sharing vertices",
                    {strip(), {fold_towards(east, 2, 0.01), fold_towards(east, 2.5, 0.01)}, {}},
                    false});
    rows.push_back({"nothing to move",
                    {strip(), {fold_towards(east, 2, 0.01), fold_towards(west, 10, 0.01)}, {}},
                    false});
    // Disjoint vertices, but the west flap lands at x = -0.93, past where
    // the east flap lands (-0.97).
    rows.push_back({"swept boxes overlap",
                    {strip(), {fold_towards(east, 1, 0.01), fold_towards(west, 1.95, 0.01)}, {}},
                    false});
    {
        // The east strip ends 0.001 short of the hinge: within the clearance,
        // so its last column counts as moving.
        LinkFixture fx;
        add_grid(fx.mesh, -3, 1, 8, 0, 1, 2);
        fx.folds = {fold_towards(east, 1.001, 0.01), fold_towards(west, 2, 0.01)};
        rows.push_back({"an edge within the clearance of the hinge", fx, true});
    }
    {
        // Two strips apart in y: boxes apart, but the west flap of the upper
        // strip swings across the east hinge.
        LinkFixture fx;
        add_grid(fx.mesh, 0.5, 3, 5, 0, 1, 2);
        add_grid(fx.mesh, -3, 0.5, 7, 2, 3, 2);
        fx.folds = {fold_towards(east, 1, 0.1), fold_towards(west, 0, 0.1)};
        rows.push_back({"reach across the other hinge", fx, false});
    }
    {
        // A lower layer folding east and an upper one folding west: finished
        // flaps stay apart in z, but the east flap stands up to z = 1.94 on
        // its way over, through the upper layer.
        LinkFixture fx;
        add_grid(fx.mesh, -0.5, 3, 7, 0, 1, 2, 0.0);
        add_grid(fx.mesh, -3, 0.5, 7, 0, 1, 2, 0.5);
        fx.folds = {fold_towards(east, 1, 0.1), fold_towards(west, 1, 0.6)};
        rows.push_back({"the sweep passes through the other layer", fx, false});
        // The same layers link when the lower flap is short enough to stay
        // below the upper layer all the way over.
        LinkFixture low;
        add_grid(low.mesh, -0.5, 1.2, 7, 0, 1, 2, 0.0);
        add_grid(low.mesh, -3, 0.5, 7, 0, 1, 2, 0.5);
        low.folds = {fold_towards(east, 1, 0.1), fold_towards(west, 1, 0.6)};
        rows.push_back({"a short flap stays below the other layer", low, true});
    }
    for (Row& row : rows) {
        const std::vector<StageLink> links = links_of(row.fx);
        ASSERT_EQ(links.size(), 2u) << row.name;
        EXPECT_EQ(flags(links[0]),
                  (std::vector<uint8_t>{0, 1, row.linked ? uint8_t{1} : uint8_t{0}, 0}))
            << row.name;
        EXPECT_EQ(flags(links[1]), (std::vector<uint8_t>{0, 1, 0, 0})) << row.name;
    }
}

// A horizontal strip with flaps at both ends and two vertical strips above
// and below it, each folded outwards: every pair of the four folds is clear.
LinkFixture cross_of_strips() {
    LinkFixture fx;
    add_grid(fx.mesh, -6, 6, 24, -0.5, 0.5, 2);
    add_grid(fx.mesh, -0.5, 0.5, 2, 1.5, 4, 5);
    add_grid(fx.mesh, -0.5, 0.5, 2, -4, -1.5, 5);
    fx.folds = {fold_towards({1, 0, 0}, 4, 0.01), fold_towards({-1, 0, 0}, 4, 0.01),
                fold_towards({0, 1, 0}, 3, 0.01), fold_towards({0, -1, 0}, 3, 0.01)};
    return fx;
}

TEST(StageLinks, RecordsLinkAtMostThreeFoldsAndTheLastKeepsOnlyItself) {
    LinkFixture fx = cross_of_strips();
    const std::vector<StageLink> links = links_of(fx);
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(flags(links[0]), (std::vector<uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(flags(links[1]), (std::vector<uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(flags(links[2]), (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(flags(links[3]), (std::vector<uint8_t>{0, 1, 0, 0}));
}

TEST(StageLinks, RecordKIsJudgedOnFoldStateK) {
    LinkFixture fx = cross_of_strips();
    fx.states.assign(5, fx.mesh.positions);
    // In state 2 the lower strip has moved up beside the upper one, where
    // the fold towards -y moves nothing.
    for (std::size_t v = 0; v < fx.mesh.positions.size(); ++v)
        if (fx.states[2][v].y < -1) fx.states[2][v].y += 5.5;
    const std::vector<StageLink> links = links_of(fx);
    EXPECT_EQ(flags(links[1]), (std::vector<uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(flags(links[2]), (std::vector<uint8_t>{0, 1, 0, 0}));
}

TEST(StageLinks, AFailingPairStopsTheRecord) {
    // Folds 0 and 1 share vertices; fold 2 alone is clear of both, but flag
    // 3 of record 0 is not tried once flag 2 has failed.
    LinkFixture fx;
    fx.mesh = strip();
    fx.folds = {fold_towards({1, 0, 0}, 2, 0.01), fold_towards({1, 0, 0}, 2.5, 0.01),
                fold_towards({-1, 0, 0}, 2, 0.01)};
    const std::vector<StageLink> links = links_of(fx);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(flags(links[0]), (std::vector<uint8_t>{0, 1, 0, 0}));
    EXPECT_EQ(flags(links[1]), (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(flags(links[2]), (std::vector<uint8_t>{0, 1, 0, 0}));
}

TEST(StageLinks, SingleFoldAndNoFolds) {
    LinkFixture one;
    one.mesh = strip();
    one.folds = {fold_towards({1, 0, 0}, 2, 0.01)};
    const std::vector<StageLink> links = links_of(one);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(flags(links[0]), (std::vector<uint8_t>{0, 1, 0, 0}));
    LinkFixture none;
    none.mesh = strip();
    EXPECT_TRUE(links_of(none).empty());
}

TEST(StageLinks, MovingPointAtOrAboveTheAxisIsAnInvalidRadius) {
    LinkFixture fx;
    fx.mesh = strip();
    // The west flap's axis lies in the sheet plane.
    fx.folds = {fold_towards({1, 0, 0}, 2, 0.01), fold_towards({-1, 0, 0}, 2, 0.0)};
    EXPECT_EQ(runtime_error_text([&] { links_of(fx); }), "Concurrent fold invalid radius");
}

TEST(StageLinks, ReportsProgressAndStopsWhenCancelled) {
    LinkFixture fx = cross_of_strips();
    std::vector<double> reported;
    RenderContext context;
    context.progress = [&](double f) { reported.push_back(f); };
    links_of(fx, context);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_DOUBLE_EQ(reported[0], 0.8);
    EXPECT_DOUBLE_EQ(reported[1], 0.85);
    EXPECT_DOUBLE_EQ(reported[2], 0.9);

    int polls = 0;
    context.cancel = [&] { return ++polls == 2; };
    reported.clear();
    EXPECT_THROW(links_of(fx, context), Cancelled);
    EXPECT_EQ(reported.size(), 1u);
}

}  // namespace
}  // namespace korvane
