#include "geometry/light.h"

#include <cmath>

#include "detail/clamp01.h"
#include "math/portable_math.h"

namespace korvane {

Light make_light(double yaw, double pitch) {
    Light light;
    light.world = normalized({-0.38, 0.58, 1.1});
    const Vec3& L = light.world;
    // The world up axis crossed with L, and the third axis completing the
    // basis, so that (u, v) spans the shadow map's plane.
    light.u = normalized({L.z, 0.0, -L.x});
    light.v = cross(L, light.u);
    // Turned by the camera exactly as posing turns the vertices.
    const double ch = pm::cos(yaw), sh = pm::sin(yaw);
    const double cv = pm::cos(pitch), sv = pm::sin(pitch);
    const double t = L.z * ch - L.x * sh;
    light.view = {L.x * ch + L.z * sh, L.y * cv - t * sv, L.y * sv + t * cv};
    return light;
}

double fold_factor(double progress) {
    const double s = clamp01((1.0 - progress / 100.0) / 0.04);
    return s * s * (3.0 - 2.0 * s);
}

}  // namespace korvane
