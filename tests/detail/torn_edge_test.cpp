/*
 * Tests how the torn edge of a paper layer is keyed, cached, built and drawn. Most tests make a
 * rounded-rectangle layer and dense tear settings, obtain the damaged contour first, and hand both
 * to the cached request or straight to the builder. They then read back the result: a four-channel
 * atlas, a distance field of the final paper, and a chain of fiber coverage levels. Direct builds
 * need settings that have been normalised first, while the cached request takes them raw. The
 * cache is shared by all tests in the process, so some tests rely on layers or settings of their
 * own.
 */
#include "detail/torn_edge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "detail/alpha_key.h"
#include "detail/contour_field.h"
#include "detail/damaged_contour.h"
#include "detail/fiber_drawing.h"
#include "detail/torn_edge_params.h"
#include "params/frame_settings.h"
#include "support/png_writer.h"

// Set KORVANE_DUMP_MAPS to a directory to have TornEdgeMaps write the torn
// edge of its sample layers there as PNG files, for looking at them.

namespace korvane {
namespace {

// An opaque rounded rectangle `margin` pixels inside the image, with a
// one-pixel soft rim, coloured by position.
Image paper_layer(int32_t w, int32_t h, float margin = 6.0f, float radius = 5.0f) {
    Image image(w, h);
    // Half extents of the rectangle left after taking off margin and corner radius. They may go
    // negative on small layers, which thins the paper or removes it: at height 2 with margin 1 and
    // radius 1, hy is -1, qy is 1.5 in both rows, and every alpha comes out 0.
    const float hx = static_cast<float>(w) * 0.5f - margin - radius;
    const float hy = static_cast<float>(h) * 0.5f - margin - radius;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float qx = std::max(std::fabs(x + 0.5f - w * 0.5f) - hx, 0.0f);
            const float qy = std::max(std::fabs(y + 0.5f - h * 0.5f) - hy, 0.0f);
            const float outside = std::sqrt(qx * qx + qy * qy) - radius;
            float* p = image.pixel(x, y);
            p[0] = static_cast<float>(x) / static_cast<float>(w);
            p[1] = static_cast<float>(y) / static_cast<float>(h);
            p[2] = 0.5f;
            // Alpha falls from 1 to 0 as the pixel centre moves from half a pixel inside the
            // outline to half a pixel outside. With even sizes and whole margins the straight
            // sides are hard: at width 40, column 6 has outside = -0.5 and alpha 1, column 5 has
            // 0.5 and alpha 0. Only the corners get values in between.
            p[3] = std::clamp(0.5f - outside, 0.0f, 1.0f);
        }
    }
    return image;
}

// Tearing with three paper layers and dense fibers.
RenderSettings torn_settings() {
    // Fields not set here keep their defaults, damage and the seeds among them, so tests that
    // change one seed depend on its default being a different number.
    RenderSettings s;
    s.tear_strength = 1.0f;
    s.tear_width = 8.0f;
    s.edge_roughness = 0.55f;
    s.paper_layers = 3;
    s.fiber_strength = 1.0f;
    s.fiber_density = 0.8f;
    s.fiber_length = 6.0f;
    s.fiber_width = 0.6f;
    return s;
}

// The torn edge as the renderers obtain it: damaged contour first.
std::shared_ptr<const TornEdge> torn(const Image& layer, const RenderSettings& s,
                                     const CancelCheck& cancel = {}) {
    // The same cancel check goes to both steps, so a stop can come from the contour or from the
    // tear itself.
    return get_torn_edge(layer, damaged_contour(layer, s, cancel), s, cancel);
}

// The atlas holds four floats per pixel. As the tests read them: 0 is the part where a lower paper
// layer shows, 1 the shade, 2 the paper alpha before tearing and 3 the alpha of the paper kept
// after it, without fibers.
float atlas(const TornEdge& e, size_t pixel, int channel) {
    return e.atlas.pixels[4 * pixel + static_cast<size_t>(channel)];
}

// Looks the level up by size because its index depends on the resolution factor: with factor 4 it
// is the third level, with factor 1 the first. Gives null when there are no fiber levels; the
// pointer is valid only as long as the edge lives.
const FiberLevel* layer_level(const TornEdge& e) {
    for (const FiberLevel& level : e.fiber_levels) {
        if (level.width == e.atlas.width && level.height == e.atlas.height) return &level;
    }
    return nullptr;
}

// Clamps before scaling, so values beyond 1, such as large field distances, saturate at 255
// instead of wrapping in the cast.
uint8_t to_byte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// A picture of the torn paper on a dark ground: the torn-away strip in
// rust, the kept paper shaded by the layer steps and tinted blue where a
// lower layer shows, and the fibers in yellow as far as they fill the strip;
// the field; the first fiber level and the one of the layer's size.
void dump_maps(const std::string& stem, const TornEdge& e) {
    const char* dir = std::getenv("KORVANE_DUMP_MAPS");
    // An unset and an empty variable both mean that nothing is written.
    if (dir == nullptr || *dir == '\0') return;
    const int32_t w = e.atlas.width;
    const int32_t h = e.atlas.height;
    const FiberLevel* fibers = layer_level(e);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    std::vector<uint8_t> field(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < field.size(); ++i) {
        const float band = atlas(e, i, 0), shade = atlas(e, i, 1);
        const float before = atlas(e, i, 2), after = atlas(e, i, 3);
        const float f = fibers ? fibers->coverage[i] / 255.0f : 0.0f;
        float c[3] = {0.16f, 0.17f, 0.2f};
        // Moves the colour so far towards the given one by the clamped amount: 0 leaves it, 1
        // replaces it. The order of the calls below is therefore the stacking order, from strip to
        // paper to fibers.
        const auto over = [&c](const float(&with)[3], float amount) {
            for (int k = 0; k < 3; ++k) c[k] += (with[k] - c[k]) * std::clamp(amount, 0.0f, 1.0f);
        };
        const float strip[3] = {0.6f, 0.25f, 0.2f};
        over(strip, before - after);
        // Shade and band are stored weighted by coverage, so they are divided by the kept alpha to
        // get the value of the paper itself. The check avoids dividing by zero where no paper is
        // left. The picture doubles the shade: 0.05 on full paper gives a brightness of 1.1.
        const float lit = after > 0.0f ? 1.0f + 2.0f * shade / after : 1.0f;
        const float lower = after > 0.0f ? band / after : 0.0f;
        const float paper[3] = {0.93f * lit * (1.0f - 0.25f * lower),
                                0.92f * lit * (1.0f - 0.15f * lower), 0.88f * lit};
        over(paper, after);
        const float fiber[3] = {1.0f, 0.85f, 0.3f};
        // Fibers count only for the alpha that tearing took away, so they leave no mark where the
        // paper was kept whole.
        over(fiber, std::max(before - after, 0.0f) * f);
        for (int k = 0; k < 3; ++k) rgb[3 * i + k] = to_byte(c[k]);
        // Scales distances so that 24 pixels or more are white; 12 pixels give 127.5, rounded to
        // 128.
        field[i] = to_byte(e.field.distance[i] / 24.0f);
    }
    const std::string base = std::string(dir) + "/" + stem;
    test::write_png(base + "_paper.png", w, h, 3, rgb);
    test::write_png(base + "_field.png", w, h, 1, field);
    if (!e.fiber_levels.empty()) {
        const FiberLevel& first = e.fiber_levels.front();
        test::write_png(base + "_fibers0.png", first.width, first.height, 1, first.coverage);
        // With resolution factor 1 the first level already has the layer's size, and a second file
        // would repeat it.
        if (fibers != nullptr && fibers != &first) {
            test::write_png(base + "_fibers_layer.png", w, h, 1, fibers->coverage);
        }
    }
}

// ---------------------------------------------------------------------------
// Keys and the cache

using Tweak = void (*)(Image&, RenderSettings&);

// One row of the key test: the base runs first, an edge is requested, then the edit is applied to
// the same layer and settings and the edge is requested again. The function type is a plain
// pointer, so the lambdas in the table cannot capture anything.
struct KeyCase {
    const char* name;
    Tweak base;  // turns features on or off before the edit
    Tweak edit;
    // True asks for a different key; false asks for more than an equal key, namely the same cached
    // object.
    bool changes;
};

// Changes nothing, since the common settings already have tearing and fibers on. Damage stays at
// its default, which the rows named "damage off" count on.
void both_on(Image&, RenderSettings&) {}
void fibers_off(Image&, RenderSettings& s) {
    s.fiber_strength = 0.0f;
}
// Switches fibers off through the density while their strength stays 1, so that either control
// alone has to be enough.
void no_density(Image&, RenderSettings& s) {
    s.fiber_density = 0.0f;
}
void tearing_off(Image&, RenderSettings& s) {
    s.tear_strength = 0.0f;
}
// Switches tearing off through the width while the strength stays 1.
void no_tear_width(Image&, RenderSettings& s) {
    s.tear_width = 0.0f;
}
// Serves both as a base, to test the damage controls while they matter, and as an edit, to test
// switching damage on.
void damage_on(Image&, RenderSettings& s) {
    s.damage_strength = 0.6f;
    s.damage_depth = 4.0f;
}

// When a setting is added, it belongs in the first half if it must not cause a rebuild and in the
// second if it must. An edit in the second half has to differ from the value that the common
// settings or the defaults give, or the key stays the same and the row fails.
const KeyCase kKeyCases[] = {
    // Colours and controls applied by the renderers.
    {"layer colours", both_on,
     [](Image& l, RenderSettings&) {
         // Steps by four floats, so only the red value of each pixel changes and the alpha, which
         // forms the outline, stays as it was.
         for (size_t i = 0; i < l.pixels.size(); i += 4) l.pixels[i] = 1.0f - l.pixels[i];
     },
     false},
    {"paper layer colour", both_on, [](Image&, RenderSettings& s) { s.layer_color.g = 0.2f; },
     false},
    {"paper layer shadow", both_on, [](Image&, RenderSettings& s) { s.layer_shadow = 0.9f; },
     false},
    {"fiber colour", both_on, [](Image&, RenderSettings& s) { s.fiber_color.r = 0.1f; }, false},
    {"other looks", both_on,
     [](Image&, RenderSettings& s) {
         s.border_width = 4.0f;
         s.texture_strength = 0.5f;
         s.appearance_seed = 99;
     },
     false},
    // Fiber controls while fibers are off.
    {"density, fibers off", fibers_off, [](Image&, RenderSettings& s) { s.fiber_density = 0.1f; },
     false},
    {"length, fibers off", fibers_off, [](Image&, RenderSettings& s) { s.fiber_length = 20.0f; },
     false},
    {"width, fibers off", fibers_off, [](Image&, RenderSettings& s) { s.fiber_width = 2.0f; },
     false},
    {"fiber seed, fibers off", fibers_off, [](Image&, RenderSettings& s) { s.fiber_seed = 31; },
     false},
    {"clumping, fibers off", fibers_off, [](Image&, RenderSettings& s) { s.fiber_clumping = 1.7f; },
     false},
    {"bend, fibers off", fibers_off, [](Image&, RenderSettings& s) { s.fiber_bend = 0.2f; }, false},
    {"spread, fibers off", fibers_off, [](Image&, RenderSettings& s) { s.fiber_spread = 2.0f; },
     false},
    {"taper, fibers off", fibers_off, [](Image&, RenderSettings& s) { s.fiber_taper = 0.0f; },
     false},
    {"strength, no density", no_density, [](Image&, RenderSettings& s) { s.fiber_strength = 0.3f; },
     false},
    {"length, no density", no_density, [](Image&, RenderSettings& s) { s.fiber_length = 3.0f; },
     false},
    // Tear controls while tearing is off.
    {"tear width, tearing off", tearing_off,
     [](Image&, RenderSettings& s) { s.tear_width = 30.0f; }, false},
    {"roughness, tearing off", tearing_off,
     [](Image&, RenderSettings& s) { s.edge_roughness = 1.0f; }, false},
    {"layers, tearing off", tearing_off, [](Image&, RenderSettings& s) { s.paper_layers = 1; },
     false},
    {"tear seed, tearing off", tearing_off, [](Image&, RenderSettings& s) { s.tear_seed = 1234; },
     false},
    {"negative strength, tearing off", tearing_off,
     [](Image&, RenderSettings& s) { s.tear_strength = -0.5f; }, false},
    {"strength, no tear width", no_tear_width,
     [](Image&, RenderSettings& s) { s.tear_strength = 0.4f; }, false},
    // Damage controls while damage is off.
    {"damage depth, damage off", both_on, [](Image&, RenderSettings& s) { s.damage_depth = 20.0f; },
     false},
    {"damage seed, damage off", both_on, [](Image&, RenderSettings& s) { s.damage_seed = 3; },
     false},

    // Everything that shapes the outline, the tear or the fibers.
    {"one alpha", both_on, [](Image& l, RenderSettings&) { l.pixel(20, 16)[3] = 0.5f; }, true},
    {"tear strength", both_on, [](Image&, RenderSettings& s) { s.tear_strength = 0.7f; }, true},
    {"tear width", both_on, [](Image&, RenderSettings& s) { s.tear_width = 9.0f; }, true},
    {"roughness", both_on, [](Image&, RenderSettings& s) { s.edge_roughness = 0.5f; }, true},
    {"paper layers", both_on, [](Image&, RenderSettings& s) { s.paper_layers = 2; }, true},
    {"tear seed", both_on, [](Image&, RenderSettings& s) { s.tear_seed = 8; }, true},
    {"fiber strength", both_on, [](Image&, RenderSettings& s) { s.fiber_strength = 0.9f; }, true},
    {"fiber density", both_on, [](Image&, RenderSettings& s) { s.fiber_density = 0.5f; }, true},
    {"fiber length", both_on, [](Image&, RenderSettings& s) { s.fiber_length = 5.0f; }, true},
    {"fiber width", both_on, [](Image&, RenderSettings& s) { s.fiber_width = 0.7f; }, true},
    {"fiber seed", both_on, [](Image&, RenderSettings& s) { s.fiber_seed = 8; }, true},
    {"clumping", both_on, [](Image&, RenderSettings& s) { s.fiber_clumping = 0.5f; }, true},
    {"bend", both_on, [](Image&, RenderSettings& s) { s.fiber_bend = 0.5f; }, true},
    {"spread", both_on, [](Image&, RenderSettings& s) { s.fiber_spread = 0.5f; }, true},
    {"taper", both_on, [](Image&, RenderSettings& s) { s.fiber_taper = 0.5f; }, true},
    // Without tearing the fibers' tear line follows the fiber seed.
    {"fiber seed, tearing off", tearing_off, [](Image&, RenderSettings& s) { s.fiber_seed = 8; },
     true},
    {"damage switched on", both_on, damage_on, true},
    {"damage seed, damage on", damage_on, [](Image&, RenderSettings& s) { s.damage_seed = 8; },
     true},
    {"damage depth, damage on", damage_on, [](Image&, RenderSettings& s) { s.damage_depth = 5.0f; },
     true},
};

TEST(TornEdgeKey, ChangesExactlyWithTheInputsThatShapeTheEdge) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        Image layer = paper_layer(40, 32);
        RenderSettings s = torn_settings();
        c.base(layer, s);
        // The first result is held while the second is requested. Its address therefore cannot be
        // reused, and equal pointers prove that the object was never rebuilt.
        const auto before = torn(layer, s);
        c.edit(layer, s);
        const auto after = torn(layer, s);
        ASSERT_TRUE(before && after);
        if (c.changes) {
            EXPECT_NE(before->key, after->key);
        } else {
            // The very same cached object, not a rebuild.
            EXPECT_EQ(before.get(), after.get());
        }
    }
}

TEST(TornEdgeKey, NothingIsBuiltWithoutTearOrFibersOrPixels) {
    const Image layer = paper_layer(24, 20);
    RenderSettings off = torn_settings();
    off.tear_strength = 0.0f;
    // Zero length alone turns the fibers off here; their strength and density are still set.
    off.fiber_length = 0.0f;
    EXPECT_EQ(torn(layer, off), nullptr);
    // A strength that is not a number counts as tearing being off and gives null. The next test
    // shows the contrast: other controls that are not finite throw while their feature is on.
    off.tear_strength = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(torn(layer, off), nullptr);
    EXPECT_EQ(torn(Image(0, 5), torn_settings()), nullptr);
    EXPECT_EQ(torn(Image(5, 0), torn_settings()), nullptr);
}

TEST(TornEdgeKey, RejectsBrokenInputsWithoutCaching) {
    const Image layer = paper_layer(24, 20);
    const auto bad_setting = [&](void (*edit)(RenderSettings&)) {
        RenderSettings s = torn_settings();
        edit(s);
        // Calls the cached request directly with no damaged contour, so the exception expected
        // below does not come from building that contour.
        return get_torn_edge(layer, nullptr, s, {});
    };
    // Counted before the first rejected request and compared after the last, to show that none of
    // them left an entry.
    const size_t entries = torn_edge_cache().keys().size();
    EXPECT_THROW(bad_setting([](RenderSettings& s) { s.tear_width = INFINITY; }),
                 std::invalid_argument);
    EXPECT_THROW(bad_setting([](RenderSettings& s) { s.edge_roughness = NAN; }),
                 std::invalid_argument);
    EXPECT_THROW(bad_setting([](RenderSettings& s) { s.fiber_width = INFINITY; }),
                 std::invalid_argument);
    EXPECT_THROW(bad_setting([](RenderSettings& s) { s.fiber_bend = NAN; }), std::invalid_argument);

    Image truncated = layer;
    // One float short of the 24 × 20 × 4 = 1920 that the layer's size calls for.
    truncated.pixels.pop_back();
    EXPECT_THROW(get_torn_edge(truncated, nullptr, torn_settings(), {}), std::invalid_argument);
    auto other = std::make_shared<DamagedContour>();
    // Ten mask values against 480 pixels: the mask must have one entry per pixel.
    other->mask.assign(10, 1.0f);
    EXPECT_THROW(get_torn_edge(layer, other, torn_settings(), {}), std::invalid_argument);
    // This has to come before the last request below, which succeeds and may add an entry of its
    // own.
    EXPECT_EQ(torn_edge_cache().keys().size(), entries);

    // A broken control of a feature that is off is normalised away.
    EXPECT_NE(bad_setting([](RenderSettings& s) {
                  s.fiber_strength = 0.0f;
                  s.fiber_width = NAN;
              }),
              nullptr);
}

// ---------------------------------------------------------------------------
// Determinism and cancellation

void expect_identical(const TornEdge& a, const TornEdge& b) {
    // The size assertions guard the raw comparisons, since memcmp reads as many bytes from the
    // second buffer as the first one holds. Comparing bytes is stricter than comparing floats: 0.0
    // and -0.0 count as different. A failed assertion leaves only this helper, not the calling
    // test.
    EXPECT_EQ(a.key, b.key);
    ASSERT_EQ(a.atlas.pixels.size(), b.atlas.pixels.size());
    EXPECT_EQ(0, std::memcmp(a.atlas.pixels.data(), b.atlas.pixels.data(),
                             a.atlas.pixels.size() * sizeof(float)));
    ASSERT_EQ(a.field.distance.size(), b.field.distance.size());
    EXPECT_EQ(0, std::memcmp(a.field.distance.data(), b.field.distance.data(),
                             a.field.distance.size() * sizeof(float)));
    EXPECT_EQ(a.fiber_scale, b.fiber_scale);
    ASSERT_EQ(a.fiber_levels.size(), b.fiber_levels.size());
    for (size_t i = 0; i < a.fiber_levels.size(); ++i) {
        EXPECT_EQ(a.fiber_levels[i].coverage, b.fiber_levels[i].coverage) << "level " << i;
    }
}

TEST(TornEdgeBuild, IsBitIdenticalAcrossBuildsAndThreads) {
    Image layer = paper_layer(96, 80);
    RenderSettings s = torn_settings();
    damage_on(layer, s);
    // The builder takes normalised settings, so the step that the cached request would otherwise
    // cover is done here.
    const RenderSettings n = normalize_torn_edge_settings(s);
    const auto damage = damaged_contour(layer, s, {});
    ASSERT_TRUE(damage);
    // Building directly bypasses the cache, which would return one shared object and make the
    // comparison empty. The damaged contour's key is passed as the outline key; 42 is only the key
    // to be stored in the result.
    const auto here = build_torn_edge(layer, damage, n, damage->key, 42, {});
    std::shared_ptr<TornEdge> there;
    // Joined in the same statement, so the second result is complete before the main thread reads
    // it.
    std::thread([&] { there = build_torn_edge(layer, damage, n, damage->key, 42, {}); }).join();
    expect_identical(*here, *there);
}

// Reports a stop from its n-th call on and counts its calls.
struct StopAfter {
    int stop_at;
    // Copies of the check share one counter, so a test can still read the calls made through a
    // copy held as a CancelCheck. It is atomic so that calls from several threads are counted
    // correctly.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    // Counts before comparing, so stop_at = 1 stops at the very first poll. Later calls also
    // report a stop.
    bool operator()() const { return ++*calls >= stop_at; }
};

TEST(TornEdgeBuild, PollsEverySixtyFourthRowAndAtTheEnd) {
    struct Case {
        int32_t height;
        int polls;
    };
    // Rows 0, 64, 128, ... of the tear pass, then one after the field. The
    // damaged contour supplies the outline, so no other cache polls.
    for (const Case c : {Case{1, 2}, Case{64, 2}, Case{65, 3}, Case{129, 4}}) {
        SCOPED_TRACE(c.height);
        // At height 1 this layer is fully transparent, as hy is -2.5 and the outline is at least
        // 1.5 pixels away. The polls are expected all the same, since they depend on rows and not
        // on paper.
        Image layer = paper_layer(30, c.height, 2.0f, 1.0f);
        RenderSettings s = torn_settings();
        damage_on(layer, s);
        const auto damage = damaged_contour(layer, s, {});
        const RenderSettings n = normalize_torn_edge_settings(s);
        // A limit that is not reached: the check only counts, and the build runs to its end.
        const StopAfter count{std::numeric_limits<int>::max()};
        build_torn_edge(layer, damage, n, damage->key, 1, count);
        EXPECT_EQ(*count.calls, c.polls);
        // Includes the last poll, so a stop reported after all the work is done must still throw
        // instead of returning an edge.
        for (int stop = 1; stop <= c.polls; ++stop) {
            EXPECT_THROW(build_torn_edge(layer, damage, n, damage->key, 1, StopAfter{stop}),
                         Cancelled)
                << "stop at poll " << stop;
        }
    }
}

TEST(TornEdgeBuild, StoppedBuildLeavesNoEntryAndTheNextRequestBuilds) {
    Image layer = paper_layer(50, 140);
    layer.pixel(25, 70)[3] = 0.75f;  // an outline no other test uses
    const RenderSettings s = torn_settings();
    // Rebuilds the key that the request will use, from the layer's alpha and the normalised
    // settings. With no damaged contour the outline key is the alpha key. If the two calculations
    // drift apart, the check for a cached entry after success fails.
    const uint64_t key = torn_edge_key(four_lane_alpha_key(layer.width, layer.height, layer.pixels),
                                       normalize_torn_edge_settings(s));
    const auto cached = [&] {
        // Takes a new list of keys on each call, so it shows the cache at that moment.
        const std::vector<uint64_t> keys = torn_edge_cache().keys();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    ASSERT_FALSE(cached());

    // Stop at the first poll, then the second, ... until a request gets
    // through: every stopped one leaves the cache without the key.
    int stopped = 0;
    std::shared_ptr<const TornEdge> edge;
    // Each attempt gets a new check that counts from zero, so it gets one poll further than the
    // one before. The limit of 1000 ends the loop if no request ever succeeds, and the assertion
    // after it then fails.
    for (int stop = 1; !edge && stop < 1000; ++stop) {
        try {
            edge = get_torn_edge(layer, nullptr, s, StopAfter{stop});
        } catch (const Cancelled&) {
            ++stopped;
            EXPECT_FALSE(cached()) << "after a stop at poll " << stop;
        }
    }
    ASSERT_TRUE(edge);
    EXPECT_TRUE(cached());
    // The tear pass polls at rows 0, 64 and 128 and the build once at its end.
    EXPECT_GE(stopped, 4);
    // Compares the cached edge with a build outside the cache, given the same key, to show that
    // the stopped attempts left nothing behind that alters the result.
    const auto fresh =
        build_torn_edge(layer, nullptr, normalize_torn_edge_settings(s),
                        four_lane_alpha_key(layer.width, layer.height, layer.pixels), key, {});
    expect_identical(*edge, *fresh);
}

// ---------------------------------------------------------------------------
// The maps

struct MapCase {
    const char* name;
    Tweak tweak;
};

TEST(TornEdgeMaps, KeepPaperWithinTheLayerAndFillOnlyTheTornStrip) {
    for (const MapCase c : {MapCase{"torn", both_on}, MapCase{"damaged", damage_on}}) {
        SCOPED_TRACE(c.name);
        Image layer = paper_layer(320, 240, 24.0f, 18.0f);
        RenderSettings s = torn_settings();
        s.tear_width = 12.0f;
        s.fiber_length = 8.0f;
        c.tweak(layer, s);
        // May be null when damage is off; the mask then counts as 1 everywhere below.
        const auto damage = damaged_contour(layer, s, {});
        const auto edge = get_torn_edge(layer, damage, s, {});
        ASSERT_TRUE(edge);
        dump_maps(c.name, *edge);
        const FiberLevel* fibers = layer_level(*edge);
        ASSERT_NE(fibers, nullptr);

        size_t torn_pixels = 0, fiber_paper = 0;
        for (size_t i = 0; i < layer.pixel_count(); ++i) {
            const float a = layer.pixels[4 * i + 3];
            const float m = damage ? damage->mask[i] : 1.0f;
            const float band = atlas(*edge, i, 0), before = atlas(*edge, i, 2),
                        after = atlas(*edge, i, 3);
            // An exact comparison: the stored alpha must be the plain product of layer alpha and
            // mask, with no tolerance.
            ASSERT_EQ(before, a > 0.0f && m > 0.0f ? a * m : 0.0f) << i;
            ASSERT_GE(after, 0.0f) << i;
            ASSERT_LE(after, before) << i;
            // The lower layers show only within the kept paper, so the band can never exceed its
            // alpha.
            ASSERT_GE(band, 0.0f) << i;
            ASSERT_LE(band, after) << i;
            const float distance = edge->field.distance[i];
            // The final paper is torn paper plus fibers in the torn strip:
            // never more than the layer had.
            if (distance > 0.0f) {
                ASSERT_GE(before, kContourAlphaThreshold) << i;
            }
            // The field is that of the torn paper with the fibers of the
            // layer-sized level filling the strip.
            const float paper =
                std::max(before - after, 0.0f) * (fibers->coverage[i] / 255.0f) + after;
            ASSERT_EQ(distance > 0.0f, paper >= kContourAlphaThreshold) << i;
            if (after < before) ++torn_pixels;
            // Counts pixels that belong to the final paper only thanks to the fibers.
            if (distance > 0.0f && after < kContourAlphaThreshold) ++fiber_paper;
        }
        // Without these counts the loop would also pass on an edge where nothing was torn.
        EXPECT_GT(torn_pixels, 1000u);
        EXPECT_GT(fiber_paper, 20u) << "fibers fill part of the torn strip";
    }
}

struct DepthCase {
    const char* name;
    Tweak tweak;
    float depth;  // tear depth X, worked out by hand
};

TEST(TornEdgeMaps, TearLineRunsBetweenItsDepthBounds) {
    const DepthCase cases[] = {
        // Fibers only: the line sits at the fibers' reach,
        // min(12 × 0.65 + 2, 6 × 0.85) × 1 = 5.1.
        {"fibers only",
         [](Image&, RenderSettings& s) {
             s.tear_strength = 0.0f;
             s.fiber_length = 6.0f;
         },
         5.1f},
        // Tearing only: (40 × 0.36 × 1 + 0.45) × 1 = 14.85.
        {"tearing only",
         [](Image&, RenderSettings& s) {
             s.fiber_strength = 0.0f;
             s.tear_width = 40.0f;
             s.edge_roughness = 1.0f;
         },
         14.85f},
        // Both: max(min(8 × 0.65 + 2, 6 × 0.85), 8 × 0.36 × 0.55 + 0.45) = 5.1.
        {"both", both_on, 5.1f},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image layer = paper_layer(200, 160, 10.0f, 12.0f);
        RenderSettings s = torn_settings();
        c.tweak(layer, s);
        const auto edge = torn(layer, s);
        ASSERT_TRUE(edge);
        const ContourField outline = build_contour_field(layer);
        // The line may wander between 0.12 and 1.6 times the depth, with 0.65 pixels for its soft
        // edge and a little for rounding. Depth 14.85 gives bounds of about 1.13 and 24.41; depth
        // 5.1 gives about -0.04 and 8.81.
        const float shallow = 0.12f * c.depth - 0.65f - 1e-3f;
        const float deep = 1.6f * c.depth + 0.65f + 1e-3f;
        size_t checked_shallow = 0;
        for (size_t i = 0; i < layer.pixel_count(); ++i) {
            const float before = atlas(*edge, i, 2), after = atlas(*edge, i, 3);
            // Pixels that had no paper would meet the first check trivially and inflate its count.
            if (before <= 0.0f) continue;
            // Takes half a pixel off the field's distance and stops at zero: a distance of 2 gives
            // 1.5, one of 0.3 gives 0.
            const float d = std::max(outline.distance[i] - 0.5f, 0.0f);
            if (d <= shallow) {
                ++checked_shallow;
                ASSERT_EQ(after, 0.0f) << i;
            }
            if (d >= deep) {
                ASSERT_EQ(after, before) << i;
            }
            // Without tearing there are no paper layers to show, so band and shade must be exactly
            // zero even though fibers still move the line.
            if (!tearing_on(s)) {
                ASSERT_EQ(atlas(*edge, i, 0), 0.0f) << i;
                ASSERT_EQ(atlas(*edge, i, 1), 0.0f) << i;
            }
        }
        // For depth 5.1 the shallow bound is negative while d is never below zero, so the first
        // check cannot apply there. Only the deep tear has to show that it was really used.
        if (c.depth > 10.0f) {
            EXPECT_GT(checked_shallow, 100u);
        }
    }
}

TEST(TornEdgeMaps, OnlyFurtherPaperLayersShadeBeyondTheGrain) {
    // The grain shade is at most 0.03 + 0.065 around 1; every further layer
    // adds a step of up to 0.285 where it ends.
    constexpr float kGrain = 0.095f;
    const Image layer = paper_layer(200, 160, 10.0f, 12.0f);
    for (const int32_t layers : {1, 3}) {
        SCOPED_TRACE(layers);
        RenderSettings s = torn_settings();
        s.fiber_strength = 0.0f;
        s.tear_width = 16.0f;
        s.paper_layers = layers;
        const auto edge = torn(layer, s);
        ASSERT_TRUE(edge);
        size_t stepped = 0;
        for (size_t i = 0; i < layer.pixel_count(); ++i) {
            const float band = atlas(*edge, i, 0), shade = atlas(*edge, i, 1);
            // The shade is weighted by the band, so its limit is too: a band of 0.5 allows 0.0475.
            // Where the band is zero, only rounding error is allowed.
            if (std::fabs(shade) > kGrain * band + 1e-6f) ++stepped;
        }
        if (layers == 1) {
            EXPECT_EQ(stepped, 0u);
        } else {
            EXPECT_GT(stepped, 100u);
        }
    }
}

TEST(TornEdgeMaps, WithoutTearingTheLineFollowsTheFiberSeed) {
    const Image layer = paper_layer(64, 48);
    RenderSettings s = torn_settings();
    s.tear_strength = 0.0f;
    const auto first = torn(layer, s);
    s.fiber_seed = 8;
    const auto second = torn(layer, s);
    ASSERT_TRUE(first && second);
    size_t moved = 0;
    for (size_t i = 0; i < layer.pixel_count(); ++i) {
        // Compares the kept paper, which does not include the fibers, so a difference means that
        // the line itself moved and not just that other fibers were drawn.
        if (atlas(*first, i, 3) != atlas(*second, i, 3)) ++moved;
    }
    EXPECT_GT(moved, 20u);
}

// ---------------------------------------------------------------------------
// Fibers

TEST(FiberDrawing, FibersLeaveAStraightTearLineTowardsTheTornSide) {
    // Opaque paper whose tear mask drops from 1 to 0 between columns 16 and
    // 15: every root lies in column 16 and the outward direction is -x. A
    // fiber starts 0.9 pixels inside, at x = 17.4, and runs left.
    constexpr int32_t kW = 40, kH = 48, kLine = 16;
    constexpr float kStart = kLine + 0.5f + 0.9f;
    struct Case {
        const char* name;
        float spread, bend;
        float depth;  // distance below the outline, limits the length to 1.12 × (depth - 0.5)
        float longest;
    };
    // Longest fibers: (1.1 + 0.5) × 6 = 9.6, or 1.12 × 2.5 = 2.8.
    const Case cases[] = {{"straight", 0.0f, 0.0f, 30.0f, 9.6f},
                          {"turned and bent", 1.0f, 1.0f, 30.0f, 9.6f},
                          {"near the outline", 0.0f, 0.0f, 3.0f, 2.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image layer(kW, kH);
        std::vector<float> tear(layer.pixel_count());
        for (size_t i = 0; i < tear.size(); ++i) {
            layer.pixels[4 * i + 3] = 1.0f;
            // The index modulo the width is the column, so the mask is the same in every row.
            tear[i] = static_cast<int32_t>(i % kW) >= kLine ? 1.0f : 0.0f;
        }
        // The same distance everywhere gives all fibers the same length limit. At depth 30 it is
        // 1.12 × 29.5 = 33.04, beyond the longest fiber of 9.6, so only the case with depth 3 is
        // cut short.
        ContourField outline{kW, kH, std::vector<float>(layer.pixel_count(), c.depth)};
        RenderSettings s = torn_settings();
        s.tear_strength = 0.0f;
        s.fiber_density = 1.0f;
        s.fiber_clumping = 0.0f;  // the same spawn rate everywhere
        s.fiber_spread = c.spread;
        s.fiber_bend = c.bend;
        const RenderSettings n = normalize_torn_edge_settings(s);
        const TornEdgeParams p = torn_edge_params(n);
        constexpr int32_t k = 4;
        // The caller allocates the level, here 160 × 192 texels, all zero, at the size of the
        // layer times the factor.
        FiberLevel level{kW * k, kH * k, std::vector<uint8_t>(kW * k * kH * k)};
        draw_fibers(layer, tear, outline, n, p, k, level);

        // Half width at most 1.3 × 0.3 pixels, antialiased over half a texel.
        const float reach = 1.3f * 0.3f + 0.5f / k;
        double torn_side = 0.0, total = 0.0;
        std::vector<bool> rows(kH, false);
        for (int32_t tr = 0; tr < level.height; ++tr) {
            for (int32_t tc = 0; tc < level.width; ++tc) {
                const uint8_t v = level.coverage[static_cast<size_t>(tr) * level.width + tc];
                if (v == 0) continue;
                // Converts the centre of a texel to layer pixels: with factor 4, column 0 is at
                // 0.125 and column 64 at 16.125, just on the kept side of the line.
                const float qx = (tc + 0.5f) / k;
                ASSERT_LT(qx, kStart + reach) << tc << ", " << tr;
                ASSERT_GT(qx, kStart - c.longest - reach) << tc << ", " << tr;
                total += v;
                if (qx < kLine) torn_side += v;
                rows[static_cast<size_t>((tr + 0.5f) / k)] = true;
            }
        }
        // The thick root lies on the kept side; a good share reaches across.
        EXPECT_GT(torn_side, 0.3 * total);
        // Roots need interior rows: the first and last row stay bare, and
        // straight fibers stay in their own row.
        if (c.spread == 0.0f && c.bend == 0.0f) {
            EXPECT_FALSE(rows.front());
            EXPECT_FALSE(rows.back());
        }
        // Makes sure that enough fibers were drawn for the bounds above to mean something.
        EXPECT_GE(std::count(rows.begin(), rows.end(), true), 10);
    }
}

TEST(FiberLevels, ResolutionFactorKeepsTheRasterWithinItsCaps) {
    struct Case {
        int32_t w, h, factor;
    };
    // The rows sit on both sides of the limits. By side, 4096 × 4 = 16384 is allowed but 8193 × 2
    // = 16386 is not. By area, 1773 × 4 squared is 50,296,464 texels and allowed, while 1774 × 4
    // squared, 50,353,216, is not. The factor goes from 4 to 2 to 1: 4097 gets 2, although 3 would
    // stay under the side limit.
    const Case cases[] = {
        {1000, 1000, 4}, {2000, 2000, 2}, {5000, 5000, 1}, {4096, 1, 4},    {4097, 1, 2},
        {1, 8193, 1},    {16384, 1, 1},   {1773, 1773, 4}, {1774, 1774, 2}, {0, 0, 4},
    };
    for (const Case c : cases) {
        EXPECT_EQ(fiber_resolution_factor(c.w, c.h), c.factor) << c.w << " x " << c.h;
    }
}

TEST(FiberLevels, ChainHalvesDownToOneTexelWithTheLayerSizeAtTheScale) {
    struct Case {
        int32_t w, h;
        std::vector<std::pair<int32_t, int32_t>> sizes;
        bool any_fiber;
    };
    // Each side halves and rounds down but stays at least 1, so 6 × 5 becomes 3 × 2 and then 1 ×
    // 1, and in the flat layer the height waits at 1 while the width goes on. With scale 4 the
    // layer's own size is always the third entry.
    const Case cases[] = {
        {24, 20, {{96, 80}, {48, 40}, {24, 20}, {12, 10}, {6, 5}, {3, 2}, {1, 1}}, true},
        // No interior rows: no fiber roots, yet the whole chain.
        {40, 2, {{160, 8}, {80, 4}, {40, 2}, {20, 1}, {10, 1}, {5, 1}, {2, 1}, {1, 1}}, false},
        {1, 1, {{4, 4}, {2, 2}, {1, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * 1000 + c.h);
        RenderSettings s = torn_settings();
        s.fiber_length = 3.0f;
        // With this margin and radius the 40 × 2 and 1 × 1 layers hold no paper at all, yet an
        // edge with its full chain is still expected.
        const auto edge = torn(paper_layer(c.w, c.h, 1.0f, 1.0f), s);
        ASSERT_TRUE(edge);
        EXPECT_EQ(edge->fiber_scale, 4);
        // Must stop the test when it fails, because the loop below indexes the levels by the
        // expected count.
        ASSERT_EQ(edge->fiber_levels.size(), c.sizes.size());
        bool any = false;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const FiberLevel& level = edge->fiber_levels[i];
            EXPECT_EQ(level.width, c.sizes[i].first) << i;
            EXPECT_EQ(level.height, c.sizes[i].second) << i;
            EXPECT_EQ(level.coverage.size(), static_cast<size_t>(level.width) * level.height);
            any = any || std::any_of(level.coverage.begin(), level.coverage.end(),
                                     [](uint8_t v) { return v != 0; });
        }
        EXPECT_EQ(any, c.any_fiber);
    }
}

TEST(FiberLevels, ReducedTexelIsTheRoundedMeanOfItsBlock) {
    // A 4 × 1 level: each 2 × 2 block repeats the single row.
    std::vector<FiberLevel> levels(1);
    levels[0] = {4, 1, {10, 21, 255, 0}};
    // Appends to the vector it reads from and goes on until a level is 1 × 1; the first level
    // stays in place.
    append_reduced_fiber_levels(levels);
    ASSERT_EQ(levels.size(), 3u);
    // (10 + 21 + 10 + 21 + 2) / 4 = 16; (255 + 0 + 255 + 0 + 2) / 4 = 128;
    // (16 + 128 + 16 + 128 + 2) / 4 = 72 (integer division).
    EXPECT_EQ(levels[1].coverage, (std::vector<uint8_t>{16, 128}));
    EXPECT_EQ(levels[2].coverage, (std::vector<uint8_t>{72}));

    // A 3 × 3 level drops its last row and column: 1 × 1 from the top-left block.
    std::vector<FiberLevel> square(1);
    // The dropped row and column hold 200, so reading any of them would raise the mean far above
    // 3.
    square[0] = {3, 3, {1, 2, 200, 3, 5, 200, 200, 200, 200}};
    append_reduced_fiber_levels(square);
    ASSERT_EQ(square.size(), 2u);
    EXPECT_EQ(square[1].coverage, (std::vector<uint8_t>{3}));  // (1 + 2 + 3 + 5 + 2) / 4
}

}  // namespace
}  // namespace korvane
