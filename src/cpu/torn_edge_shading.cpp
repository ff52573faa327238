#include <algorithm>
#include <cmath>

#include "cpu/material.h"
#include "cpu/sampling.h"
#include "detail/image.h"
#include "detail/torn_edge.h"
#include "math/portable_math.h"

namespace korvane {

namespace {

// The four atlas channels, bilinear with texel indices clamped to the edge.
struct AtlasSample {
    double band = 0, shade = 0, pre = 0, torn = 0;
};

AtlasSample sample_atlas(const Image& atlas, double x, double y) {
    if (atlas.empty()) return {};
    // With indices clamped, any position beyond the edge reads the edge;
    // clamping the position first keeps the integer conversion in range.
    x = std::isnan(x) ? 0.0 : std::clamp(x, -1.0, static_cast<double>(atlas.width));
    y = std::isnan(y) ? 0.0 : std::clamp(y, -1.0, static_cast<double>(atlas.height));
    const double fx0 = std::floor(x);
    const double fy0 = std::floor(y);
    const double fx = x - fx0;
    const double fy = y - fy0;
    const int32_t ix = static_cast<int32_t>(fx0);
    const int32_t iy = static_cast<int32_t>(fy0);
    const int32_t x0 = std::clamp(ix, 0, atlas.width - 1);
    const int32_t x1 = std::clamp(ix + 1, 0, atlas.width - 1);
    const int32_t y0 = std::clamp(iy, 0, atlas.height - 1);
    const int32_t y1 = std::clamp(iy + 1, 0, atlas.height - 1);
    const float* p00 = atlas.pixel(x0, y0);
    const float* p10 = atlas.pixel(x1, y0);
    const float* p01 = atlas.pixel(x0, y1);
    const float* p11 = atlas.pixel(x1, y1);
    double c[4];
    for (int k = 0; k < 4; ++k) {
        const double top = p00[k] * (1.0 - fx) + p10[k] * fx;
        const double bottom = p01[k] * (1.0 - fx) + p11[k] * fx;
        c[k] = top * (1.0 - fy) + bottom * fy;
    }
    return {c[0], c[1], c[2], c[3]};
}

// One fiber level, bilinear; texels outside the level count 0.
double sample_level(const FiberLevel& level, double x, double y) {
    return sample_grid_or_zero(level.coverage.data(), level.width, level.height, x, y) / 255.0;
}

// Fiber coverage at content-pixel position (x, y), filtered for the footprint
// the level of detail was chosen for.
double fiber_coverage(const TornEdge& torn, double x, double y, const FiberLod& lod) {
    if (torn.fiber_levels.empty() || torn.atlas.empty()) return 0.0;
    auto level_at = [&](int32_t index) {
        const FiberLevel& level = torn.fiber_levels[static_cast<size_t>(index)];
        return sample_level(level, (x + 0.5) * level.width / torn.atlas.width - 0.5,
                            (y + 0.5) * level.height / torn.atlas.height - 0.5);
    };
    const double a = level_at(lod.level);
    if (lod.next == lod.level) return a;
    return a + (level_at(lod.next) - a) * lod.blend;
}

}  // namespace

double triangle_footprint(const double sx[3], const double sy[3], const double cu[3],
                          const double cv[3]) {
    const double ex1 = sx[1] - sx[0], ey1 = sy[1] - sy[0];
    const double ex2 = sx[2] - sx[0], ey2 = sy[2] - sy[0];
    const double det = ey2 * ex1 - ex2 * ey1;
    if (!(std::abs(det) >= 1e-17)) return 1.0;
    // Gradients of u*cw and v*ch over the screen: each pair of edge vectors
    // gives two linear equations per content axis.
    const double du1 = cu[1] - cu[0], du2 = cu[2] - cu[0];
    const double dv1 = cv[1] - cv[0], dv2 = cv[2] - cv[0];
    const double dudx = (du1 * ey2 - du2 * ey1) / det;
    const double dudy = (ex1 * du2 - ex2 * du1) / det;
    const double dvdx = (dv1 * ey2 - dv2 * ey1) / det;
    const double dvdy = (ex1 * dv2 - ex2 * dv1) / det;
    return std::max(pm::hypot(dudx, dvdx), pm::hypot(dudy, dvdy));
}

// The fiber raster is finer than the layer, so a footprint of one layer pixel
// reads the level of the layer's resolution and larger footprints coarser
// levels.
FiberLod fiber_lod(const TornEdge& torn, double footprint) {
    if (torn.fiber_levels.empty()) return {};
    const int32_t last = static_cast<int32_t>(torn.fiber_levels.size()) - 1;
    const double texels = torn.fiber_scale * footprint;
    const double lod =
        std::clamp(texels > 1.0 ? pm::log2(texels) : 0.0, 0.0, static_cast<double>(last));
    FiberLod out;
    out.level = static_cast<int32_t>(lod);
    out.next = std::min(out.level + 1, last);
    out.blend = lod - out.level;
    return out;
}

TornSample torn_sample(const TornEdge& torn, double x, double y, const FiberLod& lod) {
    const AtlasSample a = sample_atlas(torn.atlas, x, y);
    return {a.band, a.shade, a.pre, a.torn, fiber_coverage(torn, x, y, lod)};
}

float torn_alpha(const TornSample& t) {
    // Fibers fill in part of what the tear removed.
    return static_cast<float>(
        std::clamp(t.torn + t.fibers * std::max(t.pre - t.torn, 0.0), 0.0, 1.0));
}

float torn_alpha(const TornEdge& torn, double x, double y, double footprint) {
    return torn_alpha(torn_sample(torn, x, y, fiber_lod(torn, footprint)));
}

Rgba torn_colour(const ShadingContext& ctx, Rgba colour, double x, double y, double footprint) {
    if (ctx.torn == nullptr) return colour;
    return torn_colour(ctx, colour, torn_sample(*ctx.torn, x, y, fiber_lod(*ctx.torn, footprint)));
}

Rgba torn_colour(const ShadingContext& ctx, Rgba colour, const TornSample& a) {
    const RenderSettings& s = *ctx.settings;
    const double fibers = a.fibers;
    // The atlas holds the layer band and shading premultiplied by the torn
    // alpha; dividing by it recovers the values at the paper's edge.
    const double inv = a.torn > 1e-8 ? 1.0 / a.torn : 0.0;
    const double f = fibers * std::max(a.pre - a.torn, 0.0);
    const float fiber_share = a.torn + f > 1e-8 ? static_cast<float>(f / (a.torn + f)) : 0.0f;
    const float layer = static_cast<float>(a.band * inv);
    const float light = static_cast<float>(1.0 + a.shade * inv * s.layer_shadow);
    colour.r = std::lerp(std::lerp(colour.r, s.layer_color.r, layer) * light, s.fiber_color.r,
                         fiber_share);
    colour.g = std::lerp(std::lerp(colour.g, s.layer_color.g, layer) * light, s.fiber_color.g,
                         fiber_share);
    colour.b = std::lerp(std::lerp(colour.b, s.layer_color.b, layer) * light, s.fiber_color.b,
                         fiber_share);
    return colour;
}

}  // namespace korvane
