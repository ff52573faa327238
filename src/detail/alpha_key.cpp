/*
 * Folds an image's size and the bit pattern of each alpha into a 64-bit key, in two ways whose
 * results are not interchangeable. Both check the array length first, so their pixel loops index
 * it without further tests.
 */
#include "detail/alpha_key.h"

#include <bit>
#include <cstddef>
#include <stdexcept>

#include "detail/cache_key.h"

namespace korvane {
namespace {

// Number of pixels, after checking that `rgba` holds exactly that many.
size_t checked_pixel_count(int32_t width, int32_t height, std::span<const float> rgba) {
    // Tested before the casts below, which would turn -1 into 2^64 - 1.
    if (width < 0 || height < 0) throw std::invalid_argument("alpha key: negative image size");
    // At most 2^62 pixels, so neither product overflows 64 bits.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (rgba.size() != pixels * 4) {
        throw std::invalid_argument("alpha key: pixel array does not match the image size");
    }
    return static_cast<size_t>(pixels);
}

uint32_t alpha_bits(std::span<const float> rgba, size_t pixel) {
    return std::bit_cast<uint32_t>(rgba[pixel * 4 + 3]);
}

}  // namespace

uint64_t sequential_alpha_key(int32_t width, int32_t height, std::span<const float> rgba) {
    const size_t pixels = checked_pixel_count(width, height, rgba);
    uint64_t k = key_step(key_step(kKeyBasis, width), height);
    for (size_t i = 0; i < pixels; ++i) k = key_step(k, alpha_bits(rgba, i));
    return k;
}

uint64_t four_lane_alpha_key(int32_t width, int32_t height, std::span<const float> rgba) {
    const size_t pixels = checked_pixel_count(width, height, rgba);
    uint64_t lane0 = kAlphaKeyLaneStarts[0];
    uint64_t lane1 = kAlphaKeyLaneStarts[1];
    uint64_t lane2 = kAlphaKeyLaneStarts[2];
    uint64_t lane3 = kAlphaKeyLaneStarts[3];
    // Rounds down to a multiple of four: 10 pixels give 8, leaving pixels 8 and 9 to the tail
    // loop.
    const size_t grouped = pixels / 4 * 4;
    for (size_t i = 0; i < grouped; i += 4) {
        lane0 = key_step(lane0, alpha_bits(rgba, i));
        lane1 = key_step(lane1, alpha_bits(rgba, i + 1));
        lane2 = key_step(lane2, alpha_bits(rgba, i + 2));
        lane3 = key_step(lane3, alpha_bits(rgba, i + 3));
    }
    uint64_t t = kKeyBasis;
    for (size_t i = grouped; i < pixels; ++i) t = key_step(t, alpha_bits(rgba, i));
    // The uint64_t overload of key_step is deleted, so each lane goes in as two 32-bit halves.
    for (const uint64_t lane : {lane0, lane1, lane2, lane3}) {
        t = key_step(key_step(t, static_cast<uint32_t>(lane)), static_cast<uint32_t>(lane >> 32));
    }
    // Folding the size separates 2 x 6 from 6 x 2 images whose alphas are equal.
    return key_step(key_step(t, width), height);
}

}  // namespace korvane
