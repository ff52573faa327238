#include "cpu/screen_triangles.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cpu/shading_context.h"

namespace korvane {

namespace {

constexpr double kOneSample[1][2] = {{0.5, 0.5}};
constexpr double kFourSamples[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};

// Degenerate screen triangles: below this the rasterizer draws nothing.
constexpr double kMinScreenArea = 1e-17;
// Corners beyond this many pixels, or a triangle thinner than this share of
// its size squared, keep the plain bounding box: there the coverage test's
// rounding is not bounded by the margin below.
constexpr double kTightCoordinateLimit = 1e6;
constexpr double kTightAreaShare = 1e-9;
// How far outside a well-shaped triangle a sample can still test as covered:
// the coverage test's slack of 1e-9 of a barycentric weight reaches at most
// 1e-9 of the triangle's size past an edge or a sharp corner, and rounding far
// less. The margin takes generous room over both.
constexpr double kMarginPixels = 1.0 / 64.0;
constexpr double kMarginShare = 1e-8;

// A pixel bound to int the way the hardware conversion does it: anything that
// does not fit (or is not a number) becomes the smallest int, which the box
// clamp then turns into an empty or full range.
int32_t to_int32(double v) {
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

double margin_of(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    const double extent = std::max(std::max({a.px, b.px, c.px}) - std::min({a.px, b.px, c.px}),
                                   std::max({a.py, b.py, c.py}) - std::min({a.py, b.py, c.py}));
    return kMarginPixels + kMarginShare * extent;
}

bool well_shaped(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, double area) {
    for (const double v : {a.px, a.py, b.px, b.py, c.px, c.py}) {
        if (!(std::abs(v) <= kTightCoordinateLimit)) return false;
    }
    const double extent = std::max(std::max({a.px, b.px, c.px}) - std::min({a.px, b.px, c.px}),
                                   std::max({a.py, b.py, c.py}) - std::min({a.py, b.py, c.py}));
    return std::abs(area) >= kTightAreaShare * extent * extent;
}

// The pixels [first, last] whose samples (at offsets low..high) may fall in
// [lo, hi] widened by m.
void pixels_reaching(double lo, double hi, double m, const SamplePattern& p, int32_t& first,
                     int32_t& last) {
    first = static_cast<int32_t>(std::ceil(lo - m - p.high));
    last = static_cast<int32_t>(std::floor(hi + m - p.low));
}

void set_box(ScreenTriangle& t, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
             const SamplePattern& p, int32_t width, int32_t height) {
    // The plain box: every pixel the corners' floor and ceiling enclose.
    t.x0 = std::max(0, to_int32(std::floor(std::min({a.px, b.px, c.px}))));
    t.x1 = std::min(width - 1, to_int32(std::ceil(std::max({a.px, b.px, c.px}))));
    t.y0 = std::max(0, to_int32(std::floor(std::min({a.py, b.py, c.py}))));
    t.y1 = std::min(height - 1, to_int32(std::ceil(std::max({a.py, b.py, c.py}))));
    if (!t.tight) return;
    const double m = margin_of(a, b, c);
    int32_t first, last;
    pixels_reaching(std::min({a.px, b.px, c.px}), std::max({a.px, b.px, c.px}), m, p, first, last);
    t.x0 = std::max(t.x0, first);
    t.x1 = std::min(t.x1, last);
    pixels_reaching(std::min({a.py, b.py, c.py}), std::max({a.py, b.py, c.py}), m, p, first, last);
    t.y0 = std::max(t.y0, first);
    t.y1 = std::min(t.y1, last);
}

}  // namespace

SamplePattern sample_pattern(int samples) {
    if (samples == 4) return {kFourSamples, 4, 0.25, 0.75};
    return {kOneSample, 1, 0.5, 0.5};
}

void screen_triangles(const std::vector<ScreenVertex>& screen, const std::vector<uint32_t>& indices,
                      const ShadingContext& ctx, const SamplePattern& p, int32_t width,
                      int32_t height, std::vector<ScreenTriangle>& out) {
    out.clear();
    out.reserve(indices.size() / 3);
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        ScreenTriangle t;
        t.v[0] = indices[i];
        t.v[1] = indices[i + 1];
        t.v[2] = indices[i + 2];
        const ScreenVertex& a = screen[t.v[0]];
        const ScreenVertex& b = screen[t.v[1]];
        const ScreenVertex& c = screen[t.v[2]];
        t.area = (c.py - a.py) * (b.px - a.px) - (c.px - a.px) * (b.py - a.py);
        // Also drops triangles with a coordinate that is not a number.
        if (!(std::abs(t.area) >= kMinScreenArea)) continue;
        t.tight = well_shaped(a, b, c, t.area);
        set_box(t, a, b, c, p, width, height);
        if (t.x0 > t.x1 || t.y0 > t.y1) continue;
        t.slopes = triangle_slopes(a, b, c);
        if (ctx.torn) {
            const double sx[3] = {a.px, b.px, c.px};
            const double sy[3] = {a.py, b.py, c.py};
            const double cu[3] = {a.u * ctx.cw, b.u * ctx.cw, c.u * ctx.cw};
            const double cv[3] = {a.v * ctx.ch, b.v * ctx.ch, c.v * ctx.ch};
            t.fibers = fiber_lod(*ctx.torn, triangle_footprint(sx, sy, cu, cv));
        }
        out.push_back(t);
    }
}

void row_span(const ScreenTriangle& t, const std::vector<ScreenVertex>& screen,
              const SamplePattern& p, int32_t y, int32_t& first, int32_t& last) {
    first = t.x0;
    last = t.x1;
    if (!t.tight || t.y1 - t.y0 < 2) return;
    const ScreenVertex* v[3] = {&screen[t.v[0]], &screen[t.v[1]], &screen[t.v[2]]};
    const double m = margin_of(*v[0], *v[1], *v[2]);
    // The triangle cut to the band of this row's sample rows: its x extent
    // comes from the corners inside the band and the edges' crossings of the
    // band's two sides.
    const double band_lo = y + p.low - m;
    const double band_hi = y + p.high + m;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (int k = 0; k < 3; ++k) {
        const ScreenVertex& P = *v[k];
        const ScreenVertex& Q = *v[(k + 1) % 3];
        if (P.py >= band_lo && P.py <= band_hi) {
            lo = std::min(lo, P.px);
            hi = std::max(hi, P.px);
        }
        for (const double side : {band_lo, band_hi}) {
            if ((P.py < side) != (Q.py < side)) {
                const double x = P.px + (side - P.py) * (Q.px - P.px) / (Q.py - P.py);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    }
    if (!(lo <= hi)) {
        first = 1;
        last = 0;
        return;
    }
    int32_t f, l;
    pixels_reaching(lo, hi, m, p, f, l);
    first = std::max(first, f);
    last = std::min(last, l);
}

TileBins bin_triangles(const std::vector<ScreenTriangle>& triangles, int32_t width, int32_t height,
                       std::vector<uint32_t>& start, std::vector<uint32_t>& list) {
    TileBins bins;
    bins.tiles_x = (width + kTileSize - 1) / kTileSize;
    bins.tiles_y = (height + kTileSize - 1) / kTileSize;
    const std::size_t tiles =
        static_cast<std::size_t>(bins.tiles_x) * static_cast<std::size_t>(bins.tiles_y);
    // Count, then place: a counting sort keeps each tile's list in mesh order.
    std::vector<uint32_t>& count = start;
    count.assign(tiles + 1, 0);
    auto for_tiles = [&](const ScreenTriangle& t, auto&& visit) {
        for (int32_t ty = t.y0 / kTileSize; ty <= t.y1 / kTileSize; ++ty) {
            for (int32_t tx = t.x0 / kTileSize; tx <= t.x1 / kTileSize; ++tx) {
                visit(static_cast<std::size_t>(ty) * static_cast<std::size_t>(bins.tiles_x) +
                      static_cast<std::size_t>(tx));
            }
        }
    };
    for (const ScreenTriangle& t : triangles) for_tiles(t, [&](std::size_t i) { ++count[i + 1]; });
    for (std::size_t i = 1; i <= tiles; ++i) count[i] += count[i - 1];
    list.resize(count[tiles]);
    // Placing moves each tile's start to the next tile's; place from a copy
    // of the starts so `start` keeps them.
    std::vector<uint32_t> next(count.begin(), count.end() - 1);
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        for_tiles(triangles[k], [&](std::size_t i) { list[next[i]++] = static_cast<uint32_t>(k); });
    }
    bins.start = start.data();
    bins.triangles = list.data();
    return bins;
}

}  // namespace korvane
