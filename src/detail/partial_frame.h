// A rendered frame that stores only the part where anything is drawn. A
// folded sheet covers a small share of an output grown to hold every pose
// and the drop shadow, and at 8K the clear rest would be gigabytes of zeros.
#pragma once

#include <cstdint>

#include "detail/image.h"

namespace korvane {

// An inclusive rectangle of whole pixels; empty when x0 > x1 or y0 > y1.
struct PixelRect {
    int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;

    bool empty() const { return x0 > x1 || y0 > y1; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The smallest rectangle holding both.
PixelRect united(const PixelRect& a, const PixelRect& b);

// A width x height frame of which `part` is stored with its first pixel at
// (left, top); every other pixel is clear (0, 0, 0, 0).
struct PartialFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    Image part;

    // The stored pixels in frame pixels; empty when nothing is stored.
    PixelRect stored() const {
        return {left, top, int64_t{left} + part.width - 1, int64_t{top} + part.height - 1};
    }
};

// A whole image as a frame that stores all of it.
PartialFrame whole_frame(Image image);

// A clear frame of width x height storing `rect` (clipped to the frame).
// Throws std::invalid_argument "Invalid image size WxH" for a size no whole
// image could take (negative, or above Image::kMaxPixels).
PartialFrame partial_frame(int32_t width, int32_t height, const PixelRect& rect);

// The frame as one width x height image, the clear pixels written out.
Image full_image(PartialFrame frame);

}  // namespace korvane
