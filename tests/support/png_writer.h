// A tiny PNG encoder for looking at maps while testing: 8 bits per channel,
// no filtering, and the image data kept uncompressed in zlib "stored" blocks,
// so it needs no library. Files are large but open in every viewer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane::test {

// CRC-32 of PNG chunks (polynomial 0xEDB88320, reflected, inverted).
uint32_t png_crc32(std::span<const uint8_t> bytes);
// Adler-32 checksum that ends a zlib stream.
uint32_t adler32(std::span<const uint8_t> bytes);

// A complete PNG file. `channels` is 1 (grey), 2 (grey and alpha), 3 (RGB) or
// 4 (RGBA); `pixels` holds width × height × channels bytes, row-major, top
// row first. Throws std::invalid_argument when the sizes do not fit.
std::vector<uint8_t> encode_png(int32_t width, int32_t height, int32_t channels,
                                std::span<const uint8_t> pixels);

// encode_png into a file; throws std::runtime_error when it cannot be written.
void write_png(const std::string& path, int32_t width, int32_t height, int32_t channels,
               std::span<const uint8_t> pixels);

}  // namespace korvane::test
