// Length of a single-precision 2D vector, rounded once from double. The
// squares of floats are exact in double, so the result does not depend on
// the C library's hypotf, and the maps come out the same on every platform.
#pragma once

#include <cmath>
#include <limits>

namespace korvane {

inline float hypot32(float x, float y) {
    if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<float>::infinity();
    const double dx = x;
    const double dy = y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace korvane
