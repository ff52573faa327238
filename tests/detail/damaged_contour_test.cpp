#include "detail/damaged_contour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "detail/contour_field.h"
#include "detail/image.h"
#include "params/frame_settings.h"

// The damaged contour lives in a process-wide cache, and so does the contour
// field it starts from. Every layer made here carries a faint corner pixel of
// its own, so that each test starts from keys no other test has built.

namespace korvane {
namespace {

// An irregular sheet: a wobbly disc with an antialiased rim and a hole, in
// varying colours, centred in a w x h layer.
Image blob_layer(int32_t w, int32_t h) {
    static uint32_t serial = 0;
    ++serial;
    Image layer(w, h);
    const float cx = 0.5f * static_cast<float>(w);
    const float cy = 0.5f * static_cast<float>(h);
    const float radius = 0.38f * static_cast<float>(std::min(w, h));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            const float angle = std::atan2(dy, dx);
            const float edge =
                radius * (1.0f + 0.18f * std::sin(3.0f * angle) + 0.07f * std::cos(7.0f * angle));
            float alpha = std::clamp(edge - std::hypot(dx, dy) + 0.5f, 0.0f, 1.0f);
            if (std::hypot(dx - 0.2f * radius, dy) < 0.15f * radius) alpha = 0.0f;
            float* p = layer.pixel(x, y);
            p[0] = static_cast<float>(x % 7) / 7.0f;
            p[1] = static_cast<float>(y % 5) / 5.0f;
            p[2] = 0.5f;
            p[3] = alpha;
        }
    }
    layer.pixel(0, 0)[3] = 1e-6f * static_cast<float>(serial);
    return layer;
}

RenderSettings damage(float strength, float depth, float scale, int32_t seed) {
    RenderSettings s;
    s.damage_strength = strength;
    s.damage_depth = depth;
    s.damage_scale = scale;
    s.damage_seed = seed;
    return s;
}

const RenderSettings kDamage = damage(1.0f, 6.0f, 5.0f, 7);

// A stop request that never stops but counts how often it was asked.
struct PollCounter {
    int polls = 0;
    CancelCheck check() {
        return [this] {
            ++polls;
            return false;
        };
    }
};

void expect_same_floats(const std::vector<float>& a, const std::vector<float>& b,
                        const std::string& label) {
    ASSERT_EQ(a.size(), b.size()) << label;
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << label << " at " << i;
}

TEST(DamagedContour, OffUnlessStrengthAndDepthArePositive) {
    const Image layer = blob_layer(24, 20);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float strength, depth;
    };
    for (const Case c : {Case{0.0f, 6.0f}, Case{0.5f, 0.0f}, Case{-0.3f, 6.0f}, Case{0.5f, -2.0f},
                         Case{nan, 6.0f}, Case{0.5f, nan}}) {
        EXPECT_EQ(damaged_contour(layer, damage(c.strength, c.depth, 5.0f, 7), {}), nullptr)
            << c.strength << " " << c.depth;
    }
}

// Worked values were computed with python3, emulating float32 by rounding
// after every single operation, from the recipe of the damage profile and
// the value noise and smoothstep references written out in noise_test.cpp:
//
//   ds, sc = min(max(strength, 0), 1), max(scale, 0.5)
//   D = f32(ds * depth); reach = f32(D + 0.5)
//   s1, s3 = f32(sc * f32(0.11)), f32(sc * f32(0.37))
//   d = max(f32(distance - 0.5), 0)      # distance to the frame here
//   if d > reach: mask = 1
//   z1 = f32(value_noise(f32(x / s1), f32(y / s1), (seed + 83) & M32) * f32(0.1))
//   z2 = f32(value_noise(f32(x / sc), f32(y / sc), seed) * f32(0.65))
//   z3 = value_noise(f32(x / s3), f32(y / s3), (seed + 37) & M32)
//   e = f32(smoothstep(0.32, 0.78, f32(f32(f32(z3 * 0.25) + z2) + z1)) * D)
//   mask = smoothstep(f32(e - 0.5), f32(e + 0.5), d)
//
// for an opaque 40 x 30 layer, strength 0.8, depth 5, scale 3.7 and a seed
// whose sum with 83 would overflow a signed 32-bit integer. D = 4, so pixels
// 5 from the frame (d = 4.5) are the deepest ones evaluated.
TEST(DamagedContour, MaskFollowsTheNoisyDepthProfile) {
    Image layer(40, 30);
    for (std::size_t i = 0; i < layer.pixel_count(); ++i) layer.pixels[4 * i + 3] = 1.0f;
    const auto dc = damaged_contour(
        layer, damage(0.8f, 5.0f, 3.7f, std::numeric_limits<int32_t>::max() - 40), {});
    ASSERT_TRUE(dc);
    ASSERT_EQ(dc->mask.size(), layer.pixel_count());
    struct Case {
        int32_t x, y;
        float mask;
    };
    const Case cases[] = {
        {0, 0, 0.0f},
        {15, 0, 0x1.7a3158p-1f},
        {17, 0, 0x1.1057d2p-2f},
        {2, 1, 0x1.1c6f1ap-2f},
        {6, 2, 0x1.df5d42p-1f},
        {20, 2, 1.0f},
        {25, 3, 0x1.31eafcp-7f},
        {27, 3, 0x1.7bb0e0p-1f},
        {3, 10, 0x1.94da16p-2f},
        {39, 15, 0x1.a6b666p-1f},
        {10, 4, 1.0f},
        {10, 5, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dc->mask[static_cast<std::size_t>(c.y) * 40 + c.x], c.mask)
            << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(DamagedContour, OnlyTheBandAlongTheOutlineIsEaten) {
    const Image layer = blob_layer(96, 80);
    const ContourField outline = build_contour_field(layer);
    for (const int32_t seed : {1, 2, 3}) {
        const RenderSettings s = damage(0.9f, 7.0f, 4.0f, seed);
        const auto dc = damaged_contour(layer, s, {});
        ASSERT_TRUE(dc);
        const float reach = 0.9f * 7.0f + 0.5f;
        int eaten = 0;
        int deep = 0;
        for (std::size_t i = 0; i < layer.pixel_count(); ++i) {
            const float alpha = layer.pixels[4 * i + 3];
            const float m = dc->mask[i];
            ASSERT_TRUE(m >= 0.0f && m <= 1.0f) << i;
            if (m < 1.0f) ++eaten;
            if (alpha == 0.0f) {
                EXPECT_EQ(m, 1.0f) << "transparent pixel " << i;
            } else if (outline.distance[i] - 0.5f > reach) {
                ++deep;
                EXPECT_EQ(m, 1.0f) << "deep pixel " << i;
            } else if (alpha < kContourAlphaThreshold) {
                // Outside the outline itself: at least the antialiasing half
                // pixel goes, whatever the local depth.
                EXPECT_LE(m, 0.5f) << "rim pixel " << i;
            }
        }
        EXPECT_GT(eaten, 50) << seed;
        EXPECT_GT(deep, 1000) << seed;
    }
}

TEST(DamagedContour, FieldIsTheDistanceFieldOfTheDamagedLayer) {
    const Image layer = blob_layer(72, 64);
    const auto dc = damaged_contour(layer, damage(1.0f, 9.0f, 3.0f, 11), {});
    ASSERT_TRUE(dc);
    const ContourField expected = build_contour_field(apply_damage_mask(layer, *dc));
    EXPECT_EQ(dc->field.width, 72);
    EXPECT_EQ(dc->field.height, 64);
    expect_same_floats(dc->field.distance, expected.distance, "damaged field");
    // The damage moved the outline, so this is not the undamaged field.
    EXPECT_NE(dc->field.distance, build_contour_field(layer).distance);
}

TEST(DamagedContour, OutOfRangeControlsActAsTheirLimits) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        RenderSettings beyond, limit;
    };
    const Case cases[] = {
        {"strength 250 % acts as 100 %", damage(2.5f, 6.0f, 5.0f, 3), damage(1.0f, 6.0f, 5.0f, 3)},
        {"infinite strength acts as 100 %", damage(inf, 6.0f, 5.0f, 3),
         damage(1.0f, 6.0f, 5.0f, 3)},
        {"scale 0.2 acts as 0.5", damage(1.0f, 6.0f, 0.2f, 3), damage(1.0f, 6.0f, 0.5f, 3)},
        {"scale -4 acts as 0.5", damage(1.0f, 6.0f, -4.0f, 3), damage(1.0f, 6.0f, 0.5f, 3)},
    };
    const Image layer = blob_layer(64, 48);
    for (const Case& c : cases) {
        const auto beyond = damaged_contour(layer, c.beyond, {});
        const auto limit = damaged_contour(layer, c.limit, {});
        ASSERT_TRUE(beyond && limit) << c.name;
        // Keys follow the controls as set, so these are separate entries.
        EXPECT_NE(beyond->key, limit->key) << c.name;
        expect_same_floats(beyond->mask, limit->mask, c.name);
        expect_same_floats(beyond->field.distance, limit->field.distance, c.name);
    }
}

TEST(DamagedContour, ColourOnlyDifferencesShareOneDamagedContour) {
    const Image layer = blob_layer(40, 36);
    Image recoloured = layer;
    for (std::size_t i = 0; i < recoloured.pixel_count(); ++i) {
        recoloured.pixels[4 * i + 0] = 1.0f - recoloured.pixels[4 * i + 0];
        recoloured.pixels[4 * i + 2] = 0.1f;
    }
    const auto first = damaged_contour(layer, kDamage, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(damaged_contour(recoloured, kDamage, {}), first);
}

TEST(DamagedContour, KeyChangesWithEveryInputThatShapesIt) {
    const Image base_layer = blob_layer(40, 36);
    struct Edit {
        const char* name;
        std::function<void(Image&, RenderSettings&)> apply;
    };
    const Edit edits[] = {
        {"one alpha", [](Image& l, RenderSettings&) { l.pixel(20, 18)[3] = 0.5f; }},
        {"strength", [](Image&, RenderSettings& s) { s.damage_strength = 0.9f; }},
        {"depth", [](Image&, RenderSettings& s) { s.damage_depth = 6.5f; }},
        {"scale", [](Image&, RenderSettings& s) { s.damage_scale = 5.25f; }},
        {"seed", [](Image&, RenderSettings& s) { s.damage_seed = 8; }},
    };
    const auto base = damaged_contour(base_layer, kDamage, {});
    ASSERT_TRUE(base);
    std::set<uint64_t> keys{base->key};
    for (const Edit& edit : edits) {
        Image layer = base_layer;
        RenderSettings settings = kDamage;
        edit.apply(layer, settings);
        const auto edited = damaged_contour(layer, settings, {});
        ASSERT_TRUE(edited) << edit.name;
        EXPECT_TRUE(keys.insert(edited->key).second) << edit.name << " gave a key seen before";
    }
}

TEST(DamagedContour, PollsTheStopRequestEvery64Rows) {
    // A build polls a fixed number of times around the caches, plus once
    // after each row 0, 64, 128, ...
    struct Case {
        int32_t height;
        int extra_polls;  // beyond those of a 1-row layer
    };
    PollCounter one_row;
    ASSERT_TRUE(damaged_contour(blob_layer(16, 1), kDamage, one_row.check()));
    for (const Case c : {Case{64, 0}, Case{65, 1}, Case{128, 1}, Case{129, 2}, Case{200, 3}}) {
        PollCounter counter;
        ASSERT_TRUE(damaged_contour(blob_layer(16, c.height), kDamage, counter.check()));
        EXPECT_EQ(counter.polls - one_row.polls, c.extra_polls) << c.height;
    }
}

TEST(DamagedContour, StopAtARowCheckpointLeavesNothingCached) {
    // Rows 0, 64, 128 and 192 are checkpoints; the cache polls once more
    // after the build, so the poll before last is row 192's and the one
    // before that row 128's.
    PollCounter twin;
    ASSERT_TRUE(damaged_contour(blob_layer(48, 200), kDamage, twin.check()));
    const int stop_at = twin.polls - 2;

    const Image layer = blob_layer(48, 200);
    int polls = 0;
    const CancelCheck stop = [&] { return ++polls >= stop_at; };
    EXPECT_THROW(damaged_contour(layer, kDamage, stop), Cancelled);
    EXPECT_EQ(polls, stop_at);

    // Nothing was cached: the next request builds (a cache hit polls once).
    PollCounter rebuild;
    const auto built = damaged_contour(layer, kDamage, rebuild.check());
    ASSERT_TRUE(built);
    EXPECT_GT(rebuild.polls, 1);
    PollCounter hit;
    EXPECT_EQ(damaged_contour(layer, kDamage, hit.check()), built);
    EXPECT_EQ(hit.polls, 1);
}

TEST(DamagedContour, RejectsBrokenLayersAndForeignOutlines) {
    Image broken = blob_layer(8, 8);
    broken.pixels.resize(4 * 60);
    EXPECT_THROW(damaged_contour(broken, kDamage, {}), std::invalid_argument);
    EXPECT_THROW(build_damaged_contour(broken, kDamage, 1, 2, {}), std::invalid_argument);

    // An outline key that names a field of another size is refused rather
    // than read past its end.
    constexpr uint64_t kForeignKey = 0xDA3A'6ED0'0000'0001ull;
    ASSERT_TRUE(contour_field(blob_layer(6, 5), kForeignKey, {}));
    EXPECT_THROW(build_damaged_contour(blob_layer(8, 8), kDamage, kForeignKey, 3, {}),
                 std::logic_error);
}

TEST(ApplyDamageMask, MultipliesAlphaOnly) {
    Image image(2, 2);
    const std::vector<float> pixels = {0.1f, 0.2f, 0.3f, 1.0f, 0.4f, 0.5f, 0.6f, 0.8f,
                                       0.7f, 0.8f, 0.9f, 0.5f, 1.0f, 0.0f, 0.5f, 0.0f};
    image.pixels = pixels;
    DamagedContour dc;
    dc.mask = {1.0f, 0.5f, 0.0f, 0.25f};
    const Image result = apply_damage_mask(image, dc);
    ASSERT_EQ(result.width, 2);
    ASSERT_EQ(result.height, 2);
    const std::vector<float> expected = {0.1f, 0.2f, 0.3f, 1.0f, 0.4f, 0.5f, 0.6f, 0.4f,
                                         0.7f, 0.8f, 0.9f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f};
    expect_same_floats(result.pixels, expected, "masked");

    dc.mask.pop_back();
    EXPECT_THROW(apply_damage_mask(image, dc), std::invalid_argument);
}

}  // namespace
}  // namespace korvane
