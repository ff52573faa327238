/*
 * Allocates zeroed pixel storage after checking the requested size, and scans alpha to find the
 * padded box around the visible pixels.
 */
#include "detail/image.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace korvane {

Image::Image(int32_t w, int32_t h) {
    // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass the
    // limit.
    if (w < 0 || h < 0 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxPixels) {
        throw std::invalid_argument("Invalid image size " + std::to_string(w) + "x" +
                                    std::to_string(h));
    }
    // Both sizes must be set before the allocation, because pixel_count() reads them.
    width = w;
    height = h;
    pixels.assign(pixel_count() * kChannels, 0.0f);
}

PixelBox opaque_bounds(const Image& image) {
    int32_t min_x = image.width;
    int32_t min_y = image.height;
    int32_t max_x = -1;
    int32_t max_y = -1;
    for (int32_t y = 0; y < image.height; ++y) {
        const float* row = image.pixel(0, y);
        for (int32_t x = 0; x < image.width; ++x) {
            if (row[4 * x + 3] > 0.0f) {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = y;
            }
        }
    }
    if (max_x < 0) {
        return {0.0, 0.0, static_cast<double>(image.width), static_cast<double>(image.height)};
    }
    // One visible pixel at (10, 10) gives x and y 8 and a 5 x 5 box: the pixel plus 2 on each
    // side.
    return {static_cast<double>(min_x) - 2.0, static_cast<double>(min_y) - 2.0,
            static_cast<double>(max_x - min_x) + 5.0, static_cast<double>(max_y - min_y) + 5.0};
}

}  // namespace korvane
