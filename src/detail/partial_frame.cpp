/*
 * Builds frames that store just a clipped rectangle of their pixels, and expands them to whole
 * images again. Rectangles are inclusive and 64-bit, so they may reach far outside the frame until
 * they are clipped.
 */
#include "detail/partial_frame.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvane {

PixelRect united(const PixelRect& a, const PixelRect& b) {
    // An empty rectangle still has coordinates, so it must not enter the minimum: the default one
    // would stretch {10, 2, 12, 5} to start at (0, 0).
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PartialFrame whole_frame(Image image) {
    PartialFrame frame;
    frame.width = image.width;
    frame.height = image.height;
    frame.part = std::move(image);
    return frame;
}

PartialFrame partial_frame(int32_t width, int32_t height, const PixelRect& rect) {
    // The same sizes an image of the whole frame could take.
    if (width < 0 || height < 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > Image::kMaxPixels) {
        throw std::invalid_argument("Invalid image size " + std::to_string(width) + "x" +
                                    std::to_string(height));
    }
    PartialFrame frame;
    frame.width = width;
    frame.height = height;
    // In a 20 x 10 frame, {-5, 2, 9, 30} becomes {0, 2, 9, 9}: a part of 10 x 8 pixels at (0, 2).
    const PixelRect r{std::max<int64_t>(rect.x0, 0), std::max<int64_t>(rect.y0, 0),
                      std::min<int64_t>(rect.x1, int64_t{width} - 1),
                      std::min<int64_t>(rect.y1, int64_t{height} - 1)};
    if (r.empty()) return frame;
    frame.left = static_cast<int32_t>(r.x0);
    frame.top = static_cast<int32_t>(r.y0);
    frame.part =
        Image(static_cast<int32_t>(r.x1 - r.x0 + 1), static_cast<int32_t>(r.y1 - r.y0 + 1));
    return frame;
}

Image full_image(PartialFrame frame) {
    if (frame.left == 0 && frame.top == 0 && frame.part.width == frame.width &&
        frame.part.height == frame.height) {
        // The explicit move is needed because a member of a parameter would otherwise be copied on
        // return.
        return std::move(frame.part);
    }
    Image image(frame.width, frame.height);
    for (int32_t y = 0; y < frame.part.height; ++y) {
        // Copied row by row because the part's rows are shorter than the frame's whenever their
        // widths differ.
        std::memcpy(image.pixel(frame.left, frame.top + y), frame.part.pixel(0, y),
                    static_cast<size_t>(frame.part.width) * Image::kBytesPerPixel);
    }
    return image;
}

}  // namespace korvane
