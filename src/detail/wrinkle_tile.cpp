#include "detail/wrinkle_tile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "detail/hash.h"
#include "detail/normalize3.h"
#include "math/portable_math.h"

namespace korvane {

namespace {

constexpr int32_t kN = kWrinkleTileSize;
constexpr int32_t kLines = 42;

struct WrinkleLine {
    double cx, cy;
    double cos_t, sin_t;
    double half_length;
    double width;
    double amplitude;
};

// Each line takes six consecutive outputs of the LCG started at 8347; an
// output is the state after a step, as a unit value.
std::array<WrinkleLine, kLines> wrinkle_lines() {
    std::array<WrinkleLine, kLines> lines{};
    uint32_t state = 8347u;
    auto next = [&state] {
        state = lcg_next(state);
        return lcg_unit(state);
    };
    for (WrinkleLine& line : lines) {
        const double u1 = next();
        const double u2 = next();
        const double u3 = next();
        const double u4 = next();
        const double u5 = next();
        const double u6 = next();
        const double theta = u3 * std::numbers::pi;
        line = {u1,
                u2,
                pm::cos(theta),
                pm::sin(theta),
                u4 * 0.55 + 0.12,
                u5 * 0.014 + 0.003,
                (u6 - 0.45) * 0.008};
    }
    return lines;
}

// Whole turns of the ripple per tile, so that it repeats with the tile.
constexpr double kTurn = 2.0 * std::numbers::pi;

// A faint sine ripple plus the lines, each a ridge or a groove with an
// exponential cross profile that fades towards its ends. The tile repeats
// over the paper, so the field is periodic: each line is drawn at its centre
// and at the eight neighbouring copies one tile away (no line reaches further
// from its centre than that), and the ripple makes whole turns per tile.
double wrinkle_height(const std::array<WrinkleLine, kLines>& lines, double x, double y) {
    double h = pm::sin(3.0 * kTurn * y + 13.0 * kTurn * x) * 0.0003 *
               pm::cos(11.0 * kTurn * y - 2.0 * kTurn * x);
    for (const WrinkleLine& line : lines) {
        for (int copy_y = -1; copy_y <= 1; ++copy_y) {
            for (int copy_x = -1; copy_x <= 1; ++copy_x) {
                const double px = x - (line.cx + copy_x);
                const double py = y - (line.cy + copy_y);
                const double along = line.cos_t * px + line.sin_t * py;
                if (std::abs(along) > line.half_length) continue;
                const double across =
                    line.cos_t * py - line.sin_t * px + pm::sin(31.0 * along) * 0.007;
                h += pm::exp(-std::abs(across) / line.width) * line.amplitude *
                     (1.0 - std::abs(along) / line.half_length);
            }
        }
    }
    return static_cast<double>(static_cast<float>(h));
}

// (q / 2 + 1/2) in 8 bits and back; std::round takes halves away from zero.
double quantise(double q) {
    return std::round((q * 0.5 + 0.5) * 255.0) / 255.0 * 2.0 - 1.0;
}

WrinkleTile build_wrinkle_tile() {
    const std::array<WrinkleLine, kLines> lines = wrinkle_lines();
    std::vector<double> height(static_cast<size_t>(kN) * kN);
    for (int32_t e = 0; e < kN; ++e) {
        for (int32_t i = 0; i < kN; ++i)
            height[e * kN + i] = wrinkle_height(lines, i / 256.0, e / 256.0);
    }
    auto at = [&](int32_t i, int32_t e) { return height[e * kN + i]; };

    WrinkleTile tile;
    tile.texels.resize(static_cast<size_t>(kN) * kN);
    for (int32_t e = 0; e < kN; ++e) {
        for (int32_t i = 0; i < kN; ++i) {
            // Central differences across the edges too: the tile repeats.
            const int32_t left = (i + kN - 1) % kN, right = (i + 1) % kN;
            const int32_t up = (e + kN - 1) % kN, down = (e + 1) % kN;
            const double gx = -(at(right, e) - at(left, e)) * 256.0 * 0.5 * 0.75;
            const double gy = -(at(i, down) - at(i, up)) * 256.0 * 0.5 * 0.75;
            const std::array<double, 3> n = normalize3(gx, gy, 1.0);
            tile.texels[e * kN + i] = {quantise(n[0]), quantise(n[1]), quantise(n[2])};
        }
    }
    return tile;
}

}  // namespace

const WrinkleTile& wrinkle_tile() {
    // A function-local static: the language's thread-safe one-time
    // initialisation; later callers wait for the first.
    static const WrinkleTile tile = build_wrinkle_tile();
    return tile;
}

Image wrinkle_tile_image() {
    const WrinkleTile& tile = wrinkle_tile();
    Image image(kN, kN);
    for (int32_t e = 0; e < kN; ++e) {
        float* px = image.pixel(0, e);
        for (int32_t i = 0; i < kN; ++i, px += 4) {
            const WrinkleNormal& n = tile.at(i, e);
            px[0] = static_cast<float>(n[0]);
            px[1] = static_cast<float>(n[1]);
            px[2] = static_cast<float>(n[2]);
            px[3] = 1.0f;
        }
    }
    return image;
}

}  // namespace korvane
