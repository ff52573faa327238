/*
 * Computes where the vertices of a folded sheet lie at a given unfold progress. Folds are grouped
 * by their link flags, progress becomes one angle per fold, and each vertex then passes through
 * the folds in plan order before the view turn. Position, tangent and bitangent are carried along
 * together, so the normal comes from the bent surface itself.
 */
#include "geometry/posing.h"

#include <algorithm>
#include <cmath>

#include "math/portable_math.h"

namespace korvane {

std::vector<FoldGroup> fold_groups(const Geometry& geometry, int max_concurrent) {
    const int n = static_cast<int>(geometry.folds.size());
    const int m = std::min(max_concurrent, 3);
    std::vector<FoldGroup> groups;
    int a = 0;
    while (a < n) {
        int c = 1;
        // A geometry without link records moves one fold at a time.
        if (static_cast<std::size_t>(a) < geometry.stage_links.size()) {
            for (int i = 2; i <= std::max(m, 1) && a + i <= n; ++i) {
                // The largest permitted size wins, as the loop does not stop at a missing flag.
                // With five folds, a maximum of 2 and only stage 0 allowing a pair, the groups are
                // {0,1}, {2}, {3}, {4}.
                if (geometry.stage_links[static_cast<std::size_t>(a)].flags[i] == 1) c = i;
            }
        }
        FoldGroup group;
        for (int i = a; i < a + c; ++i) group.push_back(i);
        groups.push_back(std::move(group));
        a += c;
    }
    return groups;
}

std::vector<double> fold_angles(const Geometry& geometry, double progress, int max_concurrent) {
    std::vector<double> angles(geometry.folds.size(), 0.0);
    double u = progress / 100.0;
    if (!(u > 0.0)) u = 0.0;  // NaN counts as folded, like any value below 0
    if (u > 1.0) u = 1.0;
    const std::vector<FoldGroup> groups = fold_groups(geometry, max_concurrent);
    // T counts the groups still folded, so the last group opens first. Four groups at progress
    // 62.5 give T = 1.5: group 0 is fully folded, group 1 is at half its angle and the others are
    // flat.
    const double T = (1.0 - u) * static_cast<double>(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const double x = std::clamp(T - static_cast<double>(g), 0.0, 1.0);
        const double e = (3.0 - 2.0 * x) * x * x;
        for (int i : groups[g])
            angles[static_cast<std::size_t>(i)] =
                e * geometry.folds[static_cast<std::size_t>(i)].angle;
    }
    return angles;
}

Vec3 bend_vector(const Vec3& v, const Fold& fold, double a) {
    const double vn = dot(v, fold.normal);
    const double vu = dot(v, fold.up);
    const double c = pm::cos(a);
    const double s = pm::sin(a);
    // Without an up component this is a plain rotation by `a`. The a * c and a * s terms arise
    // because height changes the bend radius, and with it the arc angle.
    return v + fold.normal * ((c - 1.0) * vn + (a * c - s) * vu) +
           fold.up * (s * vn + (a * s + c - 1.0) * vu);
}

ViewTurn::ViewTurn(double yaw, double pitch)
    : cy(pm::cos(yaw)), sy(pm::sin(yaw)), cp(pm::cos(pitch)), sp(pm::sin(pitch)) {}

Vec3 ViewTurn::operator()(const Vec3& v) const {
    const double w = v.z * cy - v.x * sy;
    return {v.x * cy + v.z * sy, v.y * cp - w * sp, v.y * sp + w * cp};
}

std::vector<PosedVertex> pose_vertices(const Geometry& geometry, double progress,
                                       int max_concurrent, double yaw, double pitch) {
    const std::vector<double> theta = fold_angles(geometry, progress, max_concurrent);
    const ViewTurn view(yaw, pitch);
    std::vector<PosedVertex> out(geometry.positions.size());
    for (std::size_t v = 0; v < geometry.positions.size(); ++v) {
        Vec3 p = geometry.positions[v];
        Vec3 tangent{1, 0, 0};
        Vec3 bitangent{0, -1, 0};
        // Order matters: a fold's hinge is tested against the position left by the folds before
        // it.
        for (std::size_t i = 0; i < geometry.folds.size(); ++i) {
            const Fold& fold = geometry.folds[i];
            const double s = dot(fold.normal, p) - fold.hinge_offset;
            if (s <= 0.0 || theta[i] <= kMinBendAngle) continue;
            // The angle grows with distance past the hinge until the fold's full angle: at radius
            // 0.1, a distance of 0.05 gives 0.5 radians. It must be taken before p moves below.
            const double a = std::min(theta[i], s / (fold.stack_offset - dot(fold.up, p)));
            tangent = bend_vector(tangent, fold, a);
            bitangent = bend_vector(bitangent, fold, a);
            p = bend_point(p, fold, theta[i]);
        }
        PosedVertex& out_v = out[v];
        out_v.world = p;
        out_v.camera = view(p);
        // On a flat sheet (0,-1,0) x (1,0,0) gives +z; swapping the operands would flip the
        // normals.
        out_v.normal = view(normalized_by_reciprocal(cross(bitangent, tangent)));
        out_v.tangent = view(normalized_by_reciprocal(tangent));
        out_v.u = geometry.uvs.size() > v ? geometry.uvs[v].x : 0.0;
        out_v.v = geometry.uvs.size() > v ? geometry.uvs[v].y : 0.0;
    }
    return out;
}

}  // namespace korvane
