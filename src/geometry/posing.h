// Posing one frame: the fold plan run backwards by Unfold Progress (0 folded,
// 100 flat), folds opening in groups with a smoothstep ease, and the view
// turn of the orthographic camera.
#pragma once

#include <vector>

#include "geometry/geometry.h"

namespace korvane {

// One vertex of a posed frame, in vertex order.
struct PosedVertex {
    Vec3 world;    // after all folds, before the view turn
    Vec3 camera;   // world turned by the view
    Vec3 normal;   // unit surface normal, turned by the view
    Vec3 tangent;  // unit tangent, turned by the view
    double u = 0, v = 0;
};

// Consecutive folds that open and close together.
using FoldGroup = std::vector<int>;

// Groups covering every fold once, in plan order; at most `max_concurrent`
// (1..3) folds per group, as far as the stage links allow.
std::vector<FoldGroup> fold_groups(const Geometry& geometry, int max_concurrent);

// The current angle of every fold for `progress` (0..100).
std::vector<double> fold_angles(const Geometry& geometry, double progress, int max_concurrent);

// The differential of the bend mapping at arc angle `a`, applied to `v`.
Vec3 bend_vector(const Vec3& v, const Fold& fold, double a);

// Turn about y by the yaw, then about x by the pitch.
struct ViewTurn {
    double cy = 1, sy = 0, cp = 1, sp = 0;
    ViewTurn() = default;
    ViewTurn(double yaw, double pitch);
    Vec3 operator()(const Vec3& v) const;
};

// Every vertex of the geometry posed for one frame. Throws "Non-positive bend
// radius" only for a geometry that breaks its own stack offsets.
std::vector<PosedVertex> pose_vertices(const Geometry& geometry, double progress,
                                       int max_concurrent, double yaw, double pitch);

}  // namespace korvane
