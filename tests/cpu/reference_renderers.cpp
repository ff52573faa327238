// The CPU renderers as they were before the frame was drawn in tiles on
// worker threads: one thread, one frame-sized sample buffer, every pixel of
// every triangle's box tested, the drop shadow blurred over the whole frame
// (with the dense taps of today's kernel).
// Kept as the plain reference the faster renderers must match bit for bit
// (a change to the picture goes into both); not for anything else.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cpu/frame_maps.h"
#include "cpu/lighting.h"
#include "cpu/material.h"
#include "cpu/output_window.h"
#include "cpu/reference_renderers.h"
#include "cpu/renderers.h"
#include "cpu/sampling.h"
#include "cpu/screen_vertex.h"
#include "cpu/shading_context.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "geometry/posing.h"
#include "math/portable_math.h"

namespace korvane::test {

namespace shadow {

namespace blur {

// One tap of the blur: its weight, and its position relative to the pixel
// split into whole texels and a fraction (the same for every pixel, since
// pixels sit on whole texels).
struct Tap {
    double weight = 0;
    int64_t offset = 0;
    double fraction = 0;
};

// The Gaussian over the softness r, 2n + 1 taps at most a pixel apart (n = 6
// up to softness 6), tap j at j * r / n weighing exp(-0.125 (6 j / n)^2).
using Taps = std::vector<Tap>;
Taps blur_taps(double r) {
    const int n = static_cast<int>(std::clamp(std::ceil(r), 6.0, 1024.0));
    Taps taps(static_cast<size_t>(2 * n + 1));
    double sum = 0;
    for (int j = -n; j <= n; ++j) {
        Tap& t = taps[static_cast<size_t>(j + n)];
        const double k = 6.0 * j / n;
        t.weight = std::exp(-0.125 * k * k);
        sum += t.weight;
        const double position = j * r / n;
        // Beyond any image either way; the clamp only keeps the conversion
        // defined for an absurd softness.
        const double whole = std::clamp(std::floor(position), -1e15, 1e15);
        t.offset = static_cast<int64_t>(whole);
        t.fraction = position - whole;
    }
    for (Tap& t : taps) t.weight /= sum;
    return taps;
}

// Blurs one row of n values from src into dst; values beyond the row read 0.
void blur_row(const float* src, float* dst, int64_t n, const Taps& taps) {
    auto at = [&](int64_t i) -> double { return i >= 0 && i < n ? src[i] : 0.0; };
    for (int64_t i = 0; i < n; ++i) {
        double sum = 0;
        for (const Tap& t : taps) {
            const int64_t k = i + t.offset;
            sum += t.weight * (at(k) * (1.0 - t.fraction) + at(k + 1) * t.fraction);
        }
        dst[i] = static_cast<float>(sum);
    }
}

}  // namespace blur
using namespace blur;

Image reference_drop_shadow(Image image, const RenderSettings& s, const CancelCheck& cancel) {
    if (!(s.drop_shadow > 0) || image.empty()) return image;
    const int32_t w = image.width, h = image.height;
    const size_t row = static_cast<size_t>(w);
    std::vector<float> alpha(image.pixel_count());
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = image.pixels[i * 4 + 3];

    const double r = s.shadow_softness;
    if (r > 0) {
        const Taps taps = blur_taps(r);
        std::vector<float> blurred(alpha.size());
        for (int32_t y = 0; y < h; ++y) {
            const size_t start = static_cast<size_t>(y) * row;
            blur_row(alpha.data() + start, blurred.data() + start, w, taps);
        }
        // Vertically back into the alpha plane, row by row so that the stop
        // check follows every finished row.
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                double sum = 0;
                for (const Tap& t : taps) {
                    const int64_t k = y + t.offset;
                    const auto at = [&](int64_t iy) -> double {
                        return iy >= 0 && iy < h
                                   ? blurred[static_cast<size_t>(iy) * row + static_cast<size_t>(x)]
                                   : 0.0;
                    };
                    sum += t.weight * (at(k) * (1.0 - t.fraction) + at(k + 1) * t.fraction);
                }
                alpha[static_cast<size_t>(y) * row + static_cast<size_t>(x)] =
                    static_cast<float>(sum);
            }
            check_cancel(cancel);
        }
    }

    // Under the sheet: only the uncovered part of each pixel takes shadow.
    const double dx = s.shadow_dx, dy = s.shadow_dy;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            float* p = image.pixel(x, y);
            const double shade = std::clamp(
                sample_grid_or_zero(alpha.data(), w, h, x - dx, y - dy) * s.drop_shadow, 0.0, 1.0);
            const float weight = static_cast<float>((1.0 - p[3]) * shade);
            p[0] += weight * s.shadow_color.r;
            p[1] += weight * s.shadow_color.g;
            p[2] += weight * s.shadow_color.b;
            p[3] += weight;
        }
    }
    return image;
}

}  // namespace shadow
using shadow::reference_drop_shadow;

namespace {

// One coverage sample of the output: premultiplied colour and alpha of the
// layers composited into it so far, and the depth of the nearest of them.
struct CoverageSample {
    float r = 0, g = 0, b = 0, a = 0;
    float depth = -std::numeric_limits<float>::infinity();
};

// Sample positions inside a pixel, from its top-left corner.
constexpr double kOneSample[1][2] = {{0.5, 0.5}};
constexpr double kFourSamples[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};

// Degenerate screen triangles (and the barycentric slack that lets a shared
// edge cover both of its triangles).
constexpr double kMinScreenArea = 1e-17;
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
// Index positions between cancel polls: every 8192 triangles.
constexpr std::size_t kCancelStride = 3 * 8192;

// A pixel bound to int the way the hardware conversion does it: anything that
// does not fit (or is not a number) becomes the smallest int, which the box
// clamp then turns into an empty or full range.
int32_t to_int32(double v) {
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

Vec3 mix3(const double a[3], const double b[3], const double c[3], double w0, double w1,
          double w2) {
    return {w0 * a[0] + w1 * b[0] + w2 * c[0], w0 * a[1] + w1 * b[1] + w2 * c[1],
            w0 * a[2] + w1 * b[2] + w2 * c[2]};
}

// Everything shade_sample reads that stays fixed for the frame.
struct FrameState {
    const RenderSettings* settings = nullptr;
    const ShadingContext* ctx = nullptr;
    const Light* light = nullptr;
    const ShadowMap* shadow = nullptr;
    const double (*offsets)[2] = nullptr;
    int samples = 1;
    int32_t width = 0;
    CoverageSample* buffer = nullptr;
    bool material = false;  // the material stack has a step to run
    bool shadowed = false;  // the shadow term can change the light factor
    bool wrinkles = false;
    double front_setback = 0;  // see front_setback()
};

// The triangle being rasterized.
struct TriangleState {
    const ScreenVertex* v0 = nullptr;
    const ScreenVertex* v1 = nullptr;
    const ScreenVertex* v2 = nullptr;
    double area = 0;  // R, twice the signed screen area
    ShadowSlopes slopes;
    double footprint = 1;  // texel footprint, used with a torn edge only
};

// Covers, shades and composites the samples of pixel (x, y) that the triangle
// reaches: the opaque ones in the opaque pass, the others after it.
void shade_sample(const FrameState& f, const TriangleState& tri, int32_t x, int32_t y,
                  bool opaque_pass) {
    const ScreenVertex& a = *tri.v0;
    const ScreenVertex& b = *tri.v1;
    const ScreenVertex& c = *tri.v2;

    double weights[4][3];
    bool covered[4] = {false, false, false, false};
    bool any = false;
    for (int k = 0; k < f.samples; ++k) {
        const double sx = x + f.offsets[k][0];
        const double sy = y + f.offsets[k][1];
        const double e = ((sx - a.px) * (c.py - a.py) - (sy - a.py) * (c.px - a.px)) / tri.area;
        const double d = ((sy - a.py) * (b.px - a.px) - (sx - a.px) * (b.py - a.py)) / tri.area;
        const double w0 = 1.0 - e - d;
        weights[k][0] = w0;
        weights[k][1] = e;
        weights[k][2] = d;
        covered[k] = w0 >= kEdgeSlack && e >= kEdgeSlack && d >= kEdgeSlack;
        any = any || covered[k];
    }
    if (!any) return;

    const RenderSettings& s = *f.settings;
    const ShadingContext& ctx = *f.ctx;
    CoverageSample* pixel =
        f.buffer + (static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) +
                    static_cast<std::size_t>(x)) *
                       static_cast<std::size_t>(f.samples);

    for (int k = 0; k < f.samples; ++k) {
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

        const double u = w0 * a.u + w1 * b.u + w2 * c.u;
        const double v = w0 * a.v + w1 * b.v + w2 * c.v;
        const double cx = u * ctx.cw + ctx.cx0 - 0.5;
        const double cy = v * ctx.ch + ctx.cy0 - 0.5;
        const Rgba content = sample_content(*ctx.coverage, ctx.coverage_mask, cx, cy);
        const float alpha = ctx.torn ? torn_alpha(*ctx.torn, cx, cy, tri.footprint) : content.a;
        if (alpha < kMinCoverage) continue;
        if ((alpha >= kOpaque) != opaque_pass) continue;

        Vec3 n = normalized(mix3(a.n, b.n, c.n, w0, w1, w2));
        Vec3 t = mix3(a.t, b.t, c.t, w0, w1, w2);
        t = normalized(t - n * dot(t, n));
        const Vec3 bt = normalized(cross(n, t));
        const bool front = !(n.z < 0);
        if (front && f.front_setback > 0) {
            depth = static_cast<float>(depth_at - f.front_setback);
            if (stored.depth > depth && stored.a >= kOpaque) continue;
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
        if (ctx.torn) colour = torn_colour(ctx, colour, cx, cy, tri.footprint);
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
                       const ShadowMap& shadow, int samples, const Image& out,
                       std::vector<CoverageSample>& buffer) {
    FrameState f;
    f.settings = &s;
    f.ctx = &ctx;
    f.light = &light;
    f.shadow = &shadow;
    f.offsets = samples == 4 ? kFourSamples : kOneSample;
    f.samples = samples;
    f.width = out.width;
    f.buffer = buffer.data();
    f.material = material_needed(ctx);
    // Self shadow only scales the light by fold shadow strength times the fold
    // factor; where that is 0 the shadow test cannot change a sample.
    const double fold_weight =
        std::clamp(static_cast<double>(s.fold_shadow), 0.0, 1.0) * fold_factor(s.unfold_progress);
    f.shadowed = !(fold_weight <= 0.0);
    f.wrinkles = s.wrinkle_strength > 0;
    return f;
}

// Covers, shades and composites every triangle into the sample buffer, the
// opaque samples first, polling the cancel check every kCancelStride indices.
void rasterize(const FrameState& f, const std::vector<ScreenVertex>& screen,
               const std::vector<uint32_t>& indices, const Image& out, const CancelCheck& cancel) {
    const ShadingContext& ctx = *f.ctx;
    const std::size_t index_count = indices.size();
    const int32_t last_x = out.width - 1;
    const int32_t last_y = out.height - 1;
    for (const bool opaque_pass : {true, false}) {
        for (std::size_t i = 0; i < index_count; i += 3) {
            TriangleState tri;
            tri.v0 = &screen[indices[i]];
            tri.v1 = &screen[indices[i + 1]];
            tri.v2 = &screen[indices[i + 2]];
            const ScreenVertex& a = *tri.v0;
            const ScreenVertex& b = *tri.v1;
            const ScreenVertex& c = *tri.v2;
            tri.slopes = triangle_slopes(a, b, c);
            tri.area = (c.py - a.py) * (b.px - a.px) - (c.px - a.px) * (b.py - a.py);
            // Also drops triangles with a coordinate that is not a number.
            if (std::abs(tri.area) >= kMinScreenArea) {
                if (ctx.torn) {
                    const double sx[3] = {a.px, b.px, c.px};
                    const double sy[3] = {a.py, b.py, c.py};
                    const double cu[3] = {a.u * ctx.cw, b.u * ctx.cw, c.u * ctx.cw};
                    const double cv[3] = {a.v * ctx.ch, b.v * ctx.ch, c.v * ctx.ch};
                    tri.footprint = triangle_footprint(sx, sy, cu, cv);
                }
                const int32_t x0 =
                    std::max(0, to_int32(std::floor(std::min(std::min(a.px, b.px), c.px))));
                const int32_t x1 =
                    std::min(last_x, to_int32(std::ceil(std::max(std::max(a.px, b.px), c.px))));
                const int32_t y0 =
                    std::max(0, to_int32(std::floor(std::min(std::min(a.py, b.py), c.py))));
                const int32_t y1 =
                    std::min(last_y, to_int32(std::ceil(std::max(std::max(a.py, b.py), c.py))));
                for (int32_t y = y0; y <= y1; ++y) {
                    for (int32_t x = x0; x <= x1; ++x) shade_sample(f, tri, x, y, opaque_pass);
                }
            }
            if (i % kCancelStride == 0) check_cancel(cancel);
        }
    }
}

// Each sample contributes its share, then the shares are summed.
void resolve_samples(const std::vector<CoverageSample>& buffer, int samples, Image& out) {
    const float share = static_cast<float>(samples);
    float* dst = out.pixels.data();
    const CoverageSample* src = buffer.data();
    for (std::size_t p = 0; p < out.pixel_count(); ++p, dst += 4, src += samples) {
        float r = 0, g = 0, b = 0, a = 0;
        for (int k = 0; k < samples; ++k) {
            r += src[k].r / share;
            g += src[k].g / share;
            b += src[k].b / share;
            a += src[k].a / share;
        }
        dst[0] = r;
        dst[1] = g;
        dst[2] = b;
        dst[3] = a;
    }
}

}  // namespace

Image reference_folded_sheet(const Image& layer, const Geometry& geometry,
                             const RenderSettings& settings, const FrameInputs& inputs) {
    const CancelCheck cancel;
    const RenderSettings& s = settings;
    const OutputWindow window = output_window(layer, inputs);
    const FrameMaps maps = prepare_frame_maps(layer, s, cancel);
    Image out(window.width, window.height);
    if (geometry.indices.size() < 3) return out;
    check_mesh(geometry);

    const std::vector<PosedVertex> posed = pose_vertices(
        geometry, s.unfold_progress, s.max_concurrent_folds, s.view_yaw, s.view_pitch);
    const Light light = make_light(s.view_yaw, s.view_pitch);
    const double off_x = window.offset_x;
    const double off_y = window.offset_y;
    std::vector<ScreenVertex> screen(posed.size());
    std::vector<ScreenVertex> casters(posed.size());
    const double order = stack_order(s);
    project_vertices(posed, geometry, light, order, off_x, off_y, screen, casters);
    shake_screen(screen, layer, off_x, off_y, s);

    const ShadingContext ctx =
        shading_context(s, inputs, maps, geometry.content_x, geometry.content_y,
                        geometry.content_width, geometry.content_height);

    const std::vector<uint32_t>& indices = geometry.indices;
    ShadowMap shadow;
    shadow_pass(shadow, casters, indices, ctx, cancel);

    const int samples = s.aa_samples > 1 ? 4 : 1;
    std::vector<CoverageSample> buffer(out.pixel_count() * static_cast<std::size_t>(samples));
    FrameState f = frame_state(s, ctx, light, shadow, samples, out, buffer);
    f.front_setback = front_setback(geometry, s, order);
    rasterize(f, screen, indices, out, cancel);

    resolve_samples(buffer, samples, out);

    if (s.drop_shadow > 0) {
        out = reference_drop_shadow(std::move(out), s, cancel);
    }
    return out;
}

namespace flat {

constexpr int32_t kCancelRows = 64;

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

}  // namespace flat
using flat::kCancelRows;
using flat::texel;

Image reference_flat_sheet(const Image& layer, const RenderSettings& settings,
                           const FrameInputs& inputs) {
    const CancelCheck cancel;
    const RenderSettings& s = settings;
    const OutputWindow window = output_window(layer, inputs);
    const FrameMaps maps = prepare_frame_maps(layer, s, cancel);
    // Stands in for the geometry's content rectangle: the visible part of the
    // unmasked layer, grown by two pixels.
    const PixelBox box = opaque_bounds(layer);
    Image out(window.width, window.height);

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

    for (int32_t y = 0; y < out.height; ++y) {
        float* row = out.pixel(0, y);
        for (int32_t x = 0; x < out.width; ++x) {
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
                // Unshaken, output pixels sit on texels: read them unfiltered.
                content = texel(*ctx.coverage, ctx.coverage_mask,
                                static_cast<int64_t>(x) + window.offset_x,
                                static_cast<int64_t>(y) + window.offset_y);
            }
            const float alpha = ctx.torn ? torn_alpha(*ctx.torn, X, Y, 1.0) : content.a;
            if (!(alpha > 0)) continue;

            const double u = (X + 0.5 - box.x) / box.width;
            const double v = (Y + 0.5 - box.y) / box.height;
            Rgba colour = plain_front ? content : front_colour(ctx, u, v, content);
            if (material) {
                colour =
                    material_stack(ctx, colour, u, v, contour_distance(ctx.contour, X, Y), true);
            }
            if (ctx.torn) colour = torn_colour(ctx, colour, X, Y, 1.0);
            if (wrinkles) {
                const double w = wrinkle_factor(s, u, v, normal, tangent, bitangent, light);
                colour.r = static_cast<float>(colour.r * w);
                colour.g = static_cast<float>(colour.g * w);
                colour.b = static_cast<float>(colour.b * w);
            }
            float* px = row + 4 * static_cast<std::size_t>(x);
            px[0] = colour.r * alpha;
            px[1] = colour.g * alpha;
            px[2] = colour.b * alpha;
            px[3] = alpha;
        }
        if (y % kCancelRows == 0) check_cancel(cancel);
    }

    if (s.drop_shadow > 0) {
        out = reference_drop_shadow(std::move(out), s, cancel);
    }
    return out;
}

}  // namespace korvane::test
