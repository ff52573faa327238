// Clamping to [0, 1]. The two flavours differ only for NaN and -0, but the
// maps and pixels built with them are bit-exact, so each stays where it has
// always been used.
#pragma once

#include <algorithm>

namespace korvane {

// std::clamp to [0, 1] in the caller's precision: NaN passes through and -0
// stays -0. The shading steps of the renderers use this one.
inline float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}
inline double clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}

// [0, 1] with NaN (and -0) sent to +0, for the procedural maps: a map is
// cached and reused by every frame, so it must stay defined whatever a
// control or a noise sum gives.
inline float clamp01_nan_to_zero(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

}  // namespace korvane
