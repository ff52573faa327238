// Images and pixel buffers on the host's side.
//
// `Image` is what a test or the renderer hands the host as layer content: a
// row-major array of float channels, normalised to the host's full scale (1.0
// is 255 in 8 bits and 32768 in 16 bits), held exactly as the host stores them
// in its buffers (the host does not premultiply or unpremultiply anything).
//
// `PixelBuffer` is a host pixel buffer as the effect sees it: ARGB channels in
// memory, 8 bits, 16 bits (full scale 32768) or 32-bit float, rows `rowbytes`
// apart, optionally padded and optionally stored bottom-up (negative row
// stride), with an origin that places its pixel (0, 0) in layer coordinates.
// The padding bytes carry a guard pattern so that a write past a row's end is
// caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ae/pf_world.h"

namespace korvane::sim {

enum class PixelFormat { Argb8, Argb16, Float32 };

// The World Suite's code for a format ("argb", "ae16", "ae32").
PF_PixelFormat format_code(PixelFormat format);
int bytes_per_pixel(PixelFormat format);
const char* format_name(PixelFormat format);

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // width × height, row 0 at the top

    Image() = default;
    // Throws Error for a negative size or one beyond 65536 on a side.
    Image(int width, int height, Rgba fill = {});

    Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Throws Error when `image` is not a consistent image (pixel count, size
// limits, non-finite channels are allowed: a host may carry them).
void check_image(const Image& image, const std::string& what);

// How the host lays out the buffers it makes.
struct BufferLayout {
    int row_padding = 0;     // extra bytes at the end of every row, a multiple of 4
    bool bottom_up = false;  // rows stored last-first: rowbytes is negative
};

struct LayerRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const LayerRect&, const LayerRect&) = default;
};

class PixelBuffer {
public:
    // A buffer of width × height pixels whose pixel (0, 0) lies at (origin_x,
    // origin_y) of the layer, cleared to zero. A zero-sized buffer has no pixel
    // memory (data is null), as a host hands out for an empty area.
    PixelBuffer(PixelFormat format, int width, int height, int origin_x = 0, int origin_y = 0,
                BufferLayout layout = {});
    PixelBuffer(const PixelBuffer& other);
    PixelBuffer& operator=(const PixelBuffer& other);
    PixelBuffer(PixelBuffer&&) noexcept;
    PixelBuffer& operator=(PixelBuffer&&) noexcept;
    ~PixelBuffer();

    PixelFormat format() const { return format_; }
    int width() const { return world_.width; }
    int height() const { return world_.height; }
    int origin_x() const { return world_.origin_x; }
    int origin_y() const { return world_.origin_y; }
    int rowbytes() const { return world_.rowbytes; }
    // The area the buffer covers in layer coordinates.
    LayerRect layer_rect() const;

    // Pixel (x, y) of the buffer, channels normalised to full scale.
    Rgba get(int x, int y) const;
    void set(int x, int y, Rgba value);
    // The pixel at layer coordinates (x, y); transparent black outside.
    Rgba at_layer(int x, int y) const;
    bool covers_layer(int x, int y) const;

    // Every pixel from `image` (same size), converted to the buffer's depth:
    // 8 and 16 bits clamp to 0..1 and round to nearest.
    void write(const Image& image);
    Image to_image() const;
    void fill_bytes(uint8_t byte);

    // The record handed to the effect; host_private carries the format code.
    // The pointer stays valid as long as the buffer.
    PF_EffectWorld* world() { return &world_; }
    const PF_EffectWorld* world() const { return &world_; }

    // True when every padding byte still holds the guard pattern.
    bool padding_intact() const;
    // The first row whose padding was overwritten, or -1.
    int first_damaged_row() const;

private:
    unsigned char* row(int y) const;
    void reset_world_pointers();

    PixelFormat format_;
    BufferLayout layout_;
    std::size_t row_size_ = 0;  // |rowbytes|
    std::unique_ptr<unsigned char[]> storage_;
    PF_EffectWorld world_{};
};

// Largest channel difference between two buffers over a region in layer
// coordinates (areas a buffer does not cover read as transparent black), and
// where it is.
struct Difference {
    double max = 0;
    int x = 0, y = 0;
    Rgba a, b;
};
Difference compare(const PixelBuffer& a, const PixelBuffer& b, const LayerRect& region);

}  // namespace korvane::sim
