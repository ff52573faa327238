// Cache keys of an image's alpha channel, for maps that depend only on the
// paper's outline (its coverage), not on its colours.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "detail/cache_key.h"

namespace korvane {

// Starting values of the four lanes of four_lane_alpha_key: the key basis,
// the FNV prime, the 64-bit golden ratio and splitmix64's second multiplier,
// four unrelated odd constants so that no two lanes start alike.
inline constexpr std::array<uint64_t, 4> kAlphaKeyLaneStarts = {
    kKeyBasis, kKeyPrime, 0x9E3779B97F4A7C15ull, 0x94D049BB133111EBull};

// Both keys read `rgba`: width × height pixels of four floats (R, G, B, A),
// row-major. Each alpha enters by its bit pattern. Throws
// std::invalid_argument when a size is negative or `rgba` does not hold
// exactly width × height pixels.

// Width, height, then every alpha in storage order, through one key chain.
uint64_t sequential_alpha_key(int32_t width, int32_t height, std::span<const float> rgba);

// Pixel i of every complete group of four goes to lane i mod 4, so that four
// independent multiply chains run side by side over large images; the
// remaining pixels, the four lanes (low then high half) and width and height
// are then folded into one key.
uint64_t four_lane_alpha_key(int32_t width, int32_t height, std::span<const float> rgba);

}  // namespace korvane
