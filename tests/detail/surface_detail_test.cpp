/*
 * Tests how the multiply and add maps of water, smudges, dust and creases are built, keyed, cached
 * and placed on a layer. surface_detail works in stages: base maps without creases, then the
 * crease shapes, then the drawing of creases over the base, with a cache for each result. The
 * tests look into those caches and compare shared pointers to see which stage was reused, rebuilt
 * or cancelled. The caches are shared by the whole process, so tests that look for a missing or
 * fresh entry depend on seeds no other test uses.
 */
#include "detail/surface_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "detail/crease_shape.h"
#include "detail/image.h"
#include "detail/surface_map_size.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

// Looks for a key without calling get, which would run a builder on a miss and so change what is
// being checked.
bool contains(const std::vector<uint64_t>& keys, uint64_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The base stage's key for `s`: the same settings without creases.
uint64_t base_key(int32_t w, int32_t h, RenderSettings s) {
    // s is a copy, so the caller's creases stay. Zeroing the first crease and dropping the extra
    // ones leaves only water, smudges and dust in the key.
    s.crease.strength = 0;
    s.extra_creases.clear();
    return surface_detail_key(w, h, s);
}

// The cached base maps of `key`; fails the test if they are not cached.
std::shared_ptr<const SurfaceDetail> cached_base(uint64_t key) {
    // The builder runs only on a miss, so reaching it means the entry is absent. On a hit the
    // caller gets the cached object itself and can compare its address.
    return surface_base_cache().get(key, {}, []() -> std::shared_ptr<const SurfaceDetail> {
        ADD_FAILURE() << "base maps were not cached";
        return nullptr;
    });
}

// Shading fields such as ink wear and recess shadow keep their defaults; tests that depend on them
// set them afterwards.
CreaseStyle crease(double x0, double y0, double x1, double y1, int32_t seed) {
    CreaseStyle c;
    c.strength = 1.0f;
    c.width = 3.0f;
    c.start_x = x0;
    c.start_y = y0;
    c.end_x = x1;
    c.end_y = y1;
    c.seed = seed;
    return c;
}

// Every kind of mark at once; `seed` keeps tests apart in the shared caches.
RenderSettings all_marks(int32_t seed) {
    // Each mark gets its own seed counted up from the argument: 210 uses 210 to 214. Callers pass
    // values ten apart so that their ranges do not overlap.
    RenderSettings s;
    s.water_strength = 0.8f;
    s.water_seed = seed;
    s.smudge_strength = 0.9f;
    s.smudge_direction = 0.6f;
    s.smudge_seed = seed + 1;
    s.dust_strength = 1.0f;
    s.dust_scale = 3.0f;
    s.dust_seed = seed + 2;
    s.crease = crease(0.1, 0.2, 0.9, 0.7, seed + 3);
    s.extra_creases.push_back(crease(0.2, 0.9, 0.6, 0.1, seed + 4));
    return s;
}

// The marks are off by default, so only what `enable` switches on is drawn. It runs after the
// seeds are set and may override them.
RenderSettings only(int32_t seed, const std::function<void(RenderSettings&)>& enable) {
    RenderSettings s;
    s.water_seed = seed;
    s.smudge_seed = seed;
    s.dust_seed = seed;
    enable(s);
    return s;
}

// Stops the render from the n-th poll on (1 = the first poll).
CancelCheck stop_from_poll(int n, std::atomic<int>& polls) {
    // The counter is captured by reference and must outlive the returned check. With n = 3 the
    // first two polls return false and the third, like every later one, returns true.
    return [n, &polls] { return ++polls >= n; };
}

TEST(SurfaceMapSize, CapsTheLongSideAt1536) {
    struct Case {
        int32_t w, h;
        SurfaceMapSize expected;
    };
    // 1920 x 1080 scales by 0.8 to 1536 x 864. For 4000 x 3 the short side comes to 1.152 and the
    // expected 2 shows rounding up; for 1 x 5000 the same rule keeps the width at 1 instead of 0.
    const Case cases[] = {
        {3000, 1500, {1536, 768}},  {100, 50, {100, 50}}, {1920, 1080, {1536, 864}},
        {1536, 1536, {1536, 1536}}, {4000, 3, {1536, 2}}, {1, 1, {1, 1}},
        {1, 5000, {1, 1536}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(surface_map_size(c.w, c.h), c.expected) << c.w << " x " << c.h;
    }
    EXPECT_THROW(surface_map_size(0, 10), std::invalid_argument);
    EXPECT_THROW(surface_map_size(10, -1), std::invalid_argument);
}

// A key that misses a control would serve stale maps, and one that includes an unused control
// would rebuild for nothing. The table therefore covers both directions.
TEST(SurfaceDetailKey, ChangesExactlyWhenTheMapsWould) {
    using Edit = std::function<void(RenderSettings&)>;
    struct Case {
        std::string name;
        Edit setup;  // applied to both sides
        Edit edit;   // applied to one side
        bool changes;
    };
    const Edit none = [](RenderSettings&) {};
    // The settings these rows start from have water and the first crease on, and smudges and dust
    // off. A row that needs another starting point changes it in `setup`, so that `edit` remains
    // the only difference between the two sides.
    const std::vector<Case> cases = {
        // Controls of disabled features and controls that are not marks.
        {"smudge colour, smudges off", none,
         [](RenderSettings& s) {
             s.smudge_color = {1, 0, 0, 1};
         },
         false},
        {"smudge seed, scale, direction, smudges off", none,
         [](RenderSettings& s) {
             s.smudge_seed = 99;
             s.smudge_scale = 2;
             s.smudge_direction = 1;
         },
         false},
        {"dust colour, seed, scale, dust off", none,
         [](RenderSettings& s) {
             s.dust_color = {0, 0, 1, 1};
             s.dust_seed = 3;
             s.dust_scale = 0.5f;
         },
         false},
        {"water colour, water off", [](RenderSettings& s) { s.water_strength = 0; },
         [](RenderSettings& s) {
             s.water_color = {0, 1, 0, 1};
         },
         false},
        {"crease shading, crease off", [](RenderSettings& s) { s.crease.strength = 0; },
         [](RenderSettings& s) {
             s.crease.recess_shadow = 1;
             s.crease.seed = 5;
             s.crease.end_x = 0.1;
         },
         false},
        {"extra crease at strength 0", none,
         [](RenderSettings& s) {
             // The crease is a valid one apart from its strength, so the unchanged key shows that
             // strength 0 alone takes it out.
             CreaseStyle c = crease(0.1, 0.1, 0.5, 0.5, 1);
             c.strength = 0;
             s.extra_creases.push_back(c);
         },
         false},
        {"paper colour, no ink wear or cracks",
         [](RenderSettings& s) {
             // Paper colour reaches the maps only through these two effects, so both must be off
             // here. With the default crease the same kind of edit does count, as a later row
             // expects.
             s.crease.ink_wear = 0;
             s.crease.fine_cracks = 0;
         },
         [](RenderSettings& s) {
             s.base_paper_color = {0.5f, 0.5f, 0.5f, 1};
         },
         false},
        {"appearance seed, stains, texture", none,
         [](RenderSettings& s) {
             // These settings belong to other parts of the render and take no part in the surface
             // maps.
             s.appearance_seed = 8;
             s.stain_strength = 1;
             s.texture_strength = 1;
             s.back_color = {0, 0, 0, 1};
         },
         false},
        // Controls that shape or colour the maps.
        {"water colour", none, [](RenderSettings& s) { s.water_color.b = 0.5f; }, true},
        {"water seed", none, [](RenderSettings& s) { s.water_seed += 1; }, true},
        {"water scale", none, [](RenderSettings& s) { s.water_scale = 1.5f; }, true},
        {"water strength", none, [](RenderSettings& s) { s.water_strength = 0.5f; }, true},
        {"smudges on", none, [](RenderSettings& s) { s.smudge_strength = 0.1f; }, true},
        {"dust on", none, [](RenderSettings& s) { s.dust_strength = 0.1f; }, true},
        {"crease strength", none, [](RenderSettings& s) { s.crease.strength = 0.5f; }, true},
        {"crease recess shadow", none, [](RenderSettings& s) { s.crease.recess_shadow = 0.9f; },
         true},
        {"crease ridge highlight", none, [](RenderSettings& s) { s.crease.ridge_highlight = 0.9f; },
         true},
        {"crease ink wear", none, [](RenderSettings& s) { s.crease.ink_wear = 0.9f; }, true},
        {"crease fine cracks", none, [](RenderSettings& s) { s.crease.fine_cracks = 0.1f; }, true},
        {"crease start", none, [](RenderSettings& s) { s.crease.start_y = 0.35; }, true},
        {"crease width", none, [](RenderSettings& s) { s.crease.width = 6; }, true},
        {"crease seed", none, [](RenderSettings& s) { s.crease.seed += 1; }, true},
        {"paper colour under ink wear", none,
         [](RenderSettings& s) { s.base_paper_color.g = 0.5f; }, true},
        {"extra crease", none,
         [](RenderSettings& s) { s.extra_creases.push_back(crease(0.1, 0.1, 0.5, 0.5, 1)); }, true},
    };
    RenderSettings base;
    // Water and the crease must be on, otherwise edits to their controls would be ignored and the
    // rows expecting a change would fail.
    base.crease = crease(0.2, 0.3, 0.8, 0.6, 201);
    base.water_strength = 0.7f;
    base.water_seed = 201;
    for (const Case& c : cases) {
        RenderSettings before = base;
        c.setup(before);
        RenderSettings after = before;
        c.edit(after);
        // Compares the keys first, so a wrong key is reported apart from a cache that fails to
        // follow it.
        EXPECT_EQ(surface_detail_key(64, 48, before) != surface_detail_key(64, 48, after),
                  c.changes)
            << c.name;
        const auto a = surface_detail(64, 48, before, {});
        const auto b = surface_detail(64, 48, after, {});
        // Compares pointers, not pixels: equal keys must return the same cached object. Both
        // pointers are held, so two live results cannot share an address by chance.
        EXPECT_EQ(a == b, !c.changes) << c.name;
    }
    // An extra crease's shading counts like the first crease's.
    RenderSettings one = base;
    one.extra_creases.push_back(crease(0.1, 0.1, 0.5, 0.5, 1));
    RenderSettings other = one;
    other.extra_creases[0].ridge_highlight = 0.0f;
    EXPECT_NE(surface_detail_key(64, 48, one), surface_detail_key(64, 48, other));
    // Width and height are changed one at a time, so leaving either out of the key would be
    // noticed.
    EXPECT_NE(surface_detail_key(64, 48, base), surface_detail_key(65, 48, base));
    EXPECT_NE(surface_detail_key(64, 48, base), surface_detail_key(64, 49, base));
}

TEST(SurfaceDetail, CreaseEditsReuseTheBaseMapsAndTheCreaseShape) {
    const RenderSettings first = all_marks(210);
    // Fills the caches that the pointers taken next come from.
    const auto before = surface_detail(160, 120, first, {});
    const auto base = cached_base(base_key(160, 120, first));
    const auto shape = crease_shape(160, 120, 160, 120, first.crease, {});

    // Only shading and strength change. End points, width and seed shape the crease and stay the
    // same, and a strength of 0.5 keeps it switched on.
    RenderSettings second = first;
    second.crease.recess_shadow = 0.9f;
    second.crease.ridge_highlight = 0.0f;
    second.crease.ink_wear = 0.0f;
    second.crease.strength = 0.5f;
    const auto after = surface_detail(160, 120, second, {});
    EXPECT_NE(after, before);
    // Checks the pixels too, as a new object with the old contents would pass the pointer test.
    EXPECT_NE(after->multiply.pixels, before->multiply.pixels);
    EXPECT_EQ(base_key(160, 120, second), base_key(160, 120, first));
    // The same address as before the edit shows that the base maps were reused and not built again
    // with equal contents.
    EXPECT_EQ(cached_base(base_key(160, 120, second)), base);
    EXPECT_EQ(crease_shape(160, 120, 160, 120, second.crease, {}), shape);
}

TEST(SurfaceDetail, WithOnlyCreasesTheBaseIsPlainAndOnlyCreasePixelsChange) {
    RenderSettings s;
    s.crease = crease(0.1, 0.5, 0.9, 0.5, 220);
    const auto detail = surface_detail(120, 80, s, {});
    // Works only after the surface_detail call above, which puts the base maps in the cache.
    const auto base = cached_base(base_key(120, 80, s));
    ASSERT_EQ(base->multiply.width, 120);
    ASSERT_EQ(base->multiply.height, 80);
    // Steps through RGBA pixels, four floats at a time. Multiply 1 and add 0 leave any content
    // unchanged, and alpha is 1 in both maps.
    for (size_t i = 0; i < base->multiply.pixels.size(); i += 4) {
        ASSERT_EQ(base->multiply.pixels[i], 1.0f);
        ASSERT_EQ(base->multiply.pixels[i + 1], 1.0f);
        ASSERT_EQ(base->multiply.pixels[i + 2], 1.0f);
        ASSERT_EQ(base->multiply.pixels[i + 3], 1.0f);
        ASSERT_EQ(base->add.pixels[i], 0.0f);
        ASSERT_EQ(base->add.pixels[i + 1], 0.0f);
        ASSERT_EQ(base->add.pixels[i + 2], 0.0f);
        ASSERT_EQ(base->add.pixels[i + 3], 1.0f);
    }

    const auto shape = crease_shape(120, 80, 120, 80, s.crease, {});
    // Turns the sample list into one flag per pixel, so the loop below can look up each pixel
    // directly.
    std::vector<bool> in_shape(120 * 80, false);
    for (const CreaseSample& sample : shape->samples) in_shape[sample.index] = true;
    size_t changed = 0;
    for (size_t p = 0; p < in_shape.size(); ++p) {
        const bool differs =
            !std::equal(detail->multiply.pixels.begin() + 4 * p,
                        detail->multiply.pixels.begin() + 4 * p + 4,
                        base->multiply.pixels.begin() + 4 * p) ||
            !std::equal(detail->add.pixels.begin() + 4 * p, detail->add.pixels.begin() + 4 * p + 4,
                        base->add.pixels.begin() + 4 * p);
        if (differs) {
            // Checked in one direction only: a changed pixel must belong to the shape, but a
            // sample may leave its pixel as it was.
            ASSERT_TRUE(in_shape[p]) << p;
            ++changed;
        }
    }
    // Without a lower limit the test would also pass if no crease were drawn at all.
    EXPECT_GT(changed, 1000u);
}

// Recovers the blend weight of each pixel from the red channel, then requires the other channels
// and the add map to agree with that one weight.
TEST(SurfaceDetail, EachMarkBlendsTowardsItsColour) {
    struct Case {
        std::string name;
        std::function<void(RenderSettings&)> enable;
        bool tints_add;  // smudges and dust lay their colour on; water only dims
    };
    const Case cases[] = {
        {"water",
         [](RenderSettings& s) {
             s.water_strength = 1;
             // Red must stay below 1 here, because the weight is found by dividing by 1 - red,
             // which is 0.6 for this colour.
             s.water_color = {0.4f, 0.25f, 0.1f, 1};
         },
         false},
        {"smudge",
         [](RenderSettings& s) {
             s.smudge_strength = 1;
             s.smudge_scale = 4;
             s.smudge_color = {0.3f, 0.2f, 0.1f, 1};
         },
         true},
        {"dust",
         [](RenderSettings& s) {
             s.dust_strength = 1;
             s.dust_scale = 4;
             s.dust_color = {0.6f, 0.5f, 0.4f, 1};
         },
         true},
    };
    for (const Case& c : cases) {
        const RenderSettings s = only(230, c.enable);
        // The colour is picked by the case name, and any name other than water or smudge falls
        // through to dust. A new kind of mark needs its own branch here.
        const Rgba color = c.name == "water"    ? s.water_color
                           : c.name == "smudge" ? s.smudge_color
                                                : s.dust_color;
        // Calls the builder directly, so the pixels come from this build and not from a cache.
        const auto maps = build_surface_base(200, 150, s, 0, {});
        const float col[3] = {color.r, color.g, color.b};
        size_t marked = 0;
        for (size_t i = 0; i < maps->multiply.pixels.size(); i += 4) {
            const float* m = &maps->multiply.pixels[i];
            const float* d = &maps->add.pixels[i];
            ASSERT_EQ(m[3], 1.0f);
            ASSERT_EQ(d[3], 1.0f);
            // One weight w per pixel: multiply = 1 - w (1 - colour) for water,
            // multiply = 1 - w and add = w colour for smudges and dust.
            const float w = c.tints_add ? 1.0f - m[0] : (1.0f - m[0]) / (1.0f - col[0]);
            ASSERT_GE(w, 0.0f) << c.name;
            ASSERT_LE(w, 1.0f) << c.name;
            for (int k = 0; k < 3; ++k) {
                if (c.tints_add) {
                    ASSERT_NEAR(m[k], 1.0f - w, 1e-6f) << c.name;
                    // With the smudge colour (0.3, 0.2, 0.1), a multiply of 0.75 means w = 0.25,
                    // so the add map must hold (0.075, 0.05, 0.025).
                    ASSERT_NEAR(d[k], w * col[k], 1e-6f) << c.name;
                } else {
                    // With the water colour (0.4, 0.25, 0.1), a red multiply of 0.7 gives w = 0.3
                    // / 0.6 = 0.5, so green must be 0.625 and blue 0.55.
                    ASSERT_NEAR(m[k], 1.0f - w * (1.0f - col[k]), 1e-6f) << c.name;
                    // Exact, without a tolerance: water must not write to the add map at all.
                    ASSERT_EQ(d[k], 0.0f) << c.name;
                }
            }
            // Counts only clearly visible pixels, so faint traces do not pass for a mark.
            if (w > 0.05f) ++marked;
        }
        EXPECT_GT(marked, 20u) << c.name;
        // At least one pixel must stay nearly clear, which rules out an even wash over the whole
        // map.
        EXPECT_LT(marked, maps->multiply.pixel_count()) << c.name;
    }
}

TEST(SurfaceDetail, BuildsAreIdenticalToTheBitOnEveryThread) {
    const RenderSettings s = all_marks(240);
    std::shared_ptr<SurfaceDetail> a, b;
    // Both builds may run at the same time, so hidden shared state or a dependence on the thread
    // could show up as different pixels. `a` is read only after the join.
    std::thread other([&] { a = build_surface_base(300, 200, s, 1, {}); });
    b = build_surface_base(300, 200, s, 1, {});
    other.join();
    EXPECT_EQ(a->multiply.pixels, b->multiply.pixels);
    EXPECT_EQ(a->add.pixels, b->add.pixels);
    // Equal vectors alone do not rule out infinities, which compare equal to each other.
    for (const float v : a->multiply.pixels) ASSERT_TRUE(std::isfinite(v));
    for (const float v : a->add.pixels) ASSERT_TRUE(std::isfinite(v));

    // Repeats the comparison for the finished maps with creases, this time with two builds in a
    // row on one thread.
    const auto c = build_surface_detail(300, 200, s, 2, {});
    const auto d = build_surface_detail(300, 200, s, 2, {});
    // The key handed to the builder is carried in the result.
    EXPECT_EQ(c->key, 2u);
    EXPECT_EQ(c->multiply.pixels, d->multiply.pixels);
    EXPECT_EQ(c->add.pixels, d->add.pixels);
}

TEST(SurfaceDetail, MapsOfALargeLayerAreReduced) {
    RenderSettings s = all_marks(250);
    const auto maps = surface_detail(3000, 1500, s, {});
    EXPECT_EQ(maps->multiply.width, 1536);
    EXPECT_EQ(maps->multiply.height, 768);
    EXPECT_EQ(maps->add.width, 1536);
    EXPECT_EQ(maps->add.height, 768);
    // Two maps of four 4-byte floats make 32 bytes per pixel, 37748736 bytes in total.
    EXPECT_EQ(surface_detail_bytes(*maps), 32u * 1536u * 768u);
}

TEST(SurfaceDetail, CancelledBaseBuildLeavesNeitherCacheAnEntry) {
    const RenderSettings s = all_marks(260);
    // These settings must not have been rendered before: an existing entry would change the number
    // of polls and defeat the checks for missing keys.
    const uint64_t key = surface_detail_key(160, 120, s);
    const uint64_t base = base_key(160, 120, s);
    std::atomic<int> polls{0};
    // Polls 1 and 2 are the two cache lookups; poll 3 the base build's
    // checkpoint after map row 0.
    EXPECT_THROW(surface_detail(160, 120, s, stop_from_poll(3, polls)), Cancelled);
    // Exactly three, so the build stops at the first true answer and does not poll again on the
    // way out.
    EXPECT_EQ(polls.load(), 3);
    EXPECT_FALSE(contains(surface_detail_cache().keys(), key));
    EXPECT_FALSE(contains(surface_base_cache().keys(), base));

    // The same settings then render normally, so the cancelled attempt does not block a later one.
    // Finding both keys afterwards also shows that the two checks above looked for the right ones.
    const auto maps = surface_detail(160, 120, s, {});
    EXPECT_EQ(maps->key, key);
    EXPECT_TRUE(contains(surface_detail_cache().keys(), key));
    EXPECT_TRUE(contains(surface_base_cache().keys(), base));
}

TEST(SurfaceDetail, CancelledCreaseDrawingKeepsOnlyTheFinishedStages) {
    // A long wide crease (several hundred thousand samples); the render is
    // stopped once its shape is cached, i.e. at the drawing checkpoint.
    RenderSettings s;
    s.crease = crease(0.05, 0.5, 0.95, 0.5, 270);
    s.crease.width = 10.0f;
    const uint64_t shape_key = crease_shape_key(1000, 500, s.crease);
    // Watches the cache instead of counting polls, so it holds however often the earlier stages
    // poll. It needs a seed whose shape is not cached yet; otherwise it would stop at the first
    // poll, before the base maps exist.
    const CancelCheck stop_when_shaped = [shape_key] {
        return contains(crease_shape_cache().keys(), shape_key);
    };
    EXPECT_THROW(surface_detail(1000, 500, s, stop_when_shaped), Cancelled);
    EXPECT_FALSE(contains(surface_detail_cache().keys(), surface_detail_key(1000, 500, s)));
    // The base stage finished before the stop, so its result is kept and the next attempt can
    // start from it.
    EXPECT_TRUE(contains(surface_base_cache().keys(), base_key(1000, 500, s)));
    // Guards the premise of a large crease, in case someone shortens or narrows it. The shape is
    // already cached, because the stop waited for it.
    EXPECT_GT(crease_shape(1000, 500, 1000, 500, s.crease, {})->samples.size(), 65536u);
}

TEST(PrepareSurfaceDetail, PlacesTheMapsOverTheOpaqueBounds) {
    // Opaque block x 10..19, y 5..9 of a 40 x 20 layer; the bounds grow by 2
    // pixels: (8, 3, 14, 9).
    Image layer(40, 20);
    // Only alpha is set, since the bounds depend on opacity and not on colour.
    for (int32_t y = 5; y < 10; ++y) {
        for (int32_t x = 10; x < 20; ++x) layer.pixel(x, y)[3] = 1.0f;
    }
    RenderSettings s;
    s.dust_strength = 0.5f;
    s.dust_seed = 280;
    const PlacedSurfaceDetail placed = prepare_surface_detail(layer, s, {});
    ASSERT_NE(placed.maps, nullptr);
    // The same pointer shows that the maps are made for the full 40 x 20 layer and shared through
    // the cache; the bounds affect only the placement.
    EXPECT_EQ(placed.maps, surface_detail(40, 20, s, {}));
    // Origin and scale are fractions of the layer size: the grown bounds give an origin of (0.2,
    // 0.15) and a scale of (0.35, 0.45).
    EXPECT_DOUBLE_EQ(placed.content_origin[0], 8.0 / 40.0);
    EXPECT_DOUBLE_EQ(placed.content_origin[1], 3.0 / 20.0);
    EXPECT_DOUBLE_EQ(placed.content_scale[0], 14.0 / 40.0);
    EXPECT_DOUBLE_EQ(placed.content_scale[1], 9.0 / 20.0);
}

TEST(PrepareSurfaceDetail, NoMapsWithoutMarksOrPixels) {
    const Image layer(40, 20);
    RenderSettings s;
    s.dust_strength = 0.5f;
    s.dust_seed = 281;
    // A control: these settings and this layer do give maps, so each null result below comes from
    // the one thing changed there.
    ASSERT_NE(prepare_surface_detail(layer, s, {}).maps, nullptr);

    const auto expect_unplaced = [](const PlacedSurfaceDetail& placed) {
        EXPECT_EQ(placed.maps, nullptr);
        // Origin 0 and scale 1 cover the whole layer, so the placement values stay usable without
        // maps.
        EXPECT_EQ(placed.content_origin[0], 0.0);
        EXPECT_EQ(placed.content_origin[1], 0.0);
        EXPECT_EQ(placed.content_scale[0], 1.0);
        EXPECT_EQ(placed.content_scale[1], 1.0);
    };
    // No marks.
    RenderSettings off = s;
    off.dust_strength = 0;
    expect_unplaced(prepare_surface_detail(layer, off, {}));

    // Marks but an empty layer: nothing to place, no error.
    expect_unplaced(prepare_surface_detail(Image(0, 20), s, {}));

    // A stopped render is reported.
    RenderSettings stopped = s;
    // A seed not used above, so no finished maps for these settings are waiting in the cache when
    // the stop is requested.
    stopped.dust_seed = 282;
    EXPECT_THROW(prepare_surface_detail(layer, stopped, [] { return true; }), Cancelled);
}

}  // namespace
}  // namespace korvane
