/*
 * Checks the reading and writing of PNG and OpenEXR images. Test files are built here, PNGs
 * through libpng or chunk by chunk and OpenEXR files byte by byte, and a separate simple
 * calculation gives the pixels read_image must return. One layout value steers both the file
 * builder and the expected pixels, so a new layout feature has to be added to both. Other tests go
 * round through write_png, write_exr and read_image, damage files and compare the error text, or
 * make writes fail and look at what is left in the folder.
 */
#include "render/image_file.h"

#include <png.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include "render/tool_error.h"
#include "support/png_writer.h"
#include "tools/tool_test_support.h"

namespace korvane::render {
namespace {

using namespace korvane::render::test;

namespace fs = std::filesystem;
using sim::Image;
using sim::Rgba;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A deterministic spread of values, so that a mix-up of pixels or channels
// shows.
struct Noise {
    // Starts as the seed and is replaced at each draw, so the same seed gives the same values in
    // the same order.
    uint32_t state;
    uint32_t next(uint32_t modulus) {
        state = state * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after very few steps, so eight of them are
        // dropped before the remainder is taken. The result runs from 0 to modulus - 1, and the
        // modulus must not be zero.
        return (state >> 8) % modulus;
    }
};

Image noise_image(int width, int height, uint32_t seed) {
    Image image(width, height);
    Noise noise{seed};
    for (Rgba& p : image.pixels) {
        // A braced list is evaluated from left to right, so the four draws go to red, green, blue
        // and alpha in a fixed order. Each value is a whole 16-bit level divided by 65535, hence
        // between 0 and 1.
        p = {noise.next(65536) / 65535.0f, noise.next(65536) / 65535.0f,
             noise.next(65536) / 65535.0f, noise.next(65536) / 65535.0f};
    }
    return image;
}

// ---- PNG files made with libpng directly -------------------------------

struct PngLayout {
    const char* name;
    int color_type;
    int bit_depth;
    bool interlaced = false;
    int palette_size = 0;                          // entries, for a palette image
    // May be shorter than the palette: with {0, 128} for four entries, entries 2 and 3 are opaque.
    std::vector<png_byte> palette_alpha = {};      // tRNS of a palette image
    std::optional<png_color_16> transparent = {};  // tRNS of a grey or RGB image
    uint32_t sample_limit = 0;                     // draw samples below this (0: the depth's range)
};

// Gives the number of samples stored for each pixel. A palette image has one, the index, although
// it reads back as four channels; the default case is RGBA.
int channel_count(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
    }
}

png_color palette_entry(int i) {
    // The casts keep the low eight bits. Entry 3 is (116, 222, 17). Since 37 is odd, red differs
    // between any two of up to 256 entries, so a wrong index always shows.
    return {static_cast<png_byte>(i * 37 + 5), static_cast<png_byte>(255 - i * 11),
            static_cast<png_byte>(i * 91 % 256)};
}

std::vector<uint16_t> png_samples(const PngLayout& layout, int width, int height) {
    const int channels = channel_count(layout.color_type);
    // An exclusive upper bound. For a palette it is the number of entries and not the range of the
    // depth: with 200 entries at 8 bits, an index of 200 or more would have no colour.
    uint32_t limit = layout.color_type == PNG_COLOR_TYPE_PALETTE
                         ? static_cast<uint32_t>(layout.palette_size)
                         : (1u << layout.bit_depth);
    if (layout.sample_limit != 0) limit = std::min(limit, layout.sample_limit);
    // The seed depends on depth and colour type only, so an interlaced layout gets the same
    // samples as a plain one with equal depth, type and limit.
    Noise noise{static_cast<uint32_t>(layout.bit_depth * 131 + layout.color_type)};
    std::vector<uint16_t> samples(static_cast<std::size_t>(width) * height * channels);
    for (uint16_t& s : samples) s = static_cast<uint16_t>(noise.next(limit));
    // The transparent colour itself appears at least once.
    if (layout.transparent) {
        const png_color_16& t = *layout.transparent;
        // Set after the random fill, which would otherwise overwrite it. The first pixel is then
        // transparent whatever the generator gives.
        if (channels == 1) samples[0] = t.gray;
        if (channels == 3) samples[0] = t.red, samples[1] = t.green, samples[2] = t.blue;
    }
    return samples;
}

void write_test_png(const std::string& path, int width, int height, const PngLayout& layout,
                    const std::vector<uint16_t>& samples) {
    const int channels = channel_count(layout.color_type);
    const int depth = layout.bit_depth;
    // Rounded up to whole bytes: 13 one-bit grey samples need (13 + 7) / 8 = 2 bytes, of which the
    // last three bits stay unused.
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * channels * depth + 7) / 8;
    // The zero fill matters for depths below 8, where samples are ORed into bytes they share.
    std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(row_bytes, 0));
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * channels; ++i) {
            const uint16_t s = samples[static_cast<std::size_t>(y) * width * channels + i];
            png_byte* row = rows[y].data();
            if (depth == 16) {
                // PNG stores 16-bit samples with the high byte first.
                row[2 * i] = static_cast<png_byte>(s >> 8);
                row[2 * i + 1] = static_cast<png_byte>(s & 0xff);
            } else if (depth == 8) {
                row[i] = static_cast<png_byte>(s);
            } else {
                // Samples below 8 bits fill a byte from its high end. At depth 2, sample 5 starts
                // at bit 10, so it goes into byte 1, shifted left by 8 - 2 - 2 = 4. The depths 1,
                // 2 and 4 divide 8, so no sample crosses a byte.
                const int bit = i * depth;
                row[bit / 8] |= static_cast<png_byte>(s << (8 - depth - bit % 8));
            }
        }
    }
    // These point into the rows, which must neither grow nor move until the image is written.
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    std::vector<png_color> palette;
    for (int i = 0; i < layout.palette_size; ++i) palette.push_back(palette_entry(i));

    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point with a non-zero result. The vectors
    // are all declared above it, so no such jump skips one of their destructors, and the FAIL
    // below leaves the function normally.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        FAIL() << "libpng could not write the test image " << layout.name;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, layout.color_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes out the chunks
    // that precede the image data.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), layout.palette_size);
    if (!layout.palette_alpha.empty()) {
        png_set_tRNS(png, info, layout.palette_alpha.data(),
                     static_cast<int>(layout.palette_alpha.size()), nullptr);
    }
    if (layout.transparent) {
        png_color_16 transparent = *layout.transparent;
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    png_write_info(png, info);
    // Given whole rows, this call makes the interlace passes by itself, so both kinds of layout
    // share the code.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// What the pixel should read as: low depths widened by bit repetition, as
// the PNG rules have it, then divided by the full 8- or 16-bit scale.
Rgba expected_png_pixel(const PngLayout& layout, const uint16_t* s) {
    const int depth = layout.bit_depth;
    auto level = [&](uint16_t v) {
        if (depth == 16) return v / 65535.0f;
        // The division is exact, because 255 is a multiple of 1, 3, 15 and 255. At depth 2 the
        // sample 2 becomes 2 * 255 / 3 = 170, and at depth 4 the sample 7 becomes 119.
        return static_cast<float>(v * 255 / ((1 << depth) - 1)) / 255.0f;
    };
    const std::optional<png_color_16>& t = layout.transparent;
    switch (layout.color_type) {
        case PNG_COLOR_TYPE_GRAY: {
            const float g = level(s[0]);
            // The key is compared with the stored sample, before any widening: at 16 bits,
            // comparing only the high bytes would make neighbouring levels transparent too.
            return {g, g, g, t && t->gray == s[0] ? 0.0f : 1.0f};
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return {level(s[0]), level(s[0]), level(s[0]), level(s[1])};
        case PNG_COLOR_TYPE_RGB: {
            const bool clear = t && t->red == s[0] && t->green == s[1] && t->blue == s[2];
            return {level(s[0]), level(s[1]), level(s[2]), clear ? 0.0f : 1.0f};
        }
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return {level(s[0]), level(s[1]), level(s[2]), level(s[3])};
        default: {
            const png_color c = palette_entry(s[0]);
            // An index past the end of the alpha list is opaque, which also covers a palette
            // without any list.
            const float alpha =
                s[0] < layout.palette_alpha.size() ? layout.palette_alpha[s[0]] / 255.0f : 1.0f;
            return {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, alpha};
        }
    }
}

// The braces set the other members to zero, so only the grey level carries a value.
png_color_16 grey_key(uint16_t grey) {
    png_color_16 key{};
    key.gray = grey;
    return key;
}

png_color_16 colour_key(uint16_t r, uint16_t g, uint16_t b) {
    png_color_16 key{};
    key.red = r;
    key.green = g;
    key.blue = b;
    return key;
}

// GoogleTest finds this function through the argument's type and uses it in its messages;
// otherwise it would print the bytes of the struct.
void PrintTo(const PngLayout& layout, std::ostream* out) {
    *out << layout.name;
}

class PngLayouts : public ::testing::TestWithParam<PngLayout> {};

TEST_P(PngLayouts, ReadAsStraightRgba) {
    const PngLayout& layout = GetParam();
    TempFolder folder;
    // Odd sizes, so that every interlace pass and a part byte at row end occur.
    const int width = 13, height = 7;
    const std::vector<uint16_t> samples = png_samples(layout, width, height);
    const std::string path = folder.path("layout.png");
    write_test_png(path, width, height, layout, samples);

    const LoadedImage loaded = read_image(path);
    EXPECT_EQ(loaded.format, FileFormat::Png);
    // Depths 1, 2 and 4 are widened on reading, so they report 8 bits.
    EXPECT_EQ(loaded.bits, layout.bit_depth == 16 ? 16 : 8);
    // These have to stop the test on failure, since the loops below index the loaded image with
    // the expected size.
    ASSERT_EQ(loaded.image.width, width);
    ASSERT_EQ(loaded.image.height, height);
    const int channels = channel_count(layout.color_type);
    int transparent = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            // Points at the first sample of the pixel; expected_png_pixel reads as many from there
            // as the colour type has channels.
            const Rgba want = expected_png_pixel(layout, &samples[i * channels]);
            // Compared without a tolerance: the expected value is the same integer level divided
            // in float, so one differing bit is a fault.
            ASSERT_EQ(loaded.image.at(x, y), want) << "pixel " << x << "," << y;
            transparent += want.a == 0;
        }
    }
    // Guards the test itself: without a transparent pixel in the samples, the key would be set but
    // never tried.
    if (layout.transparent) {
        EXPECT_GT(transparent, 0) << "the tRNS key never occurred";
    }
}

// The sample limits make the keys common: grey8_key draws from 0 to 9 and has 7 as its key, so
// about one pixel in ten is transparent. With a limit of 4, an RGB key is one of 64 possible
// colours.
INSTANTIATE_TEST_SUITE_P(
    ImageFile, PngLayouts,
    ::testing::Values(
        PngLayout{.name = "grey1", .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 1},
        PngLayout{.name = "grey2", .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 2},
        PngLayout{.name = "grey4", .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 4},
        PngLayout{.name = "grey8", .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 8},
        PngLayout{.name = "grey16", .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 16},
        PngLayout{.name = "grey8_key",
                  .color_type = PNG_COLOR_TYPE_GRAY,
                  .bit_depth = 8,
                  .transparent = grey_key(7),
                  .sample_limit = 10},
        PngLayout{.name = "grey16_key",
                  .color_type = PNG_COLOR_TYPE_GRAY,
                  .bit_depth = 16,
                  .transparent = grey_key(3),
                  .sample_limit = 6},
        PngLayout{.name = "grey_alpha8", .color_type = PNG_COLOR_TYPE_GRAY_ALPHA, .bit_depth = 8},
        PngLayout{.name = "grey_alpha16", .color_type = PNG_COLOR_TYPE_GRAY_ALPHA, .bit_depth = 16},
        PngLayout{.name = "rgb8", .color_type = PNG_COLOR_TYPE_RGB, .bit_depth = 8},
        PngLayout{.name = "rgb8_key",
                  .color_type = PNG_COLOR_TYPE_RGB,
                  .bit_depth = 8,
                  .transparent = colour_key(1, 2, 3),
                  .sample_limit = 4},
        PngLayout{.name = "rgb16_key",
                  .color_type = PNG_COLOR_TYPE_RGB,
                  .bit_depth = 16,
                  .transparent = colour_key(3, 0, 2),
                  .sample_limit = 4},
        PngLayout{.name = "rgba8", .color_type = PNG_COLOR_TYPE_RGB_ALPHA, .bit_depth = 8},
        PngLayout{.name = "rgba16", .color_type = PNG_COLOR_TYPE_RGB_ALPHA, .bit_depth = 16},
        PngLayout{.name = "palette1",
                  .color_type = PNG_COLOR_TYPE_PALETTE,
                  .bit_depth = 1,
                  .palette_size = 2},
        PngLayout{.name = "palette2_alpha",
                  .color_type = PNG_COLOR_TYPE_PALETTE,
                  .bit_depth = 2,
                  .palette_size = 4,
                  .palette_alpha = {0, 128}},
        PngLayout{.name = "palette4_alpha",
                  .color_type = PNG_COLOR_TYPE_PALETTE,
                  .bit_depth = 4,
                  .palette_size = 16,
                  .palette_alpha = {255, 0, 77}},
        PngLayout{.name = "palette8",
                  .color_type = PNG_COLOR_TYPE_PALETTE,
                  .bit_depth = 8,
                  .palette_size = 200},
        PngLayout{.name = "grey2_interlaced",
                  .color_type = PNG_COLOR_TYPE_GRAY,
                  .bit_depth = 2,
                  .interlaced = true},
        PngLayout{.name = "palette4_interlaced",
                  .color_type = PNG_COLOR_TYPE_PALETTE,
                  .bit_depth = 4,
                  .interlaced = true,
                  .palette_size = 16,
                  .palette_alpha = {9}},
        PngLayout{.name = "rgba8_interlaced",
                  .color_type = PNG_COLOR_TYPE_RGB_ALPHA,
                  .bit_depth = 8,
                  .interlaced = true},
        PngLayout{.name = "rgba16_interlaced",
                  .color_type = PNG_COLOR_TYPE_RGB_ALPHA,
                  .bit_depth = 16,
                  .interlaced = true}),
    [](const ::testing::TestParamInfo<PngLayout>& case_info) {
        // GoogleTest takes this as part of the test name, so the layout names must be unique and
        // hold only letters, digits and underscores.
        return std::string(case_info.param.name);
    });

TEST(ImageFile, EightBitPngRoundTripKeepsEveryLevel) {
    TempFolder folder;
    // Every level in every channel, each channel in a different order.
    Image image(256, 1);
    // 7 and 13 are odd, so multiplying by them modulo 256 reaches every level exactly once. At v =
    // 40 the four levels are 40, 215, 24 and 8, so swapped channels would be noticed.
    for (int v = 0; v < 256; ++v) {
        image.at(v, 0) = {v / 255.0f, (255 - v) / 255.0f, (v * 7 % 256) / 255.0f,
                          (v * 13 % 256) / 255.0f};
    }
    const std::string path = folder.path("levels.png");
    write_png(path, image, 8);
    const LoadedImage loaded = read_image(path);
    EXPECT_EQ(loaded.format, FileFormat::Png);
    EXPECT_EQ(loaded.bits, 8);
    EXPECT_EQ(loaded.image.width, 256);
    EXPECT_EQ(loaded.image.pixels, image.pixels);
}

TEST(ImageFile, SixteenBitPngRoundTripKeepsEveryLevel) {
    TempFolder folder;
    Image image(256, 256);
    // The same idea with 65536 levels, one pixel for each; 31 and 97 are odd, so blue and alpha
    // take every level once too.
    for (int i = 0; i < 65536; ++i) {
        image.pixels[i] = {i / 65535.0f, (65535 - i) / 65535.0f, (i * 31 % 65536) / 65535.0f,
                           (i * 97 % 65536) / 65535.0f};
    }
    const std::string path = folder.path("levels16.png");
    write_png(path, image, 16);
    const LoadedImage loaded = read_image(path);
    EXPECT_EQ(loaded.bits, 16);
    EXPECT_EQ(loaded.image.pixels, image.pixels);
}

TEST(ImageFile, PngWriteClampsAndRoundsToNearest) {
    struct Case {
        float value;
        int bits;
        float reads_as;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The halves show the rounding: 0.5 * 255 = 127.5 goes up to 128, and 0.5 * 65535 = 32767.5 up
    // to 32768. The rows with 0.4 and 0.6 of a level lie on either side of the step from 0 to 1.
    // NaN is written as 0.
    const Case cases[] = {
        {-0.5f, 8, 0},         {1.7f, 8, 1},
        {nan, 8, 0},           {inf, 8, 1},
        {-inf, 16, 0},         {0.5f, 8, 128 / 255.0f},
        {0.4f / 255, 8, 0},    {0.6f / 255, 8, 1 / 255.0f},
        {0.4f / 65535, 16, 0}, {0.6f / 65535, 16, 1 / 65535.0f},
        {1.7f, 16, 1},         {0.5f, 16, 32768 / 65535.0f},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.path("clamp.png");
        // The value goes into all four channels, so alpha must be clamped and rounded just like
        // the colours.
        write_png(path, Image(1, 1, {c.value, c.value, c.value, c.value}), c.bits);
        const Rgba read = read_image(path).image.at(0, 0);
        EXPECT_EQ(read, (Rgba{c.reads_as, c.reads_as, c.reads_as, c.reads_as}))
            << c.value << " at " << c.bits << " bits";
    }
}

// ---- OpenEXR ----------------------------------------------------------------

TEST(ImageFile, ExrRoundTripKeepsFloatsExactly) {
    TempFolder folder;
    const float inf = std::numeric_limits<float>::infinity();
    Image image(3, 2);
    // The values include negatives, numbers above 1 and fractions such as 0.3 that a 16-bit half
    // cannot hold, so a detour through half or any clamping changes them.
    image.pixels = {{-2.5f, 1e6f, 1e-30f, 0.3f},
                    {1.0f / 3, -0.0f, 7.25f, 1.5f},
                    {inf, -inf, 0.1f, 1},
                    {65504.5f, -1e-7f, 123456.789f, -0.25f},
                    {0, 0, 0, 0},
                    {0.999999f, 2, 3, 4}};
    image.pixels[4].r = std::numeric_limits<float>::quiet_NaN();
    const std::string path = folder.path("floats.exr");
    write_exr(path, image);
    const LoadedImage loaded = read_image(path);
    EXPECT_EQ(loaded.format, FileFormat::Exr);
    EXPECT_EQ(loaded.bits, 32);
    ASSERT_EQ(loaded.image.width, 3);
    ASSERT_EQ(loaded.image.height, 2);
    // Bit for bit: infinities, the NaN and the negative zero included.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // Comparing with == would not do: a NaN is unequal even to itself, and negative zero
        // equals positive zero.
        EXPECT_EQ(std::memcmp(&loaded.image.pixels[i], &image.pixels[i], sizeof(Rgba)), 0)
            << "pixel " << i;
    }
}

// OpenEXR files put together byte by byte, so that the reader is checked
// against the file layout rather than against OpenEXR's own writer, and
// with the channel types and layouts the renderer never writes.
enum ExrType { kUint = 0, kHalf = 1, kFloat = 2 };

// One channel of a test file. The function is called both when the file is written and when the
// expected pixel is worked out, so it must depend on nothing but x and y.
struct ExrChannel {
    const char* name;
    ExrType type;
    // x and y count from the corner of the data window, not from the file's own origin.
    std::function<float(int x, int y)> value;
};

// Describes one OpenEXR test file. The corner and size give the data window; the corner may be
// negative and must not move the pixels in the loaded image.
struct ExrLayout {
    const char* name;
    int min_x = 0, min_y = 0, width = 1, height = 1;
    bool tiled = false;
    std::vector<ExrChannel> channels;
    int bits = 16;  // what the reader should report
};

// Converts a float to the bits of a 16-bit half and throws where the half would not be exact, so
// that rounding cannot creep into the expected values.
uint16_t half_bits(float value) {
    // Zero has no exponent to convert and is handled first, with its sign kept; ramp_y gives a
    // negative zero for row 0.
    if (value == 0) return std::signbit(value) ? 0x8000 : 0;
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // Moves the exponent from the float's bias of 127 to the half's bias of 15. For 0.25 the
    // stored 125 becomes 13, and the result is 13 << 10 = 0x3400.
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    // Exponents 1 to 30 are the half's normal numbers, so subnormals, infinities and NaN are
    // refused. The mask covers the 13 mantissa bits that a half has no room for.
    if (exponent < 1 || exponent > 30 || (bits & 0x1fff) != 0) {
        throw std::logic_error("test value not exact in half: " + std::to_string(value));
    }
    return static_cast<uint16_t>(((bits >> 16) & 0x8000) | (exponent << 10) |
                                 ((bits & 0x7fffff) >> 13));
}

// Collects the bytes of a file, or of one part of it. The type of the argument decides how many
// bytes put appends, so callers spell out types such as int32_t.
class ExrBytes {
public:
    template <typename T>
    void put(T value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));  // little-endian, as the file wants
        bytes_.append(raw, sizeof(T));
    }
    // Appends the closing zero byte as well, which ends a name in the file.
    void put_text(const char* text) { bytes_.append(text, std::strlen(text) + 1); }
    // Appends name, type, the length of the value as four bytes, and the value. "channels" and
    // "chlist" with their zeros take 9 + 7 = 16 bytes before the length.
    void attribute(const char* name, const char* type, const std::string& value) {
        put_text(name);
        put_text(type);
        put(static_cast<int32_t>(value.size()));
        bytes_ += value;
    }
    // A reference to the buffer itself, so that the offset table can be patched after it has been
    // appended.
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

template <typename... T>
std::string packed(T... values) {
    // Appends the arguments in the order given and without padding: four int32_t values make the
    // 16 bytes of a window.
    ExrBytes out;
    (out.put(values), ...);
    return out.bytes();
}

void put_sample(ExrBytes& out, ExrType type, float value) {
    // The cast drops any fraction, and a negative value would not fit, so a kUint channel needs a
    // function that gives whole numbers from 0 up.
    if (type == kUint) out.put(static_cast<uint32_t>(value));
    if (type == kHalf) out.put(half_bits(value));
    if (type == kFloat) out.put(value);
}

// An uncompressed file; scanline (a line a chunk) or 4x4 tiles, without the
// optional attributes OpenEXR fills in itself. With `pixels` false only the
// header and an empty offset table are written.
void write_test_exr(const std::string& path, ExrLayout layout, bool pixels = true) {
    // The file lists its channels by name, and the samples of each line follow the same order. The
    // layout is taken by value, so sorting leaves the caller's copy alone.
    std::sort(
        layout.channels.begin(), layout.channels.end(),
        [](const ExrChannel& a, const ExrChannel& b) { return std::strcmp(a.name, b.name) < 0; });
    constexpr int kTile = 4;
    ExrBytes out;
    out.put(int32_t{20000630});  // the magic number
    // The low part is the format version, and 0x200 is the flag for a single tiled image.
    out.put(int32_t{layout.tiled ? 2 | 0x200 : 2});
    ExrBytes list;
    for (const ExrChannel& c : layout.channels) {
        list.put_text(c.name);
        list.put(int32_t{c.type});
        list.put(int32_t{0});  // pLinear and reserved
        // The next two numbers are the sampling steps in x and y; 1 means a sample for every
        // pixel.
        list.put(int32_t{1});
        list.put(int32_t{1});
    }
    // An empty name closes the channel list.
    list.put(char{0});
    // Both corners of a window belong to it: min_x = -7 with a width of 3 ends at -5.
    const int32_t max_x = layout.min_x + layout.width - 1;
    const int32_t max_y = layout.min_y + layout.height - 1;
    // The same window serves as data and display window, so these files do not show which of the
    // two the reader takes when they differ.
    const std::string window = packed(int32_t{layout.min_x}, int32_t{layout.min_y}, max_x, max_y);
    out.attribute("channels", "chlist", list.bytes());
    out.attribute("compression", "compression", std::string(1, '\0'));
    out.attribute("dataWindow", "box2i", window);
    out.attribute("displayWindow", "box2i", window);
    out.attribute("lineOrder", "lineOrder", std::string(1, '\0'));
    out.attribute("screenWindowCenter", "v2f", packed(0.0f, 0.0f));
    out.attribute("screenWindowWidth", "float", packed(1.0f));
    if (layout.tiled) {
        out.attribute("tiles", "tiledesc",
                      packed(uint32_t{kTile}, uint32_t{kTile}) + std::string(1, '\0'));
    }
    // An empty attribute name ends the header; the offset table follows directly.
    out.put(char{0});

    // Rounded up, so that part tiles at the right and bottom edges count. An image of 9 by 6 has
    // (9 + 3) / 4 = 3 tiles across and 2 down, six chunks in all.
    const int tiles_x = (layout.width + kTile - 1) / kTile;
    const int tiles_y = (layout.height + kTile - 1) / kTile;
    const int chunks = layout.tiled ? tiles_x * tiles_y : layout.height;
    // Kept as a position and not as a pointer, since appending chunks can move the buffer.
    const std::size_t table = out.bytes().size();
    // Reserves eight bytes for each chunk; the real offsets are known only once the chunks before
    // them have been written. Without pixels the zeros stay.
    for (int i = 0; i < chunks; ++i) out.put(uint64_t{0});
    if (pixels) {
        auto put_lines = [&](ExrBytes& data, int x0, int x1, int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                // Within a line the samples are grouped by channel: all of A, then all of B, and
                // so on, not pixel by pixel.
                for (const ExrChannel& c : layout.channels) {
                    for (int x = x0; x < x1; ++x) {
                        put_sample(data, c.type, c.value(x, y));
                    }
                }
            }
        };
        for (int i = 0; i < chunks; ++i) {
            // The chunk starts where the buffer ends now, so its table entry has to be filled in
            // before the chunk is appended.
            const uint64_t offset = out.bytes().size();
            std::memcpy(&out.bytes()[table + 8 * static_cast<std::size_t>(i)], &offset, 8);
            ExrBytes data;
            if (layout.tiled) {
                // Tiles run from left to right, then down. In the 9 by 6 image chunk 5 is tile (2,
                // 1), and the limit by width and height leaves it column 8 and rows 4 and 5.
                const int tx = i % tiles_x, ty = i / tiles_x;
                put_lines(data, tx * kTile, std::min(layout.width, (tx + 1) * kTile), ty * kTile,
                          std::min(layout.height, (ty + 1) * kTile));
                out.put(int32_t{tx});
                out.put(int32_t{ty});
                // The two zeros are the level numbers; these files have one level of detail only.
                out.put(int32_t{0});
                out.put(int32_t{0});
            } else {
                put_lines(data, 0, layout.width, i, i + 1);
                // A scanline chunk names its line in file coordinates, so the window's corner is
                // added here, while tiles are numbered from zero.
                out.put(int32_t{layout.min_y + i});
            }
            // The length counts the samples only, not the coordinates in front of them.
            out.put(static_cast<int32_t>(data.bytes().size()));
            out.bytes() += data.bytes();
        }
    }
    write_bytes(path, out.bytes());
}

// What the reader should make of (x, y) of the data window: colour from R,
// G, B (0 when missing), or all three from Y; A or 1.
Rgba expected_exr_pixel(const ExrLayout& layout, int x, int y) {
    auto channel = [&](const char* name) -> std::optional<float> {
        for (const ExrChannel& c : layout.channels) {
            if (std::strcmp(c.name, name) == 0) {
                const float v = c.value(x, y);
                // Drops the fraction just as put_sample does when it writes the channel.
                return c.type == kUint ? static_cast<float>(static_cast<uint32_t>(v)) : v;
            }
        }
        return std::nullopt;
    };
    // This asks whether the channels exist, not what they hold: a red channel with the value 0
    // still makes it a colour image, and Y is then left out.
    const bool colour = channel("R") || channel("G") || channel("B");
    const float grey = colour ? 0 : channel("Y").value_or(0);
    // With R alone, green and blue become 0 and alpha 1; with Y alone, all three colours take its
    // value.
    return {channel("R").value_or(grey), channel("G").value_or(grey), channel("B").value_or(grey),
            channel("A").value_or(1)};
}

void PrintTo(const ExrLayout& layout, std::ostream* out) {
    *out << layout.name;
}

class ExrLayouts : public ::testing::TestWithParam<ExrLayout> {};

TEST_P(ExrLayouts, ReadTheDataWindow) {
    const ExrLayout& layout = GetParam();
    TempFolder folder;
    const std::string path = folder.path("layout.exr");
    write_test_exr(path, layout);
    const LoadedImage loaded = read_image(path);
    EXPECT_EQ(loaded.format, FileFormat::Exr);
    EXPECT_EQ(loaded.bits, layout.bits);
    // Size and pixels are those of the data window, with its corner at (0, 0) of the loaded image,
    // wherever the window lies in the file.
    ASSERT_EQ(loaded.image.width, layout.width);
    ASSERT_EQ(loaded.image.height, layout.height);
    for (int y = 0; y < layout.height; ++y) {
        for (int x = 0; x < layout.width; ++x) {
            ASSERT_EQ(loaded.image.at(x, y), expected_exr_pixel(layout, x, y))
                << "pixel " << x << "," << y;
        }
    }
}

// This ramp and the functions after it, down to fraction, give values that are exact in a half, as
// half_bits demands for kHalf channels.
float ramp_x(int x, int) {
    return 0.25f * (x + 1);
}
float ramp_y(int, int y) {
    return -0.5f * y;
}
float checker(int x, int y) {
    // 2048 and 0.125 have far apart exponents and alternate in both directions, so a shift by one
    // pixel in x or y shows.
    return (x + y) % 2 ? 2048.0f : 0.125f;
}
float fraction(int x, int y) {
    return static_cast<float>(x * 7 + y) / 64;
}
float count(int x, int y) {
    // Whole numbers from 0 up, as a kUint channel needs.
    return static_cast<float>(x + 3 * y);
}
float precise(int x, int y) {
    // For kFloat channels only: a third is not exact in a half, so half_bits would throw on it.
    return 1.0f / 3 + x * 1e-3f - y * 1e7f;
}

// The layouts with a float channel expect 32 bits, including the one that mixes it with uint and
// half. The tiled one of 9 by 6 ends in part tiles in both directions.
INSTANTIATE_TEST_SUITE_P(
    ImageFile, ExrLayouts,
    ::testing::Values(
        ExrLayout{.name = "half_rgba",
                  .width = 5,
                  .height = 3,
                  .channels = {{"R", kHalf, ramp_x},
                               {"G", kHalf, ramp_y},
                               {"B", kHalf, checker},
                               {"A", kHalf, fraction}}},
        ExrLayout{.name = "half_rgb_without_alpha",
                  .width = 4,
                  .height = 4,
                  .channels = {{"R", kHalf, checker}, {"G", kHalf, ramp_x}, {"B", kHalf, ramp_y}}},
        ExrLayout{.name = "float_y_is_grey",
                  .width = 6,
                  .height = 2,
                  .channels = {{"Y", kFloat, precise}},
                  .bits = 32},
        ExrLayout{.name = "half_y_with_alpha",
                  .width = 3,
                  .height = 3,
                  .channels = {{"Y", kHalf, fraction}, {"A", kHalf, ramp_x}}},
        ExrLayout{.name = "red_only", .width = 2, .height = 5, .channels = {{"R", kHalf, ramp_y}}},
        ExrLayout{.name = "mixed_uint_half_float",
                  .width = 4,
                  .height = 3,
                  .channels = {{"R", kUint, count}, {"G", kFloat, precise}, {"B", kHalf, fraction}},
                  .bits = 32},
        ExrLayout{.name = "window_off_origin",
                  .min_x = -7,
                  .min_y = 12,
                  .width = 3,
                  .height = 4,
                  .channels = {{"R", kHalf, ramp_x},
                               {"G", kHalf, ramp_y},
                               {"B", kHalf, fraction},
                               {"A", kHalf, checker}}},
        ExrLayout{.name = "tiled_with_part_tiles",
                  .min_x = 10,
                  .min_y = -3,
                  .width = 9,
                  .height = 6,
                  .tiled = true,
                  .channels = {{"R", kHalf, fraction},
                               {"G", kHalf, checker},
                               {"B", kHalf, ramp_x},
                               {"A", kHalf, ramp_y}}},
        ExrLayout{.name = "tiled_float_grey",
                  .width = 5,
                  .height = 5,
                  .tiled = true,
                  .channels = {{"Y", kFloat, precise}},
                  .bits = 32}),
    [](const ::testing::TestParamInfo<ExrLayout>& case_info) {
        return std::string(case_info.param.name);
    });

// ---- Files that are not images, or not whole ------------------------------

TEST(ImageFile, FormatComesFromTheContentNotTheName) {
    TempFolder folder;
    const std::string png_named_exr = folder.path("really_png.exr");
    const std::string exr_named_png = folder.path("really_exr.png");
    write_png(png_named_exr, Image(2, 1, {1, 0, 0, 1}), 8);
    write_exr(exr_named_png, Image(2, 1, {0, 1, 0, 1}));
    // Each file has the extension of the other format, so a reader that went by the name would
    // pick the wrong decoder.
    EXPECT_EQ(read_image(png_named_exr).format, FileFormat::Png);
    EXPECT_EQ(read_image(exr_named_png).format, FileFormat::Exr);
}

std::string png_chunk(const char* type, const std::string& data) {
    // PNG numbers have the high byte first, while packed appends them as they lie in memory, so
    // the bytes are swapped before.
    std::string chunk = packed(__builtin_bswap32(static_cast<uint32_t>(data.size())));
    const std::string body = std::string(type, 4) + data;
    // The checksum covers the type and the data, but not the length in front of them.
    const uint32_t crc =
        korvane::test::png_crc32({reinterpret_cast<const uint8_t*>(body.data()), body.size()});
    return chunk + body + packed(__builtin_bswap32(crc));
}

// A PNG that claims a size and stops after the first (empty) image data
// chunk: enough for the size check, which must come before any allocation.
std::string png_claiming(uint32_t width, uint32_t height) {
    // Width and height take eight bytes, and the five after them complete the 13 bytes of the
    // header. The explicit length is needed, as the string would otherwise end at its first zero
    // byte.
    const std::string header = packed(__builtin_bswap32(width), __builtin_bswap32(height)) +
                               std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", "") +
           png_chunk("IEND", "");
}

// The size from the header alone, as read_image would find it, and the same
// refusals for what is not an image of a size it reads.
TEST(ImageFile, SizeComesFromTheHeader) {
    TempFolder folder;
    write_png(folder.path("a.png"), Image(7, 3), 16);
    write_exr(folder.path("b.exr"), Image(5, 9));
    // PNG content under an OpenEXR name: the size query must look at the content as well.
    write_png(folder.path("exr_really.exr"), Image(2, 4), 8);
    EXPECT_EQ(read_image_size(folder.path("a.png")), std::make_pair(7, 3));
    EXPECT_EQ(read_image_size(folder.path("b.exr")), std::make_pair(5, 9));
    EXPECT_EQ(read_image_size(folder.path("exr_really.exr")), std::make_pair(2, 4));

    write_bytes(folder.path("huge.png"), png_claiming(70000, 2));
    // Signature, chunk length and half of the chunk type, 8 + 4 + 2 = 14 bytes: it is known to be
    // a PNG, but there is no size to read.
    write_bytes(folder.path("cut.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIH", 14));
    write_bytes(folder.path("text.png"), "hello");
    const struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"huge.png", "image size 70000x2 is out of range"},
        {"cut.png", "broken PNG (no header chunk)"},
        {"text.png", "not a PNG or OpenEXR image"},
        {"missing.png", "cannot open"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(tool_error_of([&] { read_image_size(folder.path(c.file)); }),
                    AllOf(StartsWith(folder.path(c.file) + ": "), HasSubstr(c.says)))
            << c.file;
    }
}

// One refused file: make puts it at the given path, and says is a part of the message expected
// from read_image.
struct BrokenFile {
    const char* name;
    std::function<void(const std::string& path)> make;  // leaves nothing for "missing"
    const char* says;
};

void PrintTo(const BrokenFile& file, std::ostream* out) {
    *out << file.name;
}

class BrokenFiles : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenFiles, AreRefusedWithTheFileNamed) {
    TempFolder folder;
    const std::string path = folder.path(std::string(GetParam().name) + ".img");
    GetParam().make(path);
    // The message has to start with the path and fit on one line, so text passed on from a library
    // must not bring line breaks with it.
    EXPECT_THAT(tool_error_of([&] { read_image(path); }),
                AllOf(StartsWith(path + ": "), HasSubstr(GetParam().says), Not(HasSubstr("\n"))));
}

void cut_in_half(const std::string& path) {
    const std::string bytes = read_bytes(path);
    write_bytes(path, bytes.substr(0, bytes.size() / 2));
}

// The size limits are met from both sides: 65536 is allowed for a side and 65537 is not. 16385 by
// 16385 keeps each side well below that but gives 268468225 pixels, which the limit on the whole
// image refuses.
INSTANTIATE_TEST_SUITE_P(
    ImageFile, BrokenFiles,
    ::testing::Values(
        BrokenFile{"missing", [](const std::string&) {}, "cannot open: No such file or directory"},
        BrokenFile{"folder", [](const std::string& p) { fs::create_directory(p); },
                   "Is a directory"},
        BrokenFile{"zero_bytes", [](const std::string& p) { write_bytes(p, ""); }, "empty"},
        BrokenFile{"text", [](const std::string& p) { write_bytes(p, "P3\n1 1\n255\n0 0 0\n"); },
                   "not a PNG or OpenEXR image"},
        BrokenFile{"three_bytes", [](const std::string& p) { write_bytes(p, "\x89PN"); },
                   "not a PNG or OpenEXR image"},
        BrokenFile{
            "png_signature_only",
            [](const std::string& p) { write_bytes(p, std::string("\x89PNG\r\n\x1a\n", 8)); },
            "truncated PNG"},
        BrokenFile{"png_cut_in_half",
                   [](const std::string& p) {
                       // Noise hardly compresses, so nearly all of the file is pixel data and half
                       // of it ends in the middle of that data.
                       write_png(p, noise_image(64, 64, 1), 16);
                       cut_in_half(p);
                   },
                   "truncated PNG"},
        BrokenFile{"png_interlaced_cut_in_half",
                   [](const std::string& p) {
                       const PngLayout layout{.name = "cut",
                                              .color_type = PNG_COLOR_TYPE_RGB_ALPHA,
                                              .bit_depth = 8,
                                              .interlaced = true};
                       // Built with libpng directly to get an interlaced file; cutting it loses
                       // later passes, not just the lower rows.
                       write_test_png(p, 40, 40, layout, png_samples(layout, 40, 40));
                       cut_in_half(p);
                   },
                   "truncated PNG"},
        BrokenFile{"png_bad_checksum",
                   [](const std::string& p) {
                       write_png(p, Image(4, 4), 8);
                       std::string bytes = read_bytes(p);
                       // Signature, length and type take 8 + 4 + 4 = 16 bytes, so this is the
                       // first byte of the width. The checksum at the end of the chunk is left as
                       // it was and no longer fits.
                       bytes[16] ^= 0x01;  // inside IHDR's width
                       write_bytes(p, bytes);
                   },
                   "broken PNG (libpng: "},
        BrokenFile{"png_too_wide",
                   [](const std::string& p) { write_bytes(p, png_claiming(65537, 1)); },
                   "image size 65537x1 is out of range"},
        BrokenFile{"png_too_many_pixels",
                   [](const std::string& p) { write_bytes(p, png_claiming(16385, 16385)); },
                   "image size 16385x16385 is out of range"},
        // The largest side is allowed: this one fails only for its missing data.
        BrokenFile{"png_widest_allowed",
                   [](const std::string& p) { write_bytes(p, png_claiming(65536, 1)); },
                   "broken PNG"},
        BrokenFile{"exr_cut_in_half",
                   [](const std::string& p) {
                       write_exr(p, noise_image(64, 64, 2));
                       cut_in_half(p);
                   },
                   "OpenEXR"},
        BrokenFile{"exr_header_cut",
                   [](const std::string& p) {
                       write_exr(p, Image(4, 4));
                       // Long enough for the file to be recognised as OpenEXR, but far too short
                       // for a whole header.
                       write_bytes(p, read_bytes(p).substr(0, 40));
                   },
                   "OpenEXR"},
        // A header attribute declaring a gigabyte in a small file (a fuzzer
        // found it): refused before the library allocates the gigabyte.
        BrokenFile{"exr_attribute_larger_than_the_file",
                   [](const std::string& p) {
                       write_exr(p, Image(4, 4));
                       std::string bytes = read_bytes(p);
                       // The first attribute, "channels" of type "chlist":
                       // its size follows the two names at offset 8.
                       ASSERT_EQ(bytes.substr(8, 16), std::string("channels\0chlist\0", 16));
                       // Lowest byte first this is 0x3f800000, or 1065353216, the number the
                       // message must quote.
                       bytes.replace(24, 4, std::string("\x00\x00\x80\x3f", 4));
                       write_bytes(p, bytes);
                   },
                   "damaged OpenEXR image (header attribute \"channels\" declares 1065353216 "
                   "bytes, more than the file holds)"},
        BrokenFile{"exr_too_wide",
                   [](const std::string& p) {
                       // The false leaves the pixels out: the header alone has to be enough for
                       // the refusal, and the test file stays small.
                       write_test_exr(p,
                                      ExrLayout{.name = "wide",
                                                .width = 70000,
                                                .height = 1,
                                                .channels = {{"R", kHalf, count}}},
                                      false);
                   },
                   "65536"},
        BrokenFile{"exr_too_many_pixels",
                   [](const std::string& p) {
                       write_test_exr(p,
                                      ExrLayout{.name = "big",
                                                .width = 16385,
                                                .height = 16385,
                                                .channels = {{"R", kHalf, count}}},
                                      false);
                   },
                   "image size 16385x16385 is out of range"},
        BrokenFile{"exr_without_colour",
                   [](const std::string& p) {
                       // The file is whole and readable; it is refused because its only channel is
                       // none of those that give a colour.
                       write_test_exr(p, ExrLayout{.name = "depth",
                                                   .width = 2,
                                                   .height = 2,
                                                   .channels = {{"Z", kFloat, count}}});
                   },
                   "without an R, G, B or Y channel"}),
    [](const ::testing::TestParamInfo<BrokenFile>& case_info) {
        return std::string(case_info.param.name);
    });

// ---- Writing ----------------------------------------------------------------

TEST(ImageFile, FormatForPathGoesByTheExtension) {
    EXPECT_EQ(format_for_path("out/a.png"), FileFormat::Png);
    EXPECT_EQ(format_for_path("A.PNG"), FileFormat::Png);
    EXPECT_EQ(format_for_path("x.y/frame.0001.Exr"), FileFormat::Exr);
    // The extension is what follows the last dot of the file name: "a.png.tmp" ends in .tmp, and
    // the dot in "out.png/frame" belongs to a folder. The whole message is compared here, not a
    // part.
    for (const std::string path : {"a.jpg", "a", "a.png.tmp", "out.png/frame", "a.", ""}) {
        EXPECT_EQ(tool_error_of([&] { format_for_path(path); }),
                  path + ": output must end in .png or .exr");
    }
}

TEST(ImageFile, WriteImageFollowsTheExtension) {
    TempFolder folder;
    // The blue of 1.5 tells the formats apart: PNG clamps it to 1, and OpenEXR must return it
    // unchanged.
    const Image image(3, 2, {0.25f, 0.5f, 1.5f, 1});
    write_image(folder.path("a.PNG"), image, 16);
    write_image(folder.path("a.exr"), image, 16);
    const LoadedImage png = read_image(folder.path("a.PNG"));
    EXPECT_EQ(png.format, FileFormat::Png);
    EXPECT_EQ(png.bits, 16);
    EXPECT_EQ(png.image.at(2, 1).b, 1.0f);  // clamped
    const LoadedImage exr = read_image(folder.path("a.exr"));
    EXPECT_EQ(exr.format, FileFormat::Exr);
    EXPECT_EQ(exr.image.pixels, image.pixels);
    EXPECT_THAT(tool_error_of([&] { write_image(folder.path("a.tif"), image, 8); }),
                HasSubstr("output must end in .png or .exr"));
    // The refused a.tif must not have left a file behind, not even an empty one.
    EXPECT_THAT(folder.names(), ElementsAre("a.PNG", "a.exr"));
}

TEST(ImageFile, ReplacingAFileLeavesOnlyTheNewOne) {
    TempFolder folder;
    for (const char* name : {"frame.png", "frame.exr"}) {
        const std::string path = folder.path(name);
        // The old bytes are no image at all, so reading the file back succeeds only if they were
        // fully replaced.
        write_bytes(path, "old content");
        write_image(path, Image(2, 2, {0, 1, 0, 1}), 8);
        EXPECT_EQ(read_image(path).image.at(1, 1), (Rgba{0, 1, 0, 1}));
    }
    // A temporary file left over from either write would appear as a further name.
    EXPECT_THAT(folder.names(), ElementsAre("frame.exr", "frame.png"));
}

#ifndef _WIN32
// Lowers the largest file this process may write, so that a write fails part
// way as it would on a full disk; root is bound by it too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);  // fail with EFBIG instead of dying
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit is lifted before the signal handler comes back; the other way round, a write in
    // between could still end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_signal_);
    }

private:
    // The limits found at construction. They and the signal handler belong to the whole process,
    // so two overlapping objects would have to end in reverse order.
    rlimit saved_{};
    void (*previous_signal_)(int) = nullptr;
};
#endif

// A write the writer refuses or the system fails leaves the folder as it
// was: nothing new, and a file already there untouched. (A missing folder and
// a folder in the way are faults of the atomic file, tested with it.)
TEST(ImageFile, AFailedWriteLeavesTheFolderAsItWas) {
    // The image still claims 2 by 2 but holds three pixels, so a writer that trusted the size
    // would read past the end.
    Image short_of_pixels(2, 2);
    short_of_pixels.pixels.pop_back();
    const Image noisy = noise_image(128, 128, 3);  // far beyond the size limit in both formats
    // The rows fill these members by position, so a new member belongs at the end, with a default
    // value.
    const struct {
        const char* what;
        const char* name;
        std::function<void(const std::string& path)> write;
        std::string error;   // after "<path>: "
        bool exact = false;  // the whole message, or a part of it
        bool read_only_folder = false;
        const char* old_content = nullptr;  // a file already at the path
        std::uint64_t size_limit = 0;       // bytes a file may grow to (0: no limit)
    } cases[] = {
        {"empty png", "out.png", [](const std::string& p) { write_png(p, Image(0, 5), 8); }, ""},
        {"empty exr", "out.exr", [](const std::string& p) { write_exr(p, Image(5, 0)); }, "5x0"},
        {"pixels missing", "out.png",
         [&](const std::string& p) { write_png(p, short_of_pixels, 8); }, "3 pixels"},
        {"12 bits", "out.png", [](const std::string& p) { write_png(p, Image(2, 2), 12); },
         "8 or 16 bits"},
        {"png into a read-only folder", "a.png",
         [](const std::string& p) { write_image(p, Image(2, 2), 8); },
         "cannot write: Permission denied", true, true},
        {"exr into a read-only folder", "a.exr",
         [](const std::string& p) { write_image(p, Image(2, 2), 8); },
         "cannot write: Permission denied", true, true},
        {"png failing part way", "frame.png",
         [&](const std::string& p) { write_image(p, noisy, 16); }, "cannot write: File too large",
         true, false, "the previous frame", 4096},
        {"exr failing part way", "frame.exr",
         [&](const std::string& p) { write_image(p, noisy, 16); }, "cannot write: File too large",
         true, false, "the previous frame", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        // A Windows folder's read-only attribute does not stop new files, and
        // there is no per-process file size limit to make a write fail.
        if (c.read_only_folder || c.size_limit != 0) continue;
#else
        // Permission bits do not hold root back, so the write would succeed and the expected error
        // would never come.
        if (c.read_only_folder && ::geteuid() == 0) continue;  // root writes into read-only folders
#endif
        TempFolder folder;
        // The write goes into a subfolder, so its permissions can be taken away without touching
        // the temporary folder itself.
        const std::string dir = folder.path("out");
        fs::create_directory(dir);
        const std::string path = dir + "/" + c.name;
        // Has to come before the permissions and the size limit are lowered, as both would apply
        // to this write too.
        if (c.old_content != nullptr) write_bytes(path, c.old_content);
        if (c.read_only_folder) {
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        }
        std::string error;
        {
#ifndef _WIN32
            // Lives only as long as this block. The limit holds for every file the process writes,
            // a test log included, so it must be gone before results are reported.
            std::optional<FileSizeLimit> limit;
            if (c.size_limit != 0) limit.emplace(static_cast<rlim_t>(c.size_limit));
#endif
            error = tool_error_of([&] { c.write(path); });
        }
        // Restored before the checks, because the entries of a folder without write permission
        // cannot be removed when the test cleans up.
        fs::permissions(dir, fs::perms::owner_all);
        if (c.exact) {
            EXPECT_EQ(error, path + ": " + c.error);
        } else {
            EXPECT_THAT(error, AllOf(StartsWith(path + ": "), HasSubstr(c.error)));
        }
        if (c.old_content != nullptr) {
            EXPECT_EQ(read_bytes(path), c.old_content);
            // The old file must be the only entry: its content alone would not reveal a
            // half-written temporary file beside it.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        } else {
            EXPECT_TRUE(fs::is_empty(dir));
        }
    }
}

}  // namespace
}  // namespace korvane::render
