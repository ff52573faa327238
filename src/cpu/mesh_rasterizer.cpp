#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "cpu/frame_maps.h"
#include "cpu/lighting.h"
#include "cpu/material.h"
#include "cpu/output_window.h"
#include "cpu/renderers.h"
#include "cpu/sampling.h"
#include "cpu/screen_triangles.h"
#include "cpu/screen_vertex.h"
#include "cpu/shading_context.h"
#include "cpu/stage_clock.h"
#include "detail/image.h"
#include "detail/partial_frame.h"
#include "detail/scratch_pool.h"
#include "geometry/geometry.h"
#include "geometry/parallel_for.h"
#include "geometry/posing.h"
#include "math/portable_math.h"

namespace korvane {
namespace {

// One coverage sample of the output: premultiplied colour and alpha of the
// layers composited into it so far, and the depth of the nearest of them.
struct CoverageSample {
    float r = 0, g = 0, b = 0, a = 0;
    float depth = -std::numeric_limits<float>::infinity();
};

// The barycentric slack that lets a shared edge cover both of its triangles.
constexpr double kEdgeSlack = -1e-9;
// Coverage below this is treated as empty paper.
constexpr float kMinCoverage = 0.006f;
// A stored layer at least this opaque hides everything behind it.
constexpr double kOpaque = 0.99999;
// Below this |cos(pitch) cos(yaw)| the view runs too close to the sheet's
// plane for the height in the stack to order what a ray meets.
constexpr double kEdgeOnView = 0.05;
// pi - 1e-9: from here a fold counts as shut. Angles interpolated towards the
// closed state can end a rounding error short of pi.
constexpr double kClosedAngle = 3.141592652589793;
// Triangles between cancel polls within a tile.
constexpr std::size_t kCancelStride = 8192;

Vec3 mix3(const double a[3], const double b[3], const double c[3], double w0, double w1,
          double w2) {
    return {w0 * a[0] + w1 * b[0] + w2 * c[0], w0 * a[1] + w1 * b[1] + w2 * c[1],
            w0 * a[2] + w1 * b[2] + w2 * c[2]};
}

// Everything shade_pixel reads that stays fixed for the frame.
struct FrameState {
    const RenderSettings* settings = nullptr;
    const ShadingContext* ctx = nullptr;
    const Light* light = nullptr;
    const ShadowMap* shadow = nullptr;
    const std::vector<ScreenVertex>* screen = nullptr;
    SamplePattern pattern;
    double front_setback = 0;  // see front_setback()
    bool material = false;     // the material stack has a step to run
    bool shadowed = false;     // the shadow term can change the light factor
    bool wrinkles = false;
};

// Which samples a drawing pass takes: the opaque ones first, for every
// triangle, then the translucent ones of the triangles that have some. A
// sample keeps one composite and the depth of its nearest layer, so an opaque
// layer met after a translucent one above it could no longer hide what lies
// further down: the buried layer would show through it.
enum class SamplePass { kOpaqueSamples, kTranslucentSamples };

// Covers, shades and composites the samples of pixel (x, y) that triangle
// `tri` reaches into `pixel`, the pixel's samples, those of `pass` only.
// Returns whether the opaque pass left a translucent sample for the next.
bool shade_pixel(const FrameState& f, const ScreenTriangle& tri, int32_t x, int32_t y,
                 SamplePass pass, CoverageSample* pixel) {
    const ScreenVertex& a = (*f.screen)[tri.v[0]];
    const ScreenVertex& b = (*f.screen)[tri.v[1]];
    const ScreenVertex& c = (*f.screen)[tri.v[2]];

    double weights[4][3];
    bool covered[4] = {false, false, false, false};
    bool any = false;
    for (int k = 0; k < f.pattern.count; ++k) {
        const double sx = x + f.pattern.offsets[k][0];
        const double sy = y + f.pattern.offsets[k][1];
        const double e = ((sx - a.px) * (c.py - a.py) - (sy - a.py) * (c.px - a.px)) / tri.area;
        const double d = ((sy - a.py) * (b.px - a.px) - (sx - a.px) * (b.py - a.py)) / tri.area;
        const double w0 = 1.0 - e - d;
        weights[k][0] = w0;
        weights[k][1] = e;
        weights[k][2] = d;
        covered[k] = w0 >= kEdgeSlack && e >= kEdgeSlack && d >= kEdgeSlack;
        any = any || covered[k];
    }
    if (!any) return false;
    bool translucent_left = false;

    const RenderSettings& s = *f.settings;
    const ShadingContext& ctx = *f.ctx;
    for (int k = 0; k < f.pattern.count; ++k) {
        if (!covered[k]) continue;
        const double w0 = weights[k][0];
        const double w1 = weights[k][1];
        const double w2 = weights[k][2];
        CoverageSample& stored = pixel[k];
        // Depths are kept in single precision; comparing the rounded value
        // keeps a shared edge of one layer drawn twice on the same side.
        const double depth_at = w0 * a.depth + w1 * b.depth + w2 * c.depth;
        float depth = static_cast<float>(depth_at);
        if (stored.depth > depth && stored.a >= kOpaque) continue;

        Vec3 n = normalized(mix3(a.n, b.n, c.n, w0, w1, w2));
        const bool front = !(n.z < 0);
        if (front && f.front_setback > 0) {
            depth = static_cast<float>(depth_at - f.front_setback);
            if (stored.depth > depth && stored.a >= kOpaque) continue;
        }

        const double u = w0 * a.u + w1 * b.u + w2 * c.u;
        const double v = w0 * a.v + w1 * b.v + w2 * c.v;
        const double cx = u * ctx.cw + ctx.cx0 - 0.5;
        const double cy = v * ctx.ch + ctx.cy0 - 0.5;
        // With a torn edge the coverage comes from its atlas, and the layer
        // is read only where its colour shows: on the front.
        TornSample torn;
        Rgba content;
        float alpha;
        if (ctx.torn) {
            torn = torn_sample(*ctx.torn, cx, cy, tri.fibers);
            alpha = torn_alpha(torn);
            if (alpha < kMinCoverage) continue;
            if (front) content = sample_content(*ctx.coverage, ctx.coverage_mask, cx, cy);
        } else {
            content = sample_content(*ctx.coverage, ctx.coverage_mask, cx, cy);
            alpha = content.a;
            if (alpha < kMinCoverage) continue;
        }
        if ((alpha >= kOpaque) != (pass == SamplePass::kOpaqueSamples)) {
            translucent_left = translucent_left || pass == SamplePass::kOpaqueSamples;
            continue;
        }

        Vec3 t, bt;
        if (f.wrinkles) {
            t = mix3(a.t, b.t, c.t, w0, w1, w2);
            t = normalized(t - n * dot(t, n));
            bt = normalized(cross(n, t));
        }
        if (!front) n = n * -1.0;

        double shadow = 1.0;
        if (f.shadowed) {
            const double lx = w0 * a.lx + w1 * b.lx + w2 * c.lx;
            const double ly = w0 * a.ly + w1 * b.ly + w2 * c.ly;
            const double lz = w0 * a.lz + w1 * b.lz + w2 * c.lz;
            shadow = shadow_test(*f.shadow, lx, ly, lz, tri.slopes);
        }
        double light = light_factor(s, *f.light, n, shadow);

        Rgba colour = front ? front_colour(ctx, u, v, content) : back_colour(ctx, u, v);
        if (f.material) {
            const double distance = front ? contour_distance(ctx.contour, cx, cy) : 1000000.0;
            colour = material_stack(ctx, colour, u, v, distance, front);
        }
        if (ctx.torn) colour = torn_colour(ctx, colour, torn);
        if (f.wrinkles) {
            // The relief frame follows the printed side: (t, -b) in front,
            // (-t, b) behind, both taken before the normal was flipped.
            const Vec3 T = front ? t : t * -1.0;
            const Vec3 B = front ? bt * -1.0 : bt;
            light *= wrinkle_factor(s, u, v, n, T, B, f.light->view);
        }

        const double qr = colour.r * light * alpha;
        const double qg = colour.g * light * alpha;
        const double qb = colour.b * light * alpha;
        if (depth >= stored.depth) {
            // Nearer: over what is stored.
            const double keep = 1.0 - alpha;
            stored.r = static_cast<float>(stored.r * keep + qr);
            stored.g = static_cast<float>(stored.g * keep + qg);
            stored.b = static_cast<float>(stored.b * keep + qb);
            stored.a = static_cast<float>(stored.a * keep + alpha);
            stored.depth = depth;
        } else {
            // Farther, behind a translucent layer: under what is stored.
            const double through = 1.0 - stored.a;
            stored.r = static_cast<float>(stored.r + through * qr);
            stored.g = static_cast<float>(stored.g + through * qg);
            stored.b = static_cast<float>(stored.b + through * qb);
            stored.a = static_cast<float>(stored.a + through * alpha);
        }
    }
    return translucent_left;
}

void check_mesh(const Geometry& g) {
    if (g.indices.size() % 3 != 0) throw std::runtime_error("Mesh index count not a multiple of 3");
    if (g.uvs.size() != g.positions.size()) throw std::runtime_error("Mesh uv count mismatch");
    const std::size_t count = g.positions.size();
    for (uint32_t index : g.indices) {
        if (index >= count) throw std::runtime_error("Mesh index out of range");
    }
}

// +1 or -1 when layers are ordered by their height in the stack, as the
// view looks down on the sheet or up at it; 0 near edge-on, where the camera
// depth orders them. Along any ray of the orthographic camera the height
// changes by cos(pitch) cos(yaw) per unit of depth, so both give the same
// order, but the heights keep the hair-thin gaps of a closed bundle that the
// camera depth, rounded to single precision, loses: its layers would flicker.
double stack_order(const RenderSettings& s) {
    const double d = pm::cos(s.view_pitch) * pm::cos(s.view_yaw);
    if (!(std::abs(d) > kEdgeOnView)) return 0.0;
    return d > 0 ? 1.0 : -1.0;
}

// Within a shut bundle (the first two folds of a closing plan closed) the
// front faces in view are those that nothing covers. Elsewhere the bends,
// drawn as chords, let an inner layer's front poke through the outer layer's
// back by a fraction of the bundle's height; setting front faces back by that
// height keeps the pokes hidden, while a front with no back face behind it
// still draws. 0 when no setback applies.
double front_setback(const Geometry& geometry, const RenderSettings& s, double order) {
    if (order == 0.0 || !geometry.closing) return 0.0;
    const std::vector<double> angles =
        fold_angles(geometry, s.unfold_progress, s.max_concurrent_folds);
    if (angles.size() < 2 || angles[0] < kClosedAngle || angles[1] < kClosedAngle) return 0.0;
    double height = 0.0;
    for (const Fold& fold : geometry.folds) height = std::max(height, 2.0 * fold.stack_offset);
    return height;
}

// The posed vertices on screen (output pixels, relative to the window
// offset) and as the light sees them (shadow-map pixels).
void project_vertices(const std::vector<PosedVertex>& posed, const Geometry& geometry,
                      const Light& light, double order, double off_x, double off_y,
                      std::vector<ScreenVertex>& screen, std::vector<ScreenVertex>& casters) {
    const double scale = geometry.scale;
    for (std::size_t i = 0; i < posed.size(); ++i) {
        const PosedVertex& p = posed[i];
        const double lx = dot(p.world, light.u);
        const double ly = dot(p.world, light.v);
        const double lz = dot(p.world, light.world);

        ScreenVertex& sv = screen[i];
        sv = ScreenVertex{};
        sv.px = p.camera.x / scale + geometry.origin_x - off_x;
        sv.py = geometry.origin_y - p.camera.y / scale - off_y;
        sv.depth = order != 0.0 ? order * p.world.z : p.camera.z;
        sv.u = p.u;
        sv.v = p.v;
        sv.n[0] = p.normal.x;
        sv.n[1] = p.normal.y;
        sv.n[2] = p.normal.z;
        sv.t[0] = p.tangent.x;
        sv.t[1] = p.tangent.y;
        sv.t[2] = p.tangent.z;
        sv.lx = lx;
        sv.ly = ly;
        sv.lz = lz;

        ScreenVertex& cv = casters[i];
        cv = ScreenVertex{};
        cv.px = (lx / kShadowMapExtent + 0.5) * kShadowMapSize;
        cv.py = (0.5 - ly / kShadowMapExtent) * kShadowMapSize;
        cv.depth = lz;
        cv.u = p.u;
        cv.v = p.v;
        cv.lx = lx;
        cv.ly = ly;
        cv.lz = lz;
    }
}

// The shake moves the picture, not the light: shadow vertices stay put.
void shake_screen(std::vector<ScreenVertex>& screen, const Image& layer, double off_x, double off_y,
                  const RenderSettings& s) {
    if (s.shake_x != 0 || s.shake_y != 0 || s.shake_rotation != 0) {
        const Vec2 centre{layer.width * 0.5 - off_x, layer.height * 0.5 - off_y};
        for (ScreenVertex& sv : screen) {
            const Vec2 moved = apply_shake({sv.px, sv.py}, centre, s, false);
            sv.px = moved.x;
            sv.py = moved.y;
        }
    }
}

FrameState frame_state(const RenderSettings& s, const ShadingContext& ctx, const Light& light,
                       const ShadowMap& shadow, const std::vector<ScreenVertex>& screen,
                       int samples) {
    FrameState f;
    f.settings = &s;
    f.ctx = &ctx;
    f.light = &light;
    f.shadow = &shadow;
    f.screen = &screen;
    f.pattern = sample_pattern(samples);
    f.material = material_needed(ctx);
    // Self shadow only scales the light by fold shadow strength times the fold
    // factor; where that is 0 the shadow test cannot change a sample.
    const double fold_weight =
        std::clamp(static_cast<double>(s.fold_shadow), 0.0, 1.0) * fold_factor(s.unfold_progress);
    f.shadowed = !(fold_weight <= 0.0);
    f.wrinkles = s.wrinkle_strength > 0;
    return f;
}

// One tile of the output: the samples of its pixels, drawn in cache.
struct TileRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels [x0, x1) x [y0, y1)
};

// Covers, shades and composites the samples of `pass` that one triangle has
// in the tile. Returns whether translucent samples were left for later.
bool draw_triangle(const FrameState& f, const ScreenTriangle& tri, const TileRect& r,
                   SamplePass pass, std::vector<CoverageSample>& samples) {
    const int n = f.pattern.count;
    const int32_t tile_w = r.x1 - r.x0;
    const int32_t y0 = std::max(tri.y0, r.y0);
    const int32_t y1 = std::min(tri.y1, r.y1 - 1);
    bool translucent_left = false;
    for (int32_t y = y0; y <= y1; ++y) {
        int32_t first, last;
        row_span(tri, *f.screen, f.pattern, y, first, last);
        first = std::max(first, r.x0);
        last = std::min(last, r.x1 - 1);
        CoverageSample* row = samples.data() + static_cast<std::size_t>((y - r.y0) * tile_w) * n;
        for (int32_t x = first; x <= last; ++x) {
            if (shade_pixel(f, tri, x, y, pass, row + static_cast<std::size_t>(x - r.x0) * n)) {
                translucent_left = true;
            }
        }
    }
    return translucent_left;
}

// Covers, shades and composites the tile's triangles into its samples: the
// opaque samples of every triangle, then the translucent samples of those
// that have some, each pass in mesh order. `later` is scratch for the second
// pass's list.
void draw_tile(const FrameState& f, const std::vector<ScreenTriangle>& triangles,
               const uint32_t* list, std::size_t count, const TileRect& r,
               std::vector<CoverageSample>& samples, std::vector<uint32_t>& later,
               const std::function<void()>& poll) {
    later.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kCancelStride == kCancelStride - 1) poll();
        if (draw_triangle(f, triangles[list[i]], r, SamplePass::kOpaqueSamples, samples)) {
            later.push_back(list[i]);
        }
    }
    for (std::size_t i = 0; i < later.size(); ++i) {
        if (i % kCancelStride == kCancelStride - 1) poll();
        draw_triangle(f, triangles[later[i]], r, SamplePass::kTranslucentSamples, samples);
    }
}

// Each sample contributes its share, then the shares are summed.
void resolve_tile(const std::vector<CoverageSample>& samples, int n, const TileRect& r,
                  PartialFrame& out) {
    const float share = static_cast<float>(n);
    const CoverageSample* src = samples.data();
    for (int32_t y = r.y0; y < r.y1; ++y) {
        float* dst = out.part.pixel(r.x0 - out.left, y - out.top);
        for (int32_t x = r.x0; x < r.x1; ++x, dst += 4, src += n) {
            float red = 0, green = 0, blue = 0, alpha = 0;
            for (int k = 0; k < n; ++k) {
                red += src[k].r / share;
                green += src[k].g / share;
                blue += src[k].b / share;
                alpha += src[k].a / share;
            }
            dst[0] = red;
            dst[1] = green;
            dst[2] = blue;
            dst[3] = alpha;
        }
    }
}

// The pixels of every tile that any triangle reaches: all that draw_tiles
// writes in a width x height frame.
PixelRect reached_tiles(const TileBins& bins, int32_t width, int32_t height) {
    PixelRect reached;
    for (int32_t ty = 0; ty < bins.tiles_y; ++ty) {
        for (int32_t tx = 0; tx < bins.tiles_x; ++tx) {
            const auto tile = static_cast<uint64_t>(ty) * static_cast<uint64_t>(bins.tiles_x) +
                              static_cast<uint64_t>(tx);
            if (bins.start[tile] == bins.start[tile + 1]) continue;
            const int64_t x0 = int64_t{tx} * kTileSize, y0 = int64_t{ty} * kTileSize;
            reached = united(reached, {x0, y0, std::min<int64_t>(x0 + kTileSize, width) - 1,
                                       std::min<int64_t>(y0 + kTileSize, height) - 1});
        }
    }
    return reached;
}

// Draws every tile that any triangle reaches, on the worker threads, into a
// frame that stores them all; tiles no triangle reaches stay clear. Only the
// calling thread asks the host whether to stop: the others stop taking tiles
// once it has.
void draw_tiles(const FrameState& f, const std::vector<ScreenTriangle>& triangles,
                const TileBins& bins, PartialFrame& out, const CancelCheck& cancel, int threads) {
    const std::thread::id caller = std::this_thread::get_id();
    const std::function<void()> poll = [&] {
        if (std::this_thread::get_id() == caller) check_cancel(cancel);
    };
    const uint64_t tiles =
        static_cast<uint64_t>(bins.tiles_x) * static_cast<uint64_t>(bins.tiles_y);
    // One tile's samples per thread, cleared for each tile, and its list of
    // triangles with translucent samples.
    std::vector<CoverageSample> scratch[kMaxChunks];
    std::vector<uint32_t> later[kMaxChunks];
    parallel_tasks(
        tiles,
        [&](uint64_t tile, int worker) {
            poll();
            const uint32_t begin = bins.start[tile];
            const uint32_t end = bins.start[tile + 1];
            if (begin == end) return;
            const int32_t tx = static_cast<int32_t>(tile % static_cast<uint64_t>(bins.tiles_x));
            const int32_t ty = static_cast<int32_t>(tile / static_cast<uint64_t>(bins.tiles_x));
            TileRect r;
            r.x0 = tx * kTileSize;
            r.y0 = ty * kTileSize;
            r.x1 = std::min(r.x0 + kTileSize, out.width);
            r.y1 = std::min(r.y0 + kTileSize, out.height);
            std::vector<CoverageSample>& samples = scratch[worker];
            samples.assign(static_cast<std::size_t>((r.x1 - r.x0) * (r.y1 - r.y0)) *
                               static_cast<std::size_t>(f.pattern.count),
                           CoverageSample{});
            draw_tile(f, triangles, bins.triangles + begin, end - begin, r, samples, later[worker],
                      poll);
            resolve_tile(samples, f.pattern.count, r, out);
        },
        threads);
}

}  // namespace

PartialFrame render_folded_frame(const Image& layer, const Geometry& geometry,
                                 const RenderSettings& settings, const FrameInputs& inputs,
                                 const CancelCheck& cancel, FrameTimings* timings) {
    StageClock clock(timings);
    const RenderSettings& s = settings;
    const OutputWindow window = output_window(layer, inputs);
    const FrameMaps maps = prepare_frame_maps(layer, s, cancel);
    // A size no whole image could take is refused before any work.
    PartialFrame out = partial_frame(window.width, window.height, {});
    clock.lap(&FrameTimings::maps);
    if (geometry.indices.size() < 3) return out;
    check_mesh(geometry);

    const std::vector<PosedVertex> posed = pose_vertices(
        geometry, s.unfold_progress, s.max_concurrent_folds, s.view_yaw, s.view_pitch);
    const Light light = make_light(s.view_yaw, s.view_pitch);
    const double off_x = window.offset_x;
    const double off_y = window.offset_y;
    ScratchVector<ScreenVertex> screen_vertices(posed.size());
    ScratchVector<ScreenVertex> caster_vertices(posed.size());
    std::vector<ScreenVertex>& screen = *screen_vertices;
    const std::vector<ScreenVertex>& casters = *caster_vertices;
    const double order = stack_order(s);
    project_vertices(posed, geometry, light, order, off_x, off_y, screen, *caster_vertices);
    shake_screen(screen, layer, off_x, off_y, s);

    const ShadingContext ctx =
        shading_context(s, inputs, maps, geometry.content_x, geometry.content_y,
                        geometry.content_width, geometry.content_height);

    clock.lap(&FrameTimings::pose);
    const std::vector<uint32_t>& indices = geometry.indices;
    ShadowMap shadow;
    shadow_pass(shadow, casters, indices, ctx, cancel);
    clock.lap(&FrameTimings::shadow);

    const int samples = s.aa_samples > 1 ? 4 : 1;
    FrameState f = frame_state(s, ctx, light, shadow, screen, samples);
    f.front_setback = front_setback(geometry, s, order);
    ScratchVector<ScreenTriangle> triangle_list(0);
    const std::vector<ScreenTriangle>& triangles = *triangle_list;
    screen_triangles(screen, indices, ctx, f.pattern, window.width, window.height, *triangle_list);
    check_cancel(cancel);
    ScratchVector<uint32_t> bin_start(0), bin_list(0);
    const TileBins bins =
        bin_triangles(triangles, window.width, window.height, *bin_start, *bin_list);
    clock.lap(&FrameTimings::bin);

    // Only what the tiles and the drop shadow can reach is stored.
    const PixelRect reached = reached_tiles(bins, window.width, window.height);
    out = partial_frame(window.width, window.height,
                        drop_shadow_area(reached, s, window.width, window.height));
    draw_tiles(f, triangles, bins, out, cancel, inputs.render_threads);
    clock.lap(&FrameTimings::raster);

    if (s.drop_shadow > 0) {
        drop_shadow(out, s, cancel);
        clock.lap(&FrameTimings::drop_shadow);
    }
    return out;
}

Image render_folded_sheet(const Image& layer, const Geometry& geometry,
                          const RenderSettings& settings, const FrameInputs& inputs,
                          const CancelCheck& cancel, FrameTimings* timings) {
    return full_image(render_folded_frame(layer, geometry, settings, inputs, cancel, timings));
}

}  // namespace korvane
