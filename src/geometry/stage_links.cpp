// Which consecutive folds may move at the same time. Two folds may when the
// parts of the bundle they move share no vertex and their whole sweeps, from
// flat to fully folded, stay clear of each other and of the other's hinge.
// Everything is judged on the bundle as it lies before the first of them.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "geometry/fold_planner.h"
#include "math/portable_math.h"

namespace korvane {

namespace {

// Clearance kept between moving parts and from the other fold's hinge.
constexpr double kClearance = 0.003;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::array<Vec3, 3> kAxes = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};

struct Box {
    Vec3 lo{kInf, kInf, kInf};
    Vec3 hi{-kInf, -kInf, -kInf};

    void add(const Vec3& p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
};

// The vertices a fold moves, with a margin: every vertex of a triangle that
// reaches past the hinge (less the clearance). Ascending vertex numbers.
struct MovingSet {
    const Fold* fold = nullptr;
    std::vector<uint32_t> members;
    std::optional<Box> box;  // swept box, on first use
};

// How far along its arc a point has turned when the fold is complete.
double arc_angle(const Vec3& p, const Fold& fold) {
    const double s = dot(fold.normal, p) - fold.hinge_offset;
    if (!(s > 0.0)) return 0.0;
    const double radius = fold.stack_offset - dot(fold.up, p);
    if (radius <= 0.0) throw std::runtime_error("Concurrent fold invalid radius");
    return std::min(s / radius, fold.angle);
}

// The fold angle at which a moving point's straight part is turned fully
// towards w, where w . x peaks during the sweep; nullopt when that happens
// only at the ends of the sweep.
std::optional<double> critical_angle(const Vec3& w, const Fold& fold) {
    double gamma = pm::atan2(dot(fold.up, w), dot(fold.normal, w));
    if (gamma < 0.0) gamma += kPi;
    if (gamma > 1e-12 && gamma < fold.angle - 1e-12) return gamma;
    return std::nullopt;
}

MovingSet moving_set(const Fold& fold, const SheetMesh& mesh, const std::vector<Vec3>& P,
                     std::vector<uint8_t>& scratch) {
    const std::size_t count = P.size();
    scratch.assign(count, 0);
    const double limit = fold.hinge_offset - kClearance;
    const std::vector<uint32_t>& ix = mesh.indices;
    for (std::size_t i = 0; i + 2 < ix.size(); i += 3) {
        const uint32_t a = ix[i], b = ix[i + 1], c = ix[i + 2];
        if (dot(fold.normal, P[a]) > limit || dot(fold.normal, P[b]) > limit ||
            dot(fold.normal, P[c]) > limit) {
            scratch[a] = scratch[b] = scratch[c] = 1;
        }
    }
    MovingSet set;
    set.fold = &fold;
    for (std::size_t v = 0; v < count; ++v)
        if (scratch[v] != 0) set.members.push_back(static_cast<uint32_t>(v));
    return set;
}

const Box& swept_box(MovingSet& set, const std::vector<Vec3>& P) {
    if (set.box) return *set.box;
    const Fold& fold = *set.fold;
    std::array<std::optional<double>, 3> critical;
    for (std::size_t axis = 0; axis < 3; ++axis) critical[axis] = critical_angle(kAxes[axis], fold);
    Box box;
    for (const uint32_t v : set.members) {
        const Vec3& p = P[v];
        const double a = arc_angle(p, fold);
        box.add(p);
        box.add(bend_point(p, fold, a));
        for (const std::optional<double>& gamma : critical) {
            if (gamma && *gamma < a - 1e-12) box.add(bend_point(p, fold, *gamma));
        }
    }
    set.box = box;
    return *set.box;
}

// The furthest any member gets along w during the sweep.
double reach(const MovingSet& set, const Vec3& w, const std::vector<Vec3>& P) {
    const Fold& fold = *set.fold;
    const std::optional<double> gamma = critical_angle(w, fold);
    double best = -kInf;
    for (const uint32_t v : set.members) {
        const Vec3& p = P[v];
        const double a = arc_angle(p, fold);
        best = std::max(best, dot(w, p));
        best = std::max(best, dot(w, bend_point(p, fold, a)));
        if (gamma && *gamma < a - 1e-12) best = std::max(best, dot(w, bend_point(p, fold, *gamma)));
    }
    return best;
}

bool share_vertex(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i == *j) return true;
        if (*i < *j) {
            ++i;
        } else {
            ++j;
        }
    }
    return false;
}

bool boxes_apart(const Box& a, const Box& b) {
    return a.lo.x > b.hi.x + kClearance || b.lo.x > a.hi.x + kClearance ||
           a.lo.y > b.hi.y + kClearance || b.lo.y > a.hi.y + kClearance ||
           a.lo.z > b.hi.z + kClearance || b.lo.z > a.hi.z + kClearance;
}

bool may_move_together(MovingSet& a, MovingSet& b, const std::vector<Vec3>& P) {
    if (a.members.empty() || b.members.empty()) return false;
    if (share_vertex(a.members, b.members)) return false;
    if (!boxes_apart(swept_box(a, P), swept_box(b, P))) return false;
    if (reach(a, b.fold->normal, P) > b.fold->hinge_offset - kClearance) return false;
    if (reach(b, a.fold->normal, P) > a.fold->hinge_offset - kClearance) return false;
    return true;
}

}  // namespace

void link_stages(const SheetMesh& mesh, std::span<const Fold> folds,
                 std::span<const std::vector<Vec3>> fold_states, Geometry& geometry,
                 const PlanContext& /*plan*/, const RenderContext& context) {
    const std::size_t n = folds.size();
    geometry.stage_links.assign(n, StageLink{});
    std::vector<uint8_t> scratch;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        check_cancel(context.cancel);
        if (k >= fold_states.size() || fold_states[k].size() < mesh.positions.size())
            throw std::invalid_argument("link_stages: fold states do not cover the mesh");
        const std::vector<Vec3>& P = fold_states[k];
        const std::size_t N = std::min<std::size_t>(n - k, 3);
        std::array<MovingSet, 3> sets;
        sets[0] = moving_set(folds[k], mesh, P, scratch);
        for (std::size_t l = 2; l <= N; ++l) {
            sets[l - 1] = moving_set(folds[k + l - 1], mesh, P, scratch);
            bool passes = true;
            for (std::size_t earlier = 0; earlier + 1 < l && passes; ++earlier)
                passes = may_move_together(sets[l - 1], sets[earlier], P);
            if (!passes) break;
            geometry.stage_links[k].flags[l] = 1;
        }
        if (context.progress)
            context.progress(0.8 + 0.2 * static_cast<double>(k) / static_cast<double>(n));
    }
}

}  // namespace korvane
