// Unit vector of a surface normal built from height differences.
#pragma once

#include <array>
#include <cmath>

namespace korvane {

// (x, y, z) divided by its length; a vector of length 1e-30 or less, which has
// no usable direction, gives the flat normal (0, 0, 1).
inline std::array<double, 3> normalize3(double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 1e-30)) return {0.0, 0.0, 1.0};
    return {x / length, y / length, z / length};
}

}  // namespace korvane
