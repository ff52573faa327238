/*
 * Computes two separate brightness multipliers: one from a surface's tilt to the light and its
 * shadow term, the other from wrinkle relief relative to the smooth sheet.
 */
#include "cpu/lighting.h"

#include <algorithm>
#include <cmath>

#include "cpu/tile_sampling.h"
#include "detail/clamp01.h"
#include "detail/wrinkle_tile.h"
#include "math/portable_math.h"

namespace korvane {

double light_factor(const RenderSettings& s, const Light& light, const Vec3& n, double shadow) {
    const double G = fold_factor(s.unfold_progress);
    const double Q = clamp01(s.paper_lighting) * G;
    const double w = std::max(0.0, dot(n, light.view));
    const double F = clamp01(s.fold_shadow);
    // Both terms fade to 1 as G falls to 0. With F, G and Q at 1, a shadow of 0.4 and w = 0 give
    // 0.4 * 0.48 = 0.192.
    return (1.0 - F * (1.0 - shadow) * G) * ((0.52 * w + 0.48) * Q + (1.0 - Q));
}

double wrinkle_factor(const RenderSettings& s, double u, double v, const Vec3& n, const Vec3& T,
                      const Vec3& B, const Vec3& light) {
    if (!(s.wrinkle_strength > 0)) return 1.0;
    const WrinkleTile& tile = wrinkle_tile();
    // The floor keeps the divisions below defined and limits the tile to four repeats per unit of
    // u or v.
    const double k = std::max(static_cast<double>(s.wrinkle_scale), 0.25);
    // The tile's relief is periodic, so its texels wrap around both edges
    // and the repeats meet without a seam.
    const WrappedTexels at = wrapped_texels(u / k, v / k, kWrinkleTileSize, kWrinkleTileSize);
    double ab[2];
    for (int c = 0; c < 2; ++c) {
        ab[c] = at.blend([&](int32_t ix, int32_t iy) { return tile.at(ix, iy)[c]; });
    }
    const double m = 3.0 * s.wrinkle_strength;
    const Vec3 bumped = normalized(n + (T * ab[0] + B * ab[1]) * m);
    // Dividing by the unbumped normal's shading leaves only the relief's change; the 0.55 keeps
    // the divisor above zero.
    return (0.45 * std::max(dot(bumped, light), 0.0) + 0.55) /
           (0.45 * std::max(dot(n, light), 0.0) + 0.55);
}

}  // namespace korvane
