#include <algorithm>
#include <cmath>
#include <numbers>

#include "cpu/material.h"
#include "cpu/tile_sampling.h"
#include "detail/clamp01.h"
#include "detail/image.h"
#include "math/portable_math.h"

namespace korvane {

namespace {

// Tones at or below this print no dot at all, and at or above the next one a
// solid cell: so that white paper and full ink stay clean instead of showing
// a speck or a pinhole at every cell.
constexpr float kNoInkTone = 0.0001f;
constexpr float kSolidInkTone = 0.9999f;

// pi/4, the tone at which a round dot (area pi r^2 in a unit cell) reaches
// r = 1/2 and touches the four sides of its cell. The comparison is in float
// and the ramp beyond it in double, each with the literal it has always had.
constexpr float kDotTouchesSides = 0.7853982f;
constexpr double kDotTouchesSidesRamp = 0.7853982;
// 1 - pi/4: the tones left between touching and a solid cell.
constexpr double kTonesToSolid = 0.21460184;
// sqrt(2)/2 - 1/2: how much the radius grows over those tones, from touching
// the sides to reaching the cell's corners, where neighbouring dots merge.
constexpr double kRadiusToCorners = 0.20710678;
// Half the width of the dot's soft edge, in output pixels: enough to
// antialias the dot without blurring small cells.
constexpr double kDotEdgePixels = 0.6;

float ease(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// The worn look fades with the distance from the outline over the wear range
// and is broken up by the grunge map's wear pattern.
void apply_print_wear(const RenderSettings& s, const Image* grunge, Rgba& c, double u, double v,
                      double distance) {
    const double reach = std::max(static_cast<double>(s.print_wear_range), 0.5);
    const float e = static_cast<float>(std::clamp(std::max(distance - 0.5, 0.0) / reach, 0.0, 1.0));
    const float pattern = static_cast<float>(tile_channel(grunge, u, v, 1.0, 1));
    // Only the upper part of the pattern wears (none below 0.3, full from
    // 0.7), so the worn band breaks up into patches.
    const float g = clamp01((pattern - 0.3f) / 0.4f);
    const float weight = (1.0f - ease(e)) * s.print_wear_strength * ease(g);
    c.r = std::lerp(c.r, s.print_wear_color.r, weight);
    c.g = std::lerp(c.g, s.print_wear_color.g, weight);
    c.b = std::lerp(c.b, s.print_wear_color.b, weight);
}

void apply_halftone(const RenderSettings& s, const HalftoneScreens& screens, Rgba& c, double px,
                    double py) {
    // Cells under half a pixel would only alias.
    const float z = std::max(s.dot_size, 0.5f);
    const float k = s.print_contrast;
    const float r = clamp01((c.r - 0.5f) * k + 0.5f);
    const float g = clamp01((c.g - 0.5f) * k + 0.5f);
    const float b = clamp01((c.b - 0.5f) * k + 0.5f);
    const Rgba& paper = s.print_paper_color;
    Rgba printed;
    if (s.print_mode == PrintMode::kBlackAndWhite) {
        const float lum = 0.2126f * r + 0.7152f * g + 0.0722f * b;  // Rec. 709 luma
        const float ink = dot_coverage(px, py, 1.0f - lum, screens.black, z);
        printed.r = std::lerp(paper.r, s.dot_ink_color.r, ink);
        printed.g = std::lerp(paper.g, s.dot_ink_color.g, ink);
        printed.b = std::lerp(paper.b, s.dot_ink_color.b, ink);
    } else {
        // Four screens at the classic angles; the grey part of the colour
        // goes entirely into the black screen (under colour removal).
        const float cyan = 1.0f - r, magenta = 1.0f - g, yellow = 1.0f - b;
        const float black = std::min({cyan, magenta, yellow});
        const float kc = dot_coverage(px, py, black, screens.black, z);
        // Pure black leaves nothing for the colour screens; the floor only
        // keeps that 0 / 0 out.
        const float den = std::max(1.0f - black, 0.0001f);
        const float cc = dot_coverage(px, py, (cyan - black) / den, screens.cyan, z);
        const float mc = dot_coverage(px, py, (magenta - black) / den, screens.magenta, z);
        const float yc = dot_coverage(px, py, (yellow - black) / den, screens.yellow, z);
        printed.r = (1.0f - cc) * paper.r * (1.0f - kc);
        printed.g = (1.0f - mc) * paper.g * (1.0f - kc);
        printed.b = (1.0f - yc) * paper.b * (1.0f - kc);
    }
    c.r = std::lerp(c.r, printed.r, s.print_mix);
    c.g = std::lerp(c.g, printed.g, s.print_mix);
    c.b = std::lerp(c.b, printed.b, s.print_mix);
}

}  // namespace

ScreenAngle screen_angle(float theta) {
    // The float overloads, as the angle is a float.
    return {pm::cos(theta), pm::sin(theta)};
}

HalftoneScreens halftone_screens(const RenderSettings& s) {
    const float theta = s.dot_angle;
    return {screen_angle(theta), screen_angle(theta - std::numbers::pi_v<float> / 6.0f),
            screen_angle(theta + std::numbers::pi_v<float> / 6.0f),
            screen_angle(theta - std::numbers::pi_v<float> / 4.0f)};
}

Rgba print_step(const RenderSettings& s, const HalftoneScreens& screens, const Image* grunge,
                Rgba colour, double u, double v, double distance, double cw, double ch) {
    if (s.print_wear_strength > 0) apply_print_wear(s, grunge, colour, u, v, distance);
    // The screen is anchored to the content rectangle's corner, so it moves
    // and folds with the paper.
    if (s.print_mode != PrintMode::kOff && s.print_mix > 0)
        apply_halftone(s, screens, colour, u * cw, v * ch);
    return colour;
}

float dot_coverage(double px, double py, float f, float theta, float z) {
    return dot_coverage(px, py, f, screen_angle(theta), z);
}

float dot_coverage(double px, double py, float f, const ScreenAngle& angle, float z) {
    f = clamp01(f);
    if (!(f > kNoInkTone)) return 0.0f;
    if (f >= kSolidInkTone) return 1.0f;
    const double c = angle.c;
    const double sn = angle.s;
    const double a = (px * c - py * sn) / z;
    const double b = (px * sn + py * c) / z;
    const double da = a - std::floor(a) - 0.5;
    const double db = b - std::floor(b) - 0.5;
    const double d = std::sqrt(da * da + db * db);
    // A circular dot of area f up to the tone where it touches the cell's
    // sides; beyond, the radius grows to the cell's half diagonal at f = 1 so
    // that neighbouring dots merge into a solid.
    double r;
    if (f <= kDotTouchesSides) {
        r = std::sqrt(f / std::numbers::pi);
    } else {
        const double q = (f - kDotTouchesSidesRamp) / kTonesToSolid;
        r = 0.5 + kRadiusToCorners * q * q;
    }
    const double w = kDotEdgePixels / z;
    const double t = std::clamp((d - (r - w)) / (2.0 * w), 0.0, 1.0);
    return static_cast<float>(1.0 - t * t * (3.0 - 2.0 * t));
}

}  // namespace korvane
