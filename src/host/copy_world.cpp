/*
 * Copies one pixel buffer into another, placed by their origins when asked, and fills the
 * uncovered part of the destination with zeros. Source and destination may share memory, and
 * either may have rows that run upwards in memory.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/render_frame.h"

namespace korvane {

namespace {

// The byte range a buffer's pixel rows span (rows may run upwards).
struct ByteSpan {
    const unsigned char* begin;
    const unsigned char* end;
};

ByteSpan pixel_block(const PF_EffectWorld& w, int bpp) {
    const auto* base = static_cast<const unsigned char*>(w.data);
    if (w.height <= 0 || w.width <= 0) return {base, base};
    // With a negative rowbytes the last row lies lowest in memory. For height 3, rowbytes -16 and
    // 8 bytes of pixels per row, last_row is -32 and the span runs from base - 32 to base + 8.
    const std::ptrdiff_t last_row = static_cast<std::ptrdiff_t>(w.height - 1) * w.rowbytes;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(w.width) * bpp;
    const unsigned char* first = base + std::min<std::ptrdiff_t>(0, last_row);
    const unsigned char* past = base + std::max<std::ptrdiff_t>(0, last_row) + row;
    return {first, past};
}

}  // namespace

void copy_world(const PF_EffectWorld& source, PF_EffectWorld& destination, int bpp,
                bool use_origin) {
    const int64_t sx = use_origin ? source.origin_x : 0, sy = use_origin ? source.origin_y : 0;
    const int64_t dx = use_origin ? destination.origin_x : 0;
    const int64_t dy = use_origin ? destination.origin_y : 0;
    if (source.data == destination.data && source.width == destination.width &&
        source.height == destination.height && source.rowbytes == destination.rowbytes &&
        sx == dx && sy == dy) {
        // Both describe the same pixels at the same place, so the result is already there.
        return;
    }
    if (destination.data == nullptr || destination.width <= 0 || destination.height <= 0) return;

    const std::size_t src_row = static_cast<std::size_t>(std::max(source.width, 0)) * bpp;
    const std::size_t dst_row = static_cast<std::size_t>(destination.width) * bpp;
    const auto* src_base = static_cast<const unsigned char*>(source.data);
    std::ptrdiff_t src_stride = source.rowbytes;

    // Overlapping blocks: read the source from a private copy of its rows.
    std::vector<unsigned char> scratch;
    if (src_base != nullptr && source.height > 0 && source.width > 0) {
        const ByteSpan s = pixel_block(source, bpp), d = pixel_block(destination, bpp);
        // The spans are half-open, so blocks that merely touch do not count. Without the private
        // copy, clearing a destination row could wipe source pixels not yet read.
        if (s.begin < d.end && d.begin < s.end) {
            scratch.resize(src_row * static_cast<std::size_t>(source.height));
            for (int32_t r = 0; r < source.height; ++r) {
                std::memcpy(scratch.data() + src_row * r, src_base + r * src_stride, src_row);
            }
            src_base = scratch.data();
            // The copy is packed from the top row down, so the stride becomes the bare row length.
            src_stride = static_cast<std::ptrdiff_t>(src_row);
        }
    }

    auto* dst_base = static_cast<unsigned char*>(destination.data);
    // The shared columns in common coordinates. A source 4 wide at origin 2 and a destination 4
    // wide at origin 0 share columns 2 to 4, so source columns 0 and 1 land in destination columns
    // 2 and 3.
    const int64_t first_col = std::max(sx, dx);
    const int64_t last_col = std::min(sx + source.width, dx + destination.width);
    for (int32_t i = 0; i < destination.height; ++i) {
        unsigned char* row = dst_base + static_cast<std::ptrdiff_t>(i) * destination.rowbytes;
        // Clears the pixels only; padding after them is left alone. Rows that the source does not
        // reach, or all of them when it has no data, stay zero.
        std::memset(row, 0, dst_row);
        const int64_t r = i + dy - sy;
        if (src_base == nullptr || r < 0 || r >= source.height || first_col >= last_col) continue;
        std::memcpy(row + (first_col - dx) * bpp,
                    src_base + r * src_stride + (first_col - sx) * bpp,
                    static_cast<std::size_t>(last_col - first_col) * bpp);
    }
}

}  // namespace korvane
