#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>

#include "cpu/frame_maps.h"
#include "cpu/lighting.h"
#include "cpu/material.h"
#include "cpu/output_window.h"
#include "cpu/renderers.h"
#include "cpu/sampling.h"
#include "cpu/screen_triangles.h"
#include "cpu/shading_context.h"
#include "cpu/stage_clock.h"
#include "detail/image.h"
#include "detail/partial_frame.h"
#include "geometry/parallel_for.h"

namespace korvane {
namespace {

constexpr int32_t kBandRows = 16;

// Texel (x, y) of the image as straight colour, its alpha multiplied by the
// mask when there is one; outside the image, transparent.
Rgba texel(const Image& image, const float* alpha_mask, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return {0, 0, 0, 0};
    const float* p = image.pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
    float alpha = p[3];
    if (alpha_mask != nullptr) {
        alpha *= alpha_mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)];
    }
    return {p[0], p[1], p[2], alpha};
}

// Layer pixels around the layer a sample can still draw from: bilinear
// filtering reaches one texel beyond a sample, a coarser fiber level a few
// layer pixels; this leaves room over both.
constexpr double kReachMargin = 8;

// The output pixels the flat sheet can draw: the layer grown by the margin,
// moved by the shake, in the output window; the whole window when the shake
// is not finite.
PixelRect flat_sheet_reach(const Image& layer, const OutputWindow& window,
                           const RenderSettings& s) {
    const PixelRect whole{0, 0, int64_t{window.width} - 1, int64_t{window.height} - 1};
    const Vec2 centre{layer.width * 0.5, layer.height * 0.5};
    const double x0 = -kReachMargin, y0 = -kReachMargin;
    const double x1 = layer.width + kReachMargin, y1 = layer.height + kReachMargin;
    double min_x = x0, min_y = y0, max_x = x1, max_y = y1;
    if (s.shake_x != 0 || s.shake_y != 0 || s.shake_rotation != 0) {
        // A turn and a shift: the corners bound the moved rectangle.
        min_x = min_y = std::numeric_limits<double>::infinity();
        max_x = max_y = -std::numeric_limits<double>::infinity();
        for (const Vec2& corner : {Vec2{x0, y0}, Vec2{x1, y0}, Vec2{x0, y1}, Vec2{x1, y1}}) {
            const Vec2 p = apply_shake(corner, centre, s, false);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return whole;
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
        }
    }
    // In output pixels, clamped to just beyond the window before the
    // conversion so that far-off values stay in range.
    auto output = [](double v, int32_t offset, int32_t size) {
        return static_cast<int64_t>(std::clamp(v - offset, -2.0, static_cast<double>(size) + 1));
    };
    return {output(std::floor(min_x) - 1, window.offset_x, window.width),
            output(std::floor(min_y) - 1, window.offset_y, window.height),
            output(std::ceil(max_x) + 1, window.offset_x, window.width),
            output(std::ceil(max_y) + 1, window.offset_y, window.height)};
}

}  // namespace

PartialFrame render_flat_frame(const Image& layer, const RenderSettings& settings,
                               const FrameInputs& inputs, const CancelCheck& cancel,
                               FrameTimings* timings) {
    StageClock clock(timings);
    const RenderSettings& s = settings;
    const OutputWindow window = output_window(layer, inputs);
    const FrameMaps maps = prepare_frame_maps(layer, s, cancel);
    // Stands in for the geometry's content rectangle: the visible part of the
    // unmasked layer, grown by two pixels.
    const PixelBox box = opaque_bounds(layer);
    // Only what the sheet and its drop shadow can reach is stored.
    const PixelRect reach = flat_sheet_reach(layer, window, s);
    PartialFrame out = partial_frame(window.width, window.height,
                                     drop_shadow_area(reach, s, window.width, window.height));
    clock.lap(&FrameTimings::maps);

    const ShadingContext ctx =
        shading_context(s, inputs, maps, box.x, box.y, box.width, box.height);

    const bool shaken = s.shake_x != 0 || s.shake_y != 0 || s.shake_rotation != 0;
    const Vec2 centre{layer.width * 0.5, layer.height * 0.5};
    const bool plain_front = !ctx.front_image && !photo_transform_active(s);
    const bool material = material_needed(ctx);
    const bool wrinkles = s.wrinkle_strength > 0;
    // The flat sheet faces the viewer: unturned light, the sheet's own frame.
    const Vec3 light = make_light(0.0, 0.0).world;
    const Vec3 normal{0, 0, 1}, tangent{1, 0, 0}, bitangent{0, -1, 0};
    const FiberLod fibers = ctx.torn ? fiber_lod(*ctx.torn, 1.0) : FiberLod{};

    // The premultiplied colour of the paper at texel position (X, Y), given
    // the layer's texel there; false where it is clear.
    auto shade = [&](double X, double Y, const Rgba& content, float px[4]) {
        TornSample torn;
        if (ctx.torn) torn = torn_sample(*ctx.torn, X, Y, fibers);
        const float alpha = ctx.torn ? torn_alpha(torn) : content.a;
        if (!(alpha > 0)) return false;
        const double u = (X + 0.5 - box.x) / box.width;
        const double v = (Y + 0.5 - box.y) / box.height;
        Rgba colour = plain_front ? content : front_colour(ctx, u, v, content);
        if (material) {
            colour = material_stack(ctx, colour, u, v, contour_distance(ctx.contour, X, Y), true);
        }
        if (ctx.torn) colour = torn_colour(ctx, colour, torn);
        if (wrinkles) {
            const double w = wrinkle_factor(s, u, v, normal, tangent, bitangent, light);
            colour.r = static_cast<float>(colour.r * w);
            colour.g = static_cast<float>(colour.g * w);
            colour.b = static_cast<float>(colour.b * w);
        }
        px[0] = colour.r * alpha;
        px[1] = colour.g * alpha;
        px[2] = colour.b * alpha;
        px[3] = alpha;
        return true;
    };

    // One sample per pixel, at its centre: unshaken, output pixels sit on
    // texels and read them unfiltered.
    auto one_sample = [&](int32_t x, int32_t y, float* px) {
        double X = static_cast<double>(x) + window.offset_x;
        double Y = static_cast<double>(y) + window.offset_y;
        Rgba content;
        if (shaken) {
            // Between texels once shaken, so filtered.
            const Vec2 p = apply_shake({X + 0.5, Y + 0.5}, centre, s, true);
            X = p.x - 0.5;
            Y = p.y - 0.5;
            content = sample_content(*ctx.coverage, ctx.coverage_mask, X, Y);
        } else {
            content =
                texel(*ctx.coverage, ctx.coverage_mask, static_cast<int64_t>(x) + window.offset_x,
                      static_cast<int64_t>(y) + window.offset_y);
        }
        shade(X, Y, content, px);
    };

    // With edge antialiasing, the four samples the folded sheet's renderer
    // takes, each filtered and shaded, then averaged: so the last frames of
    // an unfold and the flat frame at 100 show the same picture.
    const SamplePattern pattern = sample_pattern(4);
    auto four_samples = [&](int32_t x, int32_t y, float* px) {
        float sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < pattern.count; ++k) {
            double X = x + pattern.offsets[k][0] + window.offset_x;
            double Y = y + pattern.offsets[k][1] + window.offset_y;
            if (shaken) {
                const Vec2 p = apply_shake({X, Y}, centre, s, true);
                X = p.x;
                Y = p.y;
            }
            X -= 0.5;
            Y -= 0.5;
            float sample[4];
            if (!shade(X, Y, sample_content(*ctx.coverage, ctx.coverage_mask, X, Y), sample)) {
                continue;
            }
            for (int c = 0; c < 4; ++c) sum[c] += sample[c] / static_cast<float>(pattern.count);
        }
        for (int c = 0; c < 4; ++c) px[c] = sum[c];
    };
    const bool antialiased = s.aa_samples > 1;

    // Bands of rows on the worker threads; only the calling thread asks the
    // host whether to stop: before the first band, after each band it
    // finishes, and once all are done (other threads may have drawn them all).
    const std::thread::id caller = std::this_thread::get_id();
    check_cancel(cancel);
    // Rows and columns of what is stored, in output pixels.
    const int32_t left = out.left, top = out.top;
    const int32_t right = left + out.part.width, bottom = top + out.part.height;
    const auto band_count = static_cast<uint64_t>((out.part.height + kBandRows - 1) / kBandRows);
    parallel_tasks(
        band_count,
        [&](uint64_t band, int) {
            const int32_t first = top + static_cast<int32_t>(band) * kBandRows;
            for (int32_t y = first; y < std::min(bottom, first + kBandRows); ++y) {
                float* row = out.part.pixel(0, y - top);
                for (int32_t x = left; x < right; ++x) {
                    float* px = row + 4 * static_cast<std::size_t>(x - left);
                    if (antialiased) {
                        four_samples(x, y, px);
                    } else {
                        one_sample(x, y, px);
                    }
                }
            }
            if (std::this_thread::get_id() == caller) check_cancel(cancel);
        },
        inputs.render_threads);
    check_cancel(cancel);
    clock.lap(&FrameTimings::raster);

    if (s.drop_shadow > 0) {
        drop_shadow(out, s, cancel);
        clock.lap(&FrameTimings::drop_shadow);
    }
    return out;
}

Image render_flat_sheet(const Image& layer, const RenderSettings& settings,
                        const FrameInputs& inputs, const CancelCheck& cancel,
                        FrameTimings* timings) {
    return full_image(render_flat_frame(layer, settings, inputs, cancel, timings));
}

}  // namespace korvane
