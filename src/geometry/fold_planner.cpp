#include "geometry/fold_planner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "geometry/mulberry32.h"
#include "math/portable_math.h"

namespace korvane {

namespace {

// Square edge directions in table order: E, N, W, S.
constexpr Vec3 kEdgeDirections[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};

Fold fresh_fold(const Vec3& normal, double hinge_offset) {
    Fold f;
    f.normal = normal;
    f.up = {0, 0, 1};
    f.hinge_offset = hinge_offset;
    f.stack_offset = 0.0;
    f.thickness = 4e-6;
    f.segments = 4;
    f.angle = kPi;
    return f;
}

Vec3 direction_at(double angle) {
    return {pm::cos(angle), pm::sin(angle), 0.0};
}

// The bundle as the folds planned so far have shaped it.
std::vector<Vec3> current_state(const SheetMesh& mesh, std::span<const Fold> folds) {
    std::vector<Vec3> state(mesh.positions.size());
    for (std::size_t v = 0; v < state.size(); ++v)
        state[v] = fold_state(mesh.positions[v], folds, folds.size());
    return state;
}

// A fold that would move no triangle of the bundle is a planning failure, not
// an empty stage.
void check_foldable(const Fold& fold, const SheetMesh& mesh, const std::vector<Vec3>& state) {
    const std::vector<uint32_t>& ix = mesh.indices;
    for (std::size_t i = 0; i + 2 < ix.size(); i += 3) {
        const double top =
            std::max({dot(fold.normal, state[ix[i]]), dot(fold.normal, state[ix[i + 1]]),
                      dot(fold.normal, state[ix[i + 2]])});
        if (top > fold.hinge_offset) return;
    }
    throw std::runtime_error("No foldable edge");
}

// Letter-style tri-fold along the paper's longer side: stage 0 folds in one
// end, stage 1 the other, leaving a middle panel that holds the focus.
Fold tri_fold(const SheetMesh& mesh, int32_t j, const PlanContext& plan) {
    const bool along_x = mesh.paper_size.x > mesh.paper_size.y;
    const Vec3 half{mesh.paper_size.x / 2, mesh.paper_size.y / 2, 0};
    const Vec3 lo = mesh.paper_centre - half;
    const Vec3 hi = mesh.paper_centre + half;
    const double L = along_x ? hi.x - lo.x : hi.y - lo.y;
    const double mu = along_x ? (lo.x + hi.x) / 2 : (lo.y + hi.y) / 2;
    const double g = along_x ? plan.focus.x : plan.focus.y;
    const double delta = g - mu;

    // Panel reaches l beyond the centre on the positive side, m on the
    // negative; together they must leave both flaps something to fold.
    double l = std::max(delta, L / 6);
    double m = std::max(-delta, L / 6);
    if (l + m > 0.499 * L) {
        if (m > l) {
            l = std::max(0.499 * L - m, 0.0);
        } else {
            m = std::max(0.499 * L - l, 0.0);
        }
    }
    // The first flap lies on the side away from a distant focus.
    double o;
    if (std::abs(delta) > L / 6) {
        o = delta > 0 ? -1.0 : 1.0;
    } else {
        o = (static_cast<uint32_t>(plan.seed) & 1u) == 0 ? -1.0 : 1.0;
    }
    const double r = j == 0 ? o : -o;
    const Vec3 normal = along_x ? Vec3{r, 0, 0} : Vec3{0, r, 0};
    const double hinge = std::max(r * mu + (r > 0 ? l : m), dot(normal, plan.focus));
    Fold fold = fresh_fold(normal, hinge);
    fold.thickness = 5e-5;
    return fold;
}

// Folds the bundle's edge facing `u` inward by about `distance`, keeping the
// hinge on the far side of the focus.
Fold direction_fold(const SheetMesh& mesh, const std::vector<Vec3>& state, const Vec3& u,
                    double distance, const PlanContext& plan) {
    double e = -std::numeric_limits<double>::infinity();
    for (const Vec3& p : state) e = std::max(e, dot(u, p));
    const double phi = dot(u, plan.focus);
    double h = phi + std::max((e - phi - distance) / 2, distance);
    // An empty or hair-thin flap: fold a sliver of what lies beyond the focus.
    if (h >= e - 8e-6) h = e - std::max((e - phi) * 0.025, 8e-6);
    Fold fold = fresh_fold(u, h);
    check_foldable(fold, mesh, state);
    return fold;
}

// Folds across the diagonal directions in turn; earlier corner stages reach
// further in.
Fold corner_fold(const SheetMesh& mesh, const std::vector<Vec3>& state, int32_t j, int32_t a,
                 const PlanContext& plan) {
    const uint32_t quadrant = (static_cast<uint32_t>(plan.seed) + static_cast<uint32_t>(j)) & 3u;
    const double angle = quadrant * kPi / 2 + kPi / 4;
    const double distance = (0.46 - 0.12 * (j + 1) / std::max(a, 1)) * sheet_measure(mesh);
    return direction_fold(mesh, state, direction_at(angle), distance, plan);
}

Fold square_stage(const SheetMesh& mesh, const std::vector<Vec3>& state, int32_t j, int32_t n,
                  const PlanContext& plan) {
    const int32_t f = std::max(n - 4, 0);
    if (j < f) return corner_fold(mesh, state, j, f, plan);
    const uint32_t index =
        (static_cast<uint32_t>(plan.seed) - static_cast<uint32_t>(f) + static_cast<uint32_t>(j)) &
        3u;
    return direction_fold(mesh, state, kEdgeDirections[index], 0.22 * sheet_measure(mesh), plan);
}

Fold near_round_stage(const SheetMesh& mesh, const std::vector<Vec3>& state, int32_t j,
                      const PlanContext& plan) {
    const int32_t n = plan.stages;
    const int32_t e = n <= 8 ? 6 : 8;
    const int32_t f = std::max(n - e, 0);
    if (j < f) return corner_fold(mesh, state, j, f, plan);
    const int32_t q = n > e ? e : n;
    const double angle =
        2.0 * (j - f) * kPi / q +
        static_cast<double>(static_cast<uint32_t>(plan.seed) & 15u) * kPi * 0.03125;
    return direction_fold(mesh, state, direction_at(angle), 0.19 * sheet_measure(mesh), plan);
}

Fold irregular_stage(const SheetMesh& mesh, const std::vector<Vec3>& state, int32_t j,
                     PlanContext& plan) {
    const int32_t n = plan.stages;
    const int32_t f = std::max(n - 6, 0);
    if (j < f) return corner_fold(mesh, state, j, f, plan);
    const uint32_t s = plan.random_state;
    const double u1 = mulberry32(s + kMulberryStep);
    const double u2 = mulberry32(s + 2u * kMulberryStep);
    plan.random_state = s + 2u * kMulberryStep;
    const int32_t q = n > 6 ? 6 : n;
    const double angle = 2.0 * (j - f) * kPi / q +
                         static_cast<double>(static_cast<uint32_t>(plan.seed) % 19u) * kPi / 19 +
                         (u1 - 0.5) * 0.35;
    return direction_fold(mesh, state, direction_at(angle),
                          (0.17 + 0.07 * u2) * sheet_measure(mesh), plan);
}

// The Triangle form's last stage: across a diagonal through the focus.
Fold diagonal_fold(const SheetMesh& mesh, const std::vector<Vec3>& state, const PlanContext& plan) {
    const uint32_t bits = static_cast<uint32_t>(plan.seed);
    const double sx = (bits & 2u) != 0 ? -1.0 : 1.0;
    const double sy = (bits & 1u) != 0 ? 1.0 : -1.0;
    const double root2 = std::sqrt(2.0);
    const Vec3 normal{sx / root2, sy / root2, 0.0};
    Fold fold = fresh_fold(normal, dot(normal, plan.focus));
    check_foldable(fold, mesh, state);
    return fold;
}

}  // namespace

Fold plan_stage(const SheetMesh& mesh, std::span<const Fold> folds, int32_t j, PlanContext& plan) {
    if (j < 2) return tri_fold(mesh, j, plan);
    const std::vector<Vec3> state = current_state(mesh, folds);
    switch (plan.form) {
        case FoldedForm::kNearRound:
            return near_round_stage(mesh, state, j, plan);
        case FoldedForm::kIrregular:
            return irregular_stage(mesh, state, j, plan);
        case FoldedForm::kTriangle:
            if (j >= plan.stages - 1) return diagonal_fold(mesh, state, plan);
            return square_stage(mesh, state, j, std::max(plan.stages - 1, 1), plan);
        case FoldedForm::kSquare:
        default:
            return square_stage(mesh, state, j, plan.stages, plan);
    }
}

Fold finish_stage(Fold fold, const PlanContext& plan, double& running_offset) {
    running_offset += plan.thickness;
    fold.thickness = plan.thickness;
    fold.stack_offset = running_offset;
    // Crease lines close enough that each chord of a bend of radius
    // `running_offset` sags at most the bend tolerance from the arc
    // (sagitta = radius * step^2 / 8).
    double lines = std::ceil(fold.angle / std::sqrt(8.0 * plan.bend_radius / running_offset));
    if (!(lines >= 2.0)) lines = 2.0;
    if (lines > 12.0) lines = 12.0;
    fold.segments = static_cast<int32_t>(lines);
    return fold;
}

}  // namespace korvane
