/*
 * Walks the layer once and works out, for each pixel with paper, how much the tear leaves and how
 * the split layers behind it are shaded. Depth below the outline drives it all: noise sets the
 * depth of the tear line, a second noisy depth ends the torn band, and further layers end at their
 * own depths between the two. The results go premultiplied into the atlas, and the bare tear share
 * goes into a separate mask. Both buffers must arrive zeroed, because skipped pixels are not
 * written.
 */
#include "detail/tear_pass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "detail/contour_field.h"
#include "detail/hash.h"
#include "detail/image.h"
#include "detail/noise.h"
#include "detail/torn_edge_params.h"

namespace korvane {
namespace {

// The further paper layers (index j = 1, 2) each end along their own noisy
// line behind the top sheet; their noise scales and seeds are fixed per layer.
struct LayerStep {
    // Size in pixels of the noise cells that decide where the layer shows.
    float presence_scale;  // sj
    uint32_t presence_seed;
    uint32_t depth_seed;
};

// Values of one pixel that every layer step reads.
struct BandPixel {
    float x, y;  // column and row
    float d;     // depth below the outline, pixels
    float e;     // depth of the tear line
    float bw;    // band width
};

// The shading of the split layers at one pixel: grain plus, per further
// layer where it is present, a darker step where that layer ends and a thin
// light rim just outside it.
float layer_shade(float s, const BandPixel& px, const TornEdgeParams& p, const LayerStep* steps,
                  float depth_scale, float step_width) {
    // The top sheet is not drawn here, so p.layers = 1 adds no step and 3 adds two. `steps` has
    // two entries, so p.layers must not exceed 3.
    for (int32_t j = 1; j < p.layers; ++j) {
        const LayerStep& step = steps[j - 1];
        const float presence =
            smoothstep(0.42f, 0.78f,
                       value_noise(px.x / step.presence_scale, px.y / step.presence_scale,
                                   step.presence_seed));
        // Where the noise is at or below 0.42 the layer is absent, and its depth noise need not be
        // evaluated.
        if (!(presence > 0.0f)) continue;
        // Signed depth past this layer's end. With depth noise 0.5, bw = 10 and e = 3 the layer
        // ends at 3 + 0.5 * 10 = 8, so a pixel at d = 10 has ej = 2.
        const float ej =
            px.d -
            ((value_noise(px.x / depth_scale, px.y / depth_scale, step.depth_seed) * 0.8f + 0.1f) *
                 px.bw +
             px.e);
        // The strong 0.25 shadow fades out by ej = step_width, leaving 0.035 * presence further
        // in. The rim peaks at ej = -0.9 and is gone 1.5 pixels to either side.
        s = s -
            (smoothstep(-0.8f, 0.8f, ej) * 0.035f +
             smoothstep(-0.65f, 0.7f, ej) *
                 (1.0f - smoothstep(0.0f, step_width, std::max(ej, 0.0f))) * 0.25f) *
                presence +
            (1.0f - smoothstep(0.0f, 1.5f, std::fabs(ej + 0.9f))) * presence * 0.025f;
    }
    return s;
}

}  // namespace

void run_tear_pass(const Image& layer, const float* mask, const ContourField& outline,
                   const TornEdgeParams& p, Image& atlas, std::vector<float>& tear,
                   const CancelCheck& cancel) {
    const int32_t w = layer.width;
    const int32_t h = layer.height;
    const float tw = p.tear_width;
    const float r = p.roughness;
    const float ts = p.tear_strength;
    const float X = p.tear_depth;
    const uint32_t seed = p.tear_seed;

    // The lower bounds keep the noise cells several pixels wide for narrow tears and keep the
    // divisions below away from zero.
    const float s2 = std::max(tw * 2.2f, 4.0f);
    const float s3 = std::max(tw * 0.66f, 2.0f);
    const float s4 = std::max(tw * 2.6f, 5.0f);
    const float depth_scale = std::max(tw * 0.73f, 2.0f);
    const float step_width = std::max(tw * 0.22f, 1.2f);
    const float softness = tw * 0.015f + 0.65f;
    LayerStep steps[2];
    for (uint32_t j = 1; j <= 2; ++j) {
        steps[j - 1] = {std::max((0.48f * static_cast<float>(j) + 1.35f) * tw, 4.0f),
                        seed + 197u * j, seed + 113u * j};
    }

    for (int32_t y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        const float fy = static_cast<float>(y);
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = row + static_cast<size_t>(x);
            const float a = layer.pixels[4 * i + 3];
            const float m = mask != nullptr ? mask[i] : 1.0f;
            if (!(a > 0.0f) || !(m > 0.0f)) continue;

            const float before = a * m;
            float after = before;
            float t = 1.0f;
            float band = 0.0f;   // layer band amount
            float shade = 1.0f;  // layer shading, 1 = none
            const float d = std::max(outline.distance[i] - 0.5f, 0.0f);
            // Deeper pixels keep the defaults: full paper, no band, neutral shading. The limit has
            // to lie beyond both the tear line and the band's end, or the effect would be cut off
            // visibly.
            if (d <= p.band_limit) {
                const float fx = static_cast<float>(x);
                const float z1 = value_noise(fx / 2.7f, fy / 2.7f, seed + 41u);
                const float z2 = value_noise(fx / s2, fy / s2, seed);
                // Mixed noise of 0.5 gives e = 0.86 * X. With X = 10 the line lies at 8.6: paper
                // is gone up to d = 7.95 and whole from 9.25.
                const float e = ((z1 * 0.22f + z2 * 0.78f) * 1.48f + 0.12f) * X;
                t = smoothstep(e - 0.65f, e + 0.65f, d);
                after = t * before;
                // At strength 0 the tear line above still cuts the alpha; only the band and its
                // shading are left out.
                if (ts > 0.0f) {
                    const float z3 = value_noise(fx / s3, fy / s3, seed + 137u);
                    const float z4 = value_noise(fx / s4, fy / s4, seed + 83u);
                    // Roughness 0 gives exactly tw. With r = 0.55 and tw = 12 the width varies
                    // between about 6.6 and 16.5 pixels.
                    const float bw =
                        ((smoothstep(0.18f, 0.82f, z4 * 0.72f + z3 * 0.28f) * 1.5f - 0.82f) * r +
                         1.0f) *
                        tw;
                    const float o = (z1 - 0.5f) * tw * r * 0.16f + bw + e;
                    band = (1.0f - smoothstep(o - softness, o + softness, d)) * ts;
                    const uint32_t grain = seed ^ static_cast<uint32_t>(x) * 73856093u ^
                                           static_cast<uint32_t>(y) * 19349663u;
                    float s = (hash_unit16(bias_mix(grain)) - 0.5f) * 0.06f + (z1 - 0.5f) * 0.13f;
                    s = layer_shade(s, BandPixel{fx, fy, d, e, bw}, p, steps, depth_scale,
                                    step_width);
                    // Scaling by the band lets the shading fade to neutral where the band ends.
                    shade = band * s + 1.0f;
                }
            }
            float* out = &atlas.pixels[4 * i];
            // B is not scaled by the tear, so a fully torn pixel still records the paper it had.
            // With before = 0.8, t = 0.5, band = 0.6 and shade = 0.9 the pixel is (0.24, -0.04,
            // 0.8, 0.4).
            out[0] = band * after;
            out[1] = (shade - 1.0f) * after;
            out[2] = before;
            out[3] = after;
            tear[i] = t;
        }
        if (y % 64 == 0) check_cancel(cancel);
    }
}

}  // namespace korvane
