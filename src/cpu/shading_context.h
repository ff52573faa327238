// What the material and light steps read for one frame: the settings, the
// content layers and the frame's maps. Plain pointers: everything is owned by
// the render call.
#pragma once

#include "params/frame_settings.h"

namespace korvane {

struct Image;
struct ContourField;
struct TornEdge;
struct PlacedSurfaceDetail;

// A halftone screen's direction: the cosine and sine of its angle, taken
// once per frame instead of once per dot.
struct ScreenAngle {
    double c = 1, s = 0;
};

// The four screens of the colour halftone (black at Dot Angle, cyan and
// magenta 30 degrees either side, yellow 45 degrees before); black and white
// prints with the black one.
struct HalftoneScreens {
    ScreenAngle black, cyan, magenta, yellow;
};

struct ShadingContext {
    const RenderSettings* settings = nullptr;
    const Image* coverage = nullptr;        // coverage content: the layer ...
    const float* coverage_mask = nullptr;   // ... read through the damage mask, or null
    const Image* layer = nullptr;           // the unmasked layer (the photo when no Front Content)
    const TornEdge* torn = nullptr;         // the torn edge, or null
    const ContourField* contour = nullptr;  // or null (distance 1000000)
    const Image* front_image = nullptr;     // Front Content, or null
    const Image* back_image = nullptr;      // Back Content, or null
    const Image* texture_image = nullptr;   // Texture Source, or null
    const Image* grunge = nullptr;          // stain and wear patterns, or null
    const PlacedSurfaceDetail* surface = nullptr;  // surface marks, or null
    // Content rectangle: origin and size in layer pixels (3D renderer: the
    // geometry's content rectangle; flat renderer: the content box).
    double cx0 = 0, cy0 = 0, cw = 1, ch = 1;
    // Per-frame constants of the material steps.
    HalftoneScreens screens;
    ScreenAngle texture_turn;  // Texture Rotation
};

}  // namespace korvane
