#include <algorithm>
#include <cmath>
#include <limits>

#include "cpu/lighting.h"
#include "cpu/material.h"
#include "cpu/sampling.h"
#include "detail/image.h"

namespace korvane {

namespace {

constexpr double kTexelsPerUnit = kShadowMapSize / kShadowMapExtent;

// Texel range [first, last] covered by [lo, hi] on one axis of the map; empty
// (first > last) when the span misses the map. Clamping in double first keeps
// NaN and huge coordinates out of the integer conversion.
void texel_span(double lo, double hi, int32_t& first, int32_t& last) {
    constexpr double kMax = kShadowMapSize - 1;
    first = 1;
    last = 0;
    if (!(lo <= hi)) return;
    first = static_cast<int32_t>(std::clamp(std::floor(lo), 0.0, kMax));
    last = static_cast<int32_t>(std::clamp(std::ceil(hi), 0.0, kMax));
}

// Coverage of the caster at a point of its triangle: the sheet's alpha there,
// so that transparent parts of the layer cast no shadow.
float caster_alpha(const ShadingContext& ctx, double u, double v, const FiberLod& lod) {
    const double x = u * ctx.cw + ctx.cx0 - 0.5;
    const double y = v * ctx.ch + ctx.cy0 - 0.5;
    if (ctx.torn != nullptr) return torn_alpha(torn_sample(*ctx.torn, x, y, lod));
    if (ctx.coverage == nullptr) return 1.0f;
    return sample_content(*ctx.coverage, ctx.coverage_mask, x, y).a;
}

void rasterize_caster(ShadowMap& map, const ScreenVertex& a, const ScreenVertex& b,
                      const ScreenVertex& c, const ShadingContext& ctx) {
    const double x0 = a.px, y0 = a.py, x1 = b.px, y1 = b.py, x2 = c.px, y2 = c.py;
    const double R = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    if (!(std::abs(R) >= 1e-17)) return;
    int32_t i_first, i_last, j_first, j_last;
    texel_span(std::min({x0, x1, x2}), std::max({x0, x1, x2}), i_first, i_last);
    texel_span(std::min({y0, y1, y2}), std::max({y0, y1, y2}), j_first, j_last);
    if (i_first > i_last || j_first > j_last) return;
    FiberLod lod;
    if (ctx.torn != nullptr) {
        const double sx[3] = {x0, x1, x2}, sy[3] = {y0, y1, y2};
        const double cu[3] = {a.u * ctx.cw, b.u * ctx.cw, c.u * ctx.cw};
        const double cv[3] = {a.v * ctx.ch, b.v * ctx.ch, c.v * ctx.ch};
        lod = fiber_lod(*ctx.torn, triangle_footprint(sx, sy, cu, cv));
    }
    for (int32_t j = j_first; j <= j_last; ++j) {
        const double sy = j + 0.5;
        float* row = map.depth.data() + static_cast<size_t>(j) * kShadowMapSize;
        for (int32_t i = i_first; i <= i_last; ++i) {
            const double sx = i + 0.5;
            const double e = ((sx - x0) * (y2 - y0) - (sy - y0) * (x2 - x0)) / R;
            const double d = ((sy - y0) * (x1 - x0) - (sx - x0) * (y1 - y0)) / R;
            const double w0 = 1.0 - e - d;
            if (e < -1e-9 || d < -1e-9 || w0 < -1e-9) continue;
            const double z = w0 * a.depth + e * b.depth + d * c.depth;
            if (row[i] >= z) continue;
            const double u = w0 * a.u + e * b.u + d * c.u;
            const double v = w0 * a.v + e * b.v + d * c.v;
            if (caster_alpha(ctx, u, v, lod) >= 0.006f) row[i] = static_cast<float>(z);
        }
    }
}

}  // namespace

ShadowMap::ShadowMap()
    : depth(static_cast<size_t>(kShadowMapSize) * kShadowMapSize,
            -std::numeric_limits<float>::infinity()) {}

void shadow_pass(ShadowMap& map, const std::vector<ScreenVertex>& shadow_vertices,
                 const std::vector<uint32_t>& indices, const ShadingContext& ctx,
                 const CancelCheck& cancel) {
    const size_t count = shadow_vertices.size();
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2];
        if (i0 < count && i1 < count && i2 < count) {
            rasterize_caster(map, shadow_vertices[i0], shadow_vertices[i1], shadow_vertices[i2],
                             ctx);
        }
        // After the first triangle and every further 16384th one.
        if (i % 49152 == 0) check_cancel(cancel);
    }
}

ShadowSlopes triangle_slopes(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    const double M = (c.ly - a.ly) * (b.lx - a.lx) - (c.lx - a.lx) * (b.ly - a.ly);
    if (!(std::abs(M) > 1e-18)) return {};
    // Per light-space unit, then per texel; Y runs against ly.
    const double texel = kShadowMapExtent / kShadowMapSize;
    ShadowSlopes s;
    s.dzdX = ((b.lz - a.lz) * (c.ly - a.ly) - (c.lz - a.lz) * (b.ly - a.ly)) / M * texel;
    s.dzdY = -((c.lz - a.lz) * (b.lx - a.lx) - (b.lz - a.lz) * (c.lx - a.lx)) / M * texel;
    return s;
}

double shadow_test(const ShadowMap& map, double lx, double ly, double lz,
                   const ShadowSlopes& slopes) {
    const double X = (lx / kShadowMapExtent + 0.5) * kShadowMapSize;
    const double Y = (0.5 - ly / kShadowMapExtent) * kShadowMapSize;
    if (!(X > 0 && X < kShadowMapSize && Y > 0 && Y < kShadowMapSize)) return 1.0;
    // Three by three texels around the receiver, weighted bilinearly by where
    // it falls between texel centres: the 3 x 3 count of the texel it sits
    // on, blended smoothly into its neighbours' so that the shadow's edge
    // moves with the receiver instead of in whole texels. Per axis four
    // texels weigh 1 - f, 1, 1, f (summing to 3).
    const double sx = X - 0.5, sy = Y - 0.5;
    const double fx0 = std::floor(sx), fy0 = std::floor(sy);
    const double fx = sx - fx0, fy = sy - fy0;
    const int32_t i0 = static_cast<int32_t>(fx0), j0 = static_cast<int32_t>(fy0);
    const double wx[4] = {1.0 - fx, 1.0, 1.0, fx};
    const double wy[4] = {1.0 - fy, 1.0, 1.0, fy};
    // Receiver plane bias: the depth the receiver's own triangle has at each
    // tap's texel centre, so that a sloped surface does not shadow itself;
    // its two terms are the same along a column and along a row. It only
    // ever lifts the receiver: a tap downhill tests the receiver's own depth,
    // since the plane followed there runs under whatever else lies in that
    // texel (the layer a steep flap rises from), and shadowed it in streaks.
    int32_t column[4], row[4];
    double along_x[4], along_y[4];
    for (int k = 0; k < 4; ++k) {
        column[k] = std::clamp(i0 - 1 + k, 0, kShadowMapSize - 1);
        row[k] = std::clamp(j0 - 1 + k, 0, kShadowMapSize - 1);
        along_x[k] = (column[k] + 0.5 - X) * slopes.dzdX;
        along_y[k] = (row[k] + 0.5 - Y) * slopes.dzdY;
    }
    const double receiver = lz + 0.02;
    double lit = 0;
    for (int b = 0; b < 4; ++b) {
        if (wy[b] == 0.0) continue;
        const float* stored = map.depth.data() + static_cast<size_t>(row[b]) * kShadowMapSize;
        double lit_row = 0;
        for (int a = 0; a < 4; ++a) {
            const double bias = std::clamp(along_x[a] + along_y[b], 0.0, 0.4);
            if (receiver + bias >= stored[column[a]]) lit_row += wx[a];
        }
        lit += lit_row * wy[b];
    }
    return 0.4 + 0.6 * lit / 9.0;
}

}  // namespace korvane
