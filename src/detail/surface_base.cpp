// The base surface maps: water stains, smudges and dust flecks, without the
// old creases.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "detail/clamp01.h"
#include "detail/hash.h"
#include "detail/hypot32.h"
#include "detail/noise.h"
#include "detail/surface_detail.h"
#include "detail/surface_map_size.h"
#include "math/portable_math.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

// Every random parameter is drawn once per build from the feature's seed.
struct WaterStain {
    float cx, cy;  // centre, fractions of the layer size
    float rx, ry;  // radii, fractions of the layer size
};

struct Smudge {
    float cx, cy;  // centre, fractions of the layer size
    float half_length;
    float width;
};

// Neighbouring cell with wrap-around instead of signed overflow.
int32_t cell_add(int32_t cell, int32_t step) {
    return static_cast<int32_t>(static_cast<uint32_t>(cell) + static_cast<uint32_t>(step));
}

// Largest stain value at (u, v), at least 0.
float water_value(const WaterStain (&stains)[4], float u, float v, uint32_t seed) {
    float best = 0.0f;
    for (uint32_t i = 0; i < 4; ++i) {
        const WaterStain& st = stains[i];
        const float x = (u - st.cx) / st.rx;
        const float y = (v - st.cy) / st.ry;
        // Where e >= 0.8 both terms below are exactly 0: the ring's exponent
        // is below -113, where expf gives 0, and the fill has faded out. 0
        // never raises the maximum, so skipping the noise there changes no
        // bit. z1 <= 1 makes e > 0.8 certain beyond a radius of 2.05.
        const float radius = hypot32(x, y);
        if (radius > 2.05f) continue;
        const uint32_t o = 19u * i;
        const float z1 = value_noise(7.1f * x, 7.1f * y, seed + 11u + o) * 0.3f +
                         value_noise(2.3f * x, 2.3f * y, seed + o) * 0.7f;
        const float e = radius - 1.0f + (z1 - 0.5f) * 0.42f;
        if (e >= 0.8f) continue;
        const float z2 = value_noise(23.0f * x, 23.0f * y, seed + 37u + o);
        const float ring = e / (z2 * 0.05f + 0.025f);
        const float value = pm::exp(-(ring * ring)) * (z2 * 0.65f + 0.35f) * 0.52f +
                            (1.0f - smoothstep(-0.15f, 0.02f, e)) * (z1 * 0.04f + 0.035f);
        if (value > best) best = value;
    }
    return best;
}

// Largest smudge value at (u, v), at least 0.
float smudge_value(const Smudge (&smudges)[10], float u, float v, float cos_d, float sin_d,
                   uint32_t seed) {
    float best = 0.0f;
    for (const Smudge& sm : smudges) {
        const float dx = u - sm.cx;
        const float dy = v - sm.cy;
        const float along = dx * cos_d + dy * sin_d;
        const float across = dy * cos_d - dx * sin_d;
        // Both factors are exactly 0 beyond the smudge; the noise is skipped
        // only then, which changes no bit of the maximum.
        const float fade = 1.0f - smoothstep(0.6f, 1.0f, std::abs(along) / sm.half_length);
        if (!(fade > 0.0f)) continue;
        // expf is 0 below -104 (and slow there, on its underflow path).
        const float exponent = -(across * across) / (sm.width * sm.width);
        if (exponent < -110.0f) continue;
        const float band = pm::exp(exponent);
        if (!(band > 0.0f)) continue;
        const float value =
            band * fade *
            (value_noise(along * 220.0f, across * 1600.0f, seed + 53u) * 0.55f + 0.45f);
        if (value > best) best = value;
    }
    return best;
}

struct Dust {
    float cell;   // cell size, layer pixels
    float scale;  // dust_scale
    float m;      // shorter layer side
    float q;      // edge softness, half a map pixel in layer pixels
    uint32_t seed;
};

// Largest fleck value at layer point (x, y); each cell of the 3 x 3
// neighbourhood holds at most one fleck.
float dust_value(const Dust& dust, float x, float y) {
    const int32_t ix = lattice_floor(x / dust.cell);
    const int32_t iy = lattice_floor(y / dust.cell);
    float best = 0.0f;
    for (int32_t b = -1; b <= 1; ++b) {
        const int32_t cy = cell_add(iy, b);
        for (int32_t a = -1; a <= 1; ++a) {
            const int32_t cx = cell_add(ix, a);
            const float p = lattice_unit(cx, cy, dust.seed);
            if (p > 0.42f) continue;
            const float px =
                (lattice_unit(cx, cy, dust.seed + 13u) + static_cast<float>(cx)) * dust.cell;
            const float py =
                (lattice_unit(cx, cy, dust.seed + 29u) + static_cast<float>(cy)) * dust.cell;
            const float radius = (1.3f * p * p + 0.3f) * dust.scale * dust.m / 520.0f;
            const float inner = std::max(radius - dust.q, 0.0f);
            const float value = 1.0f - smoothstep(inner, dust.q + radius, hypot32(x - px, y - py));
            if (value > best) best = value;
        }
    }
    return best;
}

}  // namespace

std::shared_ptr<SurfaceDetail> build_surface_base(int32_t layer_width, int32_t layer_height,
                                                  const RenderSettings& s, uint64_t key,
                                                  const CancelCheck& cancel) {
    const double scale = surface_map_scale(layer_width, layer_height);
    const SurfaceMapSize size = surface_map_size(layer_width, layer_height);
    auto detail = std::make_shared<SurfaceDetail>();
    detail->key = key;
    detail->multiply = Image(size.width, size.height);
    detail->add = Image(size.width, size.height);

    const bool water = s.water_strength > 0;
    const bool smudge = s.smudge_strength > 0;
    const bool dusty = s.dust_strength > 0;

    const auto water_seed = static_cast<uint32_t>(s.water_seed);
    WaterStain stains[4];
    for (int32_t i = 0; i < 4; ++i) {
        auto r = [&](int32_t j) { return lattice_unit(i, j, water_seed); };
        stains[i] = {0.08f + 0.84f * r(1), 0.08f + 0.84f * r(2),
                     s.water_scale * (0.07f + 0.16f * r(3)), s.water_scale * (0.08f + 0.2f * r(4))};
    }

    const auto smudge_seed = static_cast<uint32_t>(s.smudge_seed);
    Smudge smudges[10];
    for (int32_t i = 0; i < 10; ++i) {
        auto r = [&](int32_t j) { return lattice_unit(i, j, smudge_seed); };
        smudges[i] = {r(1), r(2), s.smudge_scale * (0.045f + 0.12f * r(3)),
                      s.smudge_scale * (0.0025f + 0.01f * r(4))};
    }
    const float cos_d = pm::cos(s.smudge_direction);
    const float sin_d = pm::sin(s.smudge_direction);

    const auto m = static_cast<float>(std::min(layer_width, layer_height));
    const Dust dust{std::max(s.dust_scale, 0.25f) * 10.0f * m / 520.0f, s.dust_scale, m,
                    static_cast<float>(0.55 / scale), static_cast<uint32_t>(s.dust_seed)};

    const auto w = static_cast<float>(layer_width);
    const auto h = static_cast<float>(layer_height);
    for (int32_t r = 0; r < size.height; ++r) {
        const auto y = static_cast<float>((r + 0.5) / scale);
        const float v = y / h;
        float* mp = detail->multiply.pixel(0, r);
        float* ap = detail->add.pixel(0, r);
        for (int32_t c = 0; c < size.width; ++c, mp += 4, ap += 4) {
            const auto x = static_cast<float>((c + 0.5) / scale);
            const float u = x / w;
            float mul[3] = {1.0f, 1.0f, 1.0f};
            float add[3] = {0.0f, 0.0f, 0.0f};
            if (water) {
                const float k = water_value(stains, u, v, water_seed) * s.water_strength;
                mul[0] = 1.0f - k * (1.0f - s.water_color.r);
                mul[1] = 1.0f - k * (1.0f - s.water_color.g);
                mul[2] = 1.0f - k * (1.0f - s.water_color.b);
            }
            if (smudge) {
                const float k =
                    clamp01_nan_to_zero(smudge_value(smudges, u, v, cos_d, sin_d, smudge_seed) *
                                        s.smudge_strength * 0.65f);
                const float color[3] = {s.smudge_color.r, s.smudge_color.g, s.smudge_color.b};
                for (int i = 0; i < 3; ++i) {
                    mul[i] *= 1.0f - k;
                    add[i] = add[i] * (1.0f - k) + k * color[i];
                }
            }
            if (dusty) {
                const float k = clamp01_nan_to_zero(dust_value(dust, x, y) * s.dust_strength);
                const float color[3] = {s.dust_color.r, s.dust_color.g, s.dust_color.b};
                for (int i = 0; i < 3; ++i) {
                    mul[i] *= 1.0f - k;
                    add[i] = add[i] * (1.0f - k) + k * color[i];
                }
            }
            mp[0] = mul[0];
            mp[1] = mul[1];
            mp[2] = mul[2];
            mp[3] = 1.0f;
            ap[0] = add[0];
            ap[1] = add[1];
            ap[2] = add[2];
            ap[3] = 1.0f;
        }
        if (r % 32 == 0) check_cancel(cancel);
    }
    return detail;
}

}  // namespace korvane
