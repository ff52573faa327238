// The 64-bit cache keys of built maps: an FNV-1a style fold of exactly the
// inputs that shape a product, one 32-bit value per step. Keys change exactly
// when those inputs do, so every step here is bit-exact.
#pragma once

#include <bit>
#include <cstdint>

namespace korvane {

// Start of every key.
inline constexpr uint64_t kKeyBasis = 0x14650FB0739D0383ull;
// The 64-bit FNV prime.
inline constexpr uint64_t kKeyPrime = 0x100000001B3ull;

// Folds one 32-bit value into key `k`; the value is zero-extended.
constexpr uint64_t key_step(uint64_t k, uint32_t v) {
    return (k ^ v) * kKeyPrime;
}

// An int32 enters by its bit pattern (zero-extended, never sign-extended).
constexpr uint64_t key_step(uint64_t k, int32_t v) {
    return key_step(k, static_cast<uint32_t>(v));
}

// A float enters by its bit pattern, so 0.0f and -0.0f give different keys.
constexpr uint64_t key_step(uint64_t k, float v) {
    return key_step(k, std::bit_cast<uint32_t>(v));
}

// Wider values have no single 32-bit pattern; the caller chooses one.
uint64_t key_step(uint64_t k, double v) = delete;
uint64_t key_step(uint64_t k, int64_t v) = delete;
uint64_t key_step(uint64_t k, uint64_t v) = delete;

}  // namespace korvane
