#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "cpu/lighting.h"
#include "cpu/sampling.h"
#include "detail/image.h"

namespace korvane {

namespace {

// One tap of the blur: its weight, and its position relative to the pixel
// split into whole texels and a fraction (the same for every pixel, since
// pixels sit on whole texels).
struct Tap {
    double weight = 0;
    int64_t offset = 0;
    double fraction = 0;
};

// A Gaussian of 13 taps, normalised, spread over the softness r (tap j at
// j * r / 6).
std::array<Tap, 13> blur_taps(double r) {
    std::array<Tap, 13> taps{};
    double sum = 0;
    for (int j = -6; j <= 6; ++j) {
        Tap& t = taps[static_cast<size_t>(j + 6)];
        t.weight = std::exp(-0.125 * j * j);
        sum += t.weight;
        const double position = j * r / 6.0;
        // Beyond any image either way; the clamp only keeps the conversion
        // defined for an absurd softness.
        const double whole = std::clamp(std::floor(position), -1e15, 1e15);
        t.offset = static_cast<int64_t>(whole);
        t.fraction = position - whole;
    }
    for (Tap& t : taps) t.weight /= sum;
    return taps;
}

// Blurs one row of n values from src into dst; values beyond the row read 0.
void blur_row(const float* src, float* dst, int64_t n, const std::array<Tap, 13>& taps) {
    auto at = [&](int64_t i) -> double { return i >= 0 && i < n ? src[i] : 0.0; };
    for (int64_t i = 0; i < n; ++i) {
        double sum = 0;
        for (const Tap& t : taps) {
            const int64_t k = i + t.offset;
            sum += t.weight * (at(k) * (1.0 - t.fraction) + at(k + 1) * t.fraction);
        }
        dst[i] = static_cast<float>(sum);
    }
}

}  // namespace

Image drop_shadow(Image image, const RenderSettings& s, const CancelCheck& cancel) {
    if (!(s.drop_shadow > 0) || image.empty()) return image;
    const int32_t w = image.width, h = image.height;
    const size_t row = static_cast<size_t>(w);
    std::vector<float> alpha(image.pixel_count());
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = image.pixels[i * 4 + 3];

    const double r = s.shadow_softness;
    if (r > 0) {
        const std::array<Tap, 13> taps = blur_taps(r);
        std::vector<float> blurred(alpha.size());
        for (int32_t y = 0; y < h; ++y) {
            const size_t start = static_cast<size_t>(y) * row;
            blur_row(alpha.data() + start, blurred.data() + start, w, taps);
        }
        // Vertically back into the alpha plane, row by row so that the stop
        // check follows every finished row.
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                double sum = 0;
                for (const Tap& t : taps) {
                    const int64_t k = y + t.offset;
                    const auto at = [&](int64_t iy) -> double {
                        return iy >= 0 && iy < h
                                   ? blurred[static_cast<size_t>(iy) * row + static_cast<size_t>(x)]
                                   : 0.0;
                    };
                    sum += t.weight * (at(k) * (1.0 - t.fraction) + at(k + 1) * t.fraction);
                }
                alpha[static_cast<size_t>(y) * row + static_cast<size_t>(x)] =
                    static_cast<float>(sum);
            }
            check_cancel(cancel);
        }
    }

    // Under the sheet: only the uncovered part of each pixel takes shadow.
    const double dx = s.shadow_dx, dy = s.shadow_dy;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            float* p = image.pixel(x, y);
            const double shade = std::clamp(
                sample_grid_or_zero(alpha.data(), w, h, x - dx, y - dy) * s.drop_shadow, 0.0, 1.0);
            const float weight = static_cast<float>((1.0 - p[3]) * shade);
            p[0] += weight * s.shadow_color.r;
            p[1] += weight * s.shadow_color.g;
            p[2] += weight * s.shadow_color.b;
            p[3] += weight;
        }
    }
    return image;
}

}  // namespace korvane
