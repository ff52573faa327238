// The one fixed directional light both renderers shade with, and how much of
// the fold lighting a frame shows. Shared so the CPU and GPU paths light the
// sheet from the same direction by the same arithmetic.
#pragma once

#include "geometry/vec.h"

namespace korvane {

// World units across the light-space shadow map, and its texels per side.
inline constexpr int kShadowMapSize = 768;
inline constexpr double kShadowMapExtent = 3.6;

struct Light {
    Vec3 world;  // L, from the sheet towards the light
    Vec3 u, v;   // light basis
    Vec3 view;   // L turned by the camera
};
Light make_light(double yaw, double pitch);

// 0 for an unfolded sheet, 1 from progress 96 down.
double fold_factor(double progress);

}  // namespace korvane
