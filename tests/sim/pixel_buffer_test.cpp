/*
 * Checks pixel storage at three depths: how channel values convert, how bytes lie in memory, and
 * how rows, padding and origins are addressed. Tests write through set and read back through get,
 * or look at the raw memory behind world() when the layout itself matters. Layer coordinates are
 * buffer coordinates plus the origin, and at_layer, layer_rect and compare work in them. The last
 * tests cover refused sizes and buffers without pixels.
 */
#include "sim/pixel_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/sim_error.h"

namespace korvane::sim {
namespace {

struct ChannelCase {
    PixelFormat format;
    float written;
    float read_back;
};

TEST(PixelBuffer, ChannelsConvertToTheDepthAndBack) {
    // In 8 bits, 0.5 becomes 127.5 and rounds up to 128, so it doesn't read back as exactly 0.5;
    // 0.25 of 32768 is 8192 and survives unchanged. The integer formats clamp to the range 0 to 1,
    // while Float32 keeps values outside it.
    const ChannelCase cases[] = {
        {PixelFormat::Argb8, 0.5f, 128 / 255.0f}, {PixelFormat::Argb8, 1.2f, 1.0f},
        {PixelFormat::Argb8, -0.1f, 0.0f},        {PixelFormat::Argb16, 1.0f, 1.0f},
        {PixelFormat::Argb16, 0.25f, 0.25f},      {PixelFormat::Argb16, 2.0f, 1.0f},
        {PixelFormat::Float32, 1.5f, 1.5f},       {PixelFormat::Float32, -0.25f, -0.25f},
    };
    for (const ChannelCase& c : cases) {
        PixelBuffer b(c.format, 2, 1);
        // Writing the second of two pixels lets the first one reveal a write at the wrong offset.
        b.set(1, 0, {c.written, 0, 0, c.written});
        EXPECT_FLOAT_EQ(b.get(1, 0).r, c.read_back)
            << format_name(c.format) << " writing " << c.written;
        EXPECT_FLOAT_EQ(b.get(1, 0).a, c.read_back);
        EXPECT_EQ(b.get(0, 0), Rgba{}) << "the neighbour stays clear";
    }
}

TEST(PixelBuffer, StoresAlphaRedGreenBlueInMemoryWithTheFormatCode) {
    PixelBuffer b8(PixelFormat::Argb8, 1, 1);
    b8.set(0, 0, {1.0f, 0.0f, 0.2f, 0.5f});
    const auto* p = static_cast<const uint8_t*>(b8.world()->data);
    EXPECT_EQ(p[0], 128);  // alpha first
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 51);
    EXPECT_EQ(b8.world()->host_private, PF_PixelFormat_ARGB32);

    PixelBuffer b16(PixelFormat::Argb16, 1, 1);
    b16.set(0, 0, {1.0f, 0.5f, 0.0f, 1.0f});
    const auto* q = static_cast<const uint16_t*>(b16.world()->data);
    EXPECT_EQ(q[0], 32768);  // full scale is 32768, not 65535
    EXPECT_EQ(q[1], 32768);
    EXPECT_EQ(q[2], 16384);
    EXPECT_EQ(b16.world()->host_private, PF_PixelFormat_ARGB64);

    PixelBuffer bf(PixelFormat::Float32, 1, 1);
    EXPECT_EQ(bf.world()->host_private, PF_PixelFormat_ARGB128);
    EXPECT_EQ(bf.rowbytes(), 16);
}

TEST(PixelBuffer, PaddedAndBottomUpRowsKeepPixelsApartAndCatchOverruns) {
    for (bool bottom_up : {false, true}) {
        PixelBuffer b(PixelFormat::Argb8, 3, 4, 0, 0, BufferLayout{8, bottom_up});
        // Three pixels of 4 bytes plus 8 bytes of padding make 20. A bottom-up buffer has a
        // negative step, so adding y times rowbytes to the data pointer finds row y in both
        // layouts.
        EXPECT_EQ(b.rowbytes(), bottom_up ? -20 : 20);
        for (int y = 0; y < 4; ++y) b.set(2, y, {y / 255.0f, 0, 0, 1});
        for (int y = 0; y < 4; ++y) EXPECT_FLOAT_EQ(b.get(2, y).r, y / 255.0f);
        EXPECT_TRUE(b.padding_intact());

        // One byte past the last pixel of row 2, through the effect's view.
        auto* row2 = static_cast<unsigned char*>(b.world()->data) + 2 * b.rowbytes();
        // Byte 12 is the first padding byte after three 4-byte pixels. Writing zero has to count
        // as damage, so the untouched padding can't hold zero there.
        row2[3 * 4] = 0;
        EXPECT_EQ(b.first_damaged_row(), 2) << (bottom_up ? "bottom-up" : "top-down");
    }
}

TEST(PixelBuffer, CopiesAreDeepAndKeepTheirOwnRecord) {
    PixelBuffer a(PixelFormat::Float32, 2, 2, 5, -3, BufferLayout{4, true});
    a.set(1, 1, {0.25f, 0.5f, 0.75f, 1.0f});
    PixelBuffer b = a;
    b.set(1, 1, {});
    EXPECT_EQ(a.get(1, 1), (Rgba{0.25f, 0.5f, 0.75f, 1.0f}));
    // The record holds a raw pointer to the pixels, so a copy must point its record at its own
    // memory.
    EXPECT_NE(a.world()->data, b.world()->data);
    EXPECT_EQ(b.origin_x(), 5);
    EXPECT_EQ(b.origin_y(), -3);
    EXPECT_EQ(b.rowbytes(), a.rowbytes());
    PixelBuffer c = std::move(a);
    EXPECT_EQ(c.get(1, 1), (Rgba{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_TRUE(c.padding_intact());
}

TEST(PixelBuffer, LayerCoordinatesFollowTheOrigin) {
    PixelBuffer b(PixelFormat::Argb8, 2, 2, -1, 4);
    b.set(0, 0, {1, 1, 1, 1});
    EXPECT_EQ(b.at_layer(-1, 4), (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(b.at_layer(0, 0), Rgba{});  // outside: transparent black
    // Right and bottom are exclusive: a width of 2 from x = -1 ends at 1.
    EXPECT_EQ(b.layer_rect(), (LayerRect{-1, 4, 1, 6}));
}

TEST(PixelBuffer, CompareFindsTheLargestDifferenceInLayerCoordinates) {
    PixelBuffer a(PixelFormat::Float32, 4, 4, 0, 0);
    PixelBuffer b(PixelFormat::Float32, 6, 6, -1, -1);
    a.set(2, 3, {0.5f, 0, 0, 1});
    b.set(3, 4, {0.5f, 0, 0, 1});  // the same layer pixel (2, 3)
    // Buffers of different size and origin are matched by layer position, so these compare as
    // equal although the pixel has different indices in each.
    EXPECT_EQ(compare(a, b, {0, 0, 4, 4}).max, 0.0);
    b.set(1, 1, {0, 0.25f, 0, 0});  // layer (0, 0)
    const Difference d = compare(a, b, {0, 0, 4, 4});
    EXPECT_DOUBLE_EQ(d.max, 0.25);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    // Outside a's area b's pixels still count against transparent black.
    b.set(0, 0, {0, 0, 0, 1});
    // Pixel (0, 0) of b is layer (-1, -1), which a doesn't cover, so its alpha of 1 counts in
    // full.
    EXPECT_DOUBLE_EQ(compare(a, b, {-1, -1, 4, 4}).max, 1.0);
}

TEST(PixelBuffer, ImpossibleSizesAndPaddingAreRefused) {
    EXPECT_THROW(PixelBuffer(PixelFormat::Argb8, -1, 2), Error);
    EXPECT_THROW(PixelBuffer(PixelFormat::Argb8, 2, 70000), Error);
    EXPECT_THROW(PixelBuffer(PixelFormat::Argb8, 2, 2, 0, 0, BufferLayout{3, false}), Error);
    EXPECT_THROW(Image(-4, 4), Error);
    PixelBuffer b(PixelFormat::Argb8, 2, 2);
    // Unlike at_layer, which gives transparent black outside the buffer, get throws.
    EXPECT_THROW(b.get(2, 0), Error);
    EXPECT_THROW(b.write(Image(3, 2)), Error);
    Image broken(2, 2);
    // The image still claims 2 by 2 but now holds three pixels, a mismatch check_image must catch.
    broken.pixels.pop_back();
    EXPECT_THROW(check_image(broken, "test image"), Error);
}

TEST(PixelBuffer, EmptyBuffersHaveNoPixelMemory) {
    // A zero width alone is enough to leave the data pointer null, even with a height of 5.
    PixelBuffer b(PixelFormat::Argb16, 0, 5, 3, 3);
    EXPECT_EQ(b.world()->data, nullptr);
    EXPECT_TRUE(b.padding_intact());
    EXPECT_EQ(b.to_image().pixels.size(), 0u);
}

}  // namespace
}  // namespace korvane::sim
