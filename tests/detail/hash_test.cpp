#include "detail/hash.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "detail/cache_key.h"

// Expected values were computed with python3 from the definitions, written
// with arbitrary-precision integers and explicit masks (never with this
// code):
//
//   M32 = 0xFFFFFFFF
//   def bias_mix(x):
//       x ^= x >> 16; x = (x * 0x7FEB352D) & M32
//       x ^= x >> 15; x = (x * 0x846CA68B) & M32; return x
//   def fold(x): return x ^ (x >> 16)
//   def f32(v): return struct.unpack('<f', struct.pack('<f', v))[0]
//   def unit24(h): return f32(f32(fold(h) & 0xFFFFFF) / 16777215.0)
//   def unit16(h): return f32(f32(fold(h) & 0xFFFF) / 65535.0)
//   def lattice_hash(x, y, s):   # Python's & gives two's complement bits
//       return bias_mix(((x * 73856093) ^ (y * 19349663) ^ (s * 83492791)) & M32)
//   def pcg(v):
//       st = (v * 747796405 + 2891336453) & M32
//       w = (((st >> ((st >> 28) + 4)) ^ st) * 277803737) & M32
//       return (w >> 22) ^ w
//
// Float results are given as hexadecimal literals (float.hex) so that they
// are exact.

namespace korvane {
namespace {

TEST(BiasMix, MatchesReference) {
    struct Case {
        uint32_t in, out;
    };
    for (const Case c : {Case{0u, 0u}, Case{1u, 0x6889F849u}, Case{0x12345678u, 0xF5E7E971u},
                         Case{0xFFFFFFFFu, 0x6768E522u}}) {
        EXPECT_EQ(bias_mix(c.in), c.out) << std::hex << c.in;
    }
    // With the closing fold this is lowbias32: lowbias32(1), lowbias32(2).
    EXPECT_EQ(hash_fold(bias_mix(1u)), 0x688990C0u);
    EXPECT_EQ(hash_fold(bias_mix(2u)), 0xD1132181u);
}

TEST(HashUnit, TakesLowBitsOfTheFoldedHash) {
    // By hand: fold(0x00FFFF00) = 0x00FFFF00 ^ 0x000000FF = 0x00FFFFFF, the
    // largest 24-bit value, so the unit value is exactly 1.
    EXPECT_EQ(hash_unit24(0x00FFFF00u), 1.0f);
    // fold(0xFFFF0000) = 0xFFFFFFFF: low 16 bits all set.
    EXPECT_EQ(hash_unit16(0xFFFF0000u), 1.0f);
    EXPECT_EQ(hash_unit24(0u), 0.0f);
    EXPECT_EQ(hash_unit16(0u), 0.0f);
    EXPECT_EQ(hash_unit24(0x12345678u), 0x1.a22262p-3f);
    EXPECT_EQ(hash_unit24(0xDEADBEEFu), 0x1.5ac086p-1f);
    EXPECT_EQ(hash_unit16(0x12345678u), 0x1.113112p-2f);
    EXPECT_EQ(hash_unit16(0xDEADBEEFu), 0x1.810982p-2f);
}

TEST(LatticeHash, MatchesReferenceIncludingNegativeCoordinates) {
    struct Case {
        int32_t x, y;
        uint32_t seed;
        uint32_t hash;
        float unit;
    };
    const Case cases[] = {
        {0, 0, 0u, 0u, 0.0f},
        {1, 0, 0u, 0x9D5AE797u, 0x1.69eb36p-2f},
        {0, 1, 0u, 0x2859E479u, 0x1.673082p-2f},
        {-1, -1, 7u, 0xFE8050D7u, 0x1.015cb0p-1f},
        {5, -3, 1234567u, 0x0172DD21u, 0x1.cb714ep-2f},
        {INT32_MIN, INT32_MAX, 0xFFFFFFFFu, 0x7E3466D7u, 0x1.a0c71ap-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ", " << c.seed << ")");
        EXPECT_EQ(lattice_hash(c.x, c.y, c.seed), c.hash);
        EXPECT_EQ(lattice_unit(c.x, c.y, c.seed), c.unit);
    }
}

TEST(PcgHash, MatchesReference) {
    struct Case {
        uint32_t in, out;
    };
    for (const Case c : {Case{0u, 129708002u}, Case{1u, 2831084092u}, Case{12345u, 4099845390u},
                         Case{0xFFFFFFFFu, 3861530882u}}) {
        EXPECT_EQ(pcg_hash(c.in), c.out) << c.in;
    }
}

TEST(Lcg, StepsAndUnitValue) {
    // By hand: 1664525 x + 1013904223 modulo 2^32.
    EXPECT_EQ(lcg_next(0u), 1013904223u);
    EXPECT_EQ(lcg_next(1u), 1015568748u);
    EXPECT_EQ(lcg_next(0xFFFFFFFFu), 1012239698u);  // 1013904223 - 1664525
    EXPECT_EQ(lcg_unit(0x80000000u), 0.5);
    EXPECT_EQ(lcg_unit(0xFFFFFFFFu), 4294967295.0 / 4294967296.0);
}

TEST(KeyStep, FoldsZeroExtendedBitPatterns) {
    // By hand: x * (2^40 + 0x1B3) mod 2^64 for a 32-bit x is
    // ((x mod 2^24) << 40) + x * 0x1B3.
    EXPECT_EQ(key_step(0, 1u), 0x100000001B3ull);
    // 1.0f = 0x3F800000: (0x800000 << 40) + 0x3F800000 * 0x1B3.
    EXPECT_EQ(key_step(0, 1.0f), 0x8000006BE6800000ull);
    // -1 must enter as 0xFFFFFFFF, not sign-extended:
    // 0xFFFFFF0000000000 + 0x1B2FFFFFE4D wraps to 0xB2FFFFFE4D.
    EXPECT_EQ(key_step(0, int32_t{-1}), 0xB2FFFFFE4Dull);
    EXPECT_EQ(key_step(0, int32_t{-1}), key_step(0, 0xFFFFFFFFu));
    // python3: ((0x14650FB0739D0383 ^ 0) * 0x100000001B3) & (2**64 - 1)
    EXPECT_EQ(key_step(kKeyBasis, 0u), 0x44BD2BD473CCF799ull);
    EXPECT_NE(key_step(kKeyBasis, 0.0f), key_step(kKeyBasis, -0.0f));
}

}  // namespace
}  // namespace korvane
