#include "detail/alpha_key.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

// Expected keys were computed with python3 from the definitions, with
// explicit 64-bit masks and alpha bit patterns taken by struct:
//
//   M32, M64 = 2**32 - 1, 2**64 - 1
//   BASIS, PRIME = 0x14650FB0739D0383, 0x100000001B3
//   LANES = [0x14650FB0739D0383, 0x100000001B3,
//            0x9E3779B97F4A7C15, 0x94D049BB133111EB]
//   def bits(a): return struct.unpack('<I', struct.pack('<f', a))[0]
//   def step(k, v): return ((k ^ (v & M32)) * PRIME) & M64
//   def sequential(w, h, alphas):
//       k = step(step(BASIS, w), h)
//       for a in alphas: k = step(k, bits(a))
//       return k
//   def four_lane(w, h, alphas):
//       L = list(LANES); n = len(alphas) // 4 * 4
//       for i in range(n): L[i % 4] = step(L[i % 4], bits(alphas[i]))
//       t = BASIS
//       for a in alphas[n:]: t = step(t, bits(a))
//       for l in L: t = step(step(t, l & M32), l >> 32)
//       return step(step(t, w), h)

namespace korvane {
namespace {

// RGBA pixels with the given alphas and colours that differ per pixel.
std::vector<float> pixels_with_alphas(const std::vector<float>& alphas) {
    std::vector<float> rgba;
    for (size_t i = 0; i < alphas.size(); ++i) {
        const float shade = static_cast<float>(i) * 0.1f;
        rgba.insert(rgba.end(), {shade, 1.0f - shade, 0.5f, alphas[i]});
    }
    return rgba;
}

const std::vector<float> kThreeAlphas = {0.0f, 0.5f, 1.0f};
const std::vector<float> kNineAlphas = {0.0f,   1.0f, 0.25f, -0.0f,  0.75f,
                                        0.125f, 1.0f, 0.5f,  0.0625f};

TEST(AlphaKey, MatchesReference) {
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<float> alphas;
        uint64_t sequential, four_lane;
    };
    const Case cases[] = {
        // Fewer than four pixels: the lanes stay at their starts and all
        // three alphas go to the tail.
        {"3x1", 3, 1, kThreeAlphas, 0x6E52F5A1D6611711ull, 0xEE9A82ECC89B2CD1ull},
        {"1x3", 1, 3, kThreeAlphas, 0x47BB2A7BE69472B5ull, 0xEE93B8ECC89569E5ull},
        // Two groups of four in the lanes, one pixel in the tail; -0.0f and
        // 0.0f are different bit patterns.
        {"3x3", 3, 3, kNineAlphas, 0xB6C08A7AE2568D5Bull, 0x69A2C072A2D22463ull},
        {"0x0", 0, 0, {}, 0x9A691300C548B8FBull, 0x09729668BF16AE1Full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> rgba = pixels_with_alphas(c.alphas);
        EXPECT_EQ(sequential_alpha_key(c.width, c.height, rgba), c.sequential);
        EXPECT_EQ(four_lane_alpha_key(c.width, c.height, rgba), c.four_lane);
    }
}

TEST(AlphaKey, FollowsEveryAlphaAndNoColour) {
    const std::vector<float> original = pixels_with_alphas(kNineAlphas);
    const uint64_t sequential = sequential_alpha_key(3, 3, original);
    const uint64_t four_lane = four_lane_alpha_key(3, 3, original);
    for (size_t pixel = 0; pixel < kNineAlphas.size(); ++pixel) {
        SCOPED_TRACE(testing::Message() << "pixel " << pixel);
        std::vector<float> changed = original;
        changed[pixel * 4 + 3] += 0.01f;
        EXPECT_NE(sequential_alpha_key(3, 3, changed), sequential);
        EXPECT_NE(four_lane_alpha_key(3, 3, changed), four_lane);

        changed = original;
        for (size_t channel = 0; channel < 3; ++channel) changed[pixel * 4 + channel] += 0.25f;
        EXPECT_EQ(sequential_alpha_key(3, 3, changed), sequential);
        EXPECT_EQ(four_lane_alpha_key(3, 3, changed), four_lane);
    }
}

TEST(AlphaKey, RejectsSizesThatDoNotMatchThePixels) {
    const std::vector<float> rgba = pixels_with_alphas(kThreeAlphas);
    struct Case {
        int32_t width, height;
        size_t floats;
    };
    const Case cases[] = {
        {3, 1, rgba.size() - 1},  // a pixel cut short
        {2, 1, rgba.size()},      // one pixel too many
        {-3, -1, rgba.size()},    // negative sizes whose product fits
        {-1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.floats);
        const std::span<const float> data(rgba.data(), c.floats);
        EXPECT_THROW(sequential_alpha_key(c.width, c.height, data), std::invalid_argument);
        EXPECT_THROW(four_lane_alpha_key(c.width, c.height, data), std::invalid_argument);
    }
}

}  // namespace
}  // namespace korvane
