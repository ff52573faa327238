// The stored fleck table. If the data is regenerated
// (python3 tools/gen_fleck_table.py src/detail/fleck_table_data.cpp), these
// statistics and the fixed blot must still hold.
#include "detail/fleck_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <set>

namespace korvane {
namespace {

TEST(FleckTable, HasItsDesignedStatistics) {
    std::set<int> levels;
    for (int k = 0; k <= 52; ++k)
        levels.insert(static_cast<int>(std::floor(k * 255.0 / 52.0 + 0.5)));
    ASSERT_EQ(levels.size(), 53u);
    ASSERT_TRUE(levels.count(128));  // k = 26 is exactly 127.5

    int zeros = 0;
    int faint = 0;
    for (int i = 0; i < kFleckTableEntries; ++i) {
        const int v = kFleckTable[i];
        ASSERT_TRUE(levels.count(v)) << "entry " << i << " = " << v;
        if (v == 0) {
            ++zeros;
        } else if (v < 135) {
            ++faint;
        }
    }
    EXPECT_EQ(zeros, 61473);
    const int nonzero = kFleckTableEntries - zeros;
    EXPECT_GE(faint, nonzero * 99 / 100);  // almost all marks are faint
    EXPECT_LT(faint, nonzero);             // but a few strong flecks exist
}

TEST(FleckTable, HoldsTheFixedBlot) {
    // Rows 8 to 14, columns 212 to 223.
    const std::array<std::array<uint8_t, 12>, 7> blot = {{
        {0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0},
        {29, 20, 0, 0, 15, 10, 10, 0, 0, 0, 0, 0},
        {29, 10, 10, 5, 20, 29, 20, 0, 10, 0, 0, 0},
        {25, 20, 25, 25, 49, 49, 39, 25, 20, 10, 0, 0},
        {15, 20, 44, 44, 54, 64, 44, 44, 34, 15, 0, 0},
        {29, 20, 0, 29, 74, 74, 59, 49, 10, 0, 0, 0},
        {25, 34, 34, 69, 59, 59, 49, 49, 5, 0, 0, 0},
    }};
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 12; ++c) {
            EXPECT_EQ(kFleckTable[(8 + r) * kFleckTableSize + 212 + c], blot[r][c])
                << "row " << 8 + r << ", column " << 212 + c;
        }
    }
}

}  // namespace
}  // namespace korvane
