#include <gtest/gtest.h>

#include <cmath>

#include "cpu/lighting.h"
#include "detail/image.h"

namespace korvane {
namespace {

void set(Image& image, int32_t x, int32_t y, float r, float g, float b, float a) {
    float* p = image.pixel(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

class DropShadow : public ::testing::Test {
protected:
    DropShadow() {
        s.drop_shadow = 1;
        s.shadow_softness = 0;
        s.shadow_dx = 2;
        s.shadow_dy = 1;
        s.shadow_color = {0.1f, 0.2f, 0.3f, 1};
    }
    RenderSettings s;
};

TEST_F(DropShadow, StrengthZeroReturnsTheImageUnchanged) {
    Image image(5, 4);
    set(image, 1, 1, 0.5f, 0.2f, 0.1f, 0.5f);
    for (const float strength : {0.0f, -1.0f}) {
        s.drop_shadow = strength;
        EXPECT_EQ(drop_shadow(image, s, {}).pixels, image.pixels);
    }
}

TEST_F(DropShadow, SoftnessZeroCastsAHardShadowAtTheOffset) {
    Image image(8, 8);
    set(image, 2, 2, 0.4f, 0.4f, 0.4f, 1);
    const Image out = drop_shadow(image, s, {});
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const float* p = out.pixel(x, y);
            if (x == 2 && y == 2) {
                EXPECT_EQ(p[0], 0.4f);  // the sheet itself is not darkened
                EXPECT_EQ(p[3], 1.0f);
            } else if (x == 4 && y == 3) {
                EXPECT_FLOAT_EQ(p[0], 0.1f);
                EXPECT_FLOAT_EQ(p[1], 0.2f);
                EXPECT_FLOAT_EQ(p[2], 0.3f);
                EXPECT_FLOAT_EQ(p[3], 1.0f);
            } else {
                EXPECT_EQ(p[3], 0.0f) << x << ", " << y;
            }
        }
    }
}

TEST_F(DropShadow, FractionalOffsetSplitsTheShadow) {
    Image image(8, 8);
    set(image, 2, 2, 0, 0, 0, 1);
    s.shadow_dx = 1.5f;
    s.shadow_dy = 0;
    const Image out = drop_shadow(image, s, {});
    EXPECT_FLOAT_EQ(out.pixel(3, 2)[3], 0.5f);
    EXPECT_FLOAT_EQ(out.pixel(4, 2)[3], 0.5f);
    EXPECT_FLOAT_EQ(out.pixel(4, 2)[2], 0.15f);
    EXPECT_EQ(out.pixel(5, 2)[3], 0.0f);
}

TEST_F(DropShadow, FallsOnlyOnTheUncoveredPartOfAPixel) {
    Image image(6, 3);
    for (int32_t x = 0; x < 6; ++x) set(image, x, 1, 0.2f, 0.2f, 0.2f, 1);
    set(image, 5, 1, 0.25f, 0.25f, 0.25f, 0.5f);  // half covered, premultiplied
    s.shadow_dx = 1;
    s.shadow_dy = 0;
    s.drop_shadow = 3;  // clamped to full shadow
    const Image out = drop_shadow(image, s, {});
    for (int32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(out.pixel(x, 1)[0], 0.2f);
        EXPECT_EQ(out.pixel(x, 1)[3], 1.0f);
    }
    EXPECT_FLOAT_EQ(out.pixel(5, 1)[3], 1.0f);
    EXPECT_FLOAT_EQ(out.pixel(5, 1)[0], 0.25f + 0.5f * 0.1f);
    // Half strength half-covers the empty rows.
    s.drop_shadow = 0.5f;
    s.shadow_dy = 1;
    const Image half = drop_shadow(image, s, {});
    EXPECT_FLOAT_EQ(half.pixel(3, 2)[3], 0.5f);
    EXPECT_EQ(half.pixel(3, 0)[3], 0.0f);
}

TEST_F(DropShadow, SoftShadowSpreadsTheAlphaWithTheGaussian) {
    Image image(40, 40);
    set(image, 10, 10, 0, 0, 0, 1);
    s.shadow_softness = 6;  // taps one pixel apart
    s.shadow_dx = 10;
    s.shadow_dy = 10;
    s.shadow_color = {0, 0, 0, 1};
    const Image out = drop_shadow(image, s, {});
    double weights[13], sum = 0;
    for (int j = -6; j <= 6; ++j) sum += weights[j + 6] = std::exp(-0.125 * j * j);
    for (double& w : weights) w /= sum;
    EXPECT_NEAR(weights[6], 0.19968, 1e-5);
    EXPECT_NEAR(out.pixel(20, 20)[3], weights[6] * weights[6], 1e-7);
    EXPECT_NEAR(out.pixel(23, 18)[3], weights[9] * weights[4], 1e-7);
    EXPECT_EQ(out.pixel(27, 20)[3], 0.0f);  // beyond six taps
    // The blur keeps the shadow's total.
    double total = 0;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            if (x != 10 || y != 10) total += out.pixel(x, y)[3];
        }
    }
    EXPECT_NEAR(total, 1.0, 1e-5);
    // Twice the softness spreads the taps two pixels apart.
    s.shadow_softness = 12;
    const Image wide = drop_shadow(image, s, {});
    EXPECT_NEAR(wide.pixel(20, 20)[3], weights[6] * weights[6], 1e-7);
    EXPECT_NEAR(wide.pixel(22, 20)[3], weights[7] * weights[6], 1e-7);
    EXPECT_NEAR(wide.pixel(21, 20)[3], 0.0, 1e-7);
}

TEST_F(DropShadow, PollsForAStopAfterEveryRowOfTheVerticalBlur) {
    Image image(5, 7);
    set(image, 2, 2, 0, 0, 0, 1);
    int polls = 0;
    const CancelCheck count = [&] {
        ++polls;
        return false;
    };
    s.shadow_softness = 3;
    (void)drop_shadow(image, s, count);
    EXPECT_EQ(polls, 7);
    polls = 0;
    s.shadow_softness = 0;
    (void)drop_shadow(image, s, count);
    EXPECT_EQ(polls, 0);
    s.shadow_softness = 3;
    EXPECT_THROW(drop_shadow(image, s, [] { return true; }), Cancelled);
}

}  // namespace
}  // namespace korvane
