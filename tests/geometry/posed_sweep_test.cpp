// Property sweep over whole builds with curvature refinement, posed at
// several progress values: every build validates or fails with one of the
// build's own texts. In every pose, pieces of paper that each fold, at its
// current angle, either leaves alone or carries past its bend keep their
// edges at their rest lengths, and the fully unfolded sheet is the rest sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geometry/crease_mesh.h"
#include "geometry/curvature_refinement.h"
#include "geometry/geometry_build.h"
#include "geometry/posing.h"
#include "geometry/sweep_sources.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

constexpr double kProgresses[] = {0, 25, 50, 75, 100};
constexpr int kConcurrencies[] = {1, 3};

// Four times the plan sweep's images: a bend tolerance fine enough that
// most builds refine, while the sweep stays a few seconds long.
constexpr int kScale = 4;

// Seeds paired with the focus switch. Each build takes one pair, in turn, so
// that every shape and form meets several seeds with the focus on and off.
struct SeedAndFocus {
    int32_t seed;
    bool focus;
};
constexpr SeedAndFocus kSeedsAndFocus[] = {{3, false}, {6, true}, {-9, false}, {12, true}};

// Coordinates near 1 pick up a few units of rounding (2.2e-16) per fold, so
// edges shorter than about 1e-6 cannot show a relative change below 1e-9;
// allow that rounding on top.
constexpr double kRoundingAllowance = 1e-14;

// Index count above which a refinement that stopped early may have stopped on
// its budget (one pass at most quadruples the triangles) rather than because
// nothing strayed.
constexpr std::size_t kMaybeOverBudget = kRefineBudgetIndices / 4;

struct PoseFigures {
    std::size_t rigid_edges = 0, other_edges = 0;
    double worst_rigid = 0;        // relative length change of rigid edges
    double worst_rigid_abs = 0;    // absolute length change of rigid edges
    double worst_other = 0;        // relative length change of the other edges
    double worst_other_abs = 0;    // absolute length change of the other edges
    double worst_area_change = 0;  // relative change of the posed area
};

// How the folds of one pose treat a vertex: bit i of `arc` is set when fold i
// bends it along its arc, bit i of `beyond` when the fold carries it past the
// arc (s >= t theta, measured before the fold acts).
struct FoldSides {
    uint32_t arc = 0, beyond = 0;
};

// Walks every rest position through the folds at `theta`, recording the
// sides; returns the walked positions.
std::vector<Vec3> walk_folds(const Geometry& g, const std::vector<double>& theta,
                             std::vector<FoldSides>& sides) {
    std::vector<Vec3> walked(g.positions.size());
    sides.assign(g.positions.size(), FoldSides{});
    for (std::size_t v = 0; v < g.positions.size(); ++v) {
        Vec3 p = g.positions[v];
        for (std::size_t i = 0; i < g.folds.size(); ++i) {
            const Fold& f = g.folds[i];
            const double s = dot(f.normal, p) - f.hinge_offset;
            // A fold at a vanishing angle leaves every point where it is.
            if (theta[i] > 1e-12 && s > 0) {
                const double t = f.stack_offset - dot(f.up, p);
                (s >= t * theta[i] ? sides[v].beyond : sides[v].arc) |= 1u << i;
            }
            p = bend_point(p, f, theta[i]);
        }
        walked[v] = p;
    }
    return walked;
}

double triangle_area(const Vec3& a, const Vec3& b, const Vec3& c) {
    return length(cross(b - a, c - a)) / 2;
}

void check_pose(const Geometry& g, const std::vector<Edge>& edges, double progress, int concurrent,
                const std::string& name, PoseFigures& fig) {
    const std::string pose_name = name + ", progress " +
                                  std::to_string(static_cast<int>(progress)) + ", concurrent " +
                                  std::to_string(concurrent);
    const std::vector<double> theta = fold_angles(g, progress, concurrent);
    const std::vector<PosedVertex> posed = pose_vertices(g, progress, concurrent, 0, 0);
    ASSERT_EQ(posed.size(), g.positions.size()) << pose_name;
    std::vector<FoldSides> sides;
    const std::vector<Vec3> walked = walk_folds(g, theta, sides);

    // The sides are judged on the path the pose takes, and the open sheet is
    // the rest sheet bit for bit. Only the first fault of a kind is shown.
    std::size_t off_path = 0, off_rest = 0, stretched = 0;
    for (std::size_t v = 0; v < posed.size(); ++v) {
        if (!(posed[v].world == walked[v]) && off_path++ == 0)
            ADD_FAILURE() << pose_name << ": vertex " << v << " posed off the folds' path";
        if (progress == 100 && !(posed[v].world == g.positions[v]) && off_rest++ == 0)
            ADD_FAILURE() << pose_name << ": vertex " << v << " not at rest";
    }
    for (const Edge& e : edges) {
        const FoldSides& a = sides[e.a];
        const FoldSides& b = sides[e.b];
        const bool rigid = (a.arc | b.arc) == 0 && a.beyond == b.beyond;
        const double rest = length(g.positions[e.a] - g.positions[e.b]);
        const double moved = std::abs(length(posed[e.a].world - posed[e.b].world) - rest);
        if (rigid) {
            ++fig.rigid_edges;
            fig.worst_rigid = std::max(fig.worst_rigid, moved / rest);
            fig.worst_rigid_abs = std::max(fig.worst_rigid_abs, moved);
            if (moved > 1e-9 * rest + kRoundingAllowance && stretched++ == 0) {
                ADD_FAILURE() << pose_name << ": rigid edge " << e.a << "-" << e.b
                              << " of rest length " << rest << " changed by " << moved;
            }
        } else {
            ++fig.other_edges;
            fig.worst_other = std::max(fig.worst_other, moved / rest);
            fig.worst_other_abs = std::max(fig.worst_other_abs, moved);
        }
    }
    EXPECT_EQ(off_path, 0u) << pose_name;
    EXPECT_EQ(off_rest, 0u) << pose_name;
    EXPECT_EQ(stretched, 0u) << pose_name << ": rigid edges off their rest length";

    double rest_area = 0, posed_area = 0;
    for (std::size_t t = 0; t + 2 < g.indices.size(); t += 3) {
        const uint32_t a = g.indices[t], b = g.indices[t + 1], c = g.indices[t + 2];
        rest_area += triangle_area(g.positions[a], g.positions[b], g.positions[c]);
        posed_area += triangle_area(posed[a].world, posed[b].world, posed[c].world);
    }
    fig.worst_area_change =
        std::max(fig.worst_area_change, std::abs(posed_area - rest_area) / rest_area);
}

struct Tally {
    int builds = 0;
    std::map<std::string, int> outcomes;
    std::map<std::string, int> completed_by_shape;
    std::map<int, int> builds_by_passes;
    std::size_t most_vertices = 0, most_triangles = 0;
    double worst_curvature_error = 0;  // relative to the bend radius
    double shortest_edge = INFINITY;   // rest length
    std::map<std::pair<double, int>, PoseFigures> poses;
};

void sweep_one(const SweepSource& src, const FoldSettings& s, Tally& tally) {
    const std::string name = std::string(src.name) + ", form " +
                             std::to_string(static_cast<int32_t>(s.folded_form)) + ", " +
                             std::to_string(s.fold_steps) + " steps, seed " +
                             std::to_string(s.fold_seed) + (s.focus_enabled ? ", focus" : "");
    ++tally.builds;
    std::shared_ptr<const Geometry> built;
    try {
        built = build_geometry(src.image, s, {});
    } catch (const std::runtime_error& e) {
        tally_failure(e.what(), s.fold_steps, true, name, tally.outcomes);
        return;
    }
    const Geometry& g = *built;
    ASSERT_EQ(g.folds.size(), static_cast<std::size_t>(s.fold_steps)) << name;
    ASSERT_EQ(g.stage_links.size(), g.folds.size()) << name;
    ASSERT_EQ(g.uvs.size(), g.positions.size()) << name;
    ++tally.outcomes["completed"];
    ++tally.completed_by_shape[src.name];
    ++tally.builds_by_passes[g.refine_passes];
    tally.most_vertices = std::max(tally.most_vertices, g.positions.size());
    tally.most_triangles = std::max(tally.most_triangles, g.indices.size() / 3);
    tally.worst_curvature_error =
        std::max(tally.worst_curvature_error, g.curvature_error / g.bend_radius);
    // A refinement that ran out of marks before its last pass left nothing
    // straying past the tolerance.
    if (g.refine_passes < kMaxRefinePasses && g.indices.size() <= kMaybeOverBudget) {
        EXPECT_LE(g.curvature_error, g.bend_radius)
            << name << " after " << g.refine_passes << " passes";
    }

    const std::vector<Edge> edges = edge_table(g.indices).edges;
    for (const Edge& e : edges) {
        tally.shortest_edge =
            std::min(tally.shortest_edge, length(g.positions[e.a] - g.positions[e.b]));
    }
    for (const double progress : kProgresses) {
        for (const int concurrent : kConcurrencies)
            check_pose(g, edges, progress, concurrent, name, tally.poses[{progress, concurrent}]);
    }
}

TEST(PosedSweep, EveryRefinedBuildValidatesAndRigidPiecesKeepTheirLengthsInEveryPose) {
    Tally tally;
    std::size_t turn = 0;
    for (const SweepSource& src : sweep_sources(kScale)) {
        for (int32_t form = 0; form <= 4; ++form) {
            for (const int32_t steps : {8, 10, 12}) {
                const SeedAndFocus& v = kSeedsAndFocus[turn++ % std::size(kSeedsAndFocus)];
                FoldSettings s;
                s.folded_form = static_cast<FoldedForm>(form);
                s.fold_steps = steps;
                s.fold_seed = v.seed + form;  // vary the seed's low bits per form
                s.focus_enabled = v.focus;
                s.focus_x = 0.3 * src.image.width;
                s.focus_y = 0.6 * src.image.height;
                s.refine_enabled = true;
                sweep_one(src, s, tally);
            }
        }
    }
    std::cout << "posed sweep: " << tally.builds << " refined builds\n";
    for (const auto& [outcome, count] : tally.outcomes)
        std::cout << "  " << outcome << ": " << count << "\n";
    for (const auto& [shape_name, count] : tally.completed_by_shape)
        std::cout << "  completed, " << shape_name << ": " << count << "\n";
    for (const auto& [passes, count] : tally.builds_by_passes)
        std::cout << "  builds with " << passes << " refinement passes: " << count << "\n";
    std::cout << "  largest mesh: " << tally.most_vertices << " vertices, " << tally.most_triangles
              << " triangles; largest curvature error " << tally.worst_curvature_error
              << " bend radii; shortest edge " << tally.shortest_edge << "\n";
    std::size_t rigid_while_folded = 0;
    for (const auto& [pose, fig] : tally.poses) {
        if (pose.first < 100) rigid_while_folded += fig.rigid_edges;
        std::cout << "  progress " << pose.first << ", max concurrent " << pose.second << ": "
                  << fig.rigid_edges << " rigid edges, largest change " << fig.worst_rigid
                  << " relative, " << fig.worst_rigid_abs << " absolute; " << fig.other_edges
                  << " other edges, largest change " << fig.worst_other << " relative, "
                  << fig.worst_other_abs << " absolute; posed area change " << fig.worst_area_change
                  << " relative\n";
    }
    std::cout << std::flush;
    // The sweep proves nothing unless builds complete and most of them
    // refine (the point of the larger images), and the length property only
    // bites where some edges stay rigid while others bend.
    EXPECT_GT(tally.outcomes["completed"], 0);
    EXPECT_GT(tally.outcomes["completed"] - tally.builds_by_passes[0], tally.builds / 2);
    EXPECT_GT(rigid_while_folded, 0u);
    EXPECT_EQ(tally.outcomes["Final curvature: Non-positive bend radius"], 0);
    EXPECT_EQ(tally.outcomes["Concurrent fold invalid radius"], 0);
}

}  // namespace
}  // namespace korvane
