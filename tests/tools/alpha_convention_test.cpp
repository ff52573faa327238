#include "render/alpha_convention.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/tool_test_support.h"

namespace korvane::render {
namespace {

using namespace korvane::render::test;
using sim::Image;
using sim::Rgba;
using ::testing::HasSubstr;

// Any colour a float premultiply made comes back exactly through
// unpremultiply and premultiply, over the whole range of alphas and colours
// (dim, bright, above 1, negative, tiny), although plain division and
// multiplication miss it for a few percent of pixels.
TEST(AlphaConvention, PremultipliedColourSurvivesTheStraightHost) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Image image(4096, 16);
    for (Rgba& p : image.pixels) {
        float a = unit(random);
        if (random() % 4 == 0) a = std::ldexp(a, -static_cast<int>(random() % 40));
        const auto colour = [&] {
            float c = unit(random) * (random() % 3 == 0 ? 40.0f : 1.0f);
            return random() % 5 == 0 ? -c : c;
        };
        p = {colour() * a, colour() * a, colour() * a, a};
    }
    Image round_trip = image;
    unpremultiply(round_trip);
    premultiply(round_trip);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        differ += !(round_trip.pixels[i] == image.pixels[i]);
    }
    EXPECT_EQ(differ, 0u);

    // The straight colour is the division's, give or take the last bits.
    Image straight = image;
    unpremultiply(straight);
    for (std::size_t i = 0; i < image.pixels.size(); i += 97) {
        const Rgba& p = image.pixels[i];
        EXPECT_NEAR(straight.pixels[i].r, p.r / p.a, std::fabs(p.r / p.a) * 1e-6f + 1e-30f);
    }
}

TEST(AlphaConvention, ClearAndOpaquePixels) {
    Image image(4, 1);
    image.pixels = {{0.5f, 0.25f, 2.0f, 1.0f},     // opaque: untouched either way
                    {0.7f, 0.7f, 0.7f, 0.0f},      // colour where nothing is covered
                    {0.1f, 0.2f, 0.3f, -0.5f},     // negative alpha
                    {0.25f, 0.25f, 0.25f, 0.5f}};  // half covered
    Image straight = image;
    unpremultiply(straight);
    EXPECT_EQ(straight.pixels[0], image.pixels[0]);
    EXPECT_EQ(straight.pixels[1], image.pixels[1]);
    EXPECT_EQ(straight.pixels[2], image.pixels[2]);
    EXPECT_EQ(straight.pixels[3], (Rgba{0.5f, 0.5f, 0.5f, 0.5f}));

    Image stored = image;
    premultiply(stored);
    EXPECT_EQ(stored.pixels[0], image.pixels[0]);
    // No colour is written where nothing covers the pixel: a compositor would
    // add it in as a glow.
    EXPECT_EQ(stored.pixels[1], (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(stored.pixels[2], (Rgba{0, 0, 0, -0.5f}));
    EXPECT_EQ(stored.pixels[3], (Rgba{0.125f, 0.125f, 0.125f, 0.5f}));
}

TEST(AlphaConvention, NamesAndFormats) {
    EXPECT_EQ(stored_alpha(FileFormat::Png), AlphaConvention::Straight);
    EXPECT_EQ(stored_alpha(FileFormat::Exr), AlphaConvention::Premultiplied);
    EXPECT_EQ(alpha_convention_named(""), std::nullopt);
    EXPECT_EQ(alpha_convention_named(" Auto "), std::nullopt);
    EXPECT_EQ(alpha_convention_named("STRAIGHT"), AlphaConvention::Straight);
    EXPECT_EQ(alpha_convention_named("premultiplied"), AlphaConvention::Premultiplied);
    EXPECT_EQ(alpha_convention_named("premult"), AlphaConvention::Premultiplied);
    EXPECT_THAT(tool_error_of([] { alpha_convention_named("linear"); }),
                HasSubstr("alpha 'linear' is not auto, straight or premultiplied"));
}

}  // namespace
}  // namespace korvane::render
