// The two normalisations of the vector header round differently; each keeps
// its own arithmetic, so a merge of the two shows here before it shows in
// the frames.
#include "geometry/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane {
namespace {

// |(3, 5, 7)| = sqrt(83); 7 / sqrt(83) and 7 * (1 / sqrt(83)) are neighbouring
// doubles.
TEST(Normalized, DividesByTheLengthWhereTheReciprocalRoundsOtherwise) {
    const Vec3 v{3, 5, 7};
    const double len = std::sqrt(83.0);
    const Vec3 divided = normalized(v);
    const Vec3 scaled = normalized_by_reciprocal(v);
    EXPECT_EQ(divided.z, 7.0 / len);
    EXPECT_EQ(scaled.z, 7.0 * (1.0 / len));
    EXPECT_NE(divided.z, scaled.z);
    EXPECT_EQ(divided.x, scaled.x);
}

TEST(Normalized, DegenerateVectorsFallBackToUp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Vec3 v;
        bool reciprocal_gives_up;  // normalized_by_reciprocal's answer
    };
    const Case cases[] = {
        {{0, 0, 0}, true}, {{1e-31, -1e-31, 0}, true}, {{nan, 0, 0}, false},  // passed on as NaN
    };
    const Vec3 up{0, 0, 1};
    for (const Case& c : cases) {
        EXPECT_EQ(normalized(c.v), up) << c.v.x;
        const Vec3 r = normalized_by_reciprocal(c.v);
        if (c.reciprocal_gives_up) {
            EXPECT_EQ(r, up) << c.v.x;
        } else {
            EXPECT_TRUE(std::isnan(r.x) && std::isnan(r.z)) << c.v.x;
        }
    }
    // Tiny but above the cut: still a direction.
    EXPECT_EQ(normalized({1e-20, 0, 0}), (Vec3{1, 0, 0}));
    EXPECT_EQ(normalized_by_reciprocal({1e-20, 0, 0}), (Vec3{1, 0, 0}));
}

}  // namespace
}  // namespace korvane
