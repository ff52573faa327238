/*
 * Encodes 8-bit interleaved pixels as a PNG in memory and can write it to disk. encode_png checks
 * its arguments, then emits the signature, a header chunk, one data chunk and the end chunk, with
 * put_chunk adding length and checksum to each. The pixels go into a zlib stream of stored blocks,
 * so no compressor is needed and the result is slightly larger than the input. Bad arguments throw
 * std::invalid_argument, a failed write std::runtime_error.
 */
#include "support/png_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <stdexcept>

namespace korvane::test {
namespace {

// Entry n is the CRC remainder of the single byte n, worked out bit by bit with the reflected
// CRC-32 polynomial; entry 1 is 0x77073096.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

// PNG numbers are big-endian: 13 is written as 00 00 00 0D.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Length, type, data, then the CRC over type and data.
void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length field, which the CRC must not cover.
    const size_t start = out.size();
    // Stops after four letters to leave out the literal's terminating zero.
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, png_crc32(std::span<const uint8_t>(out).subspan(start)));
}

// A zlib stream of `raw` in stored (uncompressed) deflate blocks.
std::vector<uint8_t> zlib_stored(std::span<const uint8_t> raw) {
    // A stored block has a 16-bit length, so 150000 bytes are split into 65535, 65535 and 18930.
    constexpr size_t kMaxBlock = 65535;
    std::vector<uint8_t> out;
    out.reserve(raw.size() + raw.size() / kMaxBlock * 5 + 16);
    // Deflate with a 32 KiB window, no dictionary; 0x7801 is a multiple of 31.
    out.push_back(0x78);
    out.push_back(0x01);
    size_t pos = 0;
    // The body runs at least once, so empty input still gets the final block a deflate stream
    // needs.
    do {
        const size_t len = std::min(kMaxBlock, raw.size() - pos);
        const bool last = pos + len == raw.size();
        out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        out.push_back(static_cast<uint8_t>(len));
        out.push_back(static_cast<uint8_t>(len >> 8));
        // The length is followed by its complement, both low byte first: 4 gives 04 00 FB FF.
        out.push_back(static_cast<uint8_t>(~len));
        out.push_back(static_cast<uint8_t>(~len >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                   raw.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    } while (pos < raw.size());
    // The checksum covers the raw bytes, not the blocks, and is big-endian, unlike the block
    // lengths.
    put_u32(out, adler32(raw));
    return out;
}

// Grey, grey with alpha, RGB and RGBA, in order of channel count.
uint8_t colour_type(int32_t channels) {
    switch (channels) {
        case 1:
            return 0;
        case 2:
            return 4;
        case 3:
            return 2;
        case 4:
            return 6;
        default:
            throw std::invalid_argument("png: channels must be 1 to 4");
    }
}

}  // namespace

// Starts from all ones and inverts at the end, as PNG requires; the text "123456789" gives
// 0xCBF43926.
uint32_t png_crc32(std::span<const uint8_t> bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (const uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The single letter "a" (97) makes both sums 98, giving 0x00620062; empty input gives 1.
uint32_t adler32(std::span<const uint8_t> bytes) {
    constexpr uint32_t kMod = 65521;
    uint32_t a = 1;
    uint32_t b = 0;
    for (const uint8_t v : bytes) {
        a = (a + v) % kMod;
        b = (b + a) % kMod;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> encode_png(int32_t width, int32_t height, int32_t channels,
                                std::span<const uint8_t> pixels) {
    const uint8_t type = colour_type(channels);
    // The upper bound also keeps the size products below far inside a 64-bit size_t.
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24)) {
        throw std::invalid_argument("png: bad image size");
    }
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
    // Rows must be tightly packed, without padding.
    if (pixels.size() != row * static_cast<size_t>(height)) {
        throw std::invalid_argument("png: pixel count does not match the size");
    }
    // The image data goes into one chunk, whose length field is 31 bits.
    if ((row + 1) * static_cast<size_t>(height) > 0x7F000000u) {
        // The limit lies 16 MiB below 2^31, which leaves room for the zlib and block headers.
        throw std::invalid_argument("png: image too large");
    }

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_u32(header, static_cast<uint32_t>(width));
    put_u32(header, static_cast<uint32_t>(height));
    // Bit depth 8, colour type, deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, type, 0, 0, 0});
    put_chunk(out, "IHDR", header);

    // Every scanline starts with filter type 0 (none).
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto begin = pixels.begin() + static_cast<std::ptrdiff_t>(row * y);
        raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(row));
    }
    put_chunk(out, "IDAT", zlib_stored(raw));
    put_chunk(out, "IEND", {});
    return out;
}

void write_png(const std::string& path, int32_t width, int32_t height, int32_t channels,
               std::span<const uint8_t> pixels) {
    // Encoding comes first, so bad arguments throw before an existing file is truncated.
    const std::vector<uint8_t> bytes = encode_png(width, height, channels, pixels);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also catches errors that appear only then, as
    // well as a failed open.
    file.close();
    if (!file) throw std::runtime_error("png: cannot write " + path);
}

}  // namespace korvane::test
