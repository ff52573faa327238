// The torn edge, old creases and surface marks at a few pixels, against
// values worked out separately from the formulas of the maps
// (tests/detail/worked_values.py, which models single precision by rounding
// every operation). The tolerance allows another rounding order, not another
// constant: each pixel is chosen where the terms it pins are active.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "detail/contour_field.h"
#include "detail/crease_shape.h"
#include "detail/fiber_drawing.h"
#include "detail/image.h"
#include "detail/surface_detail.h"
#include "detail/surface_map_size.h"
#include "detail/tear_pass.h"
#include "detail/torn_edge.h"
#include "detail/torn_edge_params.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

void expect_worked(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, 2e-6 + 2e-5 * std::abs(want)) << what;
}

RenderSettings tearing(float strength, float width, float roughness, int32_t layers,
                       float fiber_strength, float fiber_length) {
    RenderSettings s;
    s.tear_strength = strength;
    s.tear_width = width;
    s.edge_roughness = roughness;
    s.paper_layers = layers;
    s.fiber_strength = fiber_strength;
    s.fiber_length = fiber_length;
    return s;
}

TEST(WorkedValues, TearDepthAndBandLimit) {
    const struct {
        RenderSettings settings;
        float depth, band_limit;
    } rows[] = {
        {tearing(0.8f, 10, 0.6f, 3, 0, 6), 2.08800006f, 25.4452f},
        // Fibers without tearing: the line sits at the fibers' reach.
        {tearing(0, 12, 0.55f, 3, 0.7f, 5), 2.9749999f, 30.7087479f},
        {tearing(0.5f, 8, 0.3f, 2, 0.9f, 20), 6.47999954f, 28.8919983f},
    };
    for (const auto& row : rows) {
        const TornEdgeParams p = torn_edge_params(row.settings);
        expect_worked(p.tear_depth, row.depth, "tear depth");
        expect_worked(p.band_limit, row.band_limit, "band limit");
    }
}

TEST(WorkedValues, TearPassAtChosenDepths) {
    // An opaque 16 x 16 layer whose outline distances are set by hand: the
    // chosen pixels sit at the given depths, every other one deep inside.
    const struct {
        int32_t x, y;
        float distance;
        float band, shade, after;  // atlas R, G (both times A) and A
    } rows[] = {
        {3, 2, 2.0f, 0.0285990592f, 0.000192048639f, 0.0357488245f},
        {7, 5, 4.5f, 0.800000012f, -0.0175688267f, 1.0f},
        {11, 9, 7.0f, 0.800000012f, 0.0245862007f, 1.0f},
        {4, 13, 10.0f, 0.800000012f, -0.00467604399f, 1.0f},
        {8, 8, 11.0f, 0.800000012f, 0.0427829027f, 1.0f},
        {13, 12, 12.0f, 0.00216579437f, -1.8119812e-05f, 1.0f},
        {5, 6, 15.0f, 0.800000012f, -0.00489771366f, 1.0f},
        {6, 8, 17.0f, 0.0f, 0.0f, 1.0f},
        // Where a further layer's light rim shows.
        {1, 3, 8.0f, 0.800000012f, 0.0210305452f, 1.0f},
    };
    constexpr int32_t kSize = 16;
    Image layer(kSize, kSize);
    for (std::size_t i = 0; i < layer.pixel_count(); ++i) layer.pixels[4 * i + 3] = 1.0f;
    ContourField outline;
    outline.width = outline.height = kSize;
    outline.distance.assign(kSize * kSize, 500.0f);
    for (const auto& row : rows) outline.distance[row.y * kSize + row.x] = row.distance;
    RenderSettings s = tearing(0.8f, 10, 0.6f, 3, 0, 6);
    s.tear_seed = 5;
    const TornEdgeParams p = torn_edge_params(s);
    Image atlas(kSize, kSize);
    std::vector<float> tear(kSize * kSize, 0.0f);
    run_tear_pass(layer, nullptr, outline, p, atlas, tear, {});
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "pixel " << row.x << ", " << row.y);
        const float* px = atlas.pixel(row.x, row.y);
        expect_worked(px[0], row.band, "band");
        expect_worked(px[1], row.shade, "shade");
        EXPECT_EQ(px[2], 1.0f);
        expect_worked(px[3], row.after, "paper left");
    }
}

TEST(WorkedValues, OldCreaseSamples) {
    CreaseStyle style;
    style.strength = 0.9f;
    style.width = 4;
    style.start_x = 0.1;
    style.start_y = 0.3;
    style.end_x = 0.9;
    style.end_y = 0.6;
    style.seed = 9;
    const struct {
        int32_t column, row;
        float ends, profile, ink, core, crack;
    } rows[] = {
        {40, 34, 1.0f, 0.89363724f, 0.596899033f, 0.979404807f, 0.0f},
        {100, 45, 1.0f, 0.870067537f, 0.629537344f, 0.917366445f, 0.0f},
        {150, 51, 1.0f, -0.500448167f, 0.294999421f, 0.0f, 0.0f},
        {21, 31, 0.807302296f, 0.714407027f, 0.458076715f, 0.0602867603f, 0.0f},
        {80, 42, 1.0f, 0.774258792f, 0.714378119f, 0.387533844f, 0.0f},
        {23, 29, 0.981150806f, -0.781887233f, 0.483227491f, 0.437098503f, 0.64634341f},
        {26, 34, 1.0f, 0.42861712f, 0.452531129f, 0.0f, 0.638772726f},
        {35, 33, 1.0f, 0.905549705f, 0.446460158f, 0.995317638f, 0.742602348f},
    };
    const auto shape = build_crease_shape(200, 100, 200, 100, style, 1, {});
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "map pixel " << row.column << ", " << row.row);
        const uint32_t index = static_cast<uint32_t>(row.row * 200 + row.column);
        const CreaseSample* found = nullptr;
        for (const CreaseSample& sample : shape->samples)
            if (sample.index == index) found = &sample;
        ASSERT_NE(found, nullptr);
        expect_worked(found->ends, row.ends, "ends");
        expect_worked(found->profile, row.profile, "profile");
        expect_worked(found->ink, row.ink, "ink");
        expect_worked(found->core, row.core, "core");
        expect_worked(found->crack, row.crack, "crack");
    }

    // Drawn onto plain maps at the pixel where every term is active.
    Image multiply(200, 100), add(200, 100);
    for (std::size_t i = 0; i < multiply.pixel_count(); ++i) {
        for (int ch = 0; ch < 4; ++ch) multiply.pixels[4 * i + ch] = 1.0f;
        add.pixels[4 * i + 3] = 1.0f;
    }
    style.recess_shadow = 0.45f;
    style.ridge_highlight = 0.25f;
    style.ink_wear = 0.6f;
    style.fine_cracks = 0.7f;
    draw_crease(multiply, add, 200, 100, style, Rgba{0.9f, 0.8f, 0.7f, 1}, {});
    expect_worked(multiply.pixel(35, 33)[0], 0.464368671, "multiply");
    expect_worked(add.pixel(35, 33)[0], 0.552808106, "add red");
    expect_worked(add.pixel(35, 33)[1], 0.491384983, "add green");
    expect_worked(add.pixel(35, 33)[2], 0.42996186, "add blue");
}

// Fibers from the tear line of an opaque 200 x 14 layer whose outline is its
// top edge, tearing off, drawn at two texels per pixel: the coverage at a few
// texels, how many are covered and their sum. The line is long enough for a
// slightly different spawn rate to add or drop a fiber.
TEST(WorkedValues, FiberCoverage) {
    constexpr int32_t kWidth = 200, kHeight = 14, kScale = 2;
    Image layer(kWidth, kHeight);
    for (std::size_t i = 0; i < layer.pixel_count(); ++i) layer.pixels[4 * i + 3] = 1.0f;
    ContourField outline;
    outline.width = kWidth;
    outline.height = kHeight;
    for (int32_t y = 0; y < kHeight; ++y)
        outline.distance.insert(outline.distance.end(), kWidth, float(y + 1));
    RenderSettings s;
    s.fiber_strength = 1.0f;
    s.fiber_density = 0.6f;
    s.fiber_length = 6;
    s.fiber_width = 0.8f;
    s.fiber_seed = 6;
    const RenderSettings normalized = normalize_torn_edge_settings(s);
    const TornEdgeParams p = torn_edge_params(normalized);
    Image atlas(kWidth, kHeight);
    std::vector<float> tear(kWidth * kHeight, 0.0f);
    run_tear_pass(layer, nullptr, outline, p, atlas, tear, {});
    FiberLevel level;
    level.width = kWidth * kScale;
    level.height = kHeight * kScale;
    level.coverage.assign(static_cast<std::size_t>(level.width * level.height), 0);
    draw_fibers(layer, tear, outline, normalized, p, kScale, level);

    const struct {
        int32_t row, column, coverage;
    } texels[] = {{0, 16, 17},    {3, 20, 39},   {5, 10, 9},    {6, 59, 64},    {7, 61, 220},
                  {8, 17, 212},   {9, 13, 166},  {9, 327, 184}, {10, 135, 140}, {11, 115, 107},
                  {12, 108, 243}, {13, 97, 150}, {14, 102, 92}, {15, 133, 60},  {12, 326, 163},
                  {13, 92, 0},    {27, 300, 0}};
    for (const auto& t : texels) {
        EXPECT_NEAR(level.coverage[static_cast<std::size_t>(t.row * level.width + t.column)],
                    t.coverage, 1)
            << "texel " << t.row << ", " << t.column;
    }
    int covered = 0, sum = 0;
    for (const uint8_t c : level.coverage) {
        covered += c != 0;
        sum += c;
    }
    EXPECT_NEAR(covered, 554, 3);
    EXPECT_NEAR(sum, 51805, 20);
}

// The base maps of a 120 x 80 layer (maps of the same size) with one kind of
// mark, its colour black so that multiply.r = 1 - the mark's share.
TEST(WorkedValues, WaterStainSmudgeAndDustShares) {
    const Rgba black{0, 0, 0, 1};
    RenderSettings water;
    water.water_strength = 0.9f;
    water.water_scale = 1.5f;
    water.water_seed = 4;
    water.water_color = black;
    RenderSettings smudge;
    smudge.smudge_strength = 1.0f;
    smudge.smudge_scale = 3.0f;
    smudge.smudge_direction = 0.6f;
    smudge.smudge_seed = 12;
    smudge.smudge_color = black;
    RenderSettings dust;
    dust.dust_strength = 1.0f;
    dust.dust_scale = 4.0f;
    dust.dust_seed = 21;
    dust.dust_color = black;
    const struct {
        const char* mark;
        const RenderSettings* settings;
        int32_t column, row;
        double share;
    } rows[] = {
        {"water", &water, 39, 11, 0.395807862},
        {"water", &water, 52, 44, 0.360469639},
        {"water", &water, 65, 55, 0.386197627},
        {"water", &water, 60, 40, 0.0494108722},
        {"smudge", &smudge, 60, 40, 0.150255994},
        {"smudge", &smudge, 15, 70, 0.0427395321},
        {"smudge", &smudge, 100, 10, 0.0445451864},
        {"dust", &dust, 7, 63, 0.861107931},
        {"dust", &dust, 42, 49, 0.59572494},
        {"dust", &dust, 105, 28, 0.33134073},
        // A speck whose cell value lies just below the spawn limit.
        {"dust", &dust, 68, 78, 0.0653026104},
    };
    ASSERT_EQ(surface_map_size(120, 80).width, 120);
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.mark << " at " << row.column << ", " << row.row);
        const auto maps = build_surface_base(120, 80, *row.settings, 1, {});
        expect_worked(1.0 - maps->multiply.pixel(row.column, row.row)[0], row.share, "share");
        EXPECT_EQ(maps->add.pixel(row.column, row.row)[0], 0.0f);
    }
}

}  // namespace
}  // namespace korvane
