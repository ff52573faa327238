// Bilinear lookups on the small maps the material and light steps read: tiles
// that repeat over the content uv, and maps whose edge texels repeat outward.
// Inline because they run per shaded sample.
#pragma once

#include <cmath>
#include <cstdint>

#include "detail/image.h"

namespace korvane {

// The fractional part of v in [0, 1]; 0 for a value without one (NaN,
// infinity), so a broken uv reads a valid texel instead of an index overflow.
inline double tile_fraction(double v) {
    if (!std::isfinite(v)) return 0.0;
    const double f = v - std::floor(v);
    return f < 1.0 ? f : 0.0;
}

// The four texels around uv on a w x h tile repeated over uv, and the
// weights between them: the fractional parts of (u, v) map to
// (frac * w - 0.5, frac * h - 0.5) and neighbouring texels wrap around both
// edges. Found once, blended for as many channels as needed.
struct WrappedTexels {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double fx = 0, fy = 0;
    // `texel(ix, iy)` returns the value of texel (ix, iy).
    template <typename Texel>
    double blend(const Texel& texel) const {
        const double top = texel(x0, y0) * (1.0 - fx) + texel(x1, y0) * fx;
        const double bottom = texel(x0, y1) * (1.0 - fx) + texel(x1, y1) * fx;
        return top * (1.0 - fy) + bottom * fy;
    }
};

inline WrappedTexels wrapped_texels(double u, double v, int32_t w, int32_t h) {
    const double x = tile_fraction(u) * w - 0.5;
    const double y = tile_fraction(v) * h - 0.5;
    const double fx0 = std::floor(x);
    const double fy0 = std::floor(y);
    WrappedTexels t;
    t.fx = x - fx0;
    t.fy = y - fy0;
    // x lies in [-0.5, w - 0.5), so the floor is -1 .. w - 1.
    t.x0 = static_cast<int32_t>(fx0) < 0 ? w - 1 : static_cast<int32_t>(fx0);
    t.y0 = static_cast<int32_t>(fy0) < 0 ? h - 1 : static_cast<int32_t>(fy0);
    t.x1 = t.x0 + 1 == w ? 0 : t.x0 + 1;
    t.y1 = t.y0 + 1 == h ? 0 : t.y0 + 1;
    return t;
}

// Bilinear lookup of one value of a w x h tile repeated over uv.
template <typename Texel>
inline double wrapped_bilinear(double u, double v, int32_t w, int32_t h, const Texel& texel) {
    return wrapped_texels(u, v, w, h).blend(texel);
}

// One channel of a repeating image tile at uv scaled by 1/k (k > 0); 0 for
// an absent or empty tile.
inline double tile_channel(const Image* tile, double u, double v, double k, int channel) {
    if (tile == nullptr || tile->empty()) return 0.0;
    return wrapped_bilinear(
        u / k, v / k, tile->width, tile->height,
        [&](int32_t ix, int32_t iy) -> double { return tile->pixel(ix, iy)[channel]; });
}

}  // namespace korvane
