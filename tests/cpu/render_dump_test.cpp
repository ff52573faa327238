// Pictures of the folded sheet for judging by eye: a photo-like layer with an
// irregular soft outline, folding from flat to closed, head-on and tilted,
// with the default look and with a worn paper look. Runs only when
// KORVANE_DUMP_RENDERS names a directory:
//   KORVANE_DUMP_RENDERS=/tmp/renders ./cpu_tests --gtest_filter='RenderDump.*'
// Every frame is written over a magenta ground, which no part of the picture
// uses, so holes and cracks in the paper stand out. contact_<look>.png puts a
// look's frames side by side, one column per progress value; its rows are
// the head-on frames, their change towards progress + 0.01 (five times
// amplified, white where it is large), then the same for the tilted view.
// Between such close frames only moving edges may change; a region that
// changes is a flicker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cpu/photo_layer.h"
#include "cpu/renderers.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "params/frame_settings.h"
#include "support/png_writer.h"

namespace korvane {
namespace {

constexpr float kGround[3] = {0.85f, 0.1f, 0.85f};
constexpr int kMargin = 60;
constexpr int kZoom = 2;
constexpr double kNear = 0.01;  // progress step of the flicker rows

RenderSettings default_look() {
    return RenderSettings{};
}

// Close to the handmade torn paper preset, with wrinkles and creases added;
// lengths are about halved for the small layer.
RenderSettings worn_look() {
    RenderSettings s;
    s.back_color = {0.92f, 0.88f, 0.76f, 1};
    s.texture_strength = 0.55f;
    s.border_width = 2;
    s.border_color = {0.945f, 0.902f, 0.8f, 1};
    s.wrinkle_strength = 0.5f;
    s.wrinkle_scale = 0.55f;
    s.stain_strength = 1;
    s.stain_scale = 0.6f;
    s.print_mode = PrintMode::kColour;
    s.print_mix = 0.25f;
    s.dot_size = 3;
    s.print_contrast = 0.88f;
    s.damage_strength = 0.73f;
    s.damage_depth = 5;
    s.tear_strength = 1;
    s.tear_width = 8;
    s.edge_roughness = 1;
    s.layer_shadow = 0.65f;
    s.fiber_strength = 1;
    s.fiber_density = 1;
    s.fiber_length = 4;
    s.fiber_width = 1.5f;
    s.crease.strength = 0.5f;
    s.drop_shadow = 0.4f;
    s.shadow_softness = 10;
    s.shadow_dx = s.shadow_dy = 7.0710678f;
    return s;
}

// 8-bit RGB of a premultiplied picture over the ground, every pixel drawn as
// a zoom x zoom block so that single-pixel cracks can be seen.
std::vector<uint8_t> over_ground(const Image& img, int zoom = 1) {
    const std::size_t w = static_cast<std::size_t>(img.width) * zoom;
    std::vector<uint8_t> rgb(img.pixel_count() * zoom * zoom * 3);
    for (int32_t y = 0; y < img.height * zoom; ++y) {
        for (int32_t x = 0; x < img.width * zoom; ++x) {
            const float* p = img.pixel(x / zoom, y / zoom);
            for (int c = 0; c < 3; ++c) {
                const float v = p[c] + (1.0f - p[3]) * kGround[c];
                rgb[(y * w + x) * 3 + c] =
                    static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            }
        }
    }
    return rgb;
}

// The change between two frames, five times amplified, as grey levels.
std::vector<uint8_t> change(const Image& a, const Image& b) {
    std::vector<uint8_t> rgb(a.pixel_count() * 3);
    for (std::size_t i = 0; i < a.pixel_count(); ++i) {
        float d = 0;
        for (int c = 0; c < 4; ++c)
            d = std::max(d, std::abs(a.pixels[4 * i + c] - b.pixels[4 * i + c]));
        const uint8_t v = static_cast<uint8_t>(std::lround(std::min(1.0f, 5 * d) * 255));
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = v;
    }
    return rgb;
}

// Frames of equal size laid out in a grid, `columns` wide.
struct ContactSheet {
    int32_t cell_w, cell_h, columns, rows;
    std::vector<uint8_t> rgb;

    ContactSheet(int32_t w, int32_t h, int32_t c, int32_t r)
        : cell_w(w),
          cell_h(h),
          columns(c),
          rows(r),
          rgb(static_cast<std::size_t>(w) * c * h * r * 3, 255) {}

    void place(int32_t column, int32_t row, const std::vector<uint8_t>& frame) {
        const std::size_t stride = static_cast<std::size_t>(cell_w) * columns * 3;
        for (int32_t y = 0; y < cell_h; ++y) {
            std::copy_n(frame.data() + static_cast<std::size_t>(y) * cell_w * 3, cell_w * 3,
                        rgb.data() + (static_cast<std::size_t>(row) * cell_h + y) * stride +
                            static_cast<std::size_t>(column) * cell_w * 3);
        }
    }
    void write(const std::string& path) const {
        test::write_png(path, cell_w * columns, cell_h * rows, 3, rgb);
    }
};

TEST(RenderDump, FoldingSequencePictures) {
    const char* dir = std::getenv("KORVANE_DUMP_RENDERS");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "set KORVANE_DUMP_RENDERS=dir to write PNGs";
    const std::string out_dir = dir;

    const Image layer = test::photo_layer(400, 300);
    const std::shared_ptr<const Geometry> g = build_geometry(layer, FoldSettings{}, {});
    ASSERT_FALSE(g->indices.empty());
    std::printf("geometry: %zu vertices, %zu triangles, %zu folds\n", g->positions.size(),
                g->indices.size() / 3, g->folds.size());

    const struct {
        const char* name;
        RenderSettings settings;
    } looks[] = {{"default", default_look()}, {"worn", worn_look()}};
    const struct {
        const char* name;
        double yaw, pitch;  // degrees
    } views[] = {{"head_on", 0, 0}, {"tilted", 25, -20}};
    const double progress[] = {0, 10, 25, 50, 75, 90, 100};
    constexpr int kColumns = sizeof(progress) / sizeof(progress[0]);

    const int32_t w = layer.width + 2 * kMargin, h = layer.height + 2 * kMargin;
    FrameInputs in;
    in.out_offset_x = in.out_offset_y = -kMargin;
    in.out_width = w;
    in.out_height = h;
    for (const auto& look : looks) {
        ContactSheet sheet(w, h, kColumns, 4);
        for (int v = 0; v < 2; ++v) {
            const auto& view = views[v];
            for (int column = 0; column < kColumns; ++column) {
                RenderSettings s = look.settings;
                s.unfold_progress = progress[column];
                s.view_yaw = view.yaw * kPi / 180;
                s.view_pitch = view.pitch * kPi / 180;
                const Image out = render_folded_sheet(layer, *g, s, in, {});
                const std::string name = out_dir + "/" + look.name + "_" + view.name + "_" +
                                         std::to_string(static_cast<int>(progress[column])) +
                                         ".png";
                test::write_png(name, w * kZoom, h * kZoom, 3, over_ground(out, kZoom));
                sheet.place(column, 2 * v, over_ground(out));
                // Beyond 100 the frame is the same, so the step goes back.
                s.unfold_progress += progress[column] + kNear > 100 ? -kNear : kNear;
                sheet.place(column, 2 * v + 1,
                            change(out, render_folded_sheet(layer, *g, s, in, {})));
            }
        }
        sheet.write(out_dir + "/contact_" + look.name + ".png");
    }

    // The layer at half opacity, unfolded: a sample exactly on an edge shared
    // by two triangles is composited once for each, so mesh lines that pass
    // through sample positions show as more opaque lines.
    Image half = layer;
    for (std::size_t i = 0; i < half.pixel_count(); ++i) half.pixels[4 * i + 3] *= 0.5f;
    const std::shared_ptr<const Geometry> half_g = build_geometry(half, FoldSettings{}, {});
    test::write_png(
        out_dir + "/translucent_100.png", w * kZoom, h * kZoom, 3,
        over_ground(render_folded_sheet(half, *half_g, RenderSettings{}, in, {}), kZoom));
}

}  // namespace
}  // namespace korvane
