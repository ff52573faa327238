/*
 * Checks how a pattern with one frame-number field becomes a path, and how the files of a sequence
 * are found again from the same pattern. The first tests call frame_path and has_frame_field on
 * tables of patterns and touch no files; the FindSequence tests create files in a folder of their
 * own and hand find_sequence a pattern inside it. Errors are compared as text, and each expected
 * message starts with the pattern itself.
 */
#include "render/frame_pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "render/tool_error.h"
#include "tools/tool_test_support.h"

namespace korvane::render {
namespace {

using namespace korvane::render::test;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

TEST(FramePattern, FillsTheField) {
    struct Case {
        const char* pattern;
        int64_t frame;
        const char* path;
    };
    // The width of a field is a minimum: 12345 keeps its five digits under %04d. The sign counts
    // towards the width, so -7 becomes -007. A run of # pads like a %0Nd of the same length, yet
    // ten of them are accepted while %010d is refused further down.
    const Case cases[] = {
        {"f%d.png", 7, "f7.png"},
        {"f%d.png", 0, "f0.png"},
        {"f%d.png", -3, "f-3.png"},
        {"out/f%04d.png", 7, "out/f0007.png"},
        {"f%04d.png", 12345, "f12345.png"},
        {"f%04d.png", -7, "f-007.png"},  // as printf pads
        {"f%01d.png", 42, "f42.png"},
        {"f%09d", 1, "f000000001"},
        {"f####.png", 42, "f0042.png"},
        {"f#.png", 123, "f123.png"},
        {"##########", 5, "0000000005"},
        {"100%%_%03d.exr", 5, "100%_005.exr"},
        {"%d%%", 12, "12%"},
        {"%%d_%d", 3, "%d_3"},  // "%%d" is a percent sign and a d
        {"%d", std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {"%d", std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {"%04d/x.png", 2, "0002/x.png"},
        {"still.png", 5, "still.png"},
        {"50%%.png", 5, "50%.png"},  // no field, but "%%" is still a percent sign
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_path(c.pattern, c.frame), c.path) << c.pattern << " with " << c.frame;
    }
}

TEST(FramePattern, HasFrameField) {
    EXPECT_TRUE(has_frame_field("a%d.png"));
    EXPECT_TRUE(has_frame_field("a%05d.png"));
    EXPECT_TRUE(has_frame_field("a.#.png"));
    EXPECT_FALSE(has_frame_field("a.png"));
    EXPECT_FALSE(has_frame_field("a%%d.png"));
    EXPECT_FALSE(has_frame_field(""));
}

TEST(FramePattern, MalformedPatternsAreErrors) {
    struct Case {
        const char* pattern;
        const char* says;
    };
    const Case cases[] = {
        {"f%s.png", "'%' must start"},
        {"f%", "'%' must start"},
        {"100%.png", "'%' must start"},
        {"f%5d.png", "'%' must start"},  // space padding is not offered
        {"f%010d.png", "'%' must start"},
        {"f%00d.png", "'%' must start"},
        {"f%0d.png", "'%' must start"},
        {"f%ld.png", "'%' must start"},
        {"f%n", "'%' must start"},
        {"f%d_%d.png", "more than one frame-number field"},
        {"f##_#.png", "more than one frame-number field"},
        {"f%04d.##.png", "more than one frame-number field"},
        {"v#/f%d.png", "more than one frame-number field"},
    };
    for (const Case& c : cases) {
        const std::string pattern = c.pattern;
        // Both functions have to refuse every row with the same wording, so a syntax check added
        // to only one of them shows up here.
        for (const std::string& error : {tool_error_of([&] { frame_path(pattern, 1); }),
                                         tool_error_of([&] { has_frame_field(pattern); })}) {
            EXPECT_THAT(error, StartsWith(pattern + ": ")) << pattern;
            EXPECT_THAT(error, HasSubstr(c.says)) << pattern;
        }
    }
}

class FindSequence : public ::testing::Test {
protected:
    // The folder's own path becomes part of the patterns below, so a % or # in it would be read as
    // pattern syntax.
    std::string path(const std::string& name) const { return folder_.path(name); }
    // The stream says nothing when the parent folder is missing, so a subfolder has to be created
    // before a file is touched in it.
    void touch(const std::string& name) const { std::ofstream(path(name)) << "x"; }

    test::TempFolder folder_;
};

TEST_F(FindSequence, SortsByNumberNotByName) {
    // Sorted by name these would come out as f0, f1, f10, f100, f9, so an order taken from the
    // names cannot pass.
    for (const char* name : {"f10.png", "f9.png", "f100.png", "f1.png", "f0.png"}) touch(name);
    EXPECT_THAT(
        find_sequence(path("f%d.png")),
        ElementsAre(Pair(0, path("f0.png")), Pair(1, path("f1.png")), Pair(9, path("f9.png")),
                    Pair(10, path("f10.png")), Pair(100, path("f100.png"))));
}

TEST_F(FindSequence, TakesOnlyNamesThePatternWouldWrite) {
    // A name counts when writing its number through the pattern gives the same name back:
    // f00012.png holds 12, which %04d writes as 0012, so it is left out. Negative numbers are
    // passed over as well, although frame_path gives exactly f-001.png for -1.
    for (const char* name : {"f0007.png", "f0010.png", "f12345.png",
                             "f7.png",                        // narrower than the field
                             "f00012.png",                    // padded past the field
                             "f0008.png.tmp-ab12CD",          // a write in progress
                             "f0009.PNG", "g0001.png",        // other names
                             "f-001.png", "f00x1.png",        // not digits
                             "f99999999999999999999.png"}) {  // beyond 64 bits
        touch(name);
    }
    fs::create_directory(path("f0011.png"));  // a folder is no frame
    EXPECT_THAT(find_sequence(path("f%04d.png")),
                ElementsAre(Pair(7, path("f0007.png")), Pair(10, path("f0010.png")),
                            Pair(12345, path("f12345.png"))));
    EXPECT_THAT(find_sequence(path("f####.png")),
                ElementsAre(Pair(7, path("f0007.png")), Pair(10, path("f0010.png")),
                            Pair(12345, path("f12345.png"))));
    // Unpadded: every spelling without a leading zero.
    EXPECT_THAT(find_sequence(path("f%d.png")),
                ElementsAre(Pair(7, path("f7.png")), Pair(12345, path("f12345.png"))));
}

TEST_F(FindSequence, KeepsLiteralPercentSigns) {
    touch("100%_02.exr");
    touch("100%%_03.exr");
    // The doubled sign in the pattern stands for a single one in the name, so the file with two
    // percent signs must not match.
    EXPECT_THAT(find_sequence(path("100%%_%02d.exr")), ElementsAre(Pair(2, path("100%_02.exr"))));
}

TEST_F(FindSequence, NothingToFindIsAnError) {
    touch("other.png");
    // A missing folder is reported in the same words as a folder without matching files.
    for (const std::string& pattern : {path("f%04d.png"), path("missing/f%04d.png")}) {
        EXPECT_THAT(tool_error_of([&] { find_sequence(pattern); }),
                    StartsWith(pattern + ": no files match"));
    }
    const std::string no_field = path("other.png");
    EXPECT_THAT(tool_error_of([&] { find_sequence(no_field); }),
                StartsWith(no_field + ": no frame-number field"));
    // v1/x.png exists and fits the pattern, so the refusal comes from where the field stands and
    // not from a lack of files. frame_path does accept a field in a folder name, as its
    // "%04d/x.png" row shows.
    fs::create_directory(path("v1"));
    touch("v1/x.png");
    const std::string in_folder = path("v%d/x.png");
    EXPECT_THAT(tool_error_of([&] { find_sequence(in_folder); }),
                StartsWith(in_folder + ": the frame number must be in the file name"));
}

}  // namespace
}  // namespace korvane::render
