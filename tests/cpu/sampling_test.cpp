#include "cpu/sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "detail/image.h"

namespace korvane {
namespace {

void set(Image& image, int32_t x, int32_t y, Rgba c) {
    float* p = image.pixel(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

// 3 x 2: opaque red, half-transparent blue, fully transparent green on top;
// a second row of greys with different alphas.
class SampleContent : public ::testing::Test {
protected:
    SampleContent() : image(3, 2) {
        set(image, 0, 0, {1, 0, 0, 1});
        set(image, 1, 0, {0, 0, 1, 0.5f});
        set(image, 2, 0, {0, 1, 0, 0});
        set(image, 0, 1, {0.3f, 0.3f, 0.3f, 0.7f});
        set(image, 1, 1, {0.6f, 0.2f, 0.9f, 0.25f});
        set(image, 2, 1, {0.1f, 0.8f, 0.4f, 1});
    }
    Image image;
};

TEST_F(SampleContent, TexelCentresReturnTheTexel) {
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            const float* p = image.pixel(x, y);
            if (p[3] == 0) continue;
            const Rgba c = sample_content(image, x, y);
            EXPECT_EQ(c.r, p[0]) << x << ", " << y;
            EXPECT_EQ(c.g, p[1]) << x << ", " << y;
            EXPECT_EQ(c.b, p[2]) << x << ", " << y;
            EXPECT_EQ(c.a, p[3]) << x << ", " << y;
        }
    }
}

TEST_F(SampleContent, TransparentTexelGivesTheUnnormalisedZero) {
    const Rgba c = sample_content(image, 2, 0);
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 0);
}

TEST_F(SampleContent, WeightsColourByAlpha) {
    // Halfway between opaque red and transparent green: the green does not
    // bleed in, the alpha halves.
    const Rgba edge = sample_content(image, 1.5, 0);
    EXPECT_FLOAT_EQ(edge.a, 0.25f);
    EXPECT_FLOAT_EQ(edge.r, 0.0f);
    EXPECT_FLOAT_EQ(edge.g, 0.0f);
    EXPECT_FLOAT_EQ(edge.b, 1.0f);

    // Halfway between opaque red and half-transparent blue: alpha 0.75, red
    // counts twice as much as blue.
    const Rgba mid = sample_content(image, 0.5, 0);
    EXPECT_FLOAT_EQ(mid.a, 0.75f);
    EXPECT_FLOAT_EQ(mid.r, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(mid.g, 0.0f);
    EXPECT_FLOAT_EQ(mid.b, 1.0f / 3.0f);

    // The centre of four texels: every weight a quarter.
    const Rgba quad = sample_content(image, 0.5, 0.5);
    const double a = 0.25 * (1 + 0.5 + 0.7 + 0.25);
    EXPECT_NEAR(quad.a, a, 1e-6);
    EXPECT_NEAR(quad.r, 0.25 * (1 * 1 + 0.7 * 0.3 + 0.25 * 0.6) / a, 1e-6);
    EXPECT_NEAR(quad.g, 0.25 * (0.7 * 0.3 + 0.25 * 0.2) / a, 1e-6);
    EXPECT_NEAR(quad.b, 0.25 * (0.5 * 1 + 0.7 * 0.3 + 0.25 * 0.9) / a, 1e-6);
}

TEST_F(SampleContent, OutsideTheImageIsTransparent) {
    // Half a texel beyond the edge: the edge texel's colour at half alpha.
    const Rgba half = sample_content(image, -0.5, 0);
    EXPECT_FLOAT_EQ(half.a, 0.5f);
    EXPECT_FLOAT_EQ(half.r, 1.0f);
    const Rgba below = sample_content(image, 2, 1.5);
    EXPECT_FLOAT_EQ(below.a, 0.5f);
    EXPECT_FLOAT_EQ(below.g, 0.8f);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double far[][2] = {{-1, 0},   {3, 0},   {0, -1},  {0, 2},   {-50, 1},
                             {1, 1e30}, {nan, 0}, {0, nan}, {inf, 0}, {-inf, -inf}};
    for (const auto& p : far) {
        const Rgba c = sample_content(image, p[0], p[1]);
        EXPECT_EQ(c.a, 0) << p[0] << ", " << p[1];
        EXPECT_EQ(c.r, 0) << p[0] << ", " << p[1];
    }
}

// Reading through a mask must give exactly what reading a copy with the mask
// applied gives, at texel centres, between texels and past the edges.
TEST_F(SampleContent, MaskedReadEqualsReadingTheMaskedCopy) {
    const float mask[6] = {0.5f, 1.0f, 0.3f, 0.0f, 0.77f, 0.123f};
    Image copy = image;
    for (int i = 0; i < 6; ++i) copy.pixels[4 * i + 3] *= mask[i];
    for (double y = -1.25; y < 2.5; y += 0.25) {
        for (double x = -1.25; x < 3.5; x += 0.125) {
            const Rgba want = sample_content(copy, x, y);
            const Rgba got = sample_content(image, mask, x, y);
            EXPECT_EQ(got.r, want.r) << x << ", " << y;
            EXPECT_EQ(got.g, want.g) << x << ", " << y;
            EXPECT_EQ(got.b, want.b) << x << ", " << y;
            EXPECT_EQ(got.a, want.a) << x << ", " << y;
        }
    }
    // No mask reads the image itself.
    const Rgba plain = sample_content(image, nullptr, 0.5, 0.5);
    EXPECT_EQ(plain.a, sample_content(image, 0.5, 0.5).a);
}

TEST(SampleContentEmpty, EmptyImageIsTransparent) {
    const Image empty;
    const Rgba c = sample_content(empty, 0, 0);
    EXPECT_EQ(c.a, 0);
}

}  // namespace
}  // namespace korvane
