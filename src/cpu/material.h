// Paper material of one shaded sample: coverage with torn edges, the front
// and back colours, and the material stack (print, inner border, texture,
// stains, surface marks) with the torn-edge colouring. Colours are straight
// RGBA; no step changes alpha.
//
// Positions (x, y) are content pixels: u*cw + cx0 - 0.5, v*ch + cy0 - 0.5 in
// the 3D renderer, the layer pixel in the flat renderer.
#pragma once

#include "cpu/shading_context.h"

namespace korvane {

// Texel footprint of a triangle: the larger of the lengths of the content-
// pixel gradients along screen x and screen y; 1 for a triangle whose screen
// determinant is below 1e-17 in magnitude. sx, sy: screen positions; cu, cv:
// u*cw and v*ch of the three vertices.
double triangle_footprint(const double sx[3], const double sy[3], const double cu[3],
                          const double cv[3]);

// Which fiber levels a footprint reads, and how far between them: the same
// for every sample of a triangle, so worked out once per triangle.
struct FiberLod {
    int32_t level = 0;  // the finer level read
    int32_t next = 0;   // the coarser one (equal to level at the coarsest)
    double blend = 0;   // share of the coarser one
};
FiberLod fiber_lod(const TornEdge& torn, double footprint);

// What the torn edge holds at one content position: the four atlas channels
// and the fiber coverage. Both the alpha and the colour of a sample come from
// one such lookup.
struct TornSample {
    double band = 0, shade = 0, pre = 0, torn = 0;
    double fibers = 0;
};
TornSample torn_sample(const TornEdge& torn, double x, double y, const FiberLod& lod);

// Coverage alpha from the torn-edge atlas and fiber levels.
float torn_alpha(const TornSample& t);
float torn_alpha(const TornEdge& torn, double x, double y, double footprint);

Rgba front_colour(const ShadingContext& ctx, double u, double v, const Rgba& sampled);
Rgba back_colour(const ShadingContext& ctx, double u, double v);

// Distance from the outline in pixels; 1000000 without a field.
double contour_distance(const ContourField* field, double x, double y);

// True when any step of the material stack, a content image or the photo
// placement is active (the 3D renderer skips the stack otherwise).
bool material_needed(const ShadingContext& ctx);

Rgba material_stack(const ShadingContext& ctx, Rgba colour, double u, double v, double distance,
                    bool front);

Rgba torn_colour(const ShadingContext& ctx, Rgba colour, const TornSample& t);
Rgba torn_colour(const ShadingContext& ctx, Rgba colour, double x, double y, double footprint);

// Print wear and halftone, front faces only; (cw, ch) the content size.
// `grunge`: the grunge map carrying the wear pattern, or null (pattern 0).
Rgba print_step(const RenderSettings& s, const HalftoneScreens& screens, const Image* grunge,
                Rgba colour, double u, double v, double distance, double cw, double ch);

// Fills the context's per-frame constants from its settings.
void set_frame_constants(ShadingContext& ctx);

// The screens of the settings' Dot Angle.
HalftoneScreens halftone_screens(const RenderSettings& s);
ScreenAngle screen_angle(float theta);

// Ink coverage 0..1 of a circular-dot screen at position p for tone f.
float dot_coverage(double px, double py, float f, float theta, float z);
float dot_coverage(double px, double py, float f, const ScreenAngle& angle, float z);

}  // namespace korvane
