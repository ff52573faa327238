/*
 * Both public overloads share one bilinear template, with the mask chosen at compile time so that
 * the unmasked path never reads a mask pointer.
 */
#include "cpu/sampling.h"

#include <cmath>
#include <cstddef>

#include "detail/image.h"

namespace korvane {

namespace {

template <bool kMasked>
Rgba sample(const Image& image, const float* alpha_mask, double x, double y) {
    // Beyond one texel outside the image every contributing texel is outside;
    // the test also turns NaN and huge positions away before the integer
    // conversion below.
    if (!(x >= -1.0 && x < image.width && y >= -1.0 && y < image.height)) return {0, 0, 0, 0};
    // Floor, unlike a plain cast, keeps the fraction in [0, 1) below zero: x = -0.25 gives column
    // -1 and fx = 0.75.
    const double fx0 = std::floor(x);
    const double fy0 = std::floor(y);
    const double fx = x - fx0;
    const double fy = y - fy0;
    const int32_t x0 = static_cast<int32_t>(fx0);
    const int32_t y0 = static_cast<int32_t>(fy0);
    const double weights[4] = {(1.0 - fx) * (1.0 - fy), fx * (1.0 - fy), (1.0 - fx) * fy, fx * fy};
    double r = 0, g = 0, b = 0, a = 0;
    for (int k = 0; k < 4; ++k) {
        // Bit 0 of k picks the column and bit 1 the row, in the order of weights.
        const int32_t ix = x0 + (k & 1);
        const int32_t iy = y0 + (k >> 1);
        // A skipped texel's weight is not shared out, so alpha fades across the border.
        if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) continue;
        const float* p = image.pixel(ix, iy);
        float alpha = p[3];
        if constexpr (kMasked) {
            alpha *=
                alpha_mask[static_cast<std::size_t>(iy) * static_cast<std::size_t>(image.width) +
                           static_cast<std::size_t>(ix)];
        }
        const double wa = weights[k] * alpha;
        r += wa * p[0];
        g += wa * p[1];
        b += wa * p[2];
        a += wa;
    }
    // Undoes the alpha weighting: an opaque texel of red 1 and a clear one, half each, give r =
    // 0.5 and a = 0.5, hence red 1.
    if (a > 1e-10) {
        r /= a;
        g /= a;
        b /= a;
    }
    return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
            static_cast<float>(a)};
}

}  // namespace

Rgba sample_content(const Image& image, double x, double y) {
    return sample<false>(image, nullptr, x, y);
}

Rgba sample_content(const Image& image, const float* alpha_mask, double x, double y) {
    return alpha_mask == nullptr ? sample<false>(image, nullptr, x, y)
                                 : sample<true>(image, alpha_mask, x, y);
}

}  // namespace korvane
