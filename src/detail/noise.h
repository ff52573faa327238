// Smooth ease and value noise, in single precision with every operation in
// the order written here: the detail maps are bit-exact across compilers and
// threads (the build forbids fused multiply-adds). Inline because the
// procedural maps call them per pixel.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "detail/hash.h"

namespace korvane {

// Hermite ease of x between e0 and e1, clamped to [0, 1]. The edge
// difference is a float subtraction, so smoothstep(0.42f, 0.78f, x) divides
// by 0.35999998f, not by 0.36. A NaN ratio (x == e0 == e1) gives 0.
inline float smoothstep(float e0, float e1, float x) {
    const float t = (x - e0) / (e1 - e0);
    if (!(t > 0.0f)) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    return t * t * (3.0f - 2.0f * t);
}

// floor(v) as a lattice coordinate (a noise, crack or dust cell). Beyond the
// int32 range, and for NaN, the cell is INT32_MIN, what the x86 float-to-int
// conversion gives, so such input is safe though meaningless.
inline int32_t lattice_floor(float v) {
    const float f = std::floor(v);
    if (f >= -2147483648.0f && f < 2147483648.0f) return static_cast<int32_t>(f);
    return INT32_MIN;
}

namespace noise_internal {

// Interpolates the four cell corners chosen by `corner(ix, iy)` at (x, y).
template <typename Corner>
inline float interpolate_cell(float x, float y, Corner corner) {
    const int32_t ix = lattice_floor(x);
    const int32_t iy = lattice_floor(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    // In 64 bits so that ix + 1 cannot overflow before tiled noise wraps it.
    const int64_t jx = static_cast<int64_t>(ix) + 1;
    const int64_t jy = static_cast<int64_t>(iy) + 1;
    const float c00 = corner(ix, iy);
    const float c10 = corner(jx, iy);
    const float c01 = corner(ix, jy);
    const float c11 = corner(jx, jy);
    return (c10 * sx + c00 * (1.0f - sx)) * (1.0f - sy) + (c11 * sx + c01 * (1.0f - sx)) * sy;
}

}  // namespace noise_internal

// Value noise in [0, 1]: hashed lattice values, eased with the cubic Hermite
// curve between integer points. At integer coordinates it equals
// lattice_unit of that point exactly.
inline float value_noise(float x, float y, uint32_t seed) {
    return noise_internal::interpolate_cell(x, y, [seed](int64_t i, int64_t j) {
        return lattice_unit(static_cast<int32_t>(i), static_cast<int32_t>(j), seed);
    });
}

// Value noise with `period` cells across the unit square, repeating with
// period 1 in x and y: value noise at (period x, period y) with every lattice
// coordinate wrapped into 0 .. period - 1. Throws std::invalid_argument when
// `period` is not positive.
inline float tiled_value_noise(float x, float y, int32_t period, uint32_t seed) {
    if (period <= 0) throw std::invalid_argument("noise period must be positive");
    const float scale = static_cast<float>(period);
    const int64_t p = period;
    return noise_internal::interpolate_cell(scale * x, scale * y, [p, seed](int64_t i, int64_t j) {
        // C++ % truncates, hence the extra period before the second remainder.
        const auto wi = static_cast<int32_t>((p + i % p) % p);
        const auto wj = static_cast<int32_t>((p + j % p) % p);
        return lattice_unit(wi, wj, seed);
    });
}

}  // namespace korvane
