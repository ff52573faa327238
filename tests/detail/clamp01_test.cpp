// The two clamps to [0, 1] part only at NaN and -0; the maps and pixels built
// with each depend on exactly that, so both behaviours are pinned here.
#include "detail/clamp01.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane {
namespace {

TEST(Clamp01, KeepsNanAndNegativeZeroLikeStdClamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(clamp01(nan)));
    EXPECT_TRUE(std::isnan(clamp01(static_cast<double>(nan))));
    EXPECT_TRUE(std::signbit(clamp01(-0.0f)));
    EXPECT_TRUE(std::signbit(clamp01(-0.0)));
}

TEST(Clamp01NanToZero, SendsNanAndNegativeZeroToPositiveZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float v : {nan, -0.0f}) {
        const float r = clamp01_nan_to_zero(v);
        EXPECT_EQ(r, 0.0f) << v;
        EXPECT_FALSE(std::signbit(r)) << v;
    }
}

TEST(Clamp01, BothFlavoursAgreeOnOrdinaryValues) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    const Case cases[] = {{-inf, 0.0f},   {-3.0f, 0.0f}, {0.0f, 0.0f}, {1e-30f, 1e-30f},
                          {0.25f, 0.25f}, {1.0f, 1.0f},  {1.5f, 1.0f}, {inf, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(clamp01(c.in), c.out) << c.in;
        EXPECT_EQ(clamp01(static_cast<double>(c.in)), static_cast<double>(c.out)) << c.in;
        EXPECT_EQ(clamp01_nan_to_zero(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace korvane
