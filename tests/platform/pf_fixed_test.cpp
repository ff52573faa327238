// The 16.16 conversions every control passes through on its way to and from
// the host.
#include <gtest/gtest.h>

#include "platform/ae/pf_basic.h"

namespace {

TEST(PfFixed, RoundsToTheNearestStepWithHalvesAwayFromZero) {
    struct Case {
        double value;
        PF_Fixed fixed;
    };
    const double step = 1.0 / PF_FIXED_ONE;
    const Case cases[] = {
        {0.0, 0},
        {1.0, PF_FIXED_ONE},
        {-90.0, -90 * PF_FIXED_ONE},
        {0.4 * step, 0},
        {0.5 * step, 1},    // a half goes up ...
        {-0.5 * step, -1},  // ... and down: away from zero, not to even
        {2.5 * step, 3},
        {-2.5 * step, -3},
        {0.6 * step, 1},
        {PF_FIXED_LIMIT, 32767 * PF_FIXED_ONE},
        {-PF_FIXED_LIMIT, -32767 * PF_FIXED_ONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PF_Fixed_FROM_DOUBLE(c.value), c.fixed) << c.value;
    }
}

TEST(PfFixed, EveryStepSurvivesTheRoundTrip) {
    const PF_Fixed samples[] = {
        0, 1, -1, PF_FIXED_ONE / 3, -PF_FIXED_ONE * 45, INT32_MAX, INT32_MIN + 1};
    for (const PF_Fixed f : samples) {
        EXPECT_EQ(PF_Fixed_FROM_DOUBLE(PF_Fixed_TO_DOUBLE(f)), f) << f;
    }
    EXPECT_EQ(PF_Fixed_TO_DOUBLE(PF_FIXED_ONE / 2), 0.5);
}

}  // namespace
