// Property sweep over whole geometry builds: every shape, form, step count,
// seed and focus either folds, cuts, refines, validates and links, or fails
// with one of the build's own texts. Flat pieces of paper that every fold either leaves alone
// or turns over as a whole must come out of the bundle with their edges at
// their flat lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/crease_mesh.h"
#include "geometry/geometry_build.h"
#include "geometry/sweep_sources.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

struct Figures {
    std::size_t rigid_edges = 0, other_edges = 0;
    double worst_rigid = 0;        // relative length change of rigid edges
    double worst_rigid_abs = 0;    // absolute length change of rigid edges
    double worst_other = 0;        // relative length change of the other edges
    double worst_other_abs = 0;    // absolute length change of the other edges
    double worst_area_change = 0;  // relative change of the folded area
    double worst_area_error = 0;   // |cut area - flat area|
};

// Coordinates near 1 pick up a few units of rounding (2.2e-16) per fold, so
// edges shorter than about 1e-6 cannot show a relative change below 1e-9;
// allow that rounding on top.
constexpr double kRoundingAllowance = 1e-14;

// Seeds paired with the focus and refinement switches, to keep the sweep
// short.
struct SeedAndFocus {
    int32_t seed;
    bool focus;
    bool refine;
};
constexpr SeedAndFocus kSeedsAndFocus[] = {{2, false, true}, {5, true, false}, {-4, true, true}};

double triangle_area(const Vec3& a, const Vec3& b, const Vec3& c) {
    return length(cross(b - a, c - a)) / 2;
}

// states[k]: every rest position carried through folds 0 .. k-1 at their
// full angles.
std::vector<std::vector<Vec3>> fold_states(const Geometry& g) {
    std::vector<std::vector<Vec3>> states(g.folds.size() + 1, g.positions);
    for (std::size_t k = 0; k < g.folds.size(); ++k) {
        for (std::size_t v = 0; v < g.positions.size(); ++v)
            states[k + 1][v] = bend_point(states[k][v], g.folds[k], g.folds[k].angle);
    }
    return states;
}

// Checks the lengths of one completed build's edges in the fully folded state
// and gathers the figures.
void check_lengths(const Geometry& g, const std::string& name, Figures& fig) {
    const std::vector<Fold>& folds = g.folds;
    const std::vector<std::vector<Vec3>> states = fold_states(g);
    const std::vector<Vec3>& folded = states.back();
    for (const Edge& e : edge_table(g.indices).edges) {
        bool rigid = true;
        for (std::size_t i = 0; i < folds.size() && rigid; ++i) {
            const Fold& f = folds[i];
            auto side = [&](uint32_t v) {
                const Vec3& p = states[i][v];
                const double s = dot(f.normal, p) - f.hinge_offset;
                if (s <= 0) return 0;                                      // stationary
                if (s >= kPi * (f.stack_offset - dot(f.up, p))) return 2;  // beyond the arc
                return 1;
            };
            const int a = side(e.a);
            rigid = a != 1 && a == side(e.b);
        }
        const double flat = length(g.positions[e.a] - g.positions[e.b]);
        const double moved = std::abs(length(folded[e.a] - folded[e.b]) - flat);
        const double change = moved / flat;
        if (rigid) {
            ++fig.rigid_edges;
            fig.worst_rigid = std::max(fig.worst_rigid, change);
            fig.worst_rigid_abs = std::max(fig.worst_rigid_abs, moved);
            EXPECT_LE(moved, 1e-9 * flat + kRoundingAllowance)
                << name << ", edge " << e.a << "-" << e.b << " of flat length " << flat;
        } else {
            ++fig.other_edges;
            fig.worst_other = std::max(fig.worst_other, change);
            fig.worst_other_abs = std::max(fig.worst_other_abs, moved);
        }
    }
    double flat_area = 0, folded_area = 0;
    for (std::size_t t = 0; t + 2 < g.indices.size(); t += 3) {
        const uint32_t a = g.indices[t], b = g.indices[t + 1], c = g.indices[t + 2];
        flat_area += triangle_area(g.positions[a], g.positions[b], g.positions[c]);
        folded_area += triangle_area(folded[a], folded[b], folded[c]);
    }
    fig.worst_area_change =
        std::max(fig.worst_area_change, std::abs(folded_area - flat_area) / flat_area);
    fig.worst_area_error = std::max(fig.worst_area_error, g.area_error);
}

struct Tally {
    int plans = 0;
    std::map<std::string, int> outcomes;
    std::map<std::string, int> completed_by_shape;
    int linked_pairs = 0, linked_triples = 0;  // records with flag 2, flag 3 set
    Figures fig;
};

void sweep_one(const SweepSource& src, const FoldSettings& s, Tally& tally) {
    const std::string name =
        std::string(src.name) + ", form " + std::to_string(static_cast<int32_t>(s.folded_form)) +
        ", " + std::to_string(s.fold_steps) + " steps, seed " + std::to_string(s.fold_seed) +
        (s.focus_enabled ? ", focus" : "") + (s.refine_enabled ? ", refined" : "");
    ++tally.plans;
    try {
        const auto built = build_geometry(src.image, s, {});
        const Geometry& g = *built;
        ASSERT_EQ(g.folds.size(), static_cast<std::size_t>(s.fold_steps)) << name;
        ASSERT_EQ(g.stage_links.size(), g.folds.size()) << name;
        ++tally.outcomes["completed"];
        ++tally.completed_by_shape[src.name];
        for (const StageLink& link : g.stage_links) {
            tally.linked_pairs += link.flags[2];
            tally.linked_triples += link.flags[3];
        }
        check_lengths(g, name, tally.fig);
    } catch (const std::runtime_error& e) {
        tally_failure(e.what(), s.fold_steps, s.refine_enabled, name, tally.outcomes);
    }
}

TEST(PlanSweep, EveryPlanFoldsOrFailsWithANamedTextAndFlatPiecesKeepTheirLengths) {
    Tally tally;
    for (const SweepSource& src : sweep_sources(1)) {
        for (int32_t form = 0; form <= 4; ++form) {
            for (const int32_t steps : {8, 10, 12}) {
                for (const SeedAndFocus& v : kSeedsAndFocus) {
                    FoldSettings s;
                    s.folded_form = static_cast<FoldedForm>(form);
                    s.fold_steps = steps;
                    s.fold_seed = v.seed + form;  // vary the seed's low bits per form
                    s.focus_enabled = v.focus;
                    s.refine_enabled = v.refine;
                    s.focus_x = 0.7 * kSweepWidth;
                    s.focus_y = 0.35 * kSweepHeight;
                    sweep_one(src, s, tally);
                }
            }
        }
    }
    const Figures& fig = tally.fig;
    std::cout << "plan sweep: " << tally.plans << " plans\n";
    for (const auto& [outcome, count] : tally.outcomes)
        std::cout << "  " << outcome << ": " << count << "\n";
    for (const auto& [shape_name, count] : tally.completed_by_shape)
        std::cout << "  completed, " << shape_name << ": " << count << "\n";
    std::cout << "  stage-link records with two folds linked: " << tally.linked_pairs
              << ", with three: " << tally.linked_triples << "\n"
              << "  edges kept flat by every fold: " << fig.rigid_edges
              << ", largest length change " << fig.worst_rigid << " relative, "
              << fig.worst_rigid_abs << " absolute\n"
              << "  other edges: " << fig.other_edges << ", largest length change "
              << fig.worst_other << " relative, " << fig.worst_other_abs << " absolute\n"
              << "  largest relative change of the folded area: " << fig.worst_area_change << "\n"
              << "  largest area error of a cut mesh: " << fig.worst_area_error << std::endl;
    // The sweep proves nothing unless plans complete, and the length property
    // only bites where some edges stay flat.
    EXPECT_GT(tally.outcomes["completed"], 0);
    EXPECT_GT(fig.rigid_edges, 0u);
    // Stage j's axis at (2^(j+1) - 1) t clears a bundle that the earlier
    // stages built at most 2 (2^j - 1) t high, so no bend radius can fail.
    EXPECT_EQ(tally.outcomes["Fold stage N: Non-positive bend radius"], 0);
    EXPECT_EQ(tally.outcomes["Concurrent fold invalid radius"], 0);
}

}  // namespace
}  // namespace korvane
