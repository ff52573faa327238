// Integer hashes behind all procedural paper detail. Their bit-level results
// are part of the look: a different hash gives a visibly different paper, so
// every operation is unsigned 32-bit with wrap-around, exactly as written.
// Inline because the procedural maps call them per pixel.
#pragma once

#include <cstdint>

namespace korvane {

// The two multiply rounds of the lowbias32 integer hash, without its last
// xor-shift (see hash_fold).
constexpr uint32_t bias_mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x;
}

// The closing xor-shift; hash_fold(bias_mix(x)) is lowbias32.
constexpr uint32_t hash_fold(uint32_t x) {
    return x ^ (x >> 16);
}

// Low 24 bits of the folded hash as a float in [0, 1] (1 included).
constexpr float hash_unit24(uint32_t h) {
    return static_cast<float>(hash_fold(h) & 0xFFFFFFu) / 16777215.0f;
}

// Low 16 bits of the folded hash as a float in [0, 1] (1 included).
constexpr float hash_unit16(uint32_t h) {
    return static_cast<float>(hash_fold(h) & 0xFFFFu) / 65535.0f;
}

// Spatial hash of an integer lattice point (the primes of Teschner et al.).
// Negative coordinates enter by their two's-complement bit pattern.
constexpr uint32_t lattice_hash(int32_t x, int32_t y, uint32_t seed) {
    return bias_mix(static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                    seed * 83492791u);
}

// Value in [0, 1] attached to a lattice point; the corners of value noise.
constexpr float lattice_unit(int32_t x, int32_t y, uint32_t seed) {
    return hash_unit24(lattice_hash(x, y, seed));
}

// Linear congruential step (Numerical Recipes constants) of the wrinkle lines.
constexpr uint32_t lcg_next(uint32_t x) {
    return 1664525u * x + 1013904223u;
}

// An LCG state as a double in [0, 1).
constexpr double lcg_unit(uint32_t x) {
    return static_cast<double>(x) / 4294967296.0;
}

// The PCG hash of Jarzynski and Olano, used for the paper grain.
constexpr uint32_t pcg_hash(uint32_t v) {
    const uint32_t state = v * 747796405u + 2891336453u;
    const uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

}  // namespace korvane
