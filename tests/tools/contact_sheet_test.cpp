/*
 * Checks the sheet that tiles numbered frames into one image, and the choice of evenly spaced
 * frames to put on it. The tests build small frames of known colours, call contact_sheet with
 * options that isolate one concern, and compare the size or the pixels with values worked out by
 * hand. They go from the layout of cells and columns to compositing, scaling and labels, and then
 * to rejected input. The evenly_spaced tests at the end need no images and check the frame numbers
 * alone, up to the limits of int64_t.
 */
#include "render/contact_sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/image_file.h"
#include "render/tool_error.h"
#include "tools/tool_test_support.h"

namespace korvane::render {
namespace {

using namespace korvane::render::test;

using sim::Image;
using sim::Rgba;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Must equal the default background of ContactSheetOptions, because plain() leaves that field as
// it is and the tests compare pixels with this value.
constexpr Rgba kBackground{0.16f, 0.16f, 0.16f, 1};

// Options that keep the box height and the least side from shaping the cells, so a test can
// predict sizes from the width alone: an 8x4 frame at cell width 4 gives a 4x2 cell. Labels are
// off because they would change pixels; columns = 0 leaves the number of columns to the sheet.
ContactSheetOptions plain(int cell_width, int gap, int columns = 0) {
    ContactSheetOptions options;
    // Cells cell_width wide and as tall as the frames' proportions make them.
    options.cell_width = cell_width;
    options.cell_height = kMaxImageSide;
    options.min_cell_side = 1;
    options.gap = gap;
    options.columns = columns;
    options.labels = false;
    return options;
}

TEST(ContactSheet, LaysCellsOutRowByRowWithGaps) {
    // Three 4x2 frames at their own size, two columns: the fourth cell stays
    // background.
    const Image red(4, 2, {1, 0, 0, 1}), green(4, 2, {0, 1, 0, 1}), blue(4, 2, {0, 0, 1, 1});
    const Image sheet = contact_sheet({{1, &red}, {2, &green}, {3, &blue}}, plain(4, 2, 2));
    // Gaps run round the outside as well as between cells, so two columns have three gaps: 8 + 6 =
    // 14 wide and 4 + 6 = 10 high.
    ASSERT_EQ(sheet.width, 2 * 4 + 3 * 2);
    ASSERT_EQ(sheet.height, 2 * 2 + 3 * 2);
    auto expected = [&](int x, int y) {
        // A cell and the gap after it repeat every 6 pixels across and every 4 down. x = 8 gives
        // column 1 at offset 0, inside a cell; x = 6 gives column 0 at offset 4, which is in the
        // gap.
        const int column = (x - 2) / 6, row = (y - 2) / 4;
        // The tests for x >= 2 and y >= 2 are needed because C++ division and remainder round
        // towards zero: x = 0 would give column 0 and remainder -2, and pass for a cell.
        const bool in_cell =
            x >= 2 && (x - 2) % 6 < 4 && y >= 2 && (y - 2) % 4 < 2 && column < 2 && row < 2;
        if (!in_cell) return kBackground;
        const Image* frames[] = {&red, &green, &blue};
        const int index = row * 2 + column;
        return index < 3 ? frames[index]->at(0, 0) : kBackground;
    };
    for (int y = 0; y < sheet.height; ++y) {
        for (int x = 0; x < sheet.width; ++x) {
            ASSERT_EQ(sheet.at(x, y), expected(x, y)) << x << "," << y;
        }
    }
}

// Cells fit the box whatever the layer's shape: a tall strip gets a cell as
// tall as the box, not one as wide, and neither kind of strip ends up as a
// sliver too thin to see or a sheet tens of thousands of pixels long.
TEST(ContactSheet, CellsFitTheBoxInBothDirections) {
    const struct Case {
        int width, height;
        int cell_width, cell_height;
    } cases[] = {
        {640, 480, 320, 240}, {480, 640, 240, 320}, {300, 300, 320, 320},
        {40, 4000, 16, 320},  {4000, 40, 320, 16},  {1, 65536, 16, 320},
    };
    // With one column and no gap the sheet is the cell itself, so its size shows the default box
    // directly. A 640x480 frame is halved to 320x240, and 300x300 is enlarged to fill 320x320. A
    // 40x4000 frame would shrink to 3.2x320, so its width is raised to the least side, 16.
    for (const Case& c : cases) {
        const Image frame(c.width, c.height, {0.5f, 0.5f, 0.5f, 1});
        ContactSheetOptions options;
        options.gap = 0;
        options.columns = 1;
        options.labels = false;
        const Image sheet = contact_sheet({{0, &frame}}, options);
        EXPECT_EQ(sheet.width, c.cell_width) << c.width << "x" << c.height;
        EXPECT_EQ(sheet.height, c.cell_height) << c.width << "x" << c.height;
    }
    // A box of its own shape.
    const Image wide(1920, 1080, {0, 0, 0, 1});
    ContactSheetOptions low;
    low.cell_width = 400;
    low.cell_height = 100;
    low.gap = 0;
    const Image sheet = contact_sheet({{0, &wide}}, low);
    // The height is the tighter limit here: 100 * 1920 / 1080 = 177.8, rounded to 178, well under
    // the 400 allowed.
    EXPECT_EQ(sheet.width, 178);
    EXPECT_EQ(sheet.height, 100);

    // Twelve frames of a 40 x 4000 layer, as the renderer lays them out.
    const Image tall(40, 4000, {1, 1, 1, 1});
    std::vector<std::pair<int64_t, const Image*>> twelve;
    for (int k = 0; k < 12; ++k) twelve.emplace_back(k, &tall);
    const Image strips = contact_sheet(twelve, ContactSheetOptions{});
    EXPECT_LE(strips.width, 12 * (320 + 8) + 8);
    EXPECT_LE(strips.height, 12 * (320 + 8) + 8);
    // Tighter than the two limits above, which would together still admit a sheet of 3944 x 3944.
    EXPECT_LE(int64_t{strips.width} * strips.height, int64_t{2000} * 2000);
}

TEST(ContactSheet, ChoosesColumnsForANearSquareSheet) {
    struct Case {
        int frames, width, height;
        int columns;
    };
    const Case cases[] = {
        {1, 10, 10, 1},  {4, 10, 10, 2}, {9, 10, 10, 3},
        {10, 10, 10, 3}, {8, 20, 10, 2},  // wide frames: 2 columns of 4 rows make the square
        {3, 10, 30, 3},                   // tall frames sit side by side
    };
    for (const Case& c : cases) {
        const Image frame(c.width, c.height, {0, 0, 0, 1});
        std::vector<std::pair<int64_t, const Image*>> frames;
        for (int i = 0; i < c.frames; ++i) frames.emplace_back(i, &frame);
        // No column count is given, so the sheet picks it from the shape of the frames. Eight
        // 20x10 frames in 2 columns and 4 rows make 40x40, and three 10x30 frames side by side
        // make 30x30.
        const Image sheet = contact_sheet(frames, plain(c.width, 0));
        EXPECT_EQ(sheet.width, c.columns * c.width) << c.frames << " frames";
        // The row count is rounded up: ten frames in 3 columns need (10 + 3 - 1) / 3 = 4 rows, the
        // last one partly empty.
        EXPECT_EQ(sheet.height, (c.frames + c.columns - 1) / c.columns * c.height);
    }
}

TEST(ContactSheet, MoreColumnsThanFramesShrinkToTheFrames) {
    const Image frame(4, 4, {1, 1, 1, 1});
    const Image sheet = contact_sheet({{1, &frame}, {2, &frame}}, plain(4, 1, 6));
    // Six columns were asked for, but two frames fill two: 2 * 4 pixels and three gaps of 1 give
    // 11, with no empty columns on the right.
    EXPECT_EQ(sheet.width, 2 * 4 + 3);
    EXPECT_EQ(sheet.height, 4 + 2);
}

// Frames hold straight alpha, so the cell is colour * alpha + background * (1 - alpha). Alpha is
// limited to 1, a NaN alpha counts as 0 and a NaN channel as 0, which keeps NaN out of the sheet.
// Colours above 1 are not cut off: red 4 at alpha 0.25 gives 4 * 0.25 + 0.16 * 0.75 = 1.12.
TEST(ContactSheet, FramesGoOverTheBackground) {
    struct Case {
        const char* what;
        Rgba frame;
        Rgba cell;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"transparent", {1, 0, 1, 0}, kBackground},
        {"half red", {1, 0, 0, 0.5f}, {1 * 0.5f + 0.16f * 0.5f, 0.16f * 0.5f, 0.16f * 0.5f, 1}},
        {"opaque", {0.2f, 0.4f, 0.6f, 1}, {0.2f, 0.4f, 0.6f, 1}},
        {"alpha above one", {0.2f, 0.4f, 0.6f, 3}, {0.2f, 0.4f, 0.6f, 1}},
        {"NaN alpha", {0.2f, 0.4f, 0.6f, nan}, kBackground},
        {"NaN colour", {nan, 0.4f, 0.6f, 1}, {0, 0.4f, 0.6f, 1}},
        {"bright", {4, 0, 0, 0.25f}, {4 * 0.25f + 0.16f * 0.75f, 0.16f * 0.75f, 0.16f * 0.75f, 1}},
    };
    for (const Case& c : cases) {
        const Image frame(3, 2, c.frame);
        const Image sheet = contact_sheet({{1, &frame}}, plain(3, 1));
        ASSERT_EQ(sheet.width, 5);
        // Starts at 1 to step over the gap; the 3x2 cell covers x 1 to 3 and y 1 to 2.
        for (int y = 1; y < 3; ++y) {
            for (int x = 1; x < 4; ++x) {
                const Rgba p = sheet.at(x, y);
                EXPECT_FLOAT_EQ(p.r, c.cell.r) << c.what;
                EXPECT_FLOAT_EQ(p.g, c.cell.g) << c.what;
                EXPECT_FLOAT_EQ(p.b, c.cell.b) << c.what;
                EXPECT_EQ(p.a, 1) << c.what;
            }
        }
    }
}

TEST(ContactSheet, TheSheetIsOpaqueWhateverTheBackground) {
    // Wholly clear frames over a background of alpha 0.2, with labels on: cells, gaps and digits
    // alike must come out with alpha 1.
    const Image frame(4, 4, {0, 0, 0, 0});
    ContactSheetOptions options = plain(4, 3, 3);
    options.background = {0.5f, 0.5f, 0.5f, 0.2f};
    options.labels = true;
    const Image sheet = contact_sheet({{1, &frame}, {2, &frame}}, options);
    for (const Rgba& p : sheet.pixels) ASSERT_EQ(p.a, 1);
}

// The red values of `width` pixels of row y, starting at x0, which must lie inside the image.
std::vector<float> red_row(const Image& image, int y, int x0, int width) {
    std::vector<float> row;
    for (int x = x0; x < x0 + width; ++x) row.push_back(image.at(x, y).r);
    return row;
}

TEST(ContactSheet, ShrinkingAveragesTheArea) {
    // A one-pixel stripe pattern: point sampling would keep black or white.
    Image stripes(8, 2, {0, 0, 0, 1});
    for (int x = 1; x < 8; x += 2) stripes.at(x, 0) = stripes.at(x, 1) = {1, 1, 1, 1};
    // Every target pixel covers one black and one white column, so the average is 0.5 throughout.
    const Image halved = contact_sheet({{1, &stripes}}, plain(4, 0));
    ASSERT_EQ(halved.height, 1);
    EXPECT_THAT(red_row(halved, 0, 0, 4), ElementsAre(0.5f, 0.5f, 0.5f, 0.5f));

    // A ramp at two thirds of its width: every cell takes one and a half
    // source pixels.
    Image ramp(6, 1, {0, 0, 0, 1});
    for (int x = 0; x < 6; ++x) ramp.at(x, 0).r = static_cast<float>(x);
    // The later cells follow the same way: [1.5, 3) gives (1 * 0.5 + 2) / 1.5 = 1.67, [3, 4.5)
    // gives (3 + 4 * 0.5) / 1.5 = 3.33 and [4.5, 6) gives (4 * 0.5 + 5) / 1.5 = 4.67. The height
    // would be two thirds of a pixel and is kept at 1.
    const Image thirds = contact_sheet({{1, &ramp}}, plain(4, 0));
    // Cell 0 covers [0, 1.5): (0 * 1 + 1 * 0.5) / 1.5.
    EXPECT_THAT(red_row(thirds, 0, 0, 4),
                ElementsAre(::testing::FloatEq(1.0f / 3), ::testing::FloatEq(2 - 1.0f / 3),
                            ::testing::FloatEq(3 + 1.0f / 3), ::testing::FloatEq(5 - 1.0f / 3)));

    // Half-and-half frames keep hard halves at half size.
    Image halves(8, 4, {0, 0, 1, 1});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) halves.at(x, y) = {1, 0, 0, 1};
    }
    // The colour edge at x = 4 falls exactly on the border between target pixels 1 and 2, so no
    // pixel mixes red and blue and exact comparison is right.
    const Image small = contact_sheet({{1, &halves}}, plain(4, 0));
    ASSERT_EQ(small.height, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(small.at(x, y), (x < 2 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 1, 1}));
        }
    }
}

TEST(ContactSheet, EnlargingRepeatsPixels) {
    Image quads(2, 2);
    quads.at(0, 0) = {1, 0, 0, 1};
    quads.at(1, 0) = {0, 1, 0, 1};
    quads.at(0, 1) = {0, 0, 1, 1};
    quads.at(1, 1) = {1, 1, 1, 1};
    const Image big = contact_sheet({{1, &quads}}, plain(4, 0));
    ASSERT_EQ(big.width, 4);
    ASSERT_EQ(big.height, 4);
    for (int y = 0; y < 4; ++y) {
        // At twice the size, each source pixel becomes a 2x2 block; smoothing would bring in
        // colours the frame does not have.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(big.at(x, y), quads.at(x / 2, y / 2));
    }
}

TEST(ContactSheet, LabelsMarkOnlyTheCellsCorner) {
    const Image frame(32, 18, {0.5f, 0.5f, 0.5f, 1});
    // Frame numbers of one, two and seven digits and a negative one, so that the digits and the
    // minus sign are both drawn.
    const std::vector<std::pair<int64_t, const Image*>> frames = {
        {7, &frame}, {12, &frame}, {-3, &frame}, {1234567, &frame}};
    ContactSheetOptions options = plain(160, 8, 2);
    const Image bare = contact_sheet(frames, options);
    options.labels = true;
    const Image labelled = contact_sheet(frames, options);
    ASSERT_EQ(bare.width, labelled.width);
    ASSERT_EQ(bare.height, labelled.height);
    // A 32x18 frame enlarged five times to the cell width of 160 is 90 high.
    const int cell_width = 160, cell_height = 90, gap = 8;

    std::vector<std::vector<Rgba>> corners;
    for (int cell = 0; cell < 4; ++cell) {
        // Cells repeat every 168 pixels across and 98 down, so cell 3 starts at x = 8 + 168 = 176
        // and y = 8 + 98 = 106.
        const int x0 = gap + (cell % 2) * (cell_width + gap);
        const int y0 = gap + (cell / 2) * (cell_height + gap);
        int changed = 0;
        std::vector<Rgba> corner;
        // The scan takes in the gaps around the cell too, so a label that spills over the edge is
        // noticed.
        for (int y = y0 - gap; y < y0 + cell_height + gap; ++y) {
            for (int x = x0 - gap; x < x0 + cell_width + gap; ++x) {
                // Labels may touch the lower left quarter of the cell and nothing else.
                const bool in_corner = x >= x0 && x < x0 + cell_width / 2 &&
                                       y >= y0 + cell_height / 2 && y < y0 + cell_height;
                if (in_corner) corner.push_back(labelled.at(x, y));
                if (labelled.at(x, y) == bare.at(x, y)) continue;
                ++changed;
                EXPECT_TRUE(in_corner) << "cell " << cell << " changed at " << x << "," << y;
            }
        }
        EXPECT_GT(changed, 7 * 5) << "cell " << cell << " has no label";
        corners.push_back(corner);
    }
    // Each number looks different.
    for (std::size_t a = 0; a < corners.size(); ++a) {
        // The frames are one flat grey, so two corners can differ through their labels alone;
        // equal corners would mean that two numbers are drawn alike.
        for (std::size_t b = a + 1; b < corners.size(); ++b) {
            EXPECT_NE(corners[a], corners[b]) << "cells " << a << " and " << b;
        }
    }
}

TEST(ContactSheet, ALabelTooBigForTheCellStaysInside) {
    const Image frame(8, 4, {0.5f, 0.5f, 0.5f, 1});
    ContactSheetOptions options = plain(8, 2, 1);
    options.labels = true;
    const Image sheet = contact_sheet({{123456789, &frame}}, options);
    const Image bare = contact_sheet({{123456789, &frame}}, plain(8, 2, 1));
    for (int y = 0; y < sheet.height; ++y) {
        for (int x = 0; x < sheet.width; ++x) {
            // The 8x4 cell lies behind a gap of 2, at x 2 to 9 and y 2 to 5. Nine digits cannot
            // fit in it, and whatever is cut off must not reach the gaps.
            const bool in_cell = x >= 2 && x < 10 && y >= 2 && y < 6;
            if (!in_cell) {
                EXPECT_EQ(sheet.at(x, y), bare.at(x, y)) << x << "," << y;
            }
        }
    }
}

TEST(ContactSheet, BadInputIsAnError) {
    const Image frame(4, 2), other(2, 4), empty;
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, const Image*>> frames;
        ContactSheetOptions options;
        const char* says;
    };
    // Each set of options spoils one field and keeps the defaults elsewhere, so the message can be
    // traced to that field.
    ContactSheetOptions narrow, negative_gap, negative_columns, huge, low, no_least;
    low.cell_height = -1;
    no_least.min_cell_side = 0;
    narrow.cell_width = 0;
    negative_gap.gap = -1;
    negative_columns.columns = -2;
    huge.cell_width = 40000;
    const Case cases[] = {
        {"no frames", {}, {}, "no frames"},
        {"sizes differ", {{1, &frame}, {2, &other}}, {}, "frame 2 is 2x4, the first frame 4x2"},
        {"no image", {{1, &frame}, {5, nullptr}}, {}, "frame 5 has no image"},
        {"empty image", {{3, &empty}}, {}, "frame 3 is an empty"},
        {"cell width", {{1, &frame}}, narrow, "cell width must be at least 1"},
        {"gap", {{1, &frame}}, negative_gap, "gap must not be negative"},
        {"cell height", {{1, &frame}}, low, "cell height must not be negative"},
        {"least side", {{1, &frame}}, no_least, "least cell side must be at least 1"},
        {"columns", {{1, &frame}}, negative_columns, "columns must not be negative"},
        {"too large", {{1, &frame}, {2, &frame}}, huge, "too large"},
    };
    for (const Case& c : cases) {
        // Messages carry the frame number given by the caller, not the position in the list: the
        // frame without an image is second but reported as 5.
        EXPECT_THAT(tool_error_of([&] { contact_sheet(c.frames, c.options); }),
                    AllOf(StartsWith("contact sheet: "), HasSubstr(c.says)))
            << c.what;
    }
}

TEST(EvenlySpaced, SpreadsFramesOverTheRange) {
    struct Case {
        int64_t first, last;
        int count;
        std::vector<int64_t> frames;
    };
    // The distance from min to max is 2^64 - 1, which does not fit in int64_t, so computing it in
    // signed arithmetic would overflow. The exact middle is -0.5, and 0 is expected for it.
    const int64_t min = std::numeric_limits<int64_t>::min();
    const int64_t max = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {1, 10, 4, {1, 4, 7, 10}},
        {0, 10, 4, {0, 3, 7, 10}},  // 3.33 and 6.67 rounded
        {0, 100, 3, {0, 50, 100}},
        {0, 3, 2, {0, 3}},
        {0, 1, 3, {0, 1}},  // fewer than asked when the range is short
        {1, 3, 10, {1, 2, 3}},
        {5, 5, 3, {5}},
        {5, 9, 1, {5}},
        {-10, 10, 3, {-10, 0, 10}},
        {-5, -1, 5, {-5, -4, -3, -2, -1}},
        {min, max, 3, {min, 0, max}},
        {max - 2, max, 2, {max - 2, max}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(evenly_spaced(c.first, c.last, c.count), ElementsAreArray(c.frames))
            << c.first << ".." << c.last << " in " << c.count;
    }
}

TEST(EvenlySpaced, NeverRepeatsAndAlwaysEndsAtLast) {
    // Counts start at 2 because a single frame is the first one, which is not the last of a longer
    // range.
    for (int count = 2; count <= 40; ++count) {
        for (int64_t last = 0; last < 60; ++last) {
            const std::vector<int64_t> frames = evenly_spaced(0, last, count);
            ASSERT_FALSE(frames.empty());
            EXPECT_EQ(frames.front(), 0);
            EXPECT_EQ(frames.back(), last);
            // A range of last + 1 frames cannot give more than that without repeats: 40 asked over
            // 0 to 9 gives 10.
            EXPECT_EQ(frames.size(), static_cast<std::size_t>(std::min<int64_t>(count, last + 1)));
            for (std::size_t i = 1; i < frames.size(); ++i) {
                ASSERT_LT(frames[i - 1], frames[i]) << count << " over 0.." << last;
            }
        }
    }
}

TEST(EvenlySpaced, BadRequestsAreErrors) {
    EXPECT_THAT(tool_error_of([] { evenly_spaced(0, 10, 0); }), HasSubstr("at least 1"));
    EXPECT_THAT(tool_error_of([] { evenly_spaced(0, 10, -4); }), HasSubstr("at least 1"));
    // A reversed range is refused rather than swapped or returned empty; a range with equal ends
    // is valid and gives one frame.
    EXPECT_THAT(tool_error_of([] { evenly_spaced(10, 0, 3); }), HasSubstr("after last frame"));
}

}  // namespace
}  // namespace korvane::render
