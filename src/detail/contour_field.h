// Exact Euclidean distance, per pixel, to the nearest pixel outside the paper
// (alpha below 0.006, or beyond the image border).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "detail/render_context.h"

namespace korvane {

struct Image;

// A pixel is paper when its alpha reaches this value.
inline constexpr float kContourAlphaThreshold = 0.006f;

struct ContourField {
    int32_t width = 0;
    int32_t height = 0;
    // Row-major like Image: distance in pixels from the pixel's centre to the
    // centre of the nearest outside pixel; 0 outside, >= 1 inside.
    std::vector<float> distance;
};

// Pure; no cancellation checkpoint. Empty images give an empty field.
ContourField build_contour_field(const Image& image);

// The same from a plain width x height array of alpha values (row-major), for
// builders that only ever change alpha.
ContourField build_contour_field(int32_t width, int32_t height, const std::vector<float>& alpha);

// The field of `image` through the process-wide cache, keyed by `image_key`
// (an alpha key of the image, chosen by the caller).
std::shared_ptr<const ContourField> contour_field(const Image& image, uint64_t image_key,
                                                  const CancelCheck& cancel);

}  // namespace korvane
