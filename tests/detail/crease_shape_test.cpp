#include "detail/crease_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "detail/image.h"
#include "detail/surface_map_size.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

bool cached(uint64_t key) {
    const std::vector<uint64_t> keys = crease_shape_cache().keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A crease across the middle of a 200 x 100 layer, left to right along
// y = 50, the boundary between rows 49 and 50. Walking from start to end,
// the recess lies on the left (smaller y), the ridge on the right.
CreaseStyle horizontal(int32_t seed) {
    CreaseStyle style;
    style.strength = 1.0f;
    style.width = 4.0f;
    style.start_x = 0.1;
    style.start_y = 0.5;
    style.end_x = 0.9;
    style.end_y = 0.5;
    style.seed = seed;
    return style;
}

// Surface maps as the base stage leaves them without marks: multiply 1, add 0.
struct Maps {
    Image multiply;
    Image add;

    Maps(int32_t w, int32_t h) : multiply(w, h), add(w, h) {
        for (size_t i = 0; i < multiply.pixels.size(); i += 4) {
            std::fill_n(multiply.pixels.begin() + static_cast<std::ptrdiff_t>(i), 4, 1.0f);
            add.pixels[i + 3] = 1.0f;
        }
    }
};

// Stops the render from the n-th poll on (1 = the first poll).
CancelCheck stop_from_poll(int n, std::atomic<int>& polls) {
    return [n, &polls] { return ++polls >= n; };
}

TEST(CreaseShapeKey, FollowsShapeControlsAndIgnoresShading) {
    struct Case {
        std::string name;
        std::function<void(CreaseStyle&, int32_t&, int32_t&)> edit;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"strength", [](CreaseStyle& s, int32_t&, int32_t&) { s.strength = 0.3f; }, false},
        {"recess shadow", [](CreaseStyle& s, int32_t&, int32_t&) { s.recess_shadow = 0.9f; },
         false},
        {"ridge highlight", [](CreaseStyle& s, int32_t&, int32_t&) { s.ridge_highlight = 0.0f; },
         false},
        {"ink wear", [](CreaseStyle& s, int32_t&, int32_t&) { s.ink_wear = 1.0f; }, false},
        {"fine cracks", [](CreaseStyle& s, int32_t&, int32_t&) { s.fine_cracks = 0.0f; }, false},
        // Below float resolution: the end points enter as float32.
        {"start x by 1e-12", [](CreaseStyle& s, int32_t&, int32_t&) { s.start_x += 1e-12; }, false},
        {"start x", [](CreaseStyle& s, int32_t&, int32_t&) { s.start_x = 0.2; }, true},
        {"start y", [](CreaseStyle& s, int32_t&, int32_t&) { s.start_y = 0.4; }, true},
        {"end x", [](CreaseStyle& s, int32_t&, int32_t&) { s.end_x = 0.8; }, true},
        {"end y", [](CreaseStyle& s, int32_t&, int32_t&) { s.end_y = 0.6; }, true},
        {"width", [](CreaseStyle& s, int32_t&, int32_t&) { s.width = 5.0f; }, true},
        {"seed", [](CreaseStyle& s, int32_t&, int32_t&) { s.seed += 1; }, true},
        {"layer width", [](CreaseStyle&, int32_t& w, int32_t&) { w = 201; }, true},
        {"layer height", [](CreaseStyle&, int32_t&, int32_t& h) { h = 101; }, true},
    };
    const CreaseStyle base = horizontal(101);
    const uint64_t base_key = crease_shape_key(200, 100, base);
    for (const Case& c : cases) {
        CreaseStyle style = base;
        int32_t w = 200;
        int32_t h = 100;
        c.edit(style, w, h);
        const uint64_t key = crease_shape_key(w, h, style);
        EXPECT_EQ(key != base_key, c.changes) << c.name;

        // The cache hands out the very same shape when the key is unchanged.
        const auto before = crease_shape(200, 100, 200, 100, base, {});
        const SurfaceMapSize map = surface_map_size(w, h);
        const auto after = crease_shape(w, h, map.width, map.height, style, {});
        EXPECT_EQ(after == before, !c.changes) << c.name;
        EXPECT_EQ(after->key, key) << c.name;
    }
}

TEST(CreaseShape, SamplesCoverTheFadedLineInMapOrder) {
    const CreaseStyle style = horizontal(102);
    const auto shape = build_crease_shape(200, 100, 200, 100, style, 5, {});
    EXPECT_EQ(shape->key, 5u);
    // The line runs from x = 20 to x = 180; ends fade within E = 4 of them,
    // so pixel centres 16.5 .. 183.5 qualify, and 24 E reaches every row.
    ASSERT_EQ(shape->samples.size(), 168u * 100u);

    uint32_t previous = 0;
    for (size_t i = 0; i < shape->samples.size(); ++i) {
        const CreaseSample& s = shape->samples[i];
        if (i > 0) {
            EXPECT_GT(s.index, previous);
        }
        previous = s.index;
        const uint32_t row = s.index / 200;
        const uint32_t column = s.index % 200;
        ASSERT_GE(column, 16u);
        ASSERT_LE(column, 183u);
        ASSERT_GT(s.ends, 0.0f);
        ASSERT_LE(s.ends, 1.0f);
        // The wobble moves the line by at most 0.09 E = 0.36 pixels, less
        // than the half pixel between the line and the nearest centres.
        ASSERT_EQ(std::signbit(s.profile), row < 50) << row << ", " << column;
        ASSERT_LE(std::abs(s.profile), 1.0f);
        ASSERT_GE(s.ink, 0.25f);
        ASSERT_LE(s.ink, 1.0f);
        ASSERT_GE(s.core, 0.0f);
        ASSERT_LE(s.core, 1.0f);
        ASSERT_GE(s.crack, 0.0f);
        ASSERT_LE(s.crack, 1.0f);
        if (column >= 30 && column <= 170) {
            ASSERT_EQ(s.ends, 1.0f) << column;
        }
        // The core fades out 0.08 E + 1.2 = 1.52 pixels from the line.
        if (row <= 47 || row >= 52) {
            ASSERT_EQ(s.core, 0.0f) << row;
        }
    }
    // Fine cracks cross the line somewhere along its 160 pixels.
    EXPECT_TRUE(std::any_of(shape->samples.begin(), shape->samples.end(),
                            [](const CreaseSample& s) { return s.crack > 0.5f; }));
}

TEST(CreaseShape, DegenerateCreasesHaveNoSamples) {
    struct Case {
        std::string name;
        double start_x, start_y, end_x, end_y;
    };
    const Case cases[] = {
        {"start equals end", 0.4, 0.4, 0.4, 0.4},
        {"shorter than 1e-4 pixels", 0.4, 0.4, 0.4 + 1e-7, 0.4},
        {"end point not a number", 0.4, 0.4, NAN, 0.4},
        {"start point infinite", -INFINITY, 0.4, 0.4, 0.4},
    };
    for (const Case& c : cases) {
        CreaseStyle style = horizontal(103);
        style.start_x = c.start_x;
        style.start_y = c.start_y;
        style.end_x = c.end_x;
        style.end_y = c.end_y;
        EXPECT_TRUE(build_crease_shape(200, 100, 200, 100, style, 0, {})->samples.empty())
            << c.name;

        Maps maps(200, 100);
        const Maps untouched(200, 100);
        draw_crease(maps.multiply, maps.add, 200, 100, style, Rgba{0.9f, 0.8f, 0.7f, 1.0f}, {});
        EXPECT_EQ(maps.multiply.pixels, untouched.multiply.pixels) << c.name;
        EXPECT_EQ(maps.add.pixels, untouched.add.pixels) << c.name;
    }
}

TEST(CreaseShape, WidthBelowHalfAPixelActsAsHalf) {
    CreaseStyle narrow = horizontal(104);
    narrow.width = 0.2f;
    CreaseStyle half = narrow;
    half.width = 0.5f;
    const auto a = build_crease_shape(200, 100, 200, 100, narrow, 0, {});
    const auto b = build_crease_shape(200, 100, 200, 100, half, 0, {});
    ASSERT_FALSE(a->samples.empty());
    ASSERT_EQ(a->samples.size(), b->samples.size());
    EXPECT_EQ(
        std::memcmp(a->samples.data(), b->samples.data(), a->samples.size() * sizeof(CreaseSample)),
        0);
}

TEST(CreaseShape, CreaseRunningOffThePaperIsClippedAndStillFadesAtItsEnd) {
    // From (-100, 30) to (100, 70) on a 200 x 100 layer: it enters through
    // the left edge and ends mid-sheet.
    CreaseStyle style = horizontal(105);
    style.start_x = -0.5;
    style.start_y = 0.3;
    style.end_x = 0.5;
    style.end_y = 0.7;
    const auto shape = build_crease_shape(200, 100, 200, 100, style, 0, {});
    ASSERT_FALSE(shape->samples.empty());
    const double length = std::hypot(200.0, 40.0);
    const double dx = 200.0 / length;
    const double dy = 40.0 / length;
    bool left_edge = false;
    for (const CreaseSample& s : shape->samples) {
        ASSERT_LT(s.index, 200u * 100u);
        const double x = s.index % 200 + 0.5;
        const double y = s.index / 200 + 0.5;
        const double along = (x + 100.0) * dx + (y - 30.0) * dy;
        ASSERT_LT(along, length + 4.0 + 1e-3) << x << ", " << y;
        if (along > length + 1e-3) {
            ASSERT_LT(s.ends, 1.0f);
        }
        left_edge = left_edge || s.index % 200 == 0;
    }
    EXPECT_TRUE(left_edge);
}

TEST(CreaseShape, CoreIsMeasuredInMapPixelsOnLargeLayers) {
    // 3072 x 1536 gives maps at half scale (1536 x 768), p = 2 layer pixels
    // per map pixel. A vertical crease through the centre of map column 700
    // (layer x = 1401): the core fades out at 0.08 E + 1.2 p = 3.04 layer
    // pixels, i.e. 1.52 map pixels, so only columns 699 to 701 carry it (the
    // wobble moves the line by at most 0.72 layer pixels).
    CreaseStyle style;
    style.strength = 1.0f;
    style.width = 8.0f;
    style.start_x = 1401.0 / 3072.0;
    style.end_x = 1401.0 / 3072.0;
    style.start_y = 0.1;
    style.end_y = 0.9;
    style.seed = 106;
    const auto shape = crease_shape(3072, 1536, 1536, 768, style, {});
    std::vector<std::vector<uint32_t>> core_columns(768);
    for (const CreaseSample& s : shape->samples) {
        if (s.core > 0.0f) core_columns[s.index / 1536].push_back(s.index % 1536);
    }
    for (uint32_t row = 200; row < 568; ++row) {
        EXPECT_EQ(core_columns[row], (std::vector<uint32_t>{699, 700, 701})) << row;
    }
}

TEST(CreaseShape, RejectsSizesThatDoNotBelongTogether) {
    const CreaseStyle style = horizontal(107);
    EXPECT_THROW(crease_shape(200, 100, 100, 100, style, {}), std::invalid_argument);
    EXPECT_THROW(crease_shape(0, 100, 1, 100, style, {}), std::invalid_argument);
    EXPECT_THROW(build_crease_shape(200, -1, 200, 1, style, 0, {}), std::invalid_argument);
    EXPECT_FALSE(cached(crease_shape_key(200, 100, style)));

    Maps small(100, 50);
    const Maps untouched(100, 50);
    EXPECT_THROW(draw_crease(small.multiply, small.add, 200, 100, style, Rgba{}, {}),
                 std::invalid_argument);
    Image other(100, 51);
    EXPECT_THROW(draw_crease(small.multiply, other, 100, 50, style, Rgba{}, {}),
                 std::invalid_argument);
    EXPECT_EQ(small.multiply.pixels, untouched.multiply.pixels);
}

TEST(CreaseShape, CancelledBuildLeavesNoEntry) {
    const CreaseStyle style = horizontal(108);
    const uint64_t key = crease_shape_key(200, 100, style);
    std::atomic<int> polls{0};
    // Poll 1 is the cache lookup; poll 2 the builder's first row checkpoint.
    EXPECT_THROW(crease_shape(200, 100, 200, 100, style, stop_from_poll(2, polls)), Cancelled);
    EXPECT_EQ(polls.load(), 2);
    EXPECT_FALSE(cached(key));

    const auto shape = crease_shape(200, 100, 200, 100, style, {});
    EXPECT_FALSE(shape->samples.empty());
    EXPECT_TRUE(cached(key));
}

TEST(DrawCrease, ShadesTheRecessDarkAndTheRidgeLight) {
    CreaseStyle style = horizontal(109);
    style.recess_shadow = 0.5f;
    style.ridge_highlight = 0.3f;
    style.ink_wear = 0.0f;
    style.fine_cracks = 0.0f;
    Maps maps(200, 100);
    draw_crease(maps.multiply, maps.add, 200, 100, style, Rgba{0.9f, 0.8f, 0.7f, 1.0f}, {});

    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 200; ++x) {
            const float* m = maps.multiply.pixel(x, y);
            const float* d = maps.add.pixel(x, y);
            ASSERT_EQ(m[3], 1.0f);
            ASSERT_EQ(d[3], 1.0f);
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(d[k], 0.0f);  // light scales the add map; 0 stays 0
                if (y < 50) {
                    ASSERT_LE(m[k], 1.0f) << x << ", " << y;
                }
                if (y >= 50) {
                    ASSERT_GE(m[k], 1.0f) << x << ", " << y;
                }
            }
            ASSERT_EQ(m[0], m[1]);
            ASSERT_EQ(m[0], m[2]);
        }
    }
    // Next to the line the profile is close to 1: the recess loses about
    // half its light, the ridge gains about 30 %.
    EXPECT_LT(maps.multiply.pixel(100, 49)[0], 0.6f);
    EXPECT_GT(maps.multiply.pixel(100, 50)[0], 1.25f);
    // Far from the line the profile has decayed (exp(-40 / 4)).
    EXPECT_NEAR(maps.multiply.pixel(100, 10)[0], 1.0f, 1e-4f);
    EXPECT_EQ(maps.multiply.pixel(5, 49)[0], 1.0f);  // before the faded start
}

TEST(DrawCrease, InkWearAndCracksRevealThePaperColour) {
    // Without light changes, a worn pixel shows content * (1 - w) + paper * w:
    // over paper-coloured content that is the paper colour again.
    CreaseStyle style = horizontal(110);
    style.recess_shadow = 0.0f;
    style.ridge_highlight = 0.0f;
    style.ink_wear = 1.0f;
    style.fine_cracks = 1.0f;
    const Rgba paper{0.9f, 0.8f, 0.7f, 1.0f};
    Maps maps(200, 100);
    draw_crease(maps.multiply, maps.add, 200, 100, style, paper, {});

    const float p[3] = {paper.r, paper.g, paper.b};
    float most_worn = 1.0f;
    for (size_t i = 0; i < maps.multiply.pixels.size(); i += 4) {
        for (int k = 0; k < 3; ++k) {
            const float m = maps.multiply.pixels[i + k];
            ASSERT_GE(m, 0.0f);
            ASSERT_LE(m, 1.0f);
            ASSERT_NEAR(p[k] * m + maps.add.pixels[i + k], p[k], 1e-6f) << i / 4;
        }
        most_worn = std::min(most_worn, maps.multiply.pixels[i]);
    }
    EXPECT_LT(most_worn, 0.3f);
}

TEST(DrawCrease, StrengthNotAboveZeroDrawsNothing) {
    for (const float strength : {0.0f, -1.0f, NAN}) {
        CreaseStyle style = horizontal(111);
        style.strength = strength;
        Maps maps(200, 100);
        const Maps untouched(200, 100);
        draw_crease(maps.multiply, maps.add, 200, 100, style, Rgba{}, {});
        EXPECT_EQ(maps.multiply.pixels, untouched.multiply.pixels) << strength;
        EXPECT_EQ(maps.add.pixels, untouched.add.pixels) << strength;
    }
    EXPECT_FALSE(cached(crease_shape_key(200, 100, horizontal(111))));
}

TEST(DrawCrease, StopsAtTheSampleCheckpoint) {
    // A wide crease on a 1000 x 500 layer has several hundred thousand samples.
    CreaseStyle style = horizontal(112);
    style.width = 8.0f;
    const auto shape = crease_shape(1000, 500, 1000, 500, style, {});
    ASSERT_GT(shape->samples.size(), 65536u);

    // Poll 1 is the cache hit, poll 2 the check after 65536 samples.
    std::atomic<int> polls{0};
    Maps maps(1000, 500);
    EXPECT_THROW(
        draw_crease(maps.multiply, maps.add, 1000, 500, style, Rgba{}, stop_from_poll(2, polls)),
        Cancelled);
    EXPECT_EQ(polls.load(), 2);
    // Drawing stopped right after the first 65536 samples.
    auto touched = [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            if (maps.multiply.pixels[4 * size_t{shape->samples[i].index}] != 1.0f) return true;
        }
        return false;
    };
    EXPECT_TRUE(touched(0, 65536));
    EXPECT_FALSE(touched(65536, shape->samples.size()));
}

}  // namespace
}  // namespace korvane
