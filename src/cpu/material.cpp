/*
 * Works out the colour of one point on the sheet from its content position (u, v). A caller first
 * picks the base colour with front_colour or back_colour, then passes it through material_stack,
 * which applies the active steps in a fixed order, each working on the previous result. Settings,
 * images and maps come from the ShadingContext, which is only read while shading.
 * set_frame_constants must have filled its screens and texture turn beforehand, so that the
 * trigonometry is not repeated for every sample.
 */
#include "cpu/material.h"

#include <algorithm>
#include <cmath>

#include "cpu/sampling.h"
#include "cpu/tile_sampling.h"
#include "detail/clamp01.h"
#include "detail/contour_field.h"
#include "detail/image.h"
#include "detail/paper_grain.h"
#include "detail/surface_detail.h"
#include "math/portable_math.h"

namespace korvane {

namespace {

constexpr double kFarFromOutline = 1000000.0;

// Alpha is passed in rather than blended, so callers can use a layer's alpha as the weight t and
// still keep the sheet's own alpha.
Rgba mix_rgb(const Rgba& a, const Rgba& b, float t, float alpha) {
    return {std::lerp(a.r, b.r, t), std::lerp(a.g, b.g, t), std::lerp(a.b, b.b, t), alpha};
}

// A content layer stretched over the whole content rectangle, edge texels
// repeated, laid over Paper Back Color by its alpha.
Rgba stretched_content(const RenderSettings& s, const Image& image, double u, double v,
                       float alpha) {
    Rgba c{0, 0, 0, 0};
    if (!image.empty()) {
        const double w = image.width, h = image.height;
        // Texel centres sit at whole numbers, hence the half-texel shift: with w = 100, u = 0.5
        // gives 49.5, midway between texels 49 and 50. The clamp is what repeats the edge texels.
        c = sample_content(image, std::clamp(w * u - 0.5, 0.0, w - 1.0),
                           std::clamp(h * v - 0.5, 0.0, h - 1.0));
    }
    return mix_rgb(s.back_color, c, clamp01(c.a), alpha);
}

// The layer (or Front Content) placed as a photo on the base paper: moved,
// scaled and turned about the content rectangle's centre.
Rgba photo_colour(const ShadingContext& ctx, double u, double v, float alpha) {
    const RenderSettings& s = *ctx.settings;
    const Image* photo = ctx.front_image ? ctx.front_image : ctx.layer;
    Rgba c{0, 0, 0, 0};
    if (photo != nullptr && !photo->empty()) {
        const double theta = s.photo_rotation;
        // The floor keeps the divisions below away from zero.
        const double sc = std::max(s.photo_scale, 0.01f);
        const double x = (u - 0.5 - s.photo_x) * ctx.cw;
        const double y = (v - 0.5 - s.photo_y) * ctx.ch;
        // This is the inverse placement: the sample is moved back, turned by -theta, then divided
        // by the scale. At scale 2 with no move or turn, u = 1 reads the photo at 0.75, so the
        // photo looks twice as large. Turning in pixels rather than uv avoids skewing a content
        // rectangle that isn't square.
        const double X = pm::cos(theta) * x + pm::sin(theta) * y;
        const double Y = pm::cos(theta) * y - pm::sin(theta) * x;
        const double wp = photo->width, hp = photo->height;
        c = sample_content(*photo, wp * (X / (sc * ctx.cw) + 0.5) - 0.5,
                           hp * (Y / (sc * ctx.ch) + 0.5) - 0.5);
    }
    return mix_rgb(s.base_paper_color, c, clamp01(c.a * s.photo_opacity), alpha);
}

// Blends towards the border colour with a smoothstep centred on the border width. With width 10
// and softness 4, the border is solid up to distance 8.5, half strength at 10.5 and gone from
// 12.5.
void apply_border(const RenderSettings& s, Rgba& c, double distance) {
    const double soft = std::max(s.border_softness, 0.01f);
    const double t =
        std::clamp((std::max(distance - 0.5, 0.0) - s.border_width + 0.5 * soft) / soft, 0.0, 1.0);
    const float w = static_cast<float>(1.0 - t * t * (3.0 - 2.0 * t));
    c = mix_rgb(c, s.border_color, w, c.a);
}

// Grain value 0..1 of the paper texture at texture uv: the Texture Source's
// luminance (transparent texels read mid-grey), else the grain of the
// built-in paper tile.
double grain_value(const RenderSettings& s, const Image* source, double u, double v) {
    const double k = std::max(static_cast<double>(s.texture_scale), 0.25);
    if (source != nullptr && !source->empty()) {
        return wrapped_bilinear(
            u / k, v / k, source->width, source->height, [&](int32_t ix, int32_t iy) -> double {
                const float* p = source->pixel(ix, iy);
                const double lum = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
                return lum * p[3] + (1.0 - p[3]) * 0.5;
            });
    }
    return tile_channel(&paper_grain_tile(), u, v, k, 3);
}

// Grain 0.5 is neutral: both branches then give r = b, so they meet without a step. With x = 0.5,
// g = 0.25, strength 1 and brightness 0 the result is 0.375.
float soft_light(float x, float g, float strength, float brightness) {
    const float b = clamp01(x);
    float r;
    if (g <= 0.5f) {
        r = b - (1.0f - 2.0f * g) * b * (1.0f - b);
    } else {
        // The two curves meet at b = 0.25, where both give 0.5.
        const float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : std::sqrt(b);
        r = b + (2.0f * g - 1.0f) * (d - b);
    }
    // Only the blend term sees the clamped value, so light above 1 keeps its
    // excess.
    return x + strength * (r - b + brightness);
}

void apply_texture(const RenderSettings& s, const ScreenAngle& turn, const Image* source, Rgba& c,
                   double u, double v) {
    if (s.texture_x != 0 || s.texture_y != 0 || s.texture_rotation != 0) {
        // Turns about the centre in uv. Both offsets are taken before u is overwritten, since the
        // new v needs the old u.
        const double du = u - 0.5 - s.texture_x;
        const double dv = v - 0.5 - s.texture_y;
        const double ct = turn.c;
        const double st = turn.s;
        u = ct * du + st * dv + 0.5;
        v = -st * du + ct * dv + 0.5;
    }
    const float g = static_cast<float>(grain_value(s, source, u, v));
    const float S = s.texture_strength;
    const float B = s.texture_brightness;
    switch (s.texture_blend) {
        case TextureBlend::kMultiply: {
            // Grain 1 leaves the colour alone at brightness 0, and lower grain darkens it:
            // strength 0.5 with grain 0.6 gives a factor of 0.8.
            const float f = 1.0f + S * (B + g - 1.0f);
            c.r *= f;
            c.g *= f;
            c.b *= f;
            break;
        }
        case TextureBlend::kSoftLight:
            c.r = soft_light(c.r, g, S, B);
            c.g = soft_light(c.g, g, S, B);
            c.b = soft_light(c.b, g, S, B);
            break;
        case TextureBlend::kOriginal:
        default: {
            // Here mid-grain 0.5 is neutral, so grain both lightens and darkens: at strength 1 and
            // brightness 0 the factor runs from 0.64 to 1.36.
            const float f = 1.0f + S * (B + (g - 0.5f) * 0.72f);
            c.r *= f;
            c.g *= f;
            c.b *= f;
            break;
        }
    }
}

void apply_stains(const RenderSettings& s, const Image* grunge, Rgba& c, double u, double v) {
    const double k = std::max(static_cast<double>(s.stain_scale), 0.25);
    const float pattern = static_cast<float>(tile_channel(grunge, u, v, k, 0));
    const float strength = s.stain_strength * clamp01(pattern) * 0.55f;
    // A white stain colour changes nothing. A red of 0.2 at a strength of 0.55 multiplies red by
    // 0.56.
    c.r *= 1.0f - (1.0f - s.stain_color.r) * strength;
    c.g *= 1.0f - (1.0f - s.stain_color.g) * strength;
    c.b *= 1.0f - (1.0f - s.stain_color.b) * strength;
}

// Water stains, smudges, dust and old creases, from maps placed over the
// content's opaque bounds.
void apply_surface_marks(const PlacedSurfaceDetail& placed, Rgba& c, double u, double v) {
    const Image& multiply = placed.maps->multiply;
    const Image& add = placed.maps->add;
    // One texel position is used for both maps, so they must match in size; otherwise no marks are
    // drawn.
    if (multiply.empty() || add.width != multiply.width || add.height != multiply.height) return;
    const double x = u * placed.content_scale[0] + placed.content_origin[0];
    const double y = v * placed.content_scale[1] + placed.content_origin[1];
    const double w = multiply.width, h = multiply.height;
    const double mx = std::clamp(w * x - 0.5, 0.0, w - 1.0);
    const double my = std::clamp(h * y - 0.5, 0.0, h - 1.0);
    const Rgba m = sample_content(multiply, mx, my);
    const Rgba p = sample_content(add, mx, my);
    // Multiplying before adding keeps the added light from being darkened by the same map.
    c.r = c.r * m.r + p.r;
    c.g = c.g * m.g + p.g;
    c.b = c.b * m.b + p.b;
}

bool print_active(const RenderSettings& s) {
    return s.print_wear_strength > 0 || (s.print_mode != PrintMode::kOff && s.print_mix > 0);
}

}  // namespace

Rgba front_colour(const ShadingContext& ctx, double u, double v, const Rgba& sampled) {
    const RenderSettings& s = *ctx.settings;
    // The photo placement is tested first because photo_colour picks Front Content over the layer
    // itself; testing front_image first would lose the move, scale and turn.
    if (photo_transform_active(s)) return photo_colour(ctx, u, v, sampled.a);
    if (ctx.front_image) return stretched_content(s, *ctx.front_image, u, v, sampled.a);
    return sampled;
}

Rgba back_colour(const ShadingContext& ctx, double u, double v) {
    const RenderSettings& s = *ctx.settings;
    if (!ctx.back_image) return s.back_color;
    return stretched_content(s, *ctx.back_image, s.mirror_back ? 1.0 - u : u, v, s.back_color.a);
}

double contour_distance(const ContourField* field, double x, double y) {
    // The size check keeps the lookup from reading past a distance array that doesn't match its
    // stated width and height.
    if (field == nullptr || field->width <= 0 || field->height <= 0 ||
        field->distance.size() !=
            static_cast<size_t>(field->width) * static_cast<size_t>(field->height)) {
        return kFarFromOutline;
    }
    // Outside the field is outside the paper: distance 0.
    return sample_grid_or_zero(field->distance.data(), field->width, field->height, x, y);
}

// Needs ctx.settings to be set, and has to run again if Dot Angle or the texture rotation changes,
// or material_stack would use stale angles.
void set_frame_constants(ShadingContext& ctx) {
    const RenderSettings& s = *ctx.settings;
    ctx.screens = halftone_screens(s);
    const double turn = s.texture_rotation;
    ctx.texture_turn = {pm::cos(turn), pm::sin(turn)};
}

// shade_pixel skips material_stack when this is false, so a new step in the stack needs its
// condition here too.
bool material_needed(const ShadingContext& ctx) {
    const RenderSettings& s = *ctx.settings;
    return print_active(s) || s.border_width > 0 || s.texture_strength > 0 ||
           s.stain_strength > 0 || ctx.surface != nullptr || ctx.front_image != nullptr ||
           ctx.back_image != nullptr || photo_transform_active(s);
}

Rgba material_stack(const ShadingContext& ctx, Rgba colour, double u, double v, double distance,
                    bool front) {
    const RenderSettings& s = *ctx.settings;
    // The back of the sheet is plain paper: no print, and no border since the
    // outline's distance never reaches it.
    if (!front) distance = kFarFromOutline;
    if (front && print_active(s)) {
        colour = print_step(s, ctx.screens, ctx.grunge, colour, u, v, distance, ctx.cw, ctx.ch);
    }
    // Drawn after the print, so the border covers it, and before the texture and stains, so they
    // mark the border as well.
    if (s.border_width > 0) apply_border(s, colour, distance);
    if (s.texture_strength > 0) apply_texture(s, ctx.texture_turn, ctx.texture_image, colour, u, v);
    if (s.stain_strength > 0) apply_stains(s, ctx.grunge, colour, u, v);
    if (ctx.surface) apply_surface_marks(*ctx.surface, colour, u, v);
    return colour;
}

}  // namespace korvane
