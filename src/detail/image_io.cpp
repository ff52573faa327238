/*
 * Converts pixels between After Effects buffers and float RGBA images at 8, 16 and 32 bits per
 * channel. read_layer_image asks the host for the buffer's format, maps it to a depth and
 * dispatches to the read_world template; world_from_image dispatches the same way to write_world.
 * Both templates validate the buffer, derive the shift from buffer to image coordinates and work
 * on the range where the two overlap. Outside that range a read leaves transparent black in the
 * image, and a write clears the host's pixels.
 */
#include "detail/image_io.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "detail/suite_handle.h"
#include "platform/ae/pf_suites.h"

namespace korvane {

namespace {

// The three depth structs carry the host types and scales that the templates below need, so one
// reader and one writer serve all depths.
struct Depth8 {
    using Pixel = PF_Pixel8;
    using Channel = uint8_t;
    static constexpr bool kInteger = true;
    static constexpr float kReadScale = 1.0f / 255.0f;
    static constexpr float kFullScale = 255.0f;
};

// Full intensity is 32768 in the host's 16-bit pixels, not 65535, so a stored 16384 reads as 0.5.
struct Depth16 {
    using Pixel = PF_Pixel16;
    using Channel = uint16_t;
    static constexpr bool kInteger = true;
    static constexpr float kReadScale = 1.0f / 32768.0f;
    static constexpr float kFullScale = 32768.0f;
};

// With kInteger false, to_channel skips clamping and rounding, so values below 0 or above 1
// survive a write.
struct DepthFloat {
    using Pixel = PF_PixelFloat;
    using Channel = float;
    static constexpr bool kInteger = false;
    static constexpr float kReadScale = 1.0f;
    static constexpr float kFullScale = 1.0f;
};

float finite_or_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The host's rows and the image's rows meet where buffer index k (row or
// column) maps to image index k + shift inside [0, extent). Returns the range
// [first, last) of buffer indices; empty when first >= last. 64-bit so that
// hostile origins cannot overflow.
struct Span {
    int64_t first;
    int64_t last;
};

Span overlap(int64_t buffer_extent, int64_t shift, int64_t image_extent) {
    // With a buffer of 100, a shift of -20 and an image of 50, the range is [20, 70): buffer index
    // 20 meets image index 0, and index 69 meets image index 49.
    return {std::max<int64_t>(0, -shift), std::min<int64_t>(buffer_extent, image_extent - shift)};
}

// Rejects what would make us read or write outside the host's memory as far
// as the buffer record can tell. Returns false when the buffer has no pixels.
bool check_world(const PF_EffectWorld& world, std::size_t pixel_size) {
    if (world.width < 0 || world.height < 0) {
        throw std::runtime_error("Invalid host pixel buffer");
    }
    // Tested before the data pointer, so an empty buffer with null data counts as having no pixels
    // instead of raising an error.
    if (world.width == 0 || world.height == 0) return false;
    // Rows may run upwards (negative rowbytes) but never overlap.
    const uint64_t row_size = static_cast<uint64_t>(world.width) * pixel_size;
    // Widened before std::abs, because the magnitude of the lowest 32-bit value does not fit in 32
    // bits. A stride longer than the row is accepted as padding.
    const uint64_t stride = static_cast<uint64_t>(std::abs(static_cast<int64_t>(world.rowbytes)));
    if (world.data == nullptr || stride < row_size) {
        throw std::runtime_error("Invalid host pixel buffer");
    }
    return true;
}

struct Shift {
    int64_t x;
    int64_t y;
};

// Gives the amount to add to a buffer index to reach the image index. With origin_x 15 and
// canvas.x 5, buffer column 0 lands on image column 10; without use_origin it would land on column
// -5 and be skipped by the overlap.
Shift buffer_to_image(const PF_EffectWorld& world, const CanvasRect& canvas, bool use_origin) {
    const int64_t ox = use_origin ? world.origin_x : 0;
    const int64_t oy = use_origin ? world.origin_y : 0;
    return {ox - canvas.x, oy - canvas.y};
}

template <typename D>
Image read_world(const PF_EffectWorld& world, const CanvasRect& canvas, bool use_origin) {
    using Pixel = typename D::Pixel;
    // The image starts as transparent black, so the early returns below and the pixels the buffer
    // does not reach need no further filling.
    Image image(canvas.width, canvas.height);
    if (!check_world(world, sizeof(Pixel)) || image.empty()) return image;

    const Shift shift = buffer_to_image(world, canvas, use_origin);
    const Span rows = overlap(world.height, shift.y, image.height);
    const Span cols = overlap(world.width, shift.x, image.width);
    if (rows.first >= rows.last || cols.first >= cols.last) return image;

    const float s = D::kReadScale;
    const auto* base = static_cast<const unsigned char*>(world.data);
    // i is 64-bit, so the row offset is multiplied in 64 bits, and a negative rowbytes steps
    // backwards from data, which therefore has to point at row 0.
    for (int64_t i = rows.first; i < rows.last; ++i) {
        const unsigned char* src =
            base + static_cast<std::ptrdiff_t>(i * world.rowbytes) +
            static_cast<std::ptrdiff_t>(cols.first) * static_cast<std::ptrdiff_t>(sizeof(Pixel));
        float* out = image.pixel(static_cast<int32_t>(cols.first + shift.x),
                                 static_cast<int32_t>(i + shift.y));
        for (int64_t j = cols.first; j < cols.last; ++j, src += sizeof(Pixel), out += 4) {
            Pixel p;
            // Copying the bytes out places no alignment demand on the host's row addresses.
            std::memcpy(&p, src, sizeof(Pixel));
            float a = finite_or_zero(static_cast<float>(p.alpha) * s);
            // Alpha is limited to [0, 1] at every depth, while colour is not, so float layers keep
            // colours brighter than 1.
            a = std::max(std::min(a, 1.0f), 0.0f);
            // The host's colour is straight (not multiplied by alpha), as
            // the output is written back; only colour where nothing is
            // covered is dropped.
            const float k = static_cast<double>(a) > 1e-10 ? s : 0.0f;
            // When k is 0, an infinite float colour times 0 becomes NaN, which finite_or_zero
            // still turns into 0.
            out[0] = finite_or_zero(static_cast<float>(p.red) * k);
            out[1] = finite_or_zero(static_cast<float>(p.green) * k);
            out[2] = finite_or_zero(static_cast<float>(p.blue) * k);
            out[3] = a;
        }
    }
    return image;
}

template <typename D>
typename D::Channel to_channel(float v) {
    // Has to come before the clamp: std::min and std::max in this argument order pass NaN through,
    // and converting NaN to an integer is undefined.
    v = finite_or_zero(v);
    if constexpr (D::kInteger) {
        v = std::max(std::min(v, 1.0f), 0.0f);
        // Nearest integer, halves away from zero. The product is never
        // negative, so adding one half in double precision (exact for any
        // float) and truncating rounds exactly like std::round, without the
        // library call.
        const double scaled = static_cast<double>(v * D::kFullScale);
        // At 8 bits, 0.5 scales to 127.5, becomes 128.0 after the addition and is stored as 128.
        return static_cast<typename D::Channel>(static_cast<int32_t>(scaled + 0.5));
    } else {
        return v;
    }
}

template <typename D>
typename D::Pixel to_pixel(const float* rgba, bool unpremultiply) {
    float r = rgba[0];
    float g = rgba[1];
    float b = rgba[2];
    const float a = rgba[3];
    // Divides colour by alpha for images that hold premultiplied colour: red 0.2 at alpha 0.5 is
    // written as 0.4. Alpha at or below 1e-8 gives black, which avoids dividing by zero or nearly
    // zero, and alpha 1 needs no division.
    if (unpremultiply) {
        if (static_cast<double>(a) <= 1e-8) {
            r = g = b = 0.0f;
        } else if (a != 1.0f) {
            const float inv = 1.0f / a;
            r *= inv;
            g *= inv;
            b *= inv;
        }
    }
    typename D::Pixel p;
    p.alpha = to_channel<D>(a);
    p.red = to_channel<D>(r);
    p.green = to_channel<D>(g);
    p.blue = to_channel<D>(b);
    return p;
}

template <typename D>
void write_world(PF_EffectWorld& world, const Image& image, const CanvasRect& canvas,
                 bool use_origin, bool unpremultiply) {
    using Pixel = typename D::Pixel;
    // The size fields and the pixel vector are public and can be changed separately, so they are
    // compared before any pointer is formed from them.
    if (image.width < 0 || image.height < 0 ||
        image.pixels.size() != image.pixel_count() * Image::kChannels) {
        throw std::invalid_argument("Invalid image");
    }
    if (!check_world(world, sizeof(Pixel))) return;

    const Shift shift = buffer_to_image(world, canvas, use_origin);
    const Span rows = overlap(world.height, shift.y, image.height);
    const Span cols = overlap(world.width, shift.x, image.width);
    const bool overlaps = rows.first < rows.last && cols.first < cols.last;
    const float clear_rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const Pixel clear = to_pixel<D>(clear_rgba, unpremultiply);

    auto* base = static_cast<unsigned char*>(world.data);
    // Visits every buffer row, including those the image does not reach, so no earlier host
    // content remains in the visible area. Padding bytes past the width are left alone.
    for (int64_t i = 0; i < world.height; ++i) {
        unsigned char* dst = base + static_cast<std::ptrdiff_t>(i * world.rowbytes);
        // Columns [first, last) come from the image, the rest is cleared.
        const bool inside_row = overlaps && i >= rows.first && i < rows.last;
        // For a row outside the image both bounds equal the width, so the first loop clears the
        // whole row and the other two do nothing. In a 100-wide buffer with columns [20, 70), an
        // inside row clears 20 pixels, copies 50 and clears 30.
        const int64_t first = inside_row ? cols.first : world.width;
        const int64_t last = inside_row ? cols.last : world.width;
        int64_t j = 0;
        for (; j < first; ++j, dst += sizeof(Pixel)) std::memcpy(dst, &clear, sizeof(Pixel));
        // The image pointer is formed only when there is something to copy, which keeps the
        // coordinates passed to pixel() inside the image.
        if (j < last) {
            const float* in =
                image.pixel(static_cast<int32_t>(j + shift.x), static_cast<int32_t>(i + shift.y));
            for (; j < last; ++j, dst += sizeof(Pixel), in += 4) {
                const Pixel p = to_pixel<D>(in, unpremultiply);
                std::memcpy(dst, &p, sizeof(Pixel));
            }
        }
        for (; j < world.width; ++j, dst += sizeof(Pixel)) std::memcpy(dst, &clear, sizeof(Pixel));
    }
}

}  // namespace

// The number in the host's format names is bits per whole pixel, so ARGB32 means 8 bits per
// channel. Other formats give no value, and read_layer_image turns that into an error.
std::optional<PixelDepth> pixel_depth_of(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB32:
            return PixelDepth::k8;
        case PF_PixelFormat_ARGB64:
            return PixelDepth::k16;
        case PF_PixelFormat_ARGB128:
            return PixelDepth::kFloat;
        default:
            return std::nullopt;
    }
}

Image image_from_world_8(const PF_EffectWorld& world, const CanvasRect& canvas, bool use_origin) {
    return read_world<Depth8>(world, canvas, use_origin);
}

Image image_from_world_16(const PF_EffectWorld& world, const CanvasRect& canvas, bool use_origin) {
    return read_world<Depth16>(world, canvas, use_origin);
}

Image image_from_world_float(const PF_EffectWorld& world, const CanvasRect& canvas,
                             bool use_origin) {
    return read_world<DepthFloat>(world, canvas, use_origin);
}

Image image_from_world(const PF_EffectWorld& world, PixelDepth depth, const CanvasRect& canvas,
                       bool use_origin) {
    switch (depth) {
        case PixelDepth::k8:
            return image_from_world_8(world, canvas, use_origin);
        case PixelDepth::k16:
            return image_from_world_16(world, canvas, use_origin);
        case PixelDepth::kFloat:
            return image_from_world_float(world, canvas, use_origin);
    }
    // Reached only when depth holds a value outside the three enumerators, for example after a
    // cast.
    throw std::invalid_argument("Invalid pixel depth");
}

void world_from_image_8(PF_EffectWorld& world, const Image& image, const CanvasRect& canvas,
                        bool use_origin, bool unpremultiply) {
    write_world<Depth8>(world, image, canvas, use_origin, unpremultiply);
}

void world_from_image_16(PF_EffectWorld& world, const Image& image, const CanvasRect& canvas,
                         bool use_origin, bool unpremultiply) {
    write_world<Depth16>(world, image, canvas, use_origin, unpremultiply);
}

void world_from_image_float(PF_EffectWorld& world, const Image& image, const CanvasRect& canvas,
                            bool use_origin, bool unpremultiply) {
    write_world<DepthFloat>(world, image, canvas, use_origin, unpremultiply);
}

void world_from_image(PF_EffectWorld& world, PixelDepth depth, const Image& image,
                      const CanvasRect& canvas, bool use_origin, bool unpremultiply) {
    switch (depth) {
        case PixelDepth::k8:
            return world_from_image_8(world, image, canvas, use_origin, unpremultiply);
        case PixelDepth::k16:
            return world_from_image_16(world, image, canvas, use_origin, unpremultiply);
        case PixelDepth::kFloat:
            return world_from_image_float(world, image, canvas, use_origin, unpremultiply);
    }
    throw std::invalid_argument("Invalid pixel depth");
}

Image read_layer_image(const PF_InData& in_data, const PF_EffectWorld* world,
                       const CanvasRect& canvas, bool use_origin) {
    // A missing layer or missing pixel data yields a transparent image of the canvas size and does
    // not ask the host for a format. This differs from check_world, which throws for null data
    // when the buffer has a size.
    if (world == nullptr || world->data == nullptr) return Image(canvas.width, canvas.height);

    const SuiteHandle<PF_WorldSuite2> suite(in_data.pica_basicP, kPFWorldSuite,
                                            kPFWorldSuiteVersion2);
    if (!suite || suite->PF_GetPixelFormat == nullptr) {
        throw std::runtime_error("AE World Suite unavailable");
    }
    // Starting from the invalid format means that a call reporting success without filling it in
    // ends in the unsupported depth error below.
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    if (suite->PF_GetPixelFormat(world, &format) != PF_Err_NONE) {
        throw std::runtime_error("Unknown AE pixel format");
    }
    const std::optional<PixelDepth> depth = pixel_depth_of(format);
    if (!depth) throw std::runtime_error("Unsupported material depth");
    return image_from_world(*world, *depth, canvas, use_origin);
}

}  // namespace korvane
