// Writes the procedural maps of a sample layer as PNG files for a look by
// eye. Runs only when KORVANE_DUMP_MAPS names a directory:
//
//   KORVANE_DUMP_MAPS=/tmp/maps ./detail_tests --gtest_filter='MapDump.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "detail/crease_shape.h"
#include "detail/fleck_table.h"
#include "detail/grunge_map.h"
#include "detail/image.h"
#include "detail/paper_grain.h"
#include "detail/surface_detail.h"
#include "detail/wrinkle_tile.h"
#include "params/frame_settings.h"
#include "support/png_writer.h"

namespace korvane {
namespace {

// The clamp comes before the cast, so values outside 0 to 1 saturate at 0 or 255 instead of
// wrapping. lround takes the nearest code: 0.5 gives 127.5 and so 128.
uint8_t to_byte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Writes an RGB picture whose colour at (x, y) comes from `color`.
void dump(const std::string& dir, const std::string& name, int32_t w, int32_t h,
          const std::function<void(int32_t, int32_t, float*)>& color) {
    // Widening w first makes the whole product a size_t calculation, so a large picture cannot
    // overflow int32_t.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Starts black for each pixel, so a channel the callback leaves alone is written as 0.
            float c[3] = {0, 0, 0};
            color(x, y, c);
            for (int k = 0; k < 3; ++k)
                rgb[(static_cast<size_t>(y) * w + x) * 3 + k] = to_byte(c[k]);
        }
    }
    const std::string path = dir + "/" + name + ".png";
    test::write_png(path, w, h, 3, rgb);
    // The file must be larger than its raw pixels: the writer stores them uncompressed and adds a
    // filter byte per row and the chunk framing. A truncated write fails here.
    EXPECT_GT(std::filesystem::file_size(path), static_cast<uintmax_t>(w) * h * 3) << path;
}

// Paper colour times multiply plus add, over a printed-looking layer: a soft
// colour gradient with dark text-like bars, so ink wear shows.
void dump_surface(const std::string& dir, const std::string& name, const SurfaceDetail& maps,
                  const Rgba& paper, bool printed) {
    // The picture takes its size from the multiply map and reads the add map at the same
    // coordinates, so both maps must have equal dimensions.
    dump(dir, name, maps.multiply.width, maps.multiply.height, [&](int32_t x, int32_t y, float* c) {
        const float* m = maps.multiply.pixel(x, y);
        const float* d = maps.add.pixel(x, y);
        float content[3] = {paper.r, paper.g, paper.b};
        if (printed) {
            const float u = static_cast<float>(x) / static_cast<float>(maps.multiply.width);
            // Red climbs from 0.2 to 0.8 across the width while blue falls from 0.8 to 0.3, so a
            // tint shows against different hues.
            content[0] = 0.2f + 0.6f * u;
            content[1] = 0.35f;
            content[2] = 0.8f - 0.5f * u;
            // Every third band of 12 rows is dark, starting with rows 12 to 23. Within it, 120
            // dark columns alternate with gaps of 40.
            if ((y / 12) % 3 == 1 && (x / 40) % 4 != 3)
                content[0] = content[1] = content[2] = 0.08f;
        }
        // The sum may leave the 0 to 1 range; to_byte clamps it later.
        for (int k = 0; k < 3; ++k) c[k] = content[k] * m[k] + d[k];
    });
}

TEST(MapDump, WritesEveryMapAsPng) {
    const char* dir = std::getenv("KORVANE_DUMP_MAPS");
    // An empty value counts as unset. GTEST_SKIP returns from the test, so dir is a usable string
    // below.
    if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "set KORVANE_DUMP_MAPS=dir to write PNGs";
    std::filesystem::create_directories(dir);

    // A 960 x 640 layer with every mark and three creases.
    RenderSettings s;
    s.water_strength = 0.9f;
    s.water_seed = 3;
    s.smudge_strength = 0.8f;
    s.smudge_scale = 1.5f;
    s.smudge_direction = 0.4f;
    s.dust_strength = 1.0f;
    s.dust_scale = 2.0f;
    s.crease.strength = 1.0f;
    s.crease.width = 8.0f;
    s.crease.start_x = 0.08;
    s.crease.start_y = 0.15;
    s.crease.end_x = 0.92;
    s.crease.end_y = 0.8;
    // A copy keeps the strength and width of the first crease; only the end points and the seed
    // change.
    CreaseStyle second = s.crease;
    second.start_x = 0.5;
    second.start_y = 0.05;
    second.end_x = 0.45;
    second.end_y = 0.95;
    second.seed = 12;
    CreaseStyle third = second;
    third.start_x = 0.05;
    third.start_y = 0.6;
    third.end_x = 0.6;
    third.end_y = 0.55;
    third.width = 3.0f;
    third.seed = 13;
    s.extra_creases = {second, third};
    // The long side is under the 1536 cap, so the maps come back at the full 960 x 640.
    const auto maps = surface_detail(960, 640, s, {});
    const std::string d = dir;
    dump(d, "surface_multiply", maps->multiply.width, maps->multiply.height,
         [&](int32_t x, int32_t y, float* c) {
             // Halved so that highlights above 1 stay visible.
             for (int k = 0; k < 3; ++k) c[k] = maps->multiply.pixel(x, y)[k] * 0.5f;
         });
    dump(d, "surface_add", maps->add.width, maps->add.height, [&](int32_t x, int32_t y, float* c) {
        // Doubled because added light is faint; an add value of 0.5 already shows as full white.
        for (int k = 0; k < 3; ++k) c[k] = maps->add.pixel(x, y)[k] * 2.0f;
    });
    dump_surface(d, "surface_on_paper", *maps, s.base_paper_color, false);
    dump_surface(d, "surface_on_print", *maps, s.base_paper_color, true);

    // One crease with shadow and highlight only, then with wear and cracks.
    for (const bool worn : {false, true}) {
        CreaseStyle one;
        one.strength = 1.0f;
        one.width = 10.0f;
        one.start_x = 0.1;
        one.start_y = 0.3;
        one.end_x = 0.9;
        one.end_y = 0.7;
        one.ink_wear = worn ? 1.0f : 0.0f;
        one.fine_cracks = worn ? 1.0f : 0.0f;
        // Fresh maps for each pass, so the plain crease leaves nothing under the worn one.
        SurfaceDetail plain;
        plain.multiply = Image(400, 200);
        plain.add = Image(400, 200);
        // A multiply of 1 leaves the content as it is, so whatever differs afterwards was drawn by
        // draw_crease.
        std::fill(plain.multiply.pixels.begin(), plain.multiply.pixels.end(), 1.0f);
        draw_crease(plain.multiply, plain.add, 400, 200, one, s.base_paper_color, {});
        dump_surface(d, worn ? "crease_worn_on_print" : "crease_on_paper", plain,
                     s.base_paper_color, worn);
    }

    const Image& grain = paper_grain_tile();
    // The usual encoding is 0.5 t + 0.5, so a factor of 4 is eight times steeper. Tilts beyond
    // 0.125 either way saturate.
    dump(d, "grain_normals", 256, 256, [&](int32_t x, int32_t y, float* c) {
        // Tilts exaggerated eight times.
        for (int k = 0; k < 2; ++k) c[k] = grain.pixel(x, y)[k] * 4.0f + 0.5f;
        c[2] = grain.pixel(x, y)[2];
    });
    dump(d, "grain_value", 256, 256,
         [&](int32_t x, int32_t y, float* c) { c[0] = c[1] = c[2] = grain.pixel(x, y)[3]; });
    const WrinkleTile& wrinkle = wrinkle_tile();
    dump(d, "wrinkle_lit", 256, 256, [&](int32_t x, int32_t y, float* c) {
        // Lit from the upper left.
        const WrinkleNormal& n = wrinkle.at(x, y);
        // A flat normal gives mid grey, 0.5. One with x and y both at -0.1 gives 0.5 + 2 * 0.12 =
        // 0.74, so slopes towards the light turn brighter.
        const double light = 0.5 + 2.0 * (-0.6 * n[0] - 0.6 * n[1]);
        c[0] = c[1] = c[2] = static_cast<float>(light);
    });
    // Maps components from -1..1 to 0..1, so a flat normal (0, 0, 1) shows as (0.5, 0.5, 1).
    dump(d, "wrinkle_normals", 256, 256, [&](int32_t x, int32_t y, float* c) {
        for (int k = 0; k < 3; ++k) c[k] = static_cast<float>(wrinkle.at(x, y)[k] * 0.5 + 0.5);
    });
    // Seed 7 reads the fleck table as stored and seed 8 shifts it, so the pair shows what a seed
    // changes.
    for (const int32_t seed : {7, 8}) {
        const auto grunge = grunge_map(seed);
        dump(d, "grunge_" + std::to_string(seed), 256, 256, [&](int32_t x, int32_t y, float* c) {
            for (int k = 0; k < 3; ++k) c[k] = grunge->pixel(x, y)[k];
        });
    }
    dump(d, "fleck_table", 256, 256, [&](int32_t x, int32_t y, float* c) {
        c[0] = c[1] = c[2] = static_cast<float>(kFleckTable[y * 256 + x]) / 255.0f;
    });
}

}  // namespace
}  // namespace korvane
