// The small counter-based generator behind the Irregular form's random fold
// directions and distances. Bit-exact on every platform: uint32 arithmetic
// with wrap-around and logical shifts only.
#pragma once

#include <cstdint>

namespace korvane {

// Step added to the random state for each number drawn.
inline constexpr uint32_t kMulberryStep = 0x6D2B79F5u;

// A double in [0, 1) from the 32-bit input x.
inline double mulberry32(uint32_t x) {
    x = (x ^ (x >> 15)) * (x | 1u);
    x = x ^ (x + (x ^ (x >> 7)) * (x | 61u));
    return static_cast<double>(x ^ (x >> 14)) * 0x1p-32;
}

}  // namespace korvane
