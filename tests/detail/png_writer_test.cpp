/*
 * Checks the PNG encoder by taking its output apart again with a small reader written here.
 * read_chunks splits the file and verifies each CRC, then unstore unwraps the zlib stream in the
 * IDAT chunk, and the test compares the remaining rows with the source pixels. The reader relies
 * on png_crc32 and adler32 from the code under test, so those are first pinned to known values. It
 * handles stored blocks only, so an encoder that really compressed would fail here.
 */
#include "support/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace korvane::test {
namespace {

// The span does not own its bytes; the text must outlive it, as string literals do.
std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Big-endian: bytes 00 00 01 00 give 256. Each byte is widened before its shift, since a byte of
// 0x80 or more moved up by 24 would overflow int.
uint32_t read_u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 |
           uint32_t{b[at + 3]};
}

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// Splits a PNG into its chunks, checking the signature and every CRC.
std::vector<Chunk> read_chunks(const std::vector<uint8_t>& png) {
    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    std::vector<Chunk> chunks;
    size_t at = 8;
    // Twelve bytes is the smallest chunk: length, type and CRC with no data, as in IEND.
    while (at + 12 <= png.size()) {
        const uint32_t length = read_u32(png, at);
        const auto first = png.begin() + static_cast<std::ptrdiff_t>(at + 4);
        Chunk chunk{std::string(first, first + 4),
                    std::vector<uint8_t>(first + 4, first + 4 + length)};
        // The CRC covers the type and the data but not the length field, hence the start at +4 and
        // the extra four bytes.
        EXPECT_EQ(read_u32(png, at + 8 + length),
                  png_crc32(std::span<const uint8_t>(png).subspan(at + 4, length + 4)))
            << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    // Trailing bytes or a cut-off last chunk leave the position short of the end.
    EXPECT_EQ(at, png.size());
    return chunks;
}

// Undoes the stored-block zlib stream, checking its header, block lengths
// and Adler-32.
std::vector<uint8_t> unstore(const std::vector<uint8_t>& z) {
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
    EXPECT_EQ(z[0] & 0x0F, 8);  // deflate
    std::vector<uint8_t> raw;
    size_t at = 2;
    for (bool last = false; !last;) {
        // The low bit marks the final block. at() throws if the stream ends before one appears, so
        // the loop cannot run on.
        last = (z.at(at) & 1) != 0;
        EXPECT_EQ(z[at] >> 1, 0) << "not a stored block";
        // Block lengths are little-endian, unlike the Adler-32 at the end of the stream. The
        // second field is the complement of the first.
        const uint32_t len = z[at + 1] | z[at + 2] << 8;
        const uint32_t nlen = z[at + 3] | z[at + 4] << 8;
        EXPECT_EQ(len ^ 0xFFFFu, nlen);
        raw.insert(raw.end(), z.begin() + static_cast<std::ptrdiff_t>(at + 5),
                   z.begin() + static_cast<std::ptrdiff_t>(at + 5 + len));
        at += 5 + len;
    }
    EXPECT_EQ(read_u32(z, at), adler32(raw));
    EXPECT_EQ(at + 4, z.size());
    return raw;
}

TEST(PngWriter, ChecksumsMatchPublishedValues) {
    EXPECT_EQ(png_crc32(bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(png_crc32(bytes_of("IEND")), 0xAE426082u);
    EXPECT_EQ(adler32(bytes_of("Wikipedia")), 0x11E60398u);
    EXPECT_EQ(adler32({}), 1u);
}

TEST(PngWriter, RoundTripsThroughItsChunksAndStoredBlocks) {
    struct Case {
        int32_t width, height, channels;
        uint8_t colour_type;
    };
    // The last case needs two stored blocks (more than 65535 bytes).
    for (const Case c :
         {Case{1, 1, 1, 0}, Case{3, 2, 2, 4}, Case{5, 3, 3, 2}, Case{200, 120, 4, 6}}) {
        SCOPED_TRACE(c.width * 10 + c.channels);
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width * c.height * c.channels));
        // The step of 7 is odd, so the bytes run through all 256 values before repeating, and a
        // shifted or swapped row shows up.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
        const std::vector<Chunk> chunks =
            read_chunks(encode_png(c.width, c.height, c.channels, pixels));
        // Must be an ASSERT, because the lines below index all three chunks.
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(chunks[1].type, "IDAT");
        EXPECT_EQ(chunks[2].type, "IEND");
        EXPECT_EQ(read_u32(chunks[0].data, 0), static_cast<uint32_t>(c.width));
        EXPECT_EQ(read_u32(chunks[0].data, 4), static_cast<uint32_t>(c.height));
        EXPECT_EQ(chunks[0].data[8], 8);
        EXPECT_EQ(chunks[0].data[9], c.colour_type);

        const std::vector<uint8_t> raw = unstore(chunks[1].data);
        const size_t row = static_cast<size_t>(c.width * c.channels);
        // Each row carries one filter byte. The largest case has 801 * 120 = 96120 bytes, which is
        // why it needs a second block.
        ASSERT_EQ(raw.size(), (row + 1) * static_cast<size_t>(c.height));
        for (int32_t y = 0; y < c.height; ++y) {
            const size_t at = y * (row + 1);
            EXPECT_EQ(raw[at], 0) << "filter of row " << y;
            EXPECT_TRUE(std::equal(raw.begin() + at + 1, raw.begin() + at + 1 + row,
                                   pixels.begin() + y * row))
                << "row " << y;
        }
    }
}

TEST(PngWriter, RejectsSizesThatDoNotFit) {
    const std::vector<uint8_t> four(4);
    EXPECT_THROW(encode_png(2, 2, 5, four), std::invalid_argument);
    EXPECT_THROW(encode_png(0, 4, 1, {}), std::invalid_argument);
    // Two channels need 8 bytes and only 4 are given; the same buffer fits one channel below.
    EXPECT_THROW(encode_png(2, 2, 2, four), std::invalid_argument);
    EXPECT_NO_THROW(encode_png(2, 2, 1, four));
}

}  // namespace
}  // namespace korvane::test
