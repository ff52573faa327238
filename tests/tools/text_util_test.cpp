/*
 * Checks the text helpers used in messages: suggestions for mistyped names, and lists of numbers
 * shortened to runs.
 */
#include "render/text_util.h"

#include <gtest/gtest.h>

namespace korvane::render {
namespace {

TEST(TextUtil, NearestNamesCatchSlipsOnly) {
    const std::vector<std::string> names = {"Fold Seed", "Fold Speed", "Focus", "Folded Form",
                                            "展开进度",  "--size",     "--fps"};
    const struct Case {
        std::string word;
        std::vector<std::string> near;
    } cases[] = {
        {"fold sed", {"Fold Seed", "Fold Speed"}},  // case ignored, best first
        {"Foldd Form", {"Folded Form"}},
        {"--sise", {"--size"}},
        {"--fsp", {"--fps"}},
        {"展开进", {"展开进度"}},
        {"Paper Colour", {}},  // nothing close: no guess
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(nearest_names(c.word, names), c.near) << c.word;
    // The third argument caps the list. "Fold Speed" is also close, but "Fold Seed" is one letter
    // away and wins the single place.
    EXPECT_EQ(nearest_names("Fold Seeds", names, 1), std::vector<std::string>{"Fold Seed"});
    EXPECT_EQ(did_you_mean({}), "");
    EXPECT_EQ(did_you_mean({"a", "b", "c"}), "; did you mean 'a', 'b' or 'c'?");
}

TEST(TextUtil, NumberRunsJoinNeighbours) {
    EXPECT_EQ(number_runs_text({}), "");
    EXPECT_EQ(number_runs_text({3}), "3");
    EXPECT_EQ(number_runs_text({3, 7, 8, 9, 12}), "3, 7-9, 12");
    // Two neighbours are enough for a run, as 5-6 shows. With negative numbers the first dash is a
    // sign, so "-2-0" runs from -2 to 0.
    EXPECT_EQ(number_runs_text({-2, -1, 0, 5, 6}), "-2-0, 5-6");
}

}  // namespace
}  // namespace korvane::render
