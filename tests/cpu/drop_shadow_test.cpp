#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cpu/lighting.h"
#include "detail/image.h"
#include "detail/partial_frame.h"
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
    // Twice the softness stretches the same curve over twice the reach,
    // sampled by 25 taps a pixel apart (tap j weighs exp(-0.125 (j / 2)^2)),
    // so no pixel between taps is left out.
    s.shadow_softness = 12;
    const Image wide = drop_shadow(image, s, {});
    double dense[25], dense_sum = 0;
    for (int j = -12; j <= 12; ++j) {
        dense_sum += dense[j + 12] = std::exp(-0.125 * (j / 2.0) * (j / 2.0));
    }
    for (double& w : dense) w /= dense_sum;
    EXPECT_NEAR(wide.pixel(20, 20)[3], dense[12] * dense[12], 1e-7);
    EXPECT_NEAR(wide.pixel(21, 20)[3], dense[13] * dense[12], 1e-7);
    EXPECT_NEAR(wide.pixel(22, 20)[3], dense[14] * dense[12], 1e-7);
    EXPECT_NEAR(wide.pixel(32, 20)[3], dense[24] * dense[12], 1e-7);
    EXPECT_EQ(wide.pixel(33, 20)[3], 0.0f);  // beyond the reach
}

TEST_F(DropShadow, AVerySoftShadowFallsOffWithoutSteps) {
    // A sheet filling the left of a strip; right of it the shadow fades out.
    // Its profile must fall monotonically and no faster than a Gaussian
    // edge (sigma = softness / 3) with some room: sparse taps make stairs
    // whose steps are whole tap weights instead.
    const double pi = 3.14159265358979;
    for (const float softness : {64.0f, 200.0f}) {
        SCOPED_TRACE(softness);
        const int32_t edge = 220, width = edge + 2 * static_cast<int32_t>(softness) + 20;
        Image image(width, 3);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < edge; ++x) set(image, x, y, 1, 1, 1, 1);
        }
        s.shadow_softness = softness;
        s.shadow_dx = s.shadow_dy = 0;
        const Image out = drop_shadow(image, s, {});
        const double sigma = softness / 3.0;
        const double steepest = 1.0 / (sigma * std::sqrt(2 * pi));
        double previous = out.pixel(edge, 1)[3];
        for (int32_t x = edge + 1; x < width; ++x) {
            const double a = out.pixel(x, 1)[3];
            ASSERT_LE(a, previous + 1e-7) << x;
            ASSERT_LE(previous - a, 1.5 * steepest) << x;
            previous = a;
        }
    }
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

// A frame that stores only the pixels drop_shadow_area names takes the same
// shadow, bit for bit, as the whole frame: the blur reads zeros where nothing
// is stored, and the lookup keeps the frame's own coordinates.
TEST_F(DropShadow, AFrameStoringOnlyTheShadowsAreaTakesTheSameShadow) {
    const struct {
        const char* what;
        float softness;
        double dx, dy;
    } cases[] = {
        {"hard, down and right", 0, 3, 2},
        {"hard, up and left by fractions", 0, -2.75, -1.5},
        {"soft", 4, 5, 3},
        {"soft, thrown far up and left", 7, -11.25, -6.5},
        {"soft, no offset", 3, 0, 0},
    };
    // A 40 x 30 frame with a soft-edged square drawn off centre.
    Image whole(40, 30);
    for (int32_t y = 12; y < 20; ++y) {
        for (int32_t x = 20; x < 31; ++x) {
            const float a = x == 20 || y == 19 ? 0.5f : 1.0f;
            set(whole, x, y, 0.6f * a, 0.3f * a, 0.1f * a, a);
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.shadow_softness = c.softness;
        s.shadow_dx = c.dx;
        s.shadow_dy = c.dy;
        const PixelRect area = drop_shadow_area({20, 12, 30, 19}, s, 40, 30);
        ASSERT_FALSE(area.empty());
        PartialFrame frame = partial_frame(40, 30, area);
        ASSERT_LT(frame.part.pixel_count(), whole.pixel_count());
        for (int32_t y = 0; y < frame.part.height; ++y) {
            for (int32_t x = 0; x < frame.part.width; ++x) {
                std::memcpy(frame.part.pixel(x, y), whole.pixel(frame.left + x, frame.top + y),
                            Image::kBytesPerPixel);
            }
        }
        drop_shadow(frame, s, {});
        const Image expected = drop_shadow(whole, s, {});
        const Image got = full_image(std::move(frame));
        EXPECT_EQ(std::memcmp(got.pixels.data(), expected.pixels.data(),
                              expected.pixels.size() * sizeof(float)),
                  0);
    }
}

TEST_F(DropShadow, AFrameThatDoesNotStoreWhereTheShadowFallsIsRefused) {
    s.shadow_dx = 6;
    s.shadow_dy = 0;
    PartialFrame frame = partial_frame(20, 10, {2, 2, 8, 6});
    set(frame.part, 3, 2, 0, 0, 0, 1);
    EXPECT_THROW(drop_shadow(frame, s, {}), std::logic_error);
    // A colour that is not finite reaches every pixel of the frame.
    s.shadow_dx = 0;
    s.shadow_color.r = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(drop_shadow_area({3, 3, 4, 4}, s, 20, 10), (PixelRect{0, 0, 19, 9}));
    EXPECT_THROW(drop_shadow(frame, s, {}), std::logic_error);
}

}  // namespace
}  // namespace korvane
