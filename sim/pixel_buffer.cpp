/*
 * Converts between normalised float channels and the packed ARGB memory an effect works on, and
 * measures how far two such buffers differ. The PixelBuffer constructor allocates the rows and
 * stamps the guard bytes, then reset_world_pointers derives the data pointer and signed stride
 * from the storage and the layout. Pixel reads and writes find their row through row(), so the
 * code above it works the same for top-down and bottom-up buffers. Layer coordinates are turned
 * into buffer coordinates by subtracting the origin held in the world record, and compare relies
 * on this to line up buffers of different placement or depth.
 */
#include "sim/pixel_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

// Keeps a row's byte count well inside a 32-bit stride: 65536 pixels of 16 bytes plus 4096 bytes
// of padding make 1052672.
constexpr int kMaxSide = 65536;
constexpr unsigned char kGuard = 0xA5;

// NaN and both infinities become 0, so positive infinity is stored as 0 and not as full scale.
// This has to come before the clamp, which would let a NaN through to lround. Example: 0.5 gives
// 16384, and 1.0 gives 32768, which still fits the unsigned type.
uint16_t to_16(float v) {
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, 0.0f, 1.0f);
    return static_cast<uint16_t>(std::lround(v * 32768.0f));
}

// Same treatment of non-finite input as to_16. lround takes halves away from zero, so 0.5 becomes
// 127.5 and is stored as 128.
uint8_t to_8(float v) {
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

}  // namespace

PF_PixelFormat format_code(PixelFormat format) {
    switch (format) {
        case PixelFormat::Argb8:
            return PF_PixelFormat_ARGB32;
        case PixelFormat::Argb16:
            return PF_PixelFormat_ARGB64;
        case PixelFormat::Float32:
            return PF_PixelFormat_ARGB128;
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return PF_PixelFormat_INVALID;
}

int bytes_per_pixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::Argb8:
            return 4;
        case PixelFormat::Argb16:
            return 8;
        case PixelFormat::Float32:
            return 16;
    }
    return 0;
}

const char* format_name(PixelFormat format) {
    switch (format) {
        case PixelFormat::Argb8:
            return "8-bit";
        case PixelFormat::Argb16:
            return "16-bit";
        case PixelFormat::Float32:
            return "32-bit float";
    }
    return "?";
}

Image::Image(int w, int h, Rgba fill) {
    // Tested before the casts below, where a negative side would turn into a huge unsigned count.
    if (w < 0 || h < 0 || w > kMaxSide || h > kMaxSide) {
        throw Error("image size " + std::to_string(w) + "x" + std::to_string(h) +
                    " is impossible (each side must be 0.." + std::to_string(kMaxSide) + ")");
    }
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
}

// Image's fields are public, so its size and pixel vector can drift apart after construction, and
// at() does no bounds check. The message starts with `what` to tell the caller which image was
// wrong.
void check_image(const Image& image, const std::string& what) {
    if (image.width < 0 || image.height < 0 || image.width > kMaxSide || image.height > kMaxSide) {
        throw Error(what + ": image size " + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + " is impossible");
    }
    // Widened before multiplying, since 65536 × 65536 overflows a 32-bit int.
    const std::size_t expected =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (image.pixels.size() != expected) {
        throw Error(what + ": a " + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + " image needs " + std::to_string(expected) +
                    " pixels but holds " + std::to_string(image.pixels.size()));
    }
}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height, int origin_x, int origin_y,
                         BufferLayout layout)
    : format_(format), layout_(layout) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
        throw Error("pixel buffer size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is impossible");
    }
    // Pixels take 4, 8 or 16 bytes, so padding in multiples of 4 keeps the whole stride a multiple
    // of 4.
    if (layout.row_padding < 0 || layout.row_padding % 4 != 0 || layout.row_padding > 4096) {
        throw Error("row padding " + std::to_string(layout.row_padding) +
                    " bytes is not a multiple of 4 in 0..4096");
    }
    world_.width = width;
    world_.height = height;
    world_.origin_x = origin_x;
    world_.origin_y = origin_y;
    world_.host_private = format_code(format);
    // Example: 3 pixels of 8-bit ARGB with 4 bytes of padding give a 16-byte row, with pixels in
    // bytes 0 to 11 and guard bytes in 12 to 15.
    row_size_ = static_cast<std::size_t>(width) * bytes_per_pixel(format) +
                static_cast<std::size_t>(layout.row_padding);
    if (width > 0 && height > 0) {
        const std::size_t total = row_size_ * static_cast<std::size_t>(height);
        storage_.reset(new unsigned char[total]);
        std::memset(storage_.get(), 0, total);
        const std::size_t used = static_cast<std::size_t>(width) * bytes_per_pixel(format);
        // Walks the storage directly, as row() depends on pointers that are not set yet. The order
        // of rows does not matter because each one gets the same padding.
        for (int y = 0; y < height; ++y) {
            std::memset(storage_.get() + row_size_ * y + used, kGuard, row_size_ - used);
        }
    }
    // Has to come last: it reads the storage, the row size and the height set above.
    reset_world_pointers();
}

void PixelBuffer::reset_world_pointers() {
    // Leaves before the bottom-up branch, whose height - 1 makes no sense for a buffer without
    // rows.
    if (!storage_) {
        world_.data = nullptr;
        world_.rowbytes = static_cast<A_long>(row_size_);
        return;
    }
    if (layout_.bottom_up) {
        // Row 0 (the top) is stored last in memory; later rows lie before it.
        world_.data = storage_.get() + row_size_ * static_cast<std::size_t>(world_.height - 1);
        // Example: 4 rows of 16 bytes put data at storage + 48 with a stride of -16, so row 3
        // lands on storage + 0.
        world_.rowbytes = -static_cast<A_long>(row_size_);
    } else {
        world_.data = storage_.get();
        world_.rowbytes = static_cast<A_long>(row_size_);
    }
}

// Copying world_ also copies a pointer into the other buffer's memory, and the closing
// reset_world_pointers call aims it at this object's own block. The padding is copied as it
// stands, so damage to the guard bytes shows in the copy too.
PixelBuffer::PixelBuffer(const PixelBuffer& other)
    : format_(other.format_),
      layout_(other.layout_),
      row_size_(other.row_size_),
      world_(other.world_) {
    if (other.storage_) {
        const std::size_t total = row_size_ * static_cast<std::size_t>(world_.height);
        storage_.reset(new unsigned char[total]);
        std::memcpy(storage_.get(), other.storage_.get(), total);
    }
    reset_world_pointers();
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
    // The copy is built in full before it is moved in, so a failed allocation leaves this buffer
    // as it was.
    if (this != &other) *this = PixelBuffer(other);
    return *this;
}

// The heap block itself does not move, so the data pointer copied with world_ remains right and
// needs no reset. The source keeps its width and height but loses its memory, so its pixels must
// not be accessed until it is assigned again.
PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : format_(other.format_),
      layout_(other.layout_),
      row_size_(other.row_size_),
      storage_(std::move(other.storage_)),
      world_(other.world_) {
    other.world_.data = nullptr;
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    format_ = other.format_;
    layout_ = other.layout_;
    row_size_ = other.row_size_;
    storage_ = std::move(other.storage_);
    world_ = other.world_;
    other.world_.data = nullptr;
    return *this;
}

PixelBuffer::~PixelBuffer() = default;

LayerRect PixelBuffer::layer_rect() const {
    return {world_.origin_x, world_.origin_y, world_.origin_x + world_.width,
            world_.origin_y + world_.height};
}

// The signed offset lets a negative stride step backwards through memory. There is no bounds check
// here; callers keep y within the height.
unsigned char* PixelBuffer::row(int y) const {
    return static_cast<unsigned char*>(world_.data) +
           static_cast<std::ptrdiff_t>(y) * world_.rowbytes;
}

Rgba PixelBuffer::get(int x, int y) const {
    if (x < 0 || y < 0 || x >= world_.width || y >= world_.height) {
        throw Error("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside a " +
                    std::to_string(world_.width) + "x" + std::to_string(world_.height) + " buffer");
    }
    // The copies below go through memcpy into a local pixel, so p needs no particular alignment.
    // Naming the fields turns the stored ARGB order into Rgba's order.
    const unsigned char* p = row(y) + static_cast<std::size_t>(x) * bytes_per_pixel(format_);
    switch (format_) {
        case PixelFormat::Argb8: {
            PF_Pixel8 px;
            std::memcpy(&px, p, sizeof px);
            return {px.red / 255.0f, px.green / 255.0f, px.blue / 255.0f, px.alpha / 255.0f};
        }
        case PixelFormat::Argb16: {
            PF_Pixel16 px;
            std::memcpy(&px, p, sizeof px);
            return {px.red / 32768.0f, px.green / 32768.0f, px.blue / 32768.0f,
                    px.alpha / 32768.0f};
        }
        // Floats pass through unscaled and unclamped, so values above 1 and NaN come back as
        // stored.
        case PixelFormat::Float32: {
            PF_PixelFloat px;
            std::memcpy(&px, p, sizeof px);
            return {px.red, px.green, px.blue, px.alpha};
        }
    }
    return {};
}

void PixelBuffer::set(int x, int y, Rgba v) {
    if (x < 0 || y < 0 || x >= world_.width || y >= world_.height) {
        throw Error("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside a " +
                    std::to_string(world_.width) + "x" + std::to_string(world_.height) + " buffer");
    }
    unsigned char* p = row(y) + static_cast<std::size_t>(x) * bytes_per_pixel(format_);
    switch (format_) {
        case PixelFormat::Argb8: {
            // The initialisers follow the memory order, alpha first, unlike Rgba, where alpha is
            // last.
            const PF_Pixel8 px{to_8(v.a), to_8(v.r), to_8(v.g), to_8(v.b)};
            std::memcpy(p, &px, sizeof px);
            break;
        }
        case PixelFormat::Argb16: {
            const PF_Pixel16 px{to_16(v.a), to_16(v.r), to_16(v.g), to_16(v.b)};
            std::memcpy(p, &px, sizeof px);
            break;
        }
        case PixelFormat::Float32: {
            const PF_PixelFloat px{v.a, v.r, v.g, v.b};
            std::memcpy(p, &px, sizeof px);
            break;
        }
    }
}

// Example: with origin -10 and width 20, layer x = 9 maps to buffer x = 19 and is covered, while x
// = 10 maps to 20 and is not.
bool PixelBuffer::covers_layer(int x, int y) const {
    const int bx = x - world_.origin_x, by = y - world_.origin_y;
    return bx >= 0 && by >= 0 && bx < world_.width && by < world_.height;
}

Rgba PixelBuffer::at_layer(int x, int y) const {
    if (!covers_layer(x, y)) return {};
    return get(x - world_.origin_x, y - world_.origin_y);
}

// Only the dimensions are compared. The length of the pixel vector is taken on trust, so an image
// of doubtful origin should pass check_image first.
void PixelBuffer::write(const Image& image) {
    if (image.width != world_.width || image.height != world_.height) {
        throw Error("a " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                    " image does not fit a " + std::to_string(world_.width) + "x" +
                    std::to_string(world_.height) + " buffer");
    }
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) set(x, y, image.at(x, y));
    }
}

Image PixelBuffer::to_image() const {
    Image image(world_.width, world_.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) image.at(x, y) = get(x, y);
    }
    return image;
}

// Covers the pixel bytes only, leaving the guard pattern in place. The same byte means different
// things by depth: 0xFF is full scale in 8 bits, 65535 (above full scale) in 16 bits and NaN in
// float.
void PixelBuffer::fill_bytes(uint8_t byte) {
    const std::size_t used = static_cast<std::size_t>(world_.width) * bytes_per_pixel(format_);
    for (int y = 0; y < world_.height; ++y) std::memset(row(y), byte, used);
}

int PixelBuffer::first_damaged_row() const {
    if (!storage_) return -1;
    const std::size_t used = static_cast<std::size_t>(world_.width) * bytes_per_pixel(format_);
    for (int y = 0; y < world_.height; ++y) {
        // Padding follows the pixels at the higher address in both row orders, and the returned
        // index counts from the top of the image. Without padding the inner loop does not run, and
        // the result is -1.
        const unsigned char* pad = row(y) + used;
        for (std::size_t i = 0; i < row_size_ - used; ++i) {
            if (pad[i] != kGuard) return y;
        }
    }
    return -1;
}

bool PixelBuffer::padding_intact() const {
    return first_damaged_row() < 0;
}

namespace {

// Channel difference where two NaNs agree and one NaN differs from everything.
double channel_difference(float a, float b) {
    // HUGE_VAL is positive infinity, so a NaN on one side outranks any finite difference.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0.0 : HUGE_VAL;
    return std::fabs(static_cast<double>(a) - static_cast<double>(b));
}

}  // namespace

// Works on normalised channels, so the buffers may differ in depth: 128 in 8 bits against 16384 in
// 16 bits differs by about 0.002. An empty region gives a difference of 0.
Difference compare(const PixelBuffer& a, const PixelBuffer& b, const LayerRect& region) {
    Difference d;
    for (int y = region.top; y < region.bottom; ++y) {
        for (int x = region.left; x < region.right; ++x) {
            const Rgba pa = a.at_layer(x, y), pb = b.at_layer(x, y);
            const double m =
                std::max({channel_difference(pa.r, pb.r), channel_difference(pa.g, pb.g),
                          channel_difference(pa.b, pb.b), channel_difference(pa.a, pb.a)});
            // Strictly greater keeps the first of several equal maxima, going row by row from the
            // top left. If nothing differs, the position and both colours keep their defaults, so
            // they mean something only when max is above 0.
            if (m > d.max) {
                d.max = m;
                d.x = x;
                d.y = y;
                d.a = pa;
                d.b = pb;
            }
        }
    }
    return d;
}

}  // namespace korvane::sim
