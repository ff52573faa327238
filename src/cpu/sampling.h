// Sampling layer images for the CPU renderers.
#pragma once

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

}  // namespace korvane
