// The effect's one pixel container: RGBA float32 pixels, row-major, row 0 on
// top. Built as a value, then published as std::shared_ptr<const Image> and
// never changed again, so caches and renderers can hold the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane {

// Places an Image over a host buffer: image pixel (0, 0) lies over buffer
// pixel (x, y), and the image is width x height.
struct CanvasRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

struct Image {
    static constexpr int kChannels = 4;
    static constexpr std::size_t kBytesPerPixel = kChannels * sizeof(float);
    // Far beyond any layer the host can make (16 GiB of pixels); a larger
    // request is a broken size, not a memory shortage.
    static constexpr uint64_t kMaxPixels = uint64_t{1} << 30;

    int32_t width = 0;
    int32_t height = 0;
    // R, G, B, A per pixel; pixel (x, y) starts at 4 * (y * width + x).
    std::vector<float> pixels;

    Image() = default;
    // A width x height image of (0, 0, 0, 0). Throws std::invalid_argument for
    // a negative size or one above kMaxPixels; std::bad_alloc when memory is
    // short.
    Image(int32_t w, int32_t h);

    std::size_t pixel_count() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    std::size_t byte_size() const { return pixel_count() * kBytesPerPixel; }
    bool empty() const { return width == 0 || height == 0; }

    // The four channels of pixel (x, y); the caller keeps (x, y) inside.
    float* pixel(int32_t x, int32_t y) { return pixels.data() + offset(x, y); }
    const float* pixel(int32_t x, int32_t y) const { return pixels.data() + offset(x, y); }

private:
    std::size_t offset(int32_t x, int32_t y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
               kChannels;
    }
};

// A box in pixels, doubles because the renderers place maps with it.
struct PixelBox {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The smallest box holding every pixel with alpha above 0, grown by 2 pixels
// on each side and not clipped to the image (so it may start at -2). An image
// without such a pixel gives the whole image, (0, 0, width, height).
PixelBox opaque_bounds(const Image& image);

}  // namespace korvane
