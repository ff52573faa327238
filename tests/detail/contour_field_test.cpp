#include "detail/contour_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "detail/image.h"

namespace korvane {
namespace {

// A w x h image with the given alphas (row-major) and grey colour.
Image alpha_image(int32_t w, int32_t h, const std::vector<float>& alpha) {
    Image image(w, h);
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        image.pixels[4 * i + 0] = 0.3f;
        image.pixels[4 * i + 1] = 0.5f;
        image.pixels[4 * i + 2] = 0.7f;
        image.pixels[4 * i + 3] = alpha[i];
    }
    return image;
}

// The exact answer by exhaustive search: for every pixel with alpha >= 0.006,
// the smallest integer squared distance to a pixel below the threshold or to
// a cell of the one-pixel frame around the image, then its float32 root.
std::vector<float> brute_force_field(const Image& image) {
    const int32_t w = image.width;
    const int32_t h = image.height;
    std::vector<float> result(image.pixel_count(), 0.0f);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (!(image.pixel(x, y)[3] >= 0.006f)) continue;
            int64_t best = std::numeric_limits<int64_t>::max();
            for (int32_t j = -1; j <= h; ++j) {
                for (int32_t i = -1; i <= w; ++i) {
                    const bool frame = i < 0 || j < 0 || i >= w || j >= h;
                    if (!frame && image.pixel(i, j)[3] >= 0.006f) continue;
                    const int64_t dx = i - x;
                    const int64_t dy = j - y;
                    best = std::min(best, dx * dx + dy * dy);
                }
            }
            result[static_cast<std::size_t>(y) * w + x] = std::sqrt(static_cast<float>(best));
        }
    }
    return result;
}

void expect_field(const ContourField& field, int32_t w, int32_t h,
                  const std::vector<float>& expected, const std::string& label) {
    ASSERT_EQ(field.width, w) << label;
    ASSERT_EQ(field.height, h) << label;
    ASSERT_EQ(field.distance.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Bit-exact: both sides are the float32 root of the same integer.
        EXPECT_EQ(field.distance[i], expected[i])
            << label << " at pixel (" << i % w << ", " << i / w << ")";
    }
}

TEST(ContourField, EqualsExhaustiveNearestOutsideSearch) {
    struct Case {
        int32_t w, h;
        double inside;  // probability that a pixel is paper
    };
    // Widths above 16 + 2 cover several column bands, the last one partial.
    const Case cases[] = {{1, 1, 1.0},    {1, 9, 0.9},    {9, 1, 0.9},
                          {7, 5, 0.5},    {37, 23, 0.8},  {37, 23, 1.0},
                          {40, 33, 0.97}, {64, 48, 0.99}, {23, 41, 0.3}};
    std::mt19937 rng(20240611);
    for (const Case& c : cases) {
        std::bernoulli_distribution paper(c.inside);
        std::uniform_real_distribution<float> level(0.0f, 1.0f);
        std::vector<float> alpha(static_cast<std::size_t>(c.w) * c.h);
        for (float& a : alpha) {
            // Outside alphas reach up to just below the threshold.
            a = paper(rng) ? 0.006f + level(rng) * 0.994f : level(rng) * 0.0059f;
        }
        const Image image = alpha_image(c.w, c.h, alpha);
        expect_field(build_contour_field(image), c.w, c.h, brute_force_field(image),
                     std::to_string(c.w) + "x" + std::to_string(c.h));
    }
}

TEST(ContourField, HandWorkedOutlines) {
    const float r2 = std::sqrt(2.0f);
    struct Case {
        const char* name;
        int32_t w, h;
        std::vector<float> alpha;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"fully transparent", 4, 3, std::vector<float>(12, 0.0f), std::vector<float>(12, 0.0f)},
        {"opaque 5x5 rings", 5, 5, std::vector<float>(25, 1.0f), {1, 1, 1, 1, 1, 1, 2, 2, 2,
                                                                  1, 1, 2, 3, 2, 1, 1, 2, 2,
                                                                  2, 1, 1, 1, 1, 1, 1}},
        {"single opaque pixel", 3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"threshold: 0.006f is paper, 0.0059f is not",
         5,
         1,
         {0.0059f, 0.006f, 0.0059f, 0.006f, 0.006f},
         {0, 1, 0, 1, 1}},
        // The centre's nearest outside pixel is the transparent corner,
        // diagonally, nearer than the frame (2 away).
        {"diagonal", 3, 3, {0, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, r2, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        expect_field(build_contour_field(alpha_image(c.w, c.h, c.alpha)), c.w, c.h, c.expected,
                     c.name);
    }
}

TEST(ContourField, EmptyImagesGiveEmptyFieldsAndBrokenOnesAreRejected) {
    const ContourField empty = build_contour_field(Image(0, 5));
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 5);
    EXPECT_TRUE(empty.distance.empty());

    Image short_pixels(4, 4);
    short_pixels.pixels.resize(4 * 15);
    EXPECT_THROW(build_contour_field(short_pixels), std::invalid_argument);

    Image negative;
    negative.width = -3;
    negative.height = 2;
    EXPECT_THROW(build_contour_field(negative), std::invalid_argument);
}

TEST(ContourFieldCache, TheImageKeyAloneDecidesWhichFieldIsShared) {
    // Keys of this test only; the cache is process-wide.
    constexpr uint64_t kKey = 0xC0A7'0E11'F1E1'D001ull;
    constexpr uint64_t kOtherKey = 0xC0A7'0E11'F1E1'D002ull;
    const Image opaque = alpha_image(5, 5, std::vector<float>(25, 1.0f));
    const Image clear = alpha_image(5, 5, std::vector<float>(25, 0.0f));

    const auto first = contour_field(opaque, kKey, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->distance[12], 3.0f);  // the opaque image's centre

    // Another outline under the same key is not rebuilt: the caller's key is
    // trusted to reflect the alpha channel.
    const auto same_key = contour_field(clear, kKey, {});
    EXPECT_EQ(same_key, first);

    const auto other_key = contour_field(clear, kOtherKey, {});
    ASSERT_TRUE(other_key);
    EXPECT_NE(other_key, first);
    EXPECT_EQ(other_key->distance[12], 0.0f);
}

TEST(ContourFieldCache, HandsTheStopRequestToTheCache) {
    const Image opaque = alpha_image(2, 2, std::vector<float>(4, 1.0f));
    EXPECT_THROW(contour_field(opaque, 0xC0A7'0E11'F1E1'D003ull, [] { return true; }), Cancelled);
}

}  // namespace
}  // namespace korvane
