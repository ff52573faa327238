#include <cmath>
#include <stdexcept>

#include "geometry/geometry.h"
#include "math/portable_math.h"

namespace korvane {

namespace {

// pi - 1e-12. A fold counts as closed from a hair below pi, so that a closing
// angle that comes out a rounding error short of pi still lays the flap flat
// on top instead of leaving it on the roll.
constexpr double kClosedFoldAngle = 3.141592653588793;

}  // namespace

Vec3 bend_point(const Vec3& p, const Fold& fold, double theta) {
    const double d = fold.hinge_offset;
    const double h = dot(fold.normal, p);
    const double s = h - d;
    if (s <= 0.0 || theta <= kMinBendAngle) return p;
    const double r = dot(fold.up, p);
    const double t = fold.stack_offset - r;  // this point's bend radius
    if (t <= 0.0) throw std::runtime_error("Non-positive bend radius");
    if (theta >= kClosedFoldAngle && s >= kPi * t) {
        // Beyond the half turn of a closed fold: the flap lies flat on top,
        // mirrored about the bend axis.
        return p + fold.normal * (2.0 * d + kPi * t - 2.0 * h) + fold.up * (2.0 * t);
    }
    const double a = std::min(theta, s / t);
    const double straight = std::max(s - t * theta, 0.0);
    const double sin_a = pm::sin(a);
    const double cos_a = pm::cos(a);
    return p + fold.normal * (d + t * sin_a + straight * cos_a - h) +
           fold.up * (fold.stack_offset - t * cos_a + straight * sin_a - r);
}

Vec3 fold_state(const Vec3& p, std::span<const Fold> folds, std::size_t k) {
    Vec3 q = p;
    for (std::size_t i = 0; i < k && i < folds.size(); ++i)
        q = bend_point(q, folds[i], folds[i].angle);
    return q;
}

}  // namespace korvane
