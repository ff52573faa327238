#include "detail/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>

#include "detail/hash.h"
#include "detail/normalize3.h"

// Worked values were computed with python3, emulating float32 by rounding
// after every single operation (exact for + - * /, since a double holds more
// than twice a float's precision), with lattice_unit from the integer
// reference in hash_test.cpp:
//
//   def ease(f): return f32(f32(f * f) * f32(3.0 - f32(2.0 * f)))
//   def cell(X, Y, corner):
//       X, Y = f32(X), f32(Y); ix, iy = math.floor(X), math.floor(Y)
//       sx, sy = ease(f32(X - ix)), ease(f32(Y - iy))
//       c00, c10 = corner(ix, iy), corner(ix + 1, iy)
//       c01, c11 = corner(ix, iy + 1), corner(ix + 1, iy + 1)
//       a = f32(f32(c10 * sx) + f32(c00 * f32(1.0 - sx)))
//       b = f32(f32(c11 * sx) + f32(c01 * f32(1.0 - sx)))
//       return f32(f32(a * f32(1.0 - sy)) + f32(b * sy))
//   def value_noise(x, y, s): return cell(x, y, lambda i, j: lattice_unit(i, j, s))
//   def tiled(x, y, p, s):
//       w = lambda n: (p + int(math.fmod(n, p))) % p
//       return cell(f32(p * f32(x)), f32(p * f32(y)),
//                   lambda i, j: lattice_unit(w(i), w(j), s))
//   def smoothstep(e0, e1, x):
//       e0, e1, x = f32(e0), f32(e1), f32(x)
//       t = min(max(f32(f32(x - e0) / f32(e1 - e0)), 0.0), 1.0)
//       return f32(f32(t * t) * f32(3.0 - f32(2.0 * t)))

namespace korvane {
namespace {

TEST(Smoothstep, DividesByTheSinglePrecisionEdgeDifference) {
    // Edges written as double constants, as the map builders write them: they
    // become 0.42f and 0.78f, whose difference is 0.35999998f. At 0.45 and
    // 0.75 a divisor of 0.36 (the difference in double precision) gives a
    // different float.
    struct Case {
        float x, expected;
    };
    const Case cases[] = {
        {-1.0f, 0.0f},           {0.41f, 0.0f},          {0.42f, 0.0f},
        {0.45f, 0x1.425ed4p-6f}, {0.6f, 0x1.000006p-1f}, {0.75f, 0x1.f5ed0ap-1f},
        {0.78f, 1.0f},           {0.79f, 1.0f},          {1.0e6f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(smoothstep(0.42, 0.78, c.x), c.expected) << c.x;
}

TEST(Smoothstep, EqualEdgesGiveAStepWithoutNaN) {
    EXPECT_EQ(smoothstep(1.0f, 1.0f, 0.5f), 0.0f);
    EXPECT_EQ(smoothstep(1.0f, 1.0f, 1.0f), 0.0f);  // 0 / 0
    EXPECT_EQ(smoothstep(1.0f, 1.0f, 1.5f), 1.0f);
}

TEST(ValueNoise, EqualsTheLatticeValueAtIntegerPoints) {
    for (const uint32_t seed : {0u, 7u, 0xFFFFFFFFu}) {
        for (int32_t y = -3; y <= 3; ++y) {
            for (int32_t x = -3; x <= 3; ++x) {
                EXPECT_EQ(value_noise(static_cast<float>(x), static_cast<float>(y), seed),
                          lattice_unit(x, y, seed))
                    << x << ", " << y << " seed " << seed;
            }
        }
    }
}

TEST(ValueNoise, MatchesWorkedPoints) {
    struct Case {
        float x, y;
        uint32_t seed;
        float expected;
    };
    const Case cases[] = {
        // sx = sy = 1/2: the mean of lattice_unit at (0,0), (1,0), (0,1), (1,1).
        {0.5f, 0.5f, 0u, 0x1.2dbeb4p-2f},
        // Cell (2, -2); a negative coordinate needs floor, not truncation.
        {2.25f, -1.75f, 7u, 0x1.0d99fap-1f},
        {-3.1f, 10.6f, 99u, 0x1.faf216p-2f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_noise(c.x, c.y, c.seed), c.expected) << c.x << ", " << c.y;
    }
}

TEST(ValueNoise, StaysInUnitRangeAndIsContinuous) {
    // Each axis eases between corners in [0, 1] with a slope of at most 1.5,
    // so a step of d moves the value by at most 3 d (plus rounding).
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    constexpr float kStep = 1.0e-3f;
    for (int i = 0; i < 2000; ++i) {
        const float x = coordinate(rng);
        const float y = coordinate(rng);
        const float v = value_noise(x, y, 42u);
        ASSERT_GE(v, 0.0f) << x << ", " << y;
        ASSERT_LE(v, 1.0f) << x << ", " << y;
        ASSERT_NEAR(value_noise(x + kStep, y - kStep, 42u), v, 3.5f * kStep) << x << ", " << y;
    }
    // Across a cell border, including the one at zero.
    for (const float border : {-2.0f, 0.0f, 3.0f}) {
        EXPECT_NEAR(value_noise(border - 1.0e-4f, 0.3f, 5u), value_noise(border, 0.3f, 5u), 1e-3f);
    }
}

TEST(TiledValueNoise, RepeatsExactlyOnTheTexelGrid) {
    // Coordinates i / 256 and i / 256 +- 1 scale by 29 without rounding, so
    // the repeat is exact there, as the 256-texel maps use it.
    constexpr int32_t kPeriod = 29;
    for (int i = 0; i < 256; i += 5) {
        for (int e = 0; e < 256; e += 7) {
            const float x = static_cast<float>(i) / 256.0f;
            const float y = static_cast<float>(e) / 256.0f;
            const float v = tiled_value_noise(x, y, kPeriod, 3u);
            ASSERT_EQ(tiled_value_noise(x + 1.0f, y, kPeriod, 3u), v) << i << ", " << e;
            ASSERT_EQ(tiled_value_noise(x, y + 1.0f, kPeriod, 3u), v) << i << ", " << e;
            ASSERT_EQ(tiled_value_noise(x - 1.0f, y - 1.0f, kPeriod, 3u), v) << i << ", " << e;
        }
    }
}

TEST(TiledValueNoise, RepeatsAtArbitraryPointsUpToRounding) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    for (int i = 0; i < 1000; ++i) {
        const float x = coordinate(rng);
        const float y = coordinate(rng);
        const float v = tiled_value_noise(x, y, 7, 11u);
        ASSERT_NEAR(tiled_value_noise(x + 1.0f, y, 7, 11u), v, 1e-4f) << x << ", " << y;
        ASSERT_NEAR(tiled_value_noise(x, y - 1.0f, 7, 11u), v, 1e-4f) << x << ", " << y;
    }
}

TEST(TiledValueNoise, MatchesWorkedPoints) {
    // Inside the tile no coordinate wraps: plain value noise at (7.25, 21.75).
    EXPECT_EQ(tiled_value_noise(0.25f, 0.75f, 29, 3u), 0x1.2a07ecp-1f);
    EXPECT_EQ(tiled_value_noise(0.25f, 0.75f, 29, 3u), value_noise(7.25f, 21.75f, 3u));
    // On the seam: cells 28 and 29 -> 0 in x, -1 -> 28 and 0 in y.
    EXPECT_EQ(tiled_value_noise(0.99f, -0.01f, 29, 11u), 0x1.45ab60p-2f);
}

TEST(TiledValueNoise, RejectsAPeriodBelowOne) {
    EXPECT_THROW(tiled_value_noise(0.5f, 0.5f, 0, 1u), std::invalid_argument);
    EXPECT_THROW(tiled_value_noise(0.5f, 0.5f, -29, 1u), std::invalid_argument);
}

TEST(Normalize3, ScalesToUnitLengthOrFallsBackToFlat) {
    struct Case {
        double x, y, z;
        double ex, ey, ez;
    };
    const Case cases[] = {
        {3.0, 4.0, 0.0, 0.6, 0.8, 0.0},     {0.0, 0.0, -2.0, 0.0, 0.0, -1.0},
        {1.0e-20, 0.0, 0.0, 1.0, 0.0, 0.0},  // small but still has a direction
        {0.0, 0.0, 0.0, 0.0, 0.0, 1.0},     {1.0e-31, -1.0e-31, 0.0, 0.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        const auto n = normalize3(c.x, c.y, c.z);
        EXPECT_EQ(n[0], c.ex) << c.x << ", " << c.y << ", " << c.z;
        EXPECT_EQ(n[1], c.ey) << c.x << ", " << c.y << ", " << c.z;
        EXPECT_EQ(n[2], c.ez) << c.x << ", " << c.y << ", " << c.z;
    }
    const auto n = normalize3(-0.2, 0.6, 1.0);
    EXPECT_NEAR(std::hypot(std::hypot(n[0], n[1]), n[2]), 1.0, 1e-15);
}

}  // namespace
}  // namespace korvane
