// The tiled, threaded renderers draw exactly the frames of the plain
// single-threaded ones they replaced (kept in reference_renderers.cpp): the
// mesh order per sample is all the picture depends on, so tiles, row spans,
// skipped lookups and thread timing must not change a single bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cpu/photo_sheet_fixture.h"
#include "cpu/reference_renderers.h"
#include "cpu/renderers.h"
#include "geometry/parallel_for.h"

namespace korvane {
namespace {

// Everything at once: the paper look, torn edges with fibers, halftone and a
// drop shadow.
void full_look(RenderSettings& s) {
    s.back_color = {0.92f, 0.88f, 0.76f, 1};
    s.texture_strength = 0.55f;
    s.border_width = 3;
    s.wrinkle_strength = 0.5f;
    s.stain_strength = 0.87f;
    s.print_wear_strength = 0.35f;
    s.print_mode = PrintMode::kColour;
    s.print_mix = 0.4f;
    s.dot_size = 2.5f;
    s.damage_strength = 0.73f;
    s.damage_depth = 9.4f;
    s.tear_strength = 1;
    s.tear_width = 15.6f;
    s.edge_roughness = 1;
    s.fiber_strength = 1;
    s.fiber_density = 1;
    s.fiber_length = 6.64f;
    s.fiber_width = 3;
    s.crease.strength = 0.3f;
    s.water_strength = 0.4f;
    s.smudge_strength = 0.3f;
    s.dust_strength = 0.5f;
    s.drop_shadow = 0.6f;
    s.shadow_softness = 10;
    s.shadow_dx = s.shadow_dy = 7;
}

struct Case {
    const char* name;
    std::function<void(RenderSettings&, FrameInputs&)> set;
};

const Case kCases[] = {
    {"default at 50", [](RenderSettings& s, FrameInputs&) { s.unfold_progress = 50; }},
    {"full look at 50",
     [](RenderSettings& s, FrameInputs&) {
         full_look(s);
         s.unfold_progress = 50;
     }},
    {"print wear and halftone at 90",
     [](RenderSettings& s, FrameInputs&) {
         s.unfold_progress = 90;
         s.print_wear_strength = 0.8f;
         s.print_mode = PrintMode::kBlackAndWhite;
         s.print_mix = 1;
         s.dot_size = 3;
     }},
    {"closing bundle", [](RenderSettings& s, FrameInputs&) { s.unfold_progress = 2; }},
    {"shut bundle, full look",
     [](RenderSettings& s, FrameInputs&) {
         full_look(s);
         s.unfold_progress = 0;
     }},
    {"tilted view",
     [](RenderSettings& s, FrameInputs&) {
         s.unfold_progress = 40;
         s.view_yaw = 0.44;
         s.view_pitch = -0.26;
     }},
    {"shaken, one sample",
     [](RenderSettings& s, FrameInputs&) {
         s.unfold_progress = 60;
         s.shake_x = 3.5f;
         s.shake_y = -2.25f;
         s.shake_rotation = 0.05f;
         s.aa_samples = 1;
     }},
    {"hard drop shadow thrown up and left by a fraction of a pixel",
     [](RenderSettings& s, FrameInputs&) {
         s.unfold_progress = 50;
         s.drop_shadow = 0.8f;
         s.shadow_softness = 0;
         s.shadow_dx = -6.5;
         s.shadow_dy = -3.25;
     }},
    {"output window beyond the layer, soft drop shadow",
     [](RenderSettings& s, FrameInputs& in) {
         s.unfold_progress = 30;
         s.drop_shadow = 1;
         s.shadow_softness = 40;
         s.shadow_dx = 12;
         s.shadow_dy = -5;
         in.out_offset_x = -37;
         in.out_offset_y = -21;
         in.out_width = 160 + 80;
         in.out_height = 120 + 45;
     }},
};

bool same_bits(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0;
}

class TiledRenderer : public test::PhotoSheetTest {
protected:
    // Room for eight threads on any machine, so the split is really tested.
    void SetUp() override { set_hardware_threads_for_testing(8); }
    void TearDown() override { set_hardware_threads_for_testing(0); }
};

TEST_F(TiledRenderer, FoldedFramesMatchTheReferenceOnAnyNumberOfThreads) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RenderSettings s;
        FrameInputs in;
        c.set(s, in);
        const Image expected = test::reference_folded_sheet(layer(), geometry(), s, in);
        for (const int threads : {1, 2, 8}) {
            SCOPED_TRACE(threads);
            in.render_threads = threads;
            const Image got = render_folded_sheet(layer(), geometry(), s, in, {});
            EXPECT_TRUE(same_bits(got, expected));
        }
    }
}

// The flat renderer's bands: with one sample per pixel it matches the plain
// reference; with four (which the reference predates) one thread is the
// reference for many.
TEST_F(TiledRenderer, FlatFramesMatchTheReferenceOnAnyNumberOfThreads) {
    for (const Case& c : kCases) {
        for (const int samples : {1, 4}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << samples << " samples");
            RenderSettings s;
            FrameInputs in;
            c.set(s, in);
            s.unfold_progress = 100;
            s.aa_samples = samples;
            in.render_threads = 1;
            const Image expected = samples == 1 ? test::reference_flat_sheet(layer(), s, in)
                                                : render_flat_sheet(layer(), s, in, {});
            for (const int threads : {1, 2, 8}) {
                SCOPED_TRACE(threads);
                in.render_threads = threads;
                const Image got = render_flat_sheet(layer(), s, in, {});
                EXPECT_TRUE(same_bits(got, expected));
            }
        }
    }
}

// The folded frame stores the tiles it draws and the drop shadow's reach, not
// the whole output window: a small sheet in a large window costs little.
TEST_F(TiledRenderer, AFoldedFrameStoresOnlyWhatItCanDraw) {
    RenderSettings s;
    FrameInputs in;
    s.unfold_progress = 30;
    s.drop_shadow = 1;
    s.shadow_softness = 6;
    s.shadow_dx = 8;
    s.shadow_dy = 5;
    in.out_offset_x = -300;
    in.out_offset_y = -200;
    in.out_width = 800;
    in.out_height = 600;
    const PartialFrame frame = render_folded_frame(layer(), geometry(), s, in, {});
    EXPECT_EQ(frame.width, 800);
    EXPECT_EQ(frame.height, 600);
    EXPECT_GT(frame.part.pixel_count(), 0u);
    EXPECT_LT(frame.part.pixel_count(), 800u * 600u / 4);
    EXPECT_TRUE(
        same_bits(full_image(frame), test::reference_folded_sheet(layer(), geometry(), s, in)));
}

// The flat frame stores the layer's reach, not the whole window; a ring of
// clear pixels around what it stores shows that nothing of the sheet was cut.
TEST_F(TiledRenderer, AFlatFrameStoresTheLayerWithAClearRingAroundIt) {
    const struct {
        const char* what;
        std::function<void(RenderSettings&)> set;
    } cases[] = {
        {"plain", [](RenderSettings&) {}},
        {"full look, torn with fibers", [](RenderSettings& s) { full_look(s); }},
        {"shaken and turned",
         [](RenderSettings& s) {
             s.shake_x = 13.5f;
             s.shake_y = -7.25f;
             s.shake_rotation = 0.6f;
         }},
    };
    for (const auto& c : cases) {
        for (const int samples : {1, 4}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << samples << " samples");
            RenderSettings s;
            FrameInputs in;
            c.set(s);
            s.drop_shadow = 0;
            s.unfold_progress = 100;
            s.aa_samples = samples;
            in.out_offset_x = -120;
            in.out_offset_y = -90;
            in.out_width = 400;
            in.out_height = 300;
            const PartialFrame frame = render_flat_frame(layer(), s, in, {});
            ASSERT_GT(frame.part.pixel_count(), 0u);
            EXPECT_LT(frame.part.pixel_count(), 400u * 300u / 2);
            const Image& part = frame.part;
            auto clear = [&](int32_t x, int32_t y) {
                const float* p = part.pixel(x, y);
                return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
            };
            bool ring_clear = true, anything_drawn = false;
            for (int32_t y = 0; y < part.height; ++y) {
                for (int32_t x = 0; x < part.width; ++x) {
                    const bool ring =
                        x == 0 || y == 0 || x == part.width - 1 || y == part.height - 1;
                    if (ring && !clear(x, y)) ring_clear = false;
                    if (!clear(x, y)) anything_drawn = true;
                }
            }
            EXPECT_TRUE(ring_clear);
            EXPECT_TRUE(anything_drawn);
            if (samples == 1) {
                EXPECT_TRUE(
                    same_bits(full_image(frame), test::reference_flat_sheet(layer(), s, in)));
            }
        }
    }
}

}  // namespace
}  // namespace korvane
