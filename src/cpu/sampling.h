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

}  // namespace korvane
