#include "detail/fiber_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "detail/contour_field.h"
#include "detail/hash.h"
#include "detail/hypot32.h"
#include "detail/image.h"
#include "detail/noise.h"
#include "detail/torn_edge.h"
#include "detail/torn_edge_params.h"
#include "math/portable_math.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

constexpr int32_t kMaxFiberSide = 16384;
constexpr uint64_t kMaxFiberTexels = 50331648;
// A pixel lies on the tear line when the tear mask crosses this value there.
constexpr float kTearLine = 0.48f;

struct Point {
    float x, y;
};

// What stays the same for every segment of one fiber.
struct Stroke {
    float k;           // texels per layer pixel
    float half_width;  // hw, layer pixels
    float taper;       // fiber_taper
    float tone;        // brightness term v × 0.55 + 0.45
    float strength;    // fs
    int32_t segments;  // n
};

// First texel index of a box edge: max(0, v), or past the end when v is
// beyond it. NaN never reaches here (see draw_segment).
int32_t first_index(float v, int32_t size) {
    if (v <= 0.0f) return 0;
    if (static_cast<double>(v) >= static_cast<double>(size)) return size;
    return static_cast<int32_t>(v);
}

// Last texel index of a box edge: min(v, size - 1), or -1 before the start.
int32_t last_index(float v, int32_t size) {
    if (v < 0.0f) return -1;
    if (static_cast<double>(v) >= static_cast<double>(size - 1)) return size - 1;
    return static_cast<int32_t>(v);
}

// Segment i (1-based) of a stroke, from s0 to s1, into `level`: each texel
// in the segment's box gets the larger of its coverage and the stroke's,
// antialiased over half a texel and narrowing towards the fiber's tip.
void draw_segment(FiberLevel& level, const Stroke& st, int32_t i, Point s0, Point s1) {
    const float k = st.k;
    const float hw = st.half_width;
    const float c_lo = std::floor((std::min(s0.x, s1.x) - hw) * k - 1.0f);
    const float c_hi = std::ceil((std::max(s0.x, s1.x) + hw) * k + 1.0f);
    const float r_lo = std::floor((std::min(s0.y, s1.y) - hw) * k - 1.0f);
    const float r_hi = std::ceil((std::max(s0.y, s1.y) + hw) * k + 1.0f);
    // NaN coordinates would make every comparison false: draw nothing.
    if (!(c_lo <= c_hi) || !(r_lo <= r_hi)) return;
    const int32_t col0 = first_index(c_lo, level.width);
    const int32_t col1 = last_index(c_hi, level.width);
    const int32_t row0 = first_index(r_lo, level.height);
    const int32_t row1 = last_index(r_hi, level.height);

    const float ex = s1.x - s0.x;
    const float ey = s1.y - s0.y;
    const float len2 = std::max(ex * ex + ey * ey, 1e-5f);
    const float n = static_cast<float>(st.segments);
    const float before = static_cast<float>(i - 1);
    for (int32_t tr = row0; tr <= row1; ++tr) {
        const float qy = (static_cast<float>(tr) + 0.5f) / k;
        uint8_t* row = level.coverage.data() + static_cast<size_t>(tr) * level.width;
        for (int32_t tc = col0; tc <= col1; ++tc) {
            const float qx = (static_cast<float>(tc) + 0.5f) / k;
            const float tp = std::clamp(((qx - s0.x) * ex + (qy - s0.y) * ey) / len2, 0.0f, 1.0f);
            const float along = (before + tp) / n;
            const float hk = (1.0f - along * along * along * 0.88f * st.taper) * hw * k;
            const float dist = hypot32(qx - (s0.x + tp * ex), qy - (s0.y + tp * ey));
            const float cov = std::clamp(hk + 0.5f - dist * k, 0.0f, 1.0f);
            const float value =
                std::clamp(st.tone * std::min(2.0f * hk, 1.0f) * cov * st.strength, 0.0f, 1.0f);
            if (!(value > 0.0f)) continue;
            // std::round rounds halves away from zero.
            const auto byte = static_cast<uint8_t>(std::round(value * 255.0f));
            uint8_t& texel = row[tc];
            if (byte > texel) texel = byte;
        }
    }
}

}  // namespace

int32_t fiber_resolution_factor(int32_t width, int32_t height) {
    const auto w = static_cast<uint64_t>(width);
    const auto h = static_cast<uint64_t>(height);
    uint64_t factor = 4;
    // Both sides are at most 16384 texels when the product is reached, so it
    // cannot overflow.
    while (factor > 1 && (w * factor > kMaxFiberSide || h * factor > kMaxFiberSide ||
                          factor * factor * w * h > kMaxFiberTexels)) {
        factor /= 2;
    }
    return static_cast<int32_t>(factor);
}

void draw_fibers(const Image& layer, const std::vector<float>& tear, const ContourField& outline,
                 const RenderSettings& s, const TornEdgeParams& p, int32_t k, FiberLevel& level) {
    const int32_t w = layer.width;
    const int32_t h = layer.height;
    const float fl = p.fiber_length;
    const float spawn_rate = std::clamp(s.fiber_density, 0.0f, 1.0f) * 0.42f + 0.007f;
    const float base_half_width = std::max(s.fiber_width * 0.5f, 0.06f);
    const float clump_scale = std::max(fl * 3.7f, 7.0f);
    const float clumping = s.fiber_clumping;
    const float min_depth = std::min(fl * 0.25f, 1.3f);
    const float min_length = std::min(fl * 0.2f, 1.5f);
    const uint32_t seed = p.fiber_seed;
    const uint32_t clump_seed = seed + 293u;

    const auto at = [&](int32_t x, int32_t y) {
        return tear[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };

    for (int32_t y = 1; y < h - 1; ++y) {
        for (int32_t x = 1; x < w - 1; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + x;
            const float t = tear[i];
            if (!(t >= kTearLine) || !(layer.pixels[4 * i + 3] > 0.0f)) continue;
            const float t_left = at(x - 1, y);
            const float t_right = at(x + 1, y);
            const float t_up = at(x, y - 1);
            const float t_down = at(x, y + 1);
            if (!(std::min(std::min(t_left, t_right), std::min(t_up, t_down)) <= kTearLine)) {
                continue;
            }

            const uint32_t hf = seed * 83492791u ^ static_cast<uint32_t>(x) * 73856093u ^
                                static_cast<uint32_t>(y) * 19349663u;
            const auto rnd = [hf](uint32_t n) { return hash_unit24(bias_mix(hf + n)); };
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            float clump = smoothstep(0.3f, 0.72f,
                                     value_noise(fx / clump_scale, fy / clump_scale, clump_seed));
            if (clumping != 1.0f) {
                if (clumping <= 1.0f) {
                    clump = clumping * (clump - 1.0f) + 1.0f;
                } else {
                    // In double and rounded once, so the result does not
                    // depend on the platform's powf.
                    clump = static_cast<float>(
                        pm::pow(static_cast<double>(clump), static_cast<double>(clumping)));
                }
            }
            if (!(rnd(0) <= spawn_rate * clump)) continue;

            const float d = std::max(outline.distance[i] - 0.5f, 0.0f);
            if (!(min_depth <= d)) continue;

            // Sobel-like gradient of the tear mask, pointing from kept paper
            // towards the torn-away strip.
            const float gx = (2.0f * t_left + at(x - 1, y - 1) + at(x - 1, y + 1)) -
                             (2.0f * t_right + at(x + 1, y - 1) + at(x + 1, y + 1));
            const float gy = (2.0f * t_up + at(x - 1, y - 1) + at(x + 1, y - 1)) -
                             (2.0f * t_down + at(x - 1, y + 1) + at(x + 1, y + 1));
            const float glen = hypot32(gx, gy);
            if (!(glen >= 1e-4f)) continue;

            const float r19 = rnd(19);
            // A fiber never reaches much past the outline.
            const float ln = std::min(1.12f * d, (1.1f * (r19 * r19) + 0.5f) * fl);
            if (!(ln >= min_length)) continue;

            const float nx = gx / glen;
            const float ny = gy / glen;
            const float turn = (rnd(181) - 0.5f) * 1.1f * s.fiber_spread;
            const float ux = nx - turn * ny;
            const float uy = turn * nx + ny;
            const float ulen = hypot32(ux, uy);
            const float dx = ux / ulen;
            const float dy = uy / ulen;
            const float bend = (rnd(73) - 0.5f) * ln * 0.95f * s.fiber_bend;
            const float hw = (rnd(229) * 0.75f + 0.55f) * base_half_width;
            const float v = rnd(127);

            // Starts a little inside the kept paper so the root is anchored.
            const float p0x = (fx + 0.5f) - 0.9f * dx;
            const float p0y = (fy + 0.5f) - 0.9f * dy;
            const auto point = [&](float u) {
                return Point{p0x + ln * u * dx + bend * (u * u) * -dy,
                             p0y + ln * u * dy + bend * (u * u) * dx};
            };
            const float steps = std::ceil(ln * 1.2f);
            const int32_t segments = steps <= 4.0f    ? 4
                                     : steps >= 32.0f ? 32
                                                      : static_cast<int32_t>(steps);
            const Stroke stroke{static_cast<float>(k), hw,      s.fiber_taper, v * 0.55f + 0.45f,
                                p.fiber_strength,      segments};
            const float n = static_cast<float>(segments);
            Point prev = point(0.0f);
            for (int32_t seg = 1; seg <= segments; ++seg) {
                const Point next = point(static_cast<float>(seg) / n);
                draw_segment(level, stroke, seg, prev, next);
                prev = next;
            }
        }
    }
}

void append_reduced_fiber_levels(std::vector<FiberLevel>& levels) {
    while (levels.back().width > 1 || levels.back().height > 1) {
        const FiberLevel& last = levels.back();
        const int32_t W = last.width;
        const int32_t H = last.height;
        FiberLevel next;
        next.width = std::max(1, W / 2);
        next.height = std::max(1, H / 2);
        next.coverage.resize(static_cast<size_t>(next.width) * static_cast<size_t>(next.height));
        const auto src = [&](int32_t c, int32_t r) -> uint32_t {
            return last
                .coverage[static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c)];
        };
        for (int32_t j = 0; j < next.height; ++j) {
            const int32_t r0 = std::min(2 * j, H - 1);
            const int32_t r1 = std::min(2 * j + 1, H - 1);
            uint8_t* out = next.coverage.data() + static_cast<size_t>(j) * next.width;
            for (int32_t i = 0; i < next.width; ++i) {
                const int32_t c0 = std::min(2 * i, W - 1);
                const int32_t c1 = std::min(2 * i + 1, W - 1);
                out[i] = static_cast<uint8_t>(
                    (src(c0, r0) + src(c1, r0) + src(c0, r1) + src(c1, r1) + 2u) / 4u);
            }
        }
        levels.push_back(std::move(next));
    }
}

}  // namespace korvane
