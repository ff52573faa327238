// The grunge map, the paper grain tile and the wrinkle tile.
//
// Worked texels were computed with python3 from the written recipes, float32
// emulated with struct.pack('f') after every single-precision operation,
// doubles as they are, Python's math (the same C library functions), and the
// fleck table from tools/gen_fleck_table.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "detail/fleck_table.h"
#include "detail/grunge_map.h"
#include "detail/image.h"
#include "detail/paper_grain.h"
#include "detail/wrinkle_tile.h"

namespace korvane {
namespace {

bool contains(const std::vector<uint64_t>& keys, uint64_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

float fleck(int32_t row, int32_t column) {
    return static_cast<float>(kFleckTable[(row & 255) * 256 + (column & 255)]) / 255.0f;
}

TEST(GrungeMap, DefaultSeedReadsTheFleckTableAsStored) {
    const auto grunge = grunge_map(7);
    ASSERT_EQ(grunge->width, 256);
    ASSERT_EQ(grunge->height, 256);
    for (int32_t e = 0; e < 256; ++e) {
        for (int32_t i = 0; i < 256; ++i) {
            const float expected = std::max(fleck(e + 43, i + 87) * 0.5f, fleck(e, i));
            ASSERT_EQ(grunge->pixel(i, e)[0], expected) << i << ", " << e;
        }
    }
}

TEST(GrungeMap, OtherSeedsShiftAndTurnTheTable) {
    // Where each seed shows the table's entry 74 at row 13, column 216 (the
    // centre of the fixed blot): seed 8 shifts it only (oc 186, od 153),
    // seeds 5, 2 and 1 also turn it by one, two and three quarter turns.
    struct Case {
        int32_t seed;
        int32_t row, column;
    };
    const Case cases[] = {{7, 13, 216}, {8, 116, 30}, {5, 7, 207}, {2, 97, 166}, {1, 230, 50}};
    for (const Case& c : cases) {
        const auto grunge = grunge_map(c.seed);
        EXPECT_EQ(grunge->pixel(c.column, c.row)[0], 74.0f / 255.0f) << c.seed;
    }
    EXPECT_NE(grunge_map(8)->pixels, grunge_map(7)->pixels);
}

TEST(GrungeMap, ChannelsStayInRangeAndTheCacheKeysTheSeedPattern) {
    const auto grunge = grunge_map(-1);
    double wear_sum = 0.0;
    for (size_t i = 0; i < grunge->pixels.size(); i += 4) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(grunge->pixels[i + k], 0.0f);
            ASSERT_LE(grunge->pixels[i + k], 1.0f);
        }
        ASSERT_EQ(grunge->pixels[i + 3], 1.0f);
        wear_sum += grunge->pixels[i + 1];
    }
    EXPECT_NEAR(wear_sum / 65536.0, 0.5, 0.1);
    // The key is the seed's 32-bit pattern, zero-extended.
    EXPECT_TRUE(contains(grunge_map_cache().keys(), 0xFFFFFFFFull));
    EXPECT_EQ(grunge_map(-1), grunge);
}

TEST(PaperGrainTile, MatchesWorkedTexels) {
    // Texel (0, 0) takes its neighbours across both wrapped edges.
    struct Case {
        int32_t column, row;
        float r, g, b, a;
    };
    const Case cases[] = {
        {0, 0, -0x1.ad155ep-9f, 0x1.87ab1ap-7f, 0x1.fff5f0p-1f, 0x1.0eaceep-1f},
        {255, 17, -0x1.2dbfc2p-4f, 0x1.a92772p-8f, 0x1.fe9914p-1f, 0x1.118356p-1f},
        {100, 200, 0x1.19e738p-6f, 0x1.b34b0ap-8f, 0x1.ffe9b4p-1f, 0x1.2dbd52p-1f},
    };
    const Image& tile = paper_grain_tile();
    ASSERT_EQ(tile.width, 256);
    ASSERT_EQ(tile.height, 256);
    for (const Case& c : cases) {
        const float* t = tile.pixel(c.column, c.row);
        EXPECT_FLOAT_EQ(t[0], c.r) << c.column << ", " << c.row;
        EXPECT_FLOAT_EQ(t[1], c.g) << c.column << ", " << c.row;
        EXPECT_FLOAT_EQ(t[2], c.b) << c.column << ", " << c.row;
        EXPECT_FLOAT_EQ(t[3], c.a) << c.column << ", " << c.row;
    }
    for (size_t i = 0; i < tile.pixels.size(); i += 4) {
        const float* t = &tile.pixels[i];
        ASSERT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 1.0f, 1e-6f);
        ASSERT_GT(t[2], 0.0f);
        ASSERT_GE(t[3], 0.0f);
        ASSERT_LE(t[3], 1.0f);
    }
}

TEST(WrinkleTile, OppositeEdgesContinueEachOther) {
    // The tile repeats over the paper: stepping from its last column to its
    // first (and last row to first) must look like any step inside it, not
    // like a jump between unrelated texels.
    const WrinkleTile& tile = wrinkle_tile();
    const auto step = [&](int32_t i0, int32_t e0, int32_t i1, int32_t e1) {
        double d = 0;
        for (int k = 0; k < 2; ++k) d += std::abs(tile.at(i0, e0)[k] - tile.at(i1, e1)[k]);
        return d;
    };
    double seam_x = 0, seam_y = 0, inside = 0;
    for (int32_t k = 0; k < 256; ++k) {
        seam_x += step(255, k, 0, k);
        seam_y += step(k, 255, k, 0);
        inside += step(127, k, 128, k) + step(k, 127, k, 128);
    }
    inside /= 2;
    EXPECT_LE(seam_x, 1.5 * inside);
    EXPECT_LE(seam_y, 1.5 * inside);
}

TEST(WrinkleTile, NormalsAreQuantisedToEightBits) {
    struct Case {
        int32_t column, row;
        int codes[3];  // (n * 0.5 + 0.5) * 255
    };
    // Worked out apart from this code (the lines, their copies, the ripple,
    // wrapped differences and rounding, in double precision). (54, 198) is
    // the steepest texel on a grid of every third texel.
    const Case cases[] = {
        {0, 0, {123, 127, 255}}, {255, 255, {120, 127, 255}}, {54, 198, {159, 151, 249}}};
    const WrinkleTile& tile = wrinkle_tile();
    ASSERT_EQ(tile.texels.size(), 65536u);
    for (const Case& c : cases) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(tile.at(c.column, c.row)[k], c.codes[k] / 255.0 * 2.0 - 1.0)
                << c.column << ", " << c.row << " [" << k << "]";
        }
    }
    for (const WrinkleNormal& n : tile.texels) {
        for (const double q : n) {
            const double code = (q + 1.0) / 2.0 * 255.0;
            ASSERT_NEAR(code, std::round(code), 1e-9);
        }
        ASSERT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 0.01);
    }

    const Image image = wrinkle_tile_image();
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 256);
    for (int32_t e = 0; e < 256; e += 5) {
        for (int32_t i = 0; i < 256; i += 3) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(image.pixel(i, e)[k], static_cast<float>(tile.at(i, e)[k]));
            }
            ASSERT_EQ(image.pixel(i, e)[3], 1.0f);
        }
    }
}

TEST(ProcessTiles, ThreadsAskingAtOnceShareOneTile) {
    // Each tile is one object for the whole process: every thread receives
    // the same address, and the first use builds it.
    const int kThreads = 4;
    std::vector<const Image*> grains(kThreads);
    std::vector<const WrinkleTile*> wrinkles(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            grains[t] = &paper_grain_tile();
            wrinkles[t] = &wrinkle_tile();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(grains[t], &paper_grain_tile());
        EXPECT_EQ(wrinkles[t], &wrinkle_tile());
    }
}

}  // namespace
}  // namespace korvane
