// Control settings as text: static values, keyframe lists (with commas inside
// values), interpolation suffixes, and the malformed forms a user types.
#include <gtest/gtest.h>

#include "render/setting_text.h"
#include "render/tool_error.h"

namespace korvane::render {
namespace {

// An expected keyframe. Linear as the default lets a case without a suffix leave it out, which
// also checks that a missing suffix means linear.
struct Key {
    std::string value, time;
    sim::Interp interp = sim::Interp::Linear;
};

// Without an '@' the whole text is one static value, so "10,20" stays together. In
// "255,0,0@0s,0,0,255@2s" the comma after 0s ends the first keyframe, and the commas before the
// next '@' belong to the second value, 0,0,255.
TEST(SettingText, SplitsValuesAndKeyframes) {
    const struct Case {
        std::string text;
        std::string value;
        std::vector<Key> keys;
    } cases[] = {
        {"42", "42", {}},
        {"  Irregular ", "Irregular", {}},
        {"#ff8800", "#ff8800", {}},
        {"10,20", "10,20", {}},
        {"0@0s,100@2s", "", {{"0", "0s"}, {"100", "2s"}}},
        {"0@0s:hold, 100@48f", "", {{"0", "0s", sim::Interp::Hold}, {"100", "48f"}}},
        {"5@1:LINEAR", "", {{"5", "1"}}},
        // Values holding commas: a keyframe ends at its time.
        {"255,0,0@0s,0,0,255@2s", "", {{"255,0,0", "0s"}, {"0,0,255", "2s"}}},
        {"10%,50%@0s;90%,50%@1s", "", {{"10%,50%", "0s"}, {"90%,50%", "1s"}}},
        {"Square@0s:hold,Irregular@1s",
         "",
         {{"Square", "0s", sim::Interp::Hold}, {"Irregular", "1s"}}},
    };
    for (const Case& c : cases) {
        const SettingText s = split_setting(c.text);
        // A setting is either static or keyed: once there are keyframes, the static value must be
        // empty.
        EXPECT_EQ(s.value, c.keys.empty() ? c.value : "") << c.text;
        // Stops here on a wrong count, because the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(s.keys.size(), c.keys.size()) << c.text;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(s.keys[i].value, c.keys[i].value) << c.text;
            EXPECT_EQ(s.keys[i].time, c.keys[i].time) << c.text;
            EXPECT_EQ(s.keys[i].interp, c.keys[i].interp) << c.text;
        }
    }
}

// The expected fragments include the quotes, so a message has to cite the faulty part itself: for
// "0@0s,100" that is '100', not the whole setting.
TEST(SettingText, MalformedKeyframesNameTheKeyframe) {
    const struct Case {
        std::string text, says;
    } cases[] = {
        {"0@0s,100", "'100'"},  // the last keyframe has no time
        {"@2s", "no value"},
        {"5@", "no time"},
        {"5@1s@2s", "more than one '@'"},
        {"5@1s:smooth", "'smooth' is not hold or linear"},
        {"1@0s;;2@1s", "empty keyframe"},
    };
    for (const Case& c : cases) {
        try {
            split_setting(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.text << ": " << e.what();
        }
    }
}

TEST(SettingText, AssignmentsSplitAtTheFirstEquals) {
    EXPECT_EQ(split_assignment("Unfold Progress = 50"),
              (std::pair<std::string, std::string>{"Unfold Progress", "50"}));
    // Only the first '=' separates, so a value may contain more of them.
    EXPECT_EQ(split_assignment("Crease 1 Start=a=b").second, "a=b");
    // Spaces are trimmed before the check for emptiness, so "  =  " has neither name nor value.
    for (const char* bad : {"Unfold Progress", "=50", "Unfold Progress=", "  =  "}) {
        EXPECT_THROW(split_assignment(bad), ToolError) << bad;
    }
}

}  // namespace
}  // namespace korvane::render
