#include <gtest/gtest.h>

#include "cpu/frame_maps.h"
#include "detail/contour_field.h"
#include "detail/damaged_contour.h"
#include "detail/image.h"
#include "detail/torn_edge.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

// An opaque disc on a transparent 48 x 40 layer.
Image disc() {
    Image img(48, 40);
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const double dx = x + 0.5 - 24, dy = y + 0.5 - 20;
            float* p = img.pixel(x, y);
            p[0] = 0.7f;
            p[3] = dx * dx + dy * dy < 15.0 * 15.0 ? 1.0f : 0.0f;
        }
    }
    return img;
}

enum class FieldFrom { None, Layer, Damage, Torn };

TEST(PrepareFrameMaps, PicksTheCoverageAndTheOutlineFieldOfTheFinalEdge) {
    const Image layer = disc();
    const struct {
        const char* name;
        bool damage, tear, border;
        bool masked;  // coverage is the layer read through the damage mask
        FieldFrom field;
    } cases[] = {
        {"nothing", false, false, false, false, FieldFrom::None},
        {"border", false, false, true, false, FieldFrom::Layer},
        {"damage", true, false, false, true, FieldFrom::None},
        {"damage and border", true, false, true, true, FieldFrom::Damage},
        // The torn-edge atlas carries the damage, so the coverage stays the
        // layer and the field is the torn paper's.
        {"damage, tear and border", true, true, true, false, FieldFrom::Torn},
        {"tear and border", false, true, true, false, FieldFrom::Torn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings s;
        if (c.damage) s.damage_strength = 1;
        if (c.tear) s.tear_strength = 1;
        if (c.border) s.border_width = 3;
        const FrameMaps maps = prepare_frame_maps(layer, s, {});
        EXPECT_EQ(maps.layer, &layer);
        EXPECT_EQ(static_cast<bool>(maps.damage), c.damage);
        EXPECT_EQ(static_cast<bool>(maps.torn_edge), c.tear);
        EXPECT_EQ(maps.coverage, &layer);
        EXPECT_EQ(maps.coverage_mask, c.masked ? maps.damage->mask.data() : nullptr);
        if (c.masked) {
            // Damage eats the outline: some edge pixel loses alpha.
            bool eaten = false;
            for (std::size_t i = 0; i < layer.pixel_count(); ++i)
                eaten = eaten || (layer.pixels[4 * i + 3] > 0 && maps.coverage_mask[i] < 1);
            EXPECT_TRUE(eaten);
        }
        switch (c.field) {
            case FieldFrom::None:
                EXPECT_EQ(maps.contour, nullptr);
                break;
            case FieldFrom::Layer:
                ASSERT_NE(maps.contour, nullptr);
                EXPECT_EQ(maps.contour->distance, build_contour_field(layer).distance);
                break;
            case FieldFrom::Damage:
                EXPECT_EQ(maps.contour.get(), &maps.damage->field);
                break;
            case FieldFrom::Torn:
                EXPECT_EQ(maps.contour.get(), &maps.torn_edge->field);
                break;
        }
    }
}

TEST(PrepareFrameMaps, FetchesGrungeAndSurfaceDetailOnlyWhenUsed) {
    const Image layer = disc();
    {
        RenderSettings s;
        const FrameMaps maps = prepare_frame_maps(layer, s, {});
        EXPECT_EQ(maps.grunge, nullptr);
        EXPECT_EQ(maps.surface.maps, nullptr);
    }
    {
        RenderSettings s;
        s.stain_strength = 0.5f;
        s.water_strength = 0.5f;
        const FrameMaps maps = prepare_frame_maps(layer, s, {});
        EXPECT_NE(maps.grunge, nullptr);
        EXPECT_NE(maps.surface.maps, nullptr);
        // Placed over the layer's opaque bounds, as fractions of the layer.
        const PixelBox box = opaque_bounds(layer);
        EXPECT_DOUBLE_EQ(maps.surface.content_origin[0], box.x / 48);
        EXPECT_DOUBLE_EQ(maps.surface.content_scale[1], box.height / 40);
    }
    {
        // Print wear needs the grunge map and the outline.
        RenderSettings s;
        s.print_wear_strength = 0.5f;
        const FrameMaps maps = prepare_frame_maps(layer, s, {});
        EXPECT_NE(maps.grunge, nullptr);
        EXPECT_NE(maps.contour, nullptr);
    }
}

// Nothing prepare_frame_maps returns depends on the frame, so a second frame
// of the same layer and look must be handed the very objects of the first
// from the caches, not rebuilt copies.
TEST(PrepareFrameMaps, SecondFrameOfTheSameLayerReusesEveryMap) {
    const Image layer = disc();
    const struct {
        const char* name;
        void (*look)(RenderSettings&);
    } looks[] = {
        {"border", [](RenderSettings& s) { s.border_width = 3; }},
        {"print wear and stains",
         [](RenderSettings& s) {
             s.print_wear_strength = 0.5f;
             s.stain_strength = 0.5f;
         }},
        {"damage and border",
         [](RenderSettings& s) {
             s.damage_strength = 1;
             s.border_width = 3;
         }},
        {"damage", [](RenderSettings& s) { s.damage_strength = 1; }},
        {"tear and marks",
         [](RenderSettings& s) {
             s.tear_strength = 1;
             s.border_width = 3;
             s.water_strength = 0.5f;
         }},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        RenderSettings first_settings, second_settings;
        look.look(first_settings);
        look.look(second_settings);
        const FrameMaps first = prepare_frame_maps(layer, first_settings, {});
        const FrameMaps second = prepare_frame_maps(layer, second_settings, {});
        EXPECT_EQ(first.contour, second.contour);
        EXPECT_EQ(first.damage, second.damage);
        EXPECT_EQ(first.coverage, second.coverage);
        EXPECT_EQ(first.coverage_mask, second.coverage_mask);
        EXPECT_EQ(first.torn_edge, second.torn_edge);
        EXPECT_EQ(first.grunge, second.grunge);
        EXPECT_EQ(first.surface.maps, second.surface.maps);
    }
}

}  // namespace
}  // namespace korvane
