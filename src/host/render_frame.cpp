/*
 * Takes one frame from the host's input buffer to its output buffer. render_frame checks the pixel
 * formats, then either copies the input straight through or converts it to an Image, turns that
 * into the paper sheet and passes it to render_image, which tries the GPU before the CPU. Window
 * offsets, content images and the mesh key travel in FrameInputs, which is filled step by step.
 * The order matters: the source must be final before the geometry is keyed on it, and the output
 * rectangle must be settled before the window is set. Failures leave as exceptions.
 */
#include "host/render_frame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "cpu/renderers.h"
#include "detail/image_io.h"
#include "detail/partial_frame.h"
#include "detail/suite_handle.h"
#include "diag/log.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "gpu/gpu_frame.h"
#include "platform/os/os.h"

namespace korvane {

namespace {

// Tests the world and its data pointer together, so a null world and a world without pixel memory
// are handled alike.
bool has_pixels(const PF_EffectWorld* w) {
    return w != nullptr && w->data != nullptr;
}

// Turns a failing suite call into an exception, so callers never compare or use the INVALID start
// value after an error.
PF_PixelFormat pixel_format(const PF_WorldSuite2& suite, const PF_EffectWorld& world) {
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    if (suite.PF_GetPixelFormat(&world, &format) != PF_Err_NONE) {
        throw std::runtime_error("Unknown AE pixel format");
    }
    return format;
}

// The callbacks capture `host` by reference, so the context must not outlive the host data it was
// made from. A callback the host lacks leaves its member as constructed.
RenderContext make_context(PF_InData& host) {
    RenderContext context;
    if (host.inter.abort != nullptr) {
        // Any non-zero answer counts as a request to stop, not just one particular code.
        context.cancel = [&host] { return host.inter.abort(host.effect_ref) != PF_Err_NONE; };
    }
    if (host.inter.progress != nullptr) {
        context.progress = [&host](double f) {
            // The fraction becomes a whole count out of 100 and the cast truncates: 0.5 reports
            // 50, 0.999 reports 99.
            host.inter.progress(host.effect_ref, static_cast<A_long>(f * 100.0), 100);
        };
    }
    return context;
}

// The sheet keeps the reference frame's outline; where the current frame
// lacks coverage it shows the paper back colour.
void apply_locked_contour(Image& source, const Image& reference, const Rgba& back) {
    // The loop uses one index for both images, so differing sizes would pair unrelated pixels or
    // read past the end of the reference.
    if (reference.width != source.width || reference.height != source.height) {
        throw std::runtime_error("Locked contour dimensions changed");
    }
    const std::size_t count = source.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        float* px = &source.pixels[4 * i];
        const float L = reference.pixels[4 * i + 3];
        const float U = px[3];
        // Only pixels that lost coverage are mixed. With L = 1 and U = 0.25, m is 0.25 and the
        // colour becomes three quarters paper back and one quarter source. The 1e-8 floor keeps
        // the division away from a vanishing L.
        if (L > U && L > 1e-8f) {
            const float m = std::clamp(U / L, 0.0f, 1.0f);
            px[0] = (1 - m) * back.r + m * px[0];
            px[1] = (1 - m) * back.g + m * px[1];
            px[2] = (1 - m) * back.b + m * px[2];
        }
        // Runs for every pixel, mixed or not. Where the current frame covers more than the
        // reference, the colour stays and the alpha drops to the reference's, which cuts the
        // excess off.
        px[3] = L;
    }
}

// One bit per optional look that costs render time, so that the seconds on
// the summary line can be read against what was switched on. The values are
// part of the line's format and never change.
int styles_of(const RenderSettings& s) {
    // The bits add up: wrinkles together with a shake give 1 + 16 = 17.
    int styles = 0;
    if (s.wrinkle_strength > 0) styles |= 1;
    if (s.stain_strength > 0) styles |= 2;
    if (s.print_wear_strength > 0) styles |= 4;
    // Printing needs both a mode and a mix above zero to count, since either alone leaves the bit
    // clear.
    if (s.print_mode != PrintMode::kOff && s.print_mix > 0) styles |= 8;
    if (s.shake_x != 0 || s.shake_y != 0 || s.shake_rotation != 0) styles |= 16;
    return styles;
}

// The output's pixel format, checked against the input's.
PF_PixelFormat checked_format(PF_InData& host, const PF_EffectWorld& in,
                              const PF_EffectWorld* output) {
    const SuiteHandle<PF_WorldSuite2> suite(host.pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
    if (!suite || suite->PF_GetPixelFormat == nullptr) {
        throw std::runtime_error("AE World Suite unavailable");
    }
    const PF_PixelFormat format = pixel_format(*suite.get(), *output);
    // The comparison is skipped for an input without pixels, so an empty layer takes the output's
    // format instead of failing.
    if (has_pixels(&in) && pixel_format(*suite.get(), in) != format) {
        throw std::runtime_error("Input/output depth mismatch");
    }
    return format;
}

// Rectangular paper: the sheet is the whole layer, opaque, in the base paper
// colour.
void fill_with_paper(Image& source, const RenderSettings& s) {
    const Rgba& paper = s.base_paper_color;
    for (std::size_t i = 0; i < source.pixel_count(); ++i) {
        float* px = &source.pixels[4 * i];
        px[0] = paper.r;
        px[1] = paper.g;
        px[2] = paper.b;
        px[3] = 1.0f;
    }
}

// The output rectangle relative to the canvas.
void set_output_window(FrameInputs& inputs, const CanvasRect& canvas,
                       const CanvasRect& output_rect) {
    // The offset is negative when the output starts before the canvas: canvas x = -10 and output x
    // = -30 give -20. The renderers and the fiber probe both work from these offsets.
    inputs.out_offset_x = output_rect.x - canvas.x;
    inputs.out_offset_y = output_rect.y - canvas.y;
    inputs.out_width = output_rect.width;
    inputs.out_height = output_rect.height;
}

// The folded sheet's geometry through the cache, its key kept with the frame.
std::shared_ptr<const Geometry> fold_geometry(const FoldSettings& settings,
                                              const CanvasRect& canvas, const Image& source,
                                              const RenderContext& context, FrameInputs& inputs) {
    // Works on a copy because the settings are const. The focus moves from layer to canvas
    // coordinates before the key is computed, so that key and geometry see the same values: a
    // focus at 150 on a canvas starting at 100 becomes 50.
    FoldSettings fold = settings;
    fold.focus_x -= canvas.x;
    fold.focus_y -= canvas.y;
    inputs.mesh_key = geometry_key(source, fold);
    return get_geometry(inputs.mesh_key, source, fold, context);
}

// The frame on the GPU when it delivers one, else on the CPU; `backend`
// names which.
PartialFrame render_image(const RenderSettings& s, const FrameInputs& inputs, bool flat,
                          const Image& source, const RenderContext& context,
                          const std::shared_ptr<const Geometry>& geometry,
                          const CanvasRect& output_rect, RenderStats& stats, const char*& backend) {
    // The job borrows the settings, inputs, source, context and stats by address, all owned by the
    // caller, while the geometry is passed as a shared pointer.
    GpuJob job{&s, &inputs, flat, &source, &context, &stats, geometry};
    // Each side is clamped before the cast, because a negative int turned into uint64_t would
    // become a huge pixel count.
    const uint64_t output_pixels = static_cast<uint64_t>(std::max(output_rect.width, 0)) *
                                   static_cast<uint64_t>(std::max(output_rect.height, 0));
    std::shared_ptr<Image> gpu = try_gpu_frame(os::tick_ms(), s.aa_samples, output_pixels, job);
    backend = "D3D11";
    // A null GPU image is not an error here: control falls through to the CPU with the same
    // inputs.
    if (gpu) return whole_frame(std::move(*gpu));
    backend = "CPU";
    // The flat case must return first, since `geometry` is null for a flat sheet and the folded
    // renderer dereferences it.
    if (flat) return render_flat_frame(source, s, inputs, context.cancel);
    return render_folded_frame(source, *geometry, s, inputs, context.cancel);
}

// One layer pixel, (142, 120), of the finished frame. Pixel and window are
// frozen so that logs from different depths, backends and builds can be
// compared line by line.
void log_fiber_diagnostic(const RenderSettings& s, const FrameInputs& inputs,
                          const PartialFrame& result, PF_PixelFormat format,
                          const FrameImages& images) {
    // Goes from canvas to output window to stored part. With an offset of -20 and left = 5, x is
    // 142 + 20 - 5 = 157.
    const int32_t x = 142 - inputs.out_offset_x - result.left;
    const int32_t y = 120 - inputs.out_offset_y - result.top;
    float px[4] = {0, 0, 0, 0};
    // A probe point outside the stored part is still logged, with all four values at zero.
    if (x >= 0 && y >= 0 && x < result.part.width && y < result.part.height) {
        const float* p = result.part.pixel(x, y);
        std::copy(p, p + 4, px);
    }
    char line[300];
    std::snprintf(line, sizeof line,
                  "fiber diagnostic format=%d premul=%g,%g,%g alpha=%g front=%d back=%d "
                  "length=%g width=%g",
                  static_cast<int>(format), px[0], px[1], px[2], px[3], images.front ? 1 : 0,
                  images.back ? 1 : 0, s.fiber_length, s.fiber_width);
    log_line(line);
}

// Expects an output that is not null, which render_frame has checked by then.
void log_render(const char* backend, PF_PixelFormat format, const PF_EffectWorld& in,
                const PF_EffectWorld* output, const CanvasRect& canvas, const RenderSettings& s,
                const std::shared_ptr<const Geometry>& geometry, const RenderStats& stats,
                std::chrono::steady_clock::time_point start) {
    // The clock is read here, so the seconds cover everything since the format check, including
    // the write into the host's buffer.
    const double seconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count()) /
                           1e9;
    // A flat frame has no geometry and logs zero vertices and triangles; otherwise three indices
    // make one triangle.
    const std::size_t vertices = geometry ? geometry->positions.size() : 0;
    const std::size_t triangles = geometry ? geometry->indices.size() / 3 : 0;
    char line[1000];
    std::snprintf(line, sizeof line,
                  "render backend=%s format=%d input=%ldx%ld(%ld,%ld) output=%ldx%ld(%ld,%ld) "
                  "canvas=%dx%d unfold=%.3f vertices=%zu triangles=%zu seconds=%.4f "
                  "gpu_upload_ms=%.3f gpu_submit_ms=%.3f gpu_readback_ms=%.3f texture=%.2f "
                  "border=%.2f fold_shadow=%.2f drop_shadow=%.2f styles=%d adapter=%s",
                  backend, static_cast<int>(format), static_cast<long>(in.width),
                  static_cast<long>(in.height), static_cast<long>(in.origin_x),
                  static_cast<long>(in.origin_y), static_cast<long>(output->width),
                  static_cast<long>(output->height), static_cast<long>(output->origin_x),
                  static_cast<long>(output->origin_y), canvas.width, canvas.height,
                  s.unfold_progress, vertices, triangles, seconds, stats.upload_ms, stats.submit_ms,
                  stats.readback_ms, s.texture_strength, s.border_width, s.fold_shadow,
                  s.drop_shadow, styles_of(s), stats.adapter.c_str());
    log_line(line);
}

}  // namespace

// An output without pixels is a successful no-op, decided before the format check reads the output
// world.
PF_Err render_frame(PF_InData& host, const PF_EffectWorld* input, PF_EffectWorld* output,
                    const FrameSettings& settings, const CanvasRect& canvas, bool use_origin,
                    CanvasRect& output_rect, const FrameImages& images) {
    if (!has_pixels(output)) return PF_Err_NONE;
    // Stands in for a null input, so the code below can read sizes and origins as zeros without
    // testing the pointer again.
    const PF_EffectWorld empty_world{};
    const PF_EffectWorld& in = input != nullptr ? *input : empty_world;
    const PF_PixelFormat format = checked_format(host, in, output);

    const auto start = std::chrono::steady_clock::now();
    const RenderSettings& s = settings.render;
    FrameInputs inputs;
    inputs.front_image = images.front;
    inputs.back_image = images.back;
    inputs.texture_image = images.texture;

    const std::optional<PixelDepth> depth = pixel_depth_of(format);
    // The copy is allowed only when nothing can alter the picture: a locked contour or a front
    // image rules it out even if the settings alone would pass.
    if (has_pixels(&in) && !images.contour_ref && !inputs.front_image && is_pass_through(s)) {
        if (!depth) throw std::runtime_error("Unsupported AE pixel format");
        // Four channels per pixel: 4 x 4 bytes for float, 4 x 2 for 16 bit, 4 x 1 for the
        // remaining depth.
        const int bpp = *depth == PixelDepth::kFloat ? 16 : *depth == PixelDepth::k16 ? 8 : 4;
        copy_world(in, *output, bpp, use_origin);
        // Leaves before output_rect is resolved and before any log line, so passed-through frames
        // have no render summary.
        return PF_Err_NONE;
    }

    const RenderContext context = make_context(host);
    if (!depth) throw std::runtime_error("Unsupported image format");
    Image source = image_from_world(in, *depth, canvas, use_origin);

    // The copy is taken before the next two steps change `source`, so the photo keeps the layer's
    // own pixels while `source` becomes the sheet beneath it. A front image supplied by the caller
    // takes precedence.
    if (!inputs.front_image && photo_transform_active(s)) {
        inputs.front_image = std::make_shared<const Image>(source);
    }
    if (images.contour_ref) apply_locked_contour(source, *images.contour_ref, s.back_color);
    // Follows the contour step and overwrites every pixel with opaque paper, so a rectangular
    // sheet shows nothing of the locked outline.
    if (s.paper_shape == PaperShape::kRectangular) fill_with_paper(source, s);

    // Only the width marks the rectangle as unset. The caller's variable is changed too, and the
    // window offsets below depend on the result.
    if (output_rect.width == 0) output_rect = canvas;
    set_output_window(inputs, canvas, output_rect);

    const bool flat = is_flat(s);
    std::shared_ptr<const Geometry> geometry;
    // The mesh key is derived from `source`, so any further edit of the sheet belongs above this
    // line; a later one would leave key and mesh describing different pixels.
    if (!flat) geometry = fold_geometry(settings.fold, canvas, source, context, inputs);

    RenderStats stats;
    const char* backend = nullptr;
    const PartialFrame result =
        render_image(s, inputs, flat, source, context, geometry, output_rect, stats, backend);
    // A fixed probe of the torn-edge fibers, logged only while the unfold
    // progress lies in a window of 0.01 % so that a rendered sequence writes
    // it on about one frame, not on every one.
    if (s.fiber_strength > 0 && s.unfold_progress > 73.68 && s.unfold_progress < 73.69) {
        log_fiber_diagnostic(s, inputs, result, format, images);
    }

    // The stored part in place; the writer clears every buffer pixel beyond it.
    const CanvasRect stored{output_rect.x + result.left, output_rect.y + result.top,
                            result.part.width, result.part.height};
    world_from_image(*output, *depth, result.part, stored, use_origin, true);
    log_render(backend, format, in, output, canvas, s, geometry, stats, start);
    return PF_Err_NONE;
}

}  // namespace korvane
