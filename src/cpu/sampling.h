// Sampling layer images for the CPU renderers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "params/frame_settings.h"

namespace korvane {

struct Image;

// Bilinear over the four texels around (x, y) (floor for the integer part);
// texels outside the image are fully transparent. Alpha is the bilinear mean
// of alpha; colour is the alpha-weighted mean of colour (left unnormalised
// when the resulting alpha is at most 1e-10). Returns straight colour.
Rgba sample_content(const Image& image, double x, double y);

// The same for the image with every alpha multiplied by the factor at the
// same index of `alpha_mask` (one per pixel, row-major), exactly as if the
// mask had been applied to a copy first; a null mask reads the image as is.
Rgba sample_content(const Image& image, const float* alpha_mask, double x, double y);

// The part of a larger grid that a sampler holds: `width` x `height` texels
// whose first sits at (left, top) of the grid. Every texel outside it is 0.
struct TexelWindow {
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
};

// Bilinear at grid position (x, y) over a grid held only inside `window`
// (`texels` row-major, window.width per row), texels outside it counting 0.
// Equal bit for bit to sampling the whole grid with its zeros stored, so a
// mostly empty grid need not be: the integer part and the fraction come from
// (x, y) itself, and only the texel index is moved to the window.
template <typename T>
double sample_window_or_zero(const T* texels, const TexelWindow& window, double x, double y) {
    // Beyond one texel outside, every contributing texel is outside; the test
    // also turns NaN and huge positions away before the integer conversion.
    if (!(x >= static_cast<double>(window.left) - 1.0 &&
          x < static_cast<double>(window.left + window.width) &&
          y >= static_cast<double>(window.top) - 1.0 &&
          y < static_cast<double>(window.top + window.height))) {
        return 0.0;
    }
    const double fx0 = std::floor(x);
    const double fy0 = std::floor(y);
    const double fx = x - fx0;
    const double fy = y - fy0;
    const int64_t x0 = static_cast<int64_t>(fx0) - window.left;
    const int64_t y0 = static_cast<int64_t>(fy0) - window.top;
    auto texel = [&](int64_t ix, int64_t iy) -> double {
        if (ix < 0 || iy < 0 || ix >= window.width || iy >= window.height) return 0.0;
        return texels[static_cast<std::size_t>(iy) * static_cast<std::size_t>(window.width) +
                      static_cast<std::size_t>(ix)];
    };
    const double top = texel(x0, y0) * (1.0 - fx) + texel(x0 + 1, y0) * fx;
    const double bottom = texel(x0, y0 + 1) * (1.0 - fx) + texel(x0 + 1, y0 + 1) * fx;
    return top * (1.0 - fy) + bottom * fy;
}

// Bilinear over a grid of one value per texel (`width` x `height`, row-major),
// with texels outside the grid counting 0. The caller keeps width and height
// consistent with `texels`.
template <typename T>
double sample_grid_or_zero(const T* texels, int32_t width, int32_t height, double x, double y) {
    return sample_window_or_zero(texels, TexelWindow{0, 0, width, height}, x, y);
}

}  // namespace korvane
