// Small double-precision vectors for the fold engine, with shader-like free
// functions.
#pragma once

#include <array>
#include <cmath>

#include "detail/normalize3.h"

namespace korvane {

// The nearest single-precision value, held in a double. The fold engine keeps
// sheet positions and uvs at float precision so that the GPU and CPU see the
// same numbers. The round trip goes through a volatile float because an
// optimiser may otherwise fold the two conversions away (GCC 12's vectoriser
// does at -O2), which would make the geometry depend on the build.
inline double round_to_single(double x) {
    volatile float f = static_cast<float>(x);
    return static_cast<double>(f);
}

struct Vec2 {
    double x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(const Vec3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double length(const Vec3& a) {
    return std::sqrt(dot(a, a));
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v divided by its length, one division per component, as normalize3 does
// it; a vector of length 1e-30 or less, or NaN, gives (0, 0, 1). The
// renderers' normals, tangents and light directions.
inline Vec3 normalized(const Vec3& v) {
    const std::array<double, 3> n = normalize3(v.x, v.y, v.z);
    return {n[0], n[1], n[2]};
}
// v times the reciprocal of its length: one division and three
// multiplications, which rounds differently from normalized(). Posing has
// always normalised this way and every posed normal and tangent reaches the
// pixels, so it keeps its own. A length of 1e-30 or less gives (0, 0, 1); a
// NaN length is passed on.
inline Vec3 normalized_by_reciprocal(const Vec3& v) {
    const double len = length(v);
    if (len <= 1e-30) return {0, 0, 1};
    return v * (1.0 / len);
}
// z of the cross product of the x-y parts: twice the signed area, counter-
// clockwise positive.
inline double cross2(const Vec3& a, const Vec3& b) {
    return a.x * b.y - a.y * b.x;
}

inline Vec2 operator+(const Vec2& a, const Vec2& b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(const Vec2& a, const Vec2& b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(const Vec2& a, double s) {
    return {a.x * s, a.y * s};
}

}  // namespace korvane
