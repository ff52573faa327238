/*
 * Exercises the conversion between host pixel buffers and float images in both directions, for
 * 8-bit, 16-bit and float channels. Tables of cases drive most tests: TestWorld builds a host
 * buffer with known channel values, the conversion under test runs, and the result is compared
 * with expected values or with codes that identify the source pixel. Host pixels are ordered
 * alpha, red, green, blue, while image pixels are red, green, blue, alpha, so expected values
 * change places between the two. Colour is read straight, and it is divided by alpha on writing
 * only when unpremultiply is set. The last tests read a layer through a fake host, which reports
 * the pixel format and counts the suites still held.
 */
#include "detail/image_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "detail/image.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Differs from the 0xCD that fills fresh pixels, so a stray write of either real data or pixel
// garbage into the padding shows up.
constexpr unsigned char kPaddingByte = 0xAB;

// One row per host depth. full_scale is the channel value that stands for 1.0 in an Image, and
// pixel_size is the bytes of a whole four-channel pixel, not of one channel.
struct DepthInfo {
    PixelDepth depth;
    const char* name;
    std::size_t pixel_size;
    double full_scale;
    PF_PixelFormat format;
};

// Full scale at 16 bits is 32768, not 65535, so a uint16_t channel can hold values above 1.0. The
// read cases use 65535 to reach that range.
constexpr DepthInfo kDepths[] = {
    {PixelDepth::k8, "8-bit", sizeof(PF_Pixel8), 255.0, PF_PixelFormat_ARGB32},
    {PixelDepth::k16, "16-bit", sizeof(PF_Pixel16), 32768.0, PF_PixelFormat_ARGB64},
    {PixelDepth::kFloat, "float", sizeof(PF_PixelFloat), 1.0, PF_PixelFormat_ARGB128},
};

// Returns a reference into the static table, which is why TestWorld can keep it as a member
// without owning anything. A depth that is not in the table throws instead of falling back to
// another format.
const DepthInfo& info(PixelDepth depth) {
    for (const DepthInfo& d : kDepths) {
        if (d.depth == depth) return d;
    }
    throw std::logic_error("unknown depth");
}

// A host buffer of one depth, rows padded with kPaddingByte, pixels stored
// alpha, red, green, blue in the depth's own channel type.
class TestWorld {
public:
    // The padding is counted in bytes, not pixels. A 16-bit buffer 4 pixels wide with padding 20
    // has rows of 4 * 8 + 20 = 52 bytes. The last row is padded too, so padding_intact can check
    // each row in the same way.
    TestWorld(PixelDepth depth, int32_t width, int32_t height, int32_t padding = 0)
        : depth_(info(depth)) {
        const std::size_t row = static_cast<std::size_t>(width) * depth_.pixel_size;
        bytes_.assign((row + static_cast<std::size_t>(padding)) * static_cast<std::size_t>(height),
                      kPaddingByte);
        // A buffer with no bytes gets an explicit null, because data() of an empty vector may or
        // may not be null.
        world_.data = bytes_.empty() ? nullptr : bytes_.data();
        world_.rowbytes = static_cast<A_long>(row) + padding;
        world_.width = width;
        world_.height = height;
        // The format travels with the buffer in host_private. The failure test for
        // read_layer_image overwrites this field to present a format that is not supported.
        world_.host_private = depth_.format;
        // Pixel bytes start as garbage so that a writer must overwrite them.
        for (int32_t i = 0; i < height; ++i) {
            std::memset(address(0, i), 0xCD, row);
        }
    }

    PF_EffectWorld& world() { return world_; }

    // Channel c (0 alpha, 1 red, 2 green, 3 blue) of pixel (j, i).
    double channel(int32_t j, int32_t i, int c) const {
        const unsigned char* p = address(j, i);
        switch (depth_.depth) {
            case PixelDepth::k8:
                return p[c];
            case PixelDepth::k16: {
                // Copying the bytes out avoids reading the unsigned char storage through a pointer
                // of another type, which would break the aliasing rules.
                uint16_t v;
                std::memcpy(&v, p + 2 * c, 2);
                return v;
            }
            case PixelDepth::kFloat: {
                float v;
                std::memcpy(&v, p + 4 * c, 4);
                return v;
            }
        }
        return -1.0;
    }

    // Takes alpha first, in host order. Values are raw channel values, not fractions of full
    // scale, and the integer depths cast them without rounding or clamping, so callers must pass
    // numbers that fit the channel type.
    void set(int32_t j, int32_t i, double a, double r, double g, double b) {
        const double values[4] = {a, r, g, b};
        unsigned char* p = address(j, i);
        for (int c = 0; c < 4; ++c) {
            switch (depth_.depth) {
                case PixelDepth::k8:
                    p[c] = static_cast<uint8_t>(values[c]);
                    break;
                case PixelDepth::k16: {
                    const auto v = static_cast<uint16_t>(values[c]);
                    std::memcpy(p + 2 * c, &v, 2);
                    break;
                }
                case PixelDepth::kFloat: {
                    const auto v = static_cast<float>(values[c]);
                    std::memcpy(p + 4 * c, &v, 4);
                    break;
                }
            }
        }
    }

    // Walks from the end of the pixels in each row to rowbytes. With no padding the inner loop
    // never runs and the result is true, so only the padded layouts really test this.
    bool padding_intact() const {
        const std::size_t row = static_cast<std::size_t>(world_.width) * depth_.pixel_size;
        for (int32_t i = 0; i < world_.height; ++i) {
            const unsigned char* p = address(0, i) + row;
            for (auto k = row; k < static_cast<std::size_t>(world_.rowbytes); ++k, ++p) {
                if (*p != kPaddingByte) return false;
            }
        }
        return true;
    }

private:
    unsigned char* address(int32_t j, int32_t i) {
        return bytes_.data() +
               static_cast<std::size_t>(i) * static_cast<std::size_t>(world_.rowbytes) +
               static_cast<std::size_t>(j) * depth_.pixel_size;
    }
    const unsigned char* address(int32_t j, int32_t i) const {
        return const_cast<TestWorld*>(this)->address(j, i);
    }

    // A reference into kDepths. It also makes the class non-assignable, though it can still be
    // moved.
    const DepthInfo& depth_;
    std::vector<unsigned char> bytes_;
    PF_EffectWorld world_{};
};

// Turns the outcome into text so that a test can compare messages with one EXPECT_EQ. If nothing
// is thrown, the placeholder differs from the expected messages and the test fails with a readable
// difference. Exceptions not derived from std::exception pass through.
template <typename F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Four floats per pixel in row order: 3 * 2 * 4 = 24 floats, or 96 bytes. Pixel (2, 1) starts at
// (1 * 3 + 2) * 4 = 20. A zero width is a valid empty image, whatever the height.
TEST(Image, NewImageIsTransparentBlack) {
    const Image image(3, 2);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    ASSERT_EQ(image.pixels.size(), 24u);
    for (float v : image.pixels) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(image.byte_size(), 96u);
    EXPECT_EQ(image.pixel(2, 1), image.pixels.data() + 20);
    EXPECT_TRUE(Image(0, 7).pixels.empty());
}

// Covers negative sizes and products that overflow. 65536 x 32768 is 2^31 pixels, one more than
// int32_t can count, although each side alone is harmless. Only the start of the message is
// compared, using rfind at position 0 as a prefix test.
TEST(Image, RejectsImpossibleSizes) {
    const struct {
        int32_t width, height;
    } cases[] = {{-1, 4},
                 {4, -1},
                 {std::numeric_limits<int32_t>::min(), 1},
                 {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
                 {1 << 16, 1 << 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_THROW((void)Image(c.width, c.height), std::invalid_argument);
        EXPECT_EQ(error_of([&] { (void)Image(c.width, c.height); }).rfind("Invalid image size", 0),
                  0u);
    }
}

// The box is x, y, width, height. One pixel at (4, 6) gives an origin of (2, 4) and a size of 1 +
// 2 + 2 = 5. The box may leave the image: corners (0, 0) and (9, 3) give -2, -2, 14, 8. Without an
// opaque pixel the result is the whole image, not an empty box.
TEST(Image, OpaqueBoundsGrowsTheOpaqueBoxByTwo) {
    const struct {
        const char* name;
        int32_t width, height;
        std::vector<std::pair<int32_t, int32_t>> opaque;
        PixelBox expected;
    } cases[] = {
        {"one pixel", 10, 10, {{4, 6}}, {2, 4, 5, 5}},
        {"fully transparent", 10, 10, {}, {0, 0, 10, 10}},
        {"corners, not clipped", 10, 10, {{0, 0}, {9, 3}}, {-2, -2, 14, 8}},
        {"empty image", 0, 0, {}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.width, c.height);
        // An alpha as small as 1e-6 already counts as opaque here, so the bounds test is for alpha
        // above zero rather than for full coverage.
        for (auto [x, y] : c.opaque) image.pixel(x, y)[3] = 1e-6f;
        if (c.width > 1) image.pixel(1, 1)[0] = 1.0f;  // colour without alpha does not count
        EXPECT_EQ(opaque_bounds(image), c.expected);
    }
}

struct ReadCase {
    const char* name;
    PixelDepth depth;
    float a, r, g, b;      // host channel values
    float er, eg, eb, ea;  // expected image pixel
};

// Alpha decides first: zero, negative, NaN or infinite alpha clears the whole pixel, and alpha
// above 1 is clamped to 1. Colour is scaled but neither clamped nor divided by alpha, so 65535 at
// 16 bits reads as about 1.99997. A non-finite colour channel becomes 0 on its own, leaving its
// neighbours alone. At alpha 1e-11 the colour is dropped but the alpha is kept, while at 1e-6 even
// a colour of 1e38 survives.
TEST(ImageFromWorld, ConvertsOnePixel) {
    const ReadCase cases[] = {
        {"8-bit alpha 0 hides colour", PixelDepth::k8, 0, 200, 100, 50, 0, 0, 0, 0},
        {"8-bit half alpha keeps straight colour", PixelDepth::k8, 128, 128, 64, 0, 128.0f / 255.0f,
         64.0f / 255.0f, 0.0f, 128.0f / 255.0f},
        {"8-bit opaque", PixelDepth::k8, 255, 255, 0, 51, 1.0f, 0.0f, 0.2f, 1.0f},
        {"16-bit colour above full scale", PixelDepth::k16, 16384, 65535, 0, 8192,
         65535.0f / 32768.0f, 0.0f, 0.25f, 0.5f},
        {"16-bit alpha above full scale", PixelDepth::k16, 65535, 32768, 65535, 0, 1.0f,
         65535.0f / 32768.0f, 0.0f, 1.0f},
        {"float NaN alpha", PixelDepth::kFloat, kNaN, 1, 1, 1, 0, 0, 0, 0},
        {"float infinite alpha", PixelDepth::kFloat, kInf, 1, 1, 1, 0, 0, 0, 0},
        {"float negative alpha", PixelDepth::kFloat, -0.5f, 1, 1, 1, 0, 0, 0, 0},
        {"float alpha above 1", PixelDepth::kFloat, 2.0f, 3.0f, 0.5f, 0, 3.0f, 0.5f, 0, 1.0f},
        {"float colour unclamped", PixelDepth::kFloat, 0.5f, 2.0f, -0.25f, 0, 2.0f, -0.25f, 0,
         0.5f},
        {"float non-finite colour", PixelDepth::kFloat, 1.0f, kNaN, kInf, -2.0f, 0, 0, -2.0f, 1.0f},
        {"float alpha below 1e-10", PixelDepth::kFloat, 1e-11f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 1e-11f},
        {"float colour kept at tiny alpha", PixelDepth::kFloat, 1e-6f, 1e38f, 1.0f, 0, 1e38f, 1.0f,
         0, 1e-6f},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld host(c.depth, 1, 1);
        host.set(0, 0, c.a, c.r, c.g, c.b);
        const Image image = image_from_world(host.world(), c.depth, {0, 0, 1, 1}, true);
        const float* p = image.pixel(0, 0);
        EXPECT_FLOAT_EQ(p[0], c.er);
        EXPECT_FLOAT_EQ(p[1], c.eg);
        EXPECT_FLOAT_EQ(p[2], c.eb);
        EXPECT_FLOAT_EQ(p[3], c.ea);
    }
}

// The input is in image order with alpha last, and the expectation in host order with alpha first.
// The expected values are raw channel values, such as 128 for one half at 8 bits.
struct WriteCase {
    const char* name;
    PixelDepth depth;
    float r, g, b, a;  // image pixel
    bool unpremultiply;
    double ea, er, eg, eb;  // expected host channels
};

// Integer depths clamp to the range 0 to full scale and round halves away from zero: 0.5 * 255 =
// 127.5 becomes 128, and 2.5 at 16 bits becomes 3, where rounding to even would give 2. Infinity
// is written as 0, not as full scale. With unpremultiply, 0.25 / 0.5 = 0.5 gives 128, and an alpha
// of 1e-9 gives colour 0 instead of a quotient clamped to white. Float output is not clamped, so
// 1.0 / 0.5 is stored as 2.0.
TEST(WorldFromImage, ConvertsOnePixel) {
    const WriteCase cases[] = {
        {"8-bit rounding and clamping", PixelDepth::k8, 0.5f, 1.2f, -0.1f, 1.0f, false, 255, 128,
         255, 0},
        {"8-bit non-finite", PixelDepth::k8, kNaN, kInf, 0.2f, 0.5f, false, 128, 0, 0, 51},
        {"16-bit full scale", PixelDepth::k16, 1.0f, 0.5f, 2.0f, 1.0f, false, 32768, 32768, 16384,
         32768},
        {"16-bit halves go away from zero", PixelDepth::k16, 0.5f / 32768, 2.5f / 32768,
         1.49f / 32768, 1.0f, false, 32768, 1, 3, 1},
        {"float unclamped", PixelDepth::kFloat, 1.5f, -0.25f, kNaN, 2.0f, false, 2.0, 1.5, -0.25,
         0},
        {"unpremultiply half alpha", PixelDepth::k8, 0.25f, 0.25f, 0.25f, 0.5f, true, 128, 128, 128,
         128},
        {"unpremultiply tiny alpha", PixelDepth::k8, 0.5f, 0.5f, 0.5f, 1e-9f, true, 0, 0, 0, 0},
        {"premultiplied kept as is", PixelDepth::k8, 0.25f, 0.25f, 0.25f, 0.5f, false, 128, 64, 64,
         64},
        {"unpremultiply float unclamped", PixelDepth::kFloat, 0.75f, 0.3f, 1.0f, 0.5f, true, 0.5,
         1.5, 0.6, 2.0},
        {"unpremultiply NaN alpha", PixelDepth::kFloat, 0.5f, 0.5f, 0.5f, kNaN, true, 0, 0, 0, 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld host(c.depth, 1, 1);
        Image image(1, 1);
        float* p = image.pixel(0, 0);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
        world_from_image(host.world(), c.depth, image, {0, 0, 1, 1}, true, c.unpremultiply);
        EXPECT_FLOAT_EQ(static_cast<float>(host.channel(0, 0, 0)), static_cast<float>(c.ea));
        EXPECT_FLOAT_EQ(static_cast<float>(host.channel(0, 0, 1)), static_cast<float>(c.er));
        EXPECT_FLOAT_EQ(static_cast<float>(host.channel(0, 0, 2)), static_cast<float>(c.eg));
        EXPECT_FLOAT_EQ(static_cast<float>(host.channel(0, 0, 3)), static_cast<float>(c.eb));
    }
}

// Every opaque integer value survives host -> Image -> host unchanged.
TEST(WorldFromImage, OpaqueIntegerValuesRoundTripExactly) {
    for (PixelDepth depth : {PixelDepth::k8, PixelDepth::k16}) {
        const int32_t full = static_cast<int32_t>(info(depth).full_scale);
        SCOPED_TRACE(info(depth).name);
        // Full scale itself is a value, so there is one pixel more than full_scale: 256 pixels at
        // 8 bits and 32769 at 16 bits.
        const int32_t count = full + 1;
        TestWorld source(depth, count, 1);
        for (int32_t v = 0; v < count; ++v) {
            // Red rises, green falls and blue jumps by 7, so swapped channels cannot cancel out.
            // Since 7 shares no factor with 256 or 32769, blue also takes each value exactly once.
            source.set(v, 0, full, v, full - v, (v * 7) % count);
        }
        const Image image = image_from_world(source.world(), depth, {0, 0, count, 1}, true);
        TestWorld back(depth, count, 1);
        world_from_image(back.world(), depth, image, {0, 0, count, 1}, true, true);
        for (int32_t v = 0; v < count; ++v) {
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(back.channel(v, 0, c), source.channel(v, 0, c))
                    << "value " << v << " channel " << c;
            }
        }
    }
}

// A translucent host pixel comes back unchanged after a renderer that draws
// it as it is: read (straight), premultiplied as every renderer's output is,
// written back with unpremultiply. Dividing by alpha on the way in would
// brighten every soft edge.
TEST(WorldFromImage, TranslucentValuesRoundTripThroughPremultipliedOutput) {
    for (PixelDepth depth : {PixelDepth::k8, PixelDepth::k16}) {
        SCOPED_TRACE(info(depth).name);
        const int32_t full = static_cast<int32_t>(info(depth).full_scale);
        // The alphas run from the smallest nonzero step to just below opaque. At 8 bits they are
        // 1, 2, 85, 127 and 254. At 16 bits the second is 32768 / 255 + 1 = 129. Low alphas are
        // the hardest, because the later division magnifies any error made while premultiplying.
        const int32_t alphas[] = {1, full / 255 + 1, full / 3, full / 2, full - 1};
        const int32_t count = 256;
        for (int32_t alpha : alphas) {
            SCOPED_TRACE(alpha);
            TestWorld source(depth, count, 1);
            for (int32_t v = 0; v < count; ++v) {
                // Spreads 256 samples over the full range, ending exactly at full scale. The
                // product reaches at most 255 * 32768 = 8355840, well within int32_t.
                const int32_t c = v * full / (count - 1);
                source.set(v, 0, alpha, c, full - c, (c * 7) % (full + 1));
            }
            Image image = image_from_world(source.world(), depth, {0, 0, count, 1}, true);
            for (int32_t v = 0; v < count; ++v) {
                float* p = image.pixel(v, 0);
                // Stands in for the renderer. Only the three colour channels are multiplied, since
                // p[3] must stay the alpha that world_from_image divides by.
                for (int c = 0; c < 3; ++c) p[c] *= p[3];
            }
            TestWorld back(depth, count, 1);
            world_from_image(back.world(), depth, image, {0, 0, count, 1}, true, true);
            for (int32_t v = 0; v < count; ++v) {
                for (int c = 0; c < 4; ++c) {
                    ASSERT_EQ(back.channel(v, 0, c), source.channel(v, 0, c))
                        << "value " << v << " channel " << c;
                }
            }
        }
    }
}

// Placement: strides, origins, canvases larger or smaller than the buffer.

struct Layout {
    const char* name;
    int32_t width, height, padding;
    // The position of the buffer's first pixel in canvas coordinates, which counts only when
    // use_origin is set. Otherwise the buffer is taken to start at (0, 0).
    int32_t origin_x, origin_y;
    bool use_origin;
    CanvasRect canvas;
};

// With the origin (2, 1) honoured, a 4x3 buffer covers columns 2 to 5 and rows 1 to 3 of the 7x5
// canvas, leaving a border on each side. A canvas at (-2, 1) of size 4x4 sees only buffer columns
// 0 and 1 and rows 1 and 2. The last layout has no overlap at all.
const Layout kLayouts[] = {
    {"canvas equals buffer", 4, 3, 0, 0, 0, true, {0, 0, 4, 3}},
    {"padded rows", 4, 3, 20, 0, 0, true, {0, 0, 4, 3}},
    {"origin honoured", 4, 3, 8, 2, 1, true, {0, 0, 7, 5}},
    {"origin ignored", 4, 3, 8, 2, 1, false, {0, 0, 7, 5}},
    {"negative origin", 4, 3, 0, -3, -1, true, {-3, -1, 4, 3}},
    {"buffer larger than canvas", 6, 5, 4, 0, 0, true, {1, 2, 3, 2}},
    {"canvas partly off the buffer", 4, 3, 0, 0, 0, true, {-2, 1, 4, 4}},
    {"canvas away from the buffer", 4, 3, 0, 0, 0, true, {10, 10, 2, 2}},
};

// Channel codes of buffer pixel (j, i), distinct per pixel and exact in every
// depth (red, green; blue is fixed).
double red_code(int32_t j, int32_t i) {
    // Starting at 1 keeps the code apart from the 0 of a cleared pixel. Columns stay below 16, so
    // no two buffer pixels share a code, and the largest, 1 + 5 + 16 * 4 = 70, fits 8 bits. The
    // float depth has full scale 1.0, so there the codes are stored far above 1 and depend on
    // colour not being clamped.
    return 1 + j + 16 * i;
}
double green_code(int32_t, int32_t i) {
    return 200 - i;
}

struct Mapping {
    int32_t shift_x, shift_y;  // image = buffer + shift
};

// Works out the expected placement separately from the code under test. Origin (2, 1) on a canvas
// at (0, 0) shifts by (2, 1). An origin of (-3, -1) on a canvas at (-3, -1) shifts by nothing, as
// the two offsets cancel.
Mapping mapping(const Layout& l) {
    const int32_t ox = l.use_origin ? l.origin_x : 0;
    const int32_t oy = l.use_origin ? l.origin_y : 0;
    return {ox - l.canvas.x, oy - l.canvas.y};
}

TestWorld make_world(PixelDepth depth, const Layout& l) {
    TestWorld host(depth, l.width, l.height, l.padding);
    host.world().origin_x = l.origin_x;
    host.world().origin_y = l.origin_y;
    // world_.data points into the vector's heap block. Moving the vector keeps that block, so the
    // pointer is still valid in the caller, while a copy would point at the bytes of the destroyed
    // original.
    return host;
}

// The image takes the size of the canvas, whatever the buffer's size. Each image pixel is mapped
// back to a buffer position, and positions outside the buffer must be fully transparent black.
TEST(ImageFromWorld, PlacesBufferPixelsOnTheCanvas) {
    for (const DepthInfo& d : kDepths) {
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(std::string(d.name) + ", " + l.name);
            TestWorld host = make_world(d.depth, l);
            for (int32_t i = 0; i < l.height; ++i) {
                for (int32_t j = 0; j < l.width; ++j) {
                    host.set(j, i, d.full_scale, red_code(j, i), green_code(j, i), 3);
                }
            }
            const Image image = image_from_world(host.world(), d.depth, l.canvas, l.use_origin);
            ASSERT_EQ(image.width, l.canvas.width);
            ASSERT_EQ(image.height, l.canvas.height);
            const Mapping m = mapping(l);
            for (int32_t y = 0; y < image.height; ++y) {
                for (int32_t x = 0; x < image.width; ++x) {
                    const int32_t j = x - m.shift_x;
                    const int32_t i = y - m.shift_y;
                    const float* p = image.pixel(x, y);
                    SCOPED_TRACE("image pixel " + std::to_string(x) + "," + std::to_string(y));
                    if (j < 0 || j >= l.width || i < 0 || i >= l.height) {
                        EXPECT_EQ(p[0], 0.0f);
                        EXPECT_EQ(p[1], 0.0f);
                        EXPECT_EQ(p[2], 0.0f);
                        EXPECT_EQ(p[3], 0.0f);
                    } else {
                        // Scaling back can miss the integer by a rounding error, hence std::round.
                        // Alpha needs none, because full scale divided by itself is exactly 1.
                        EXPECT_EQ(std::round(p[0] * d.full_scale), red_code(j, i));
                        EXPECT_EQ(std::round(p[1] * d.full_scale), green_code(j, i));
                        EXPECT_EQ(std::round(p[2] * d.full_scale), 3.0);
                        EXPECT_EQ(p[3], 1.0f);
                    }
                }
            }
        }
    }
}

// Drives the same layouts in the other direction. The image holds the codes of the buffer pixels
// it should land on, so a wrong shift or stride shows as a wrong code. Some image pixels map
// outside the buffer, and their codes must simply not be written.
TEST(WorldFromImage, OverwritesEveryBufferPixelAndNoPadding) {
    for (const DepthInfo& d : kDepths) {
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(std::string(d.name) + ", " + l.name);
            const Mapping m = mapping(l);
            Image image(l.canvas.width, l.canvas.height);
            for (int32_t y = 0; y < image.height; ++y) {
                for (int32_t x = 0; x < image.width; ++x) {
                    // Codes of the buffer pixel this image pixel lands on.
                    const int32_t j = x - m.shift_x;
                    const int32_t i = y - m.shift_y;
                    float* p = image.pixel(x, y);
                    p[0] = static_cast<float>(red_code(j, i) / d.full_scale);
                    p[1] = static_cast<float>(green_code(j, i) / d.full_scale);
                    p[2] = static_cast<float>(3 / d.full_scale);
                    p[3] = 1.0f;
                }
            }
            TestWorld host = make_world(d.depth, l);
            world_from_image(host.world(), d.depth, image, l.canvas, l.use_origin, false);
            EXPECT_TRUE(host.padding_intact());
            for (int32_t i = 0; i < l.height; ++i) {
                for (int32_t j = 0; j < l.width; ++j) {
                    SCOPED_TRACE("buffer pixel " + std::to_string(j) + "," + std::to_string(i));
                    const int32_t x = j + m.shift_x;
                    const int32_t y = i + m.shift_y;
                    const bool inside = x >= 0 && x < image.width && y >= 0 && y < image.height;
                    // Buffer pixels outside the canvas must become 0 in all four channels. Left
                    // untouched they would still hold the 0xCD fill from TestWorld. With the 6x5
                    // buffer and 3x2 canvas, that applies to 24 of the 30 pixels.
                    EXPECT_EQ(host.channel(j, i, 0), inside ? d.full_scale : 0.0);
                    EXPECT_EQ(host.channel(j, i, 1), inside ? red_code(j, i) : 0.0);
                    EXPECT_EQ(host.channel(j, i, 2), inside ? green_code(j, i) : 0.0);
                    EXPECT_EQ(host.channel(j, i, 3), inside ? 3.0 : 0.0);
                }
            }
        }
    }
}

TEST(ImageFromWorld, ReadsRowsRunningUpwards) {
    // Row 0 at the highest address, rowbytes negative.
    PF_Pixel8 bottom_up[2] = {{255, 0, 0, 255}, {255, 255, 0, 0}};
    PF_EffectWorld world{};
    world.data = &bottom_up[1];
    // The stride is signed. Row 1 lies one pixel below data in memory, at bottom_up[0], which is
    // blue, while row 0 is the red bottom_up[1]. Treating rowbytes as unsigned, or requiring it to
    // be positive, would break such buffers.
    world.rowbytes = -static_cast<A_long>(sizeof(PF_Pixel8));
    world.width = 1;
    world.height = 2;
    const Image image = image_from_world_8(world, {0, 0, 1, 2}, false);
    EXPECT_FLOAT_EQ(image.pixel(0, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(image.pixel(0, 1)[2], 1.0f);
    EXPECT_EQ(image.pixel(0, 1)[0], 0.0f);
}

// Two 8-bit pixels need 8 bytes, so a stride of 7 is too short and 0 is worse. Reader and writer
// must refuse the same buffers with the same message.
TEST(PixelBuffers, BrokenBuffersAreRejected) {
    std::vector<unsigned char> memory(64, 0);
    const struct {
        const char* name;
        PF_EffectWorld world;
    } cases[] = {
        {"negative width", {memory.data(), 16, -1, 2, 0, 0, 0}},
        {"negative height", {memory.data(), 16, 2, -2, 0, 0, 0}},
        {"no pixel memory", {nullptr, 16, 2, 2, 0, 0, 0}},
        {"rows shorter than the width", {memory.data(), 7, 2, 2, 0, 0, 0}},
        {"rowbytes zero", {memory.data(), 0, 2, 2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PF_EffectWorld world = c.world;
        EXPECT_EQ(error_of([&] {
                      image_from_world_8(world, {0, 0, 2, 2}, true);
                  }),
                  "Invalid host pixel buffer");
        EXPECT_EQ(error_of([&] {
                      world_from_image_8(world, Image(2, 2), {0, 0, 2, 2}, true, true);
                  }),
                  "Invalid host pixel buffer");
    }
    // Rejection must come before the first write, so the memory behind the broken buffers is still
    // zero.
    EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](unsigned char b) { return b == 0; }));

    // A buffer without pixels is valid: nothing to read or write.
    PF_EffectWorld empty{nullptr, 0, 0, 3, 0, 0, 0};
    // Null memory and a zero stride are accepted here because the width is 0, although both are
    // errors once there are pixels. The 2x1 canvas still yields its 2 * 4 = 8 zero floats.
    const Image image = image_from_world_16(empty, {0, 0, 2, 1}, true);
    EXPECT_EQ(image.pixels, std::vector<float>(8, 0.0f));
    EXPECT_NO_THROW(world_from_image_16(empty, image, {0, 0, 2, 1}, true, true));
}

TEST(WorldFromImage, RejectsAnImageWhosePixelsDoNotMatchItsSize) {
    TestWorld host(PixelDepth::kFloat, 4, 4);
    Image image(2, 2);
    // Width and the pixel vector are separate public fields and can disagree. A 4x2 image needs 32
    // floats but this one holds 16, so trusting the width would read past the end.
    image.width = 4;  // claims more pixels than it holds
    EXPECT_EQ(
        error_of([&] {
            world_from_image(host.world(), PixelDepth::kFloat, image, {0, 0, 4, 4}, true, false);
        }),
        "Invalid image");
}

// An unknown format gives an empty optional rather than an exception, which leaves the choice of
// error to the caller.
TEST(PixelDepth, KnowsTheThreeHostFormats) {
    EXPECT_EQ(pixel_depth_of(PF_PixelFormat_ARGB32), PixelDepth::k8);
    EXPECT_EQ(pixel_depth_of(PF_PixelFormat_ARGB64), PixelDepth::k16);
    EXPECT_EQ(pixel_depth_of(PF_PixelFormat_ARGB128), PixelDepth::kFloat);
    EXPECT_EQ(pixel_depth_of(PF_PixelFormat_INVALID), std::nullopt);
    EXPECT_EQ(pixel_depth_of(0), std::nullopt);
}

class ReadLayerImage : public ::testing::Test {
protected:
    test::FakeHost host;
    // Copied from the host, so a test can alter it without touching the host's own. Members are
    // initialised in declaration order, so host must stay above it.
    PF_InData in_data = host.in;
};

// The 2-pixel layer starts at canvas column 1. Column 0 is outside the buffer, column 1 is the
// opaque pixel, and column 2 holds colour 9 with alpha 0, so it must read as black too. The host
// is asked for the format once per read, and its suite is given back.
TEST_F(ReadLayerImage, ReadsEachDepthTheHostReports) {
    for (const DepthInfo& d : kDepths) {
        SCOPED_TRACE(d.name);
        // Read with another depth's reader, these bytes give other values.
        TestWorld layer(d.depth, 2, 1);
        layer.set(0, 0, d.full_scale, 51, 0, 0);
        layer.set(1, 0, 0, 9, 9, 9);
        layer.world().origin_x = 1;
        const int calls = host.pixel_format_calls();
        const Image image = read_layer_image(in_data, &layer.world(), {0, 0, 3, 1}, true);
        EXPECT_EQ(host.pixel_format_calls(), calls + 1);
        EXPECT_EQ(host.suites_held(), 0);
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 1);
        EXPECT_NEAR(image.pixel(1, 0)[0] * d.full_scale, 51.0, 1e-3);
        EXPECT_EQ(image.pixel(1, 0)[3], 1.0f);
        for (int32_t x : {0, 2}) {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(image.pixel(x, 0)[c], 0.0f) << x << "," << c;
        }
    }
}

// A null pointer and a buffer without pixel memory both mean no layer, even when the buffer states
// a size of 4x4. The direct readers reject that second case as invalid, so this check has to come
// before them, and before any suite is acquired.
TEST_F(ReadLayerImage, AbsentBufferGivesTransparentCanvasWithoutAskingTheHost) {
    PF_EffectWorld no_pixels{};
    no_pixels.width = 4;
    no_pixels.height = 4;
    for (const PF_EffectWorld* world : {static_cast<const PF_EffectWorld*>(nullptr),
                                        static_cast<const PF_EffectWorld*>(&no_pixels)}) {
        const Image image = read_layer_image(in_data, world, {5, 5, 3, 2}, true);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, std::vector<float>(24, 0.0f));
    }
    EXPECT_EQ(host.suites_acquired(), 0);
    EXPECT_EQ(host.pixel_format_calls(), 0);
}

TEST_F(ReadLayerImage, ReportsHostFailuresAndReleasesTheSuite) {
    TestWorld layer(PixelDepth::k8, 1, 1);
    const struct {
        const char* name;
        bool suite_available;
        bool broker_present;
        PF_Err format_error;
        PF_PixelFormat format;
        const char* error;
    } cases[] = {
        {"suite missing", false, true, PF_Err_NONE, PF_PixelFormat_ARGB32,
         "AE World Suite unavailable"},
        {"no broker", true, false, PF_Err_NONE, PF_PixelFormat_ARGB32,
         "AE World Suite unavailable"},
        {"format query fails", true, true, PF_Err_BAD_CALLBACK_PARAM, PF_PixelFormat_ARGB32,
         "Unknown AE pixel format"},
        {"unknown format", true, true, PF_Err_NONE, PF_PixelFormat_INVALID,
         "Unsupported material depth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host and the layer are shared by the loop, so each case sets each switch again.
        // Otherwise a failure set up by one case would leak into the next.
        host.world_suite_available = c.suite_available;
        host.pixel_format_error = c.format_error;
        layer.world().host_private = c.format;
        PF_InData in = in_data;
        // Done on a copy, so that later cases still have a broker.
        if (!c.broker_present) in.pica_basicP = nullptr;
        EXPECT_EQ(error_of([&] {
                      read_layer_image(in, &layer.world(), {0, 0, 1, 1}, true);
                  }),
                  c.error);
        // Matters most for the last two cases, where the suite was available and the failure comes
        // after that point. The exception must not leave it acquired.
        EXPECT_EQ(host.suites_held(), 0);
    }
}

}  // namespace
}  // namespace korvane
