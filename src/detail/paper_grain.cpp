/*
 * Computes a periodic height field and turns it into a tile of normals and grain values. The
 * heights are filled completely first, because each normal reads neighbours on both sides,
 * wrapping at the tile's edges.
 */
#include "detail/paper_grain.h"

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "detail/hash.h"
#include "detail/normalize3.h"
#include "math/portable_math.h"

namespace korvane {

namespace {

constexpr int32_t kN = kPaperGrainSize;

// Seven octaves of slanted sine ripples with integer frequencies, so the
// height field is periodic over the tile.
float grain_height(int32_t i, int32_t e) {
    const double x = i / 256.0;
    const double y = e / 256.0;
    double h = 0.0;
    for (int32_t j = 0; j < 7; ++j) {
        const double f = std::ldexp(1.0, j);
        // Each factor completes a whole number of cycles across the tile, which makes opposite
        // edges meet: for j = 0 the sine runs 2 cycles in x and none in y. The weights fall from 1
        // to 1/13.
        h += pm::sin(((f - 1.0) * y + (f + 1.0) * x) * (2.0 * std::numbers::pi) + 1.13 * j) *
             pm::cos((f * y - x) * (2.0 * std::numbers::pi) + 0.71 * j) / (2.0 * j + 1.0);
    }
    return static_cast<float>(h);
}

Image build_paper_grain() {
    std::vector<float> height(static_cast<size_t>(kN) * kN);
    for (int32_t e = 0; e < kN; ++e) {
        for (int32_t i = 0; i < kN; ++i) height[e * kN + i] = grain_height(i, e);
    }
    // Adding kN first keeps the remainder non-negative: -1 becomes 255, and 256 becomes 0.
    auto at = [&](int32_t i, int32_t e) { return height[((e + kN) % kN) * kN + (i + kN) % kN]; };

    Image tile(kN, kN);
    for (int32_t e = 0; e < kN; ++e) {
        float* px = tile.pixel(0, e);
        for (int32_t i = 0; i < kN; ++i, px += 4) {
            // Central differences: where the height rises towards +x, the normal leans towards -x.
            // The factor 0.2 sets how steep the relief looks against the fixed z of 1.
            const std::array<double, 3> n = normalize3((at(i - 1, e) - at(i + 1, e)) * 0.2f,
                                                       (at(i, e - 1) - at(i, e + 1)) * 0.2f, 1.0);
            const float noise =
                static_cast<float>(pcg_hash(static_cast<uint32_t>(e * kN + i)) & 0xFFFFu) /
                65535.0f;
            const float h = at(i, e);
            // The weights in grain_height sum to about 1.96, so the ripples shift the middle value
            // 0.5 by at most 0.33, and the noise by at most 0.065.
            float grain = h * 0.17f + 0.5f + (noise - 0.5f) * 0.13f;
            grain = grain > 0.0f ? (grain < 1.0f ? grain : 1.0f) : 0.0f;
            px[0] = static_cast<float>(n[0]);
            px[1] = static_cast<float>(n[1]);
            px[2] = static_cast<float>(n[2]);
            px[3] = grain;
        }
    }
    return tile;
}

}  // namespace

const Image& paper_grain_tile() {
    // A function-local static: the language's thread-safe one-time
    // initialisation; later callers wait for the first.
    static const Image tile = build_paper_grain();
    return tile;
}

}  // namespace korvane
