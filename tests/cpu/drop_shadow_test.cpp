#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cpu/lighting.h"
#include "detail/image.h"
#include "geometry/parallel_for.h"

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

// A hard shadow lands at its offset, split between pixels at a fractional
// one, with the strength clamped to full, and darkens only the part of a pixel
// the paper leaves uncovered. Every pixel not listed keeps its input value.
TEST_F(DropShadow, HardShadowFallsAtTheOffsetOnTheUncoveredPart) {
    struct Pixel {
        int32_t x, y;
        Rgba value;
    };
    // An 8 x 8 image with one opaque pixel at (2, 2).
    const auto dot = [](float level) {
        Image image(8, 8);
        set(image, 2, 2, level, level, level, 1);
        return image;
    };
    // A 6 x 3 image whose middle row is opaque but for a half-covered last
    // pixel (premultiplied).
    const auto row = [] {
        Image image(6, 3);
        for (int32_t x = 0; x < 6; ++x) set(image, x, 1, 0.2f, 0.2f, 0.2f, 1);
        set(image, 5, 1, 0.25f, 0.25f, 0.25f, 0.5f);
        return image;
    };
    const Rgba half_shadow{0.05f, 0.1f, 0.15f, 0.5f};
    const struct {
        const char* what;
        Image image;
        float strength, dx, dy;
        std::vector<Pixel> shadowed;
    } cases[] = {
        {"whole-pixel offset", dot(0.4f), 1, 2, 1, {{4, 3, {0.1f, 0.2f, 0.3f, 1}}}},
        {"fractional offset", dot(0), 1, 1.5f, 0, {{3, 2, half_shadow}, {4, 2, half_shadow}}},
        {"strength clamped to full, onto a half-covered pixel",
         row(),
         3,
         1,
         0,
         {{5, 1, {0.25f + 0.5f * 0.1f, 0.25f + 0.5f * 0.2f, 0.25f + 0.5f * 0.3f, 1}}}},
        {"half strength, onto the empty row below",
         row(),
         0.5f,
         1,
         1,
         {{1, 2, half_shadow},
          {2, 2, half_shadow},
          {3, 2, half_shadow},
          {4, 2, half_shadow},
          {5, 2, half_shadow}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.drop_shadow = c.strength;
        s.shadow_dx = c.dx;
        s.shadow_dy = c.dy;
        const Image out = drop_shadow(c.image, s, {});
        for (int32_t y = 0; y < c.image.height; ++y) {
            for (int32_t x = 0; x < c.image.width; ++x) {
                SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
                const auto hit = std::find_if(c.shadowed.begin(), c.shadowed.end(),
                                              [&](const Pixel& p) { return p.x == x && p.y == y; });
                const float* got = out.pixel(x, y);
                if (hit == c.shadowed.end()) {
                    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], c.image.pixel(x, y)[k]);
                    continue;
                }
                EXPECT_FLOAT_EQ(got[0], hit->value.r);
                EXPECT_FLOAT_EQ(got[1], hit->value.g);
                EXPECT_FLOAT_EQ(got[2], hit->value.b);
                EXPECT_FLOAT_EQ(got[3], hit->value.a);
            }
        }
    }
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
    // One thread, so the caller finishes (and polls after) every row.
    set_hardware_threads_for_testing(1);
    Image image(5, 9);
    set(image, 2, 5, 0, 0, 0, 1);
    int polls = 0;
    const CancelCheck count = [&] {
        ++polls;
        return false;
    };
    // Softness 3: taps every half pixel, from 3 rows before to 3 after, each
    // reading the row below it too. Only rows 1 to 8 can hold any shadow, and
    // only those are blurred.
    s.shadow_softness = 3;
    (void)drop_shadow(image, s, count);
    set_hardware_threads_for_testing(0);
    EXPECT_EQ(polls, 8);
    polls = 0;
    s.shadow_softness = 0;
    (void)drop_shadow(image, s, count);
    EXPECT_EQ(polls, 0);
    s.shadow_softness = 3;
    EXPECT_THROW(drop_shadow(image, s, [] { return true; }), Cancelled);
}

}  // namespace
}  // namespace korvane
