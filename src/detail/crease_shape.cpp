/*
 * Turns a crease's end points, width and seed into map samples, then blends those samples into two
 * surface maps. draw_crease fetches the geometry through crease_shape, which checks the map size,
 * looks up the process-wide cache and hands it build_crease_shape as the builder. The builder
 * works in layer pixels and uses the map scale to find which map pixels to visit. Strengths and
 * paper colour enter only in the drawing loop, so they must not influence the samples.
 */
#include "detail/crease_shape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "detail/cache_key.h"
#include "detail/cache_limits.h"
#include "detail/clamp01.h"
#include "detail/hash.h"
#include "detail/hypot32.h"
#include "detail/image.h"
#include "detail/noise.h"
#include "detail/surface_map_size.h"
#include "math/portable_math.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

// The cache key holds the layer size but not the map size, and sample indices depend on map_width.
// Requiring the one map size that belongs to the layer keeps a key from standing for two index
// layouts.
void check_map_size(int32_t layer_width, int32_t layer_height, int32_t map_width,
                    int32_t map_height) {
    const SurfaceMapSize expected = surface_map_size(layer_width, layer_height);
    if (expected != SurfaceMapSize{map_width, map_height}) {
        throw std::invalid_argument("Crease map size does not match the layer");
    }
}

// A map box bound: v clamped to [0, limit] before it becomes an integer, so
// far-away end points cannot overflow.
int32_t box_bound(double v, int32_t limit) {
    // The negated comparison also sends NaN to 0, which must not reach the integer cast.
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(limit)) return limit;
    return static_cast<int32_t>(v);
}

}  // namespace

uint64_t crease_shape_bytes(const CreaseShape& shape) {
    return sizeof(CreaseSample) * static_cast<uint64_t>(shape.samples.size());
}

// A new style field that changes the samples must be folded in here, or the cache would return a
// shape built from other values. End points are folded as floats, so coordinates that round to the
// same float share a key.
uint64_t crease_shape_key(int32_t layer_width, int32_t layer_height, const CreaseStyle& style) {
    uint64_t k = kKeyBasis;
    k = key_step(k, layer_width);
    k = key_step(k, layer_height);
    k = key_step(k, style.seed);
    k = key_step(k, static_cast<float>(style.start_x));
    k = key_step(k, static_cast<float>(style.start_y));
    k = key_step(k, static_cast<float>(style.end_x));
    k = key_step(k, static_cast<float>(style.end_y));
    k = key_step(k, style.width);
    return k;
}

ConcurrentCache<CreaseShape>& crease_shape_cache() {
    static ConcurrentCache<CreaseShape> cache(kCreaseShapeCacheLimits, &crease_shape_bytes);
    return cache;
}

std::shared_ptr<const CreaseShape> crease_shape(int32_t layer_width, int32_t layer_height,
                                                int32_t map_width, int32_t map_height,
                                                const CreaseStyle& style,
                                                const CancelCheck& cancel) {
    check_map_size(layer_width, layer_height, map_width, map_height);
    const uint64_t key = crease_shape_key(layer_width, layer_height, style);
    return crease_shape_cache().get(key, cancel, [&] {
        return build_crease_shape(layer_width, layer_height, map_width, map_height, style, key,
                                  cancel);
    });
}

std::shared_ptr<CreaseShape> build_crease_shape(int32_t layer_width, int32_t layer_height,
                                                int32_t map_width, int32_t map_height,
                                                const CreaseStyle& style, uint64_t key,
                                                const CancelCheck& cancel) {
    // Repeated here because the builder can also be called directly, without crease_shape.
    check_map_size(layer_width, layer_height, map_width, map_height);
    auto shape = std::make_shared<CreaseShape>();
    shape->key = key;

    const double w = layer_width;
    const double h = layer_height;
    // End points are fractions of the layer: 0.25 on a layer 800 wide gives 200. The product is
    // formed in double and rounded once.
    const float sx = static_cast<float>(style.start_x * w);
    const float sy = static_cast<float>(style.start_y * h);
    const float vx = static_cast<float>((style.end_x - style.start_x) * w);
    const float vy = static_cast<float>((style.end_y - style.start_y) * h);
    const float length = hypot32(vx, vy);
    // Written so that a NaN length also leaves here. Past this point the division by length is
    // well defined.
    if (!(length > 1e-4) || !std::isfinite(length) || !std::isfinite(sx) || !std::isfinite(sy)) {
        return shape;
    }

    const double scale = surface_map_scale(layer_width, layer_height);
    const float p = static_cast<float>(1.0 / scale);  // layer pixels per map pixel
    // Widths below half a pixel (a narrow crease at a reduced resolution)
    // act as half a pixel; so does a width that is not a number.
    const float e = style.width > 0.5f ? style.width : 0.5f;
    // An infinite width passes the comparison above, so it is caught here.
    if (!std::isfinite(e)) return shape;
    // Wider than the 24 E reach tested per pixel, so the box does not cut the band short. With E =
    // 2 and p = 1 the margin is 52 against a reach of 48.
    const float margin = 2.0f * p + 25.0f * e;

    const int32_t c0 = box_bound(std::floor((std::min(sx, sx + vx) - margin) * scale), map_width);
    const int32_t c1 = box_bound(std::ceil((std::max(sx, sx + vx) + margin) * scale), map_width);
    const int32_t r0 = box_bound(std::floor((std::min(sy, sy + vy) - margin) * scale), map_height);
    const int32_t r1 = box_bound(std::ceil((std::max(sy, sy + vy) + margin) * scale), map_height);

    // Unit direction of the line; the sample loop projects onto it.
    const float dx = vx / length;
    const float dy = vy / length;
    const auto seed = static_cast<uint32_t>(style.seed);
    const float wobble_cell = std::max(2.0f * e, 4.0f);
    const float ink_cell = std::max(0.6f * e, 2.0f);
    const float crack_cell = std::max(1.8f * e, 4.0f);
    const float reach = 24.0f * e;
    // Edge softness is tied to p, so the core and the cracks stay about a map pixel wide or more
    // at reduced map scales.
    const float core_in = 0.35f * p;
    const float core_out = 0.08f * e + 1.2f * p;
    const float crack_in = 0.3f * p;
    const float crack_out = 1.05f * p;
    const float crack_band = 0.3f * e;

    // Samples fill a band of 48 E across the faded line; reserve about that
    // (clipped to the box) so the hot loop rarely grows the array.
    const double box = static_cast<double>(std::max(c1 - c0, 0)) * std::max(r1 - r0, 0);
    // For length 100, E = 2 and scale 1 the band is 104 * 96 = 9984 samples, plus twice the box's
    // width and height as slack.
    const double band = (static_cast<double>(length) + 2.0 * e) * (48.0 * e) * scale * scale +
                        2.0 * ((c1 - c0) + (r1 - r0));
    shape->samples.reserve(static_cast<size_t>(std::min(box, band)));

    for (int32_t r = r0; r < r1; ++r) {
        // Map pixel centres are converted back to layer pixels, relative to the start point.
        const float qy = static_cast<float>((r + 0.5) / scale - sy);
        for (int32_t c = c0; c < c1; ++c) {
            const float qx = static_cast<float>((c + 0.5) / scale - sx);
            const float along = qx * dx + qy * dy;
            // Signed distance from the line. For a crease running left to right it is positive
            // below the line, so the recess lies above; swapping the end points swaps the sides.
            const float across = qy * dx - qx * dy;
            const float ends =
                smoothstep(-e, e, along) * (1.0f - smoothstep(length - e, length + e, along));
            // At 24 E the profile has decayed to about exp(-24), so nothing visible is lost and
            // the list stays sparse.
            if (ends <= 0.0f || std::abs(across) > reach) continue;

            // A slow wobble keeps the line from looking ruled.
            const float a =
                across - (value_noise(along / wobble_cell, 0.0f, seed) - 0.5f) * e * 0.18f;
            const float distance = std::abs(a);
            float profile = pm::exp(-distance / e);
            // The side travels in the sign, which draw_crease reads back with signbit.
            if (a < 0.0f) profile = -profile;
            const float ink = value_noise(along / ink_cell, 0.0f, seed + 31u) * 0.75f + 0.25f;
            const float core = 1.0f - smoothstep(core_in, core_out, distance);

            // At most one crack per cell along the line, at a random place,
            // slanted by h1 and reaching a random distance from the line.
            const float u = along / crack_cell;
            const int32_t n = lattice_floor(u);
            const float h1 = lattice_unit(n, 0, seed + 71u);
            const float h2 = lattice_unit(n, 1, seed + 79u);
            // Keeps the crack between 0.12 and 0.88 of its cell, away from the cell borders.
            const float o = h2 * 0.76f + 0.12f;
            const float line =
                std::abs((u - static_cast<float>(n) - o) * crack_cell + (h1 - 0.5f) * a * 1.2f);
            // One h1 drives slant, reach and presence together: at 0.35 or less there is no crack,
            // at 0.75 it is fully present and fades out by 1.625 E from the line.
            const float crack = (1.0f - smoothstep(crack_in, crack_out, line)) *
                                (1.0f - smoothstep(crack_band, (1.5f * h1 + 0.5f) * e, distance)) *
                                smoothstep(0.35f, 0.75f, h1);

            // Values follow the field order of CreaseSample; the last five are all floats, so a
            // swap would compile unnoticed.
            shape->samples.push_back({static_cast<uint32_t>(r) * static_cast<uint32_t>(map_width) +
                                          static_cast<uint32_t>(c),
                                      ends, profile, ink, core, crack});
        }
        if (r % 32 == 0) check_cancel(cancel);
    }
    shape->samples.shrink_to_fit();
    return shape;
}

void draw_crease(Image& multiply, Image& add, int32_t layer_width, int32_t layer_height,
                 const CreaseStyle& style, const Rgba& paper_color, const CancelCheck& cancel) {
    // NaN strength returns here too, before the size check and the cache lookup.
    if (!(style.strength > 0.0f)) return;
    // Only the multiply map's size is passed on, yet the same indices address both maps.
    if (multiply.width != add.width || multiply.height != add.height) {
        throw std::invalid_argument("Crease maps differ in size");
    }
    const std::shared_ptr<const CreaseShape> shape =
        crease_shape(layer_width, layer_height, multiply.width, multiply.height, style, cancel);

    const float paper[3] = {paper_color.r, paper_color.g, paper_color.b};
    float* const m = multiply.pixels.data();
    float* const d = add.pixels.data();
    std::size_t drawn = 0;
    for (const CreaseSample& sample : shape->samples) {
        float* const mp = m + std::size_t{4} * sample.index;
        float* const dp = d + std::size_t{4} * sample.index;
        const float s = sample.ends * style.strength;
        // With s = 1, a profile of -0.5 and a recess shadow of 0.4, light is 0.8; the same profile
        // on the ridge with a highlight of 0.4 gives 1.2.
        const float side =
            std::signbit(sample.profile) ? -style.recess_shadow : style.ridge_highlight;
        const float light = std::abs(sample.profile) * s * side + 1.0f;
        const float wear = clamp01_nan_to_zero(
            (sample.core * style.ink_wear * sample.ink + sample.crack * style.fine_cracks * 0.8f) *
            s);
        // Wear is applied after the light, so the paper colour mixed in is not shaded. With wear
        // 0.25 and paper 0.8, a multiply value of 1 becomes 0.75 and an add value of 0 becomes
        // 0.2.
        for (int k = 0; k < 3; ++k) {
            mp[k] *= light;
            dp[k] *= light;
            mp[k] = mp[k] * (1.0f - wear);
            dp[k] = dp[k] * (1.0f - wear) + paper[k] * wear;
        }
        if (++drawn % 65536 == 0) check_cancel(cancel);
    }
}

}  // namespace korvane
