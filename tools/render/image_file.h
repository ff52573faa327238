// Reading and writing layer images as PNG and OpenEXR files.
//
// Reading knows the format by the file's first bytes, whatever its name, and
// turns every PNG layout (palette, grey, grey with alpha, RGB, RGBA, 1 to 16
// bits, tRNS, interlaced) and every OpenEXR scanline or tiled image with
// R/G/B/A or a lone Y channel into RGBA floats, alpha as the file holds it
// (PNG straight, OpenEXR premultiplied; alpha_convention.h converts). No
// colour management: gamma and ICC chunks are ignored, values are taken as
// stored.
// Writing goes through an AtomicFile, so a failed write leaves no partial
// file. Every failure is a ToolError naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "sim/pixel_buffer.h"

namespace korvane::render {

enum class FileFormat { Png, Exr };

// The largest image read: 65536 on a side and 2^28 pixels.
inline constexpr int kMaxImageSide = 65536;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

struct LoadedImage {
    sim::Image image;
    FileFormat format;
    int bits;  // PNG: 8 or 16; OpenEXR: 16 (all channels half) or 32
};

// PNG values v become v / 255 or v / 65535, so writing back at the same
// depth gives the same numbers. OpenEXR reads its data window; missing colour
// channels are 0 and a missing A is 1; non-finite values are kept.
LoadedImage read_image(const std::string& path);

// The image's width and height from its header alone, checked as read_image
// checks them; ToolError as read_image's for a file that is not an image.
std::pair<int, int> read_image_size(const std::string& path);

// By the extension, .png or .exr in any case; ToolError otherwise.
FileFormat format_for_path(const std::string& path);

// RGBA at 8 or 16 bits: channels clamped to 0..1 (NaN as 0), rounded to
// nearest, not interlaced.
void write_png(const std::string& path, const sim::Image& image, int bits);
// RGBA in 32-bit float, ZIP compressed, values as they are.
void write_exr(const std::string& path, const sim::Image& image);
// By the extension; `png_bits` is the depth of a PNG.
void write_image(const std::string& path, const sim::Image& image, int png_bits);

}  // namespace korvane::render
