// The one constant block every GPU pass reads at slot b0: the fold plan with
// the current angles, the projection, the light, the output window and every
// paper-look control. Its layout is the wire format between the frame
// renderer and the shader programs, fixed lane by lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "geometry/geometry.h"

namespace korvane {

struct RenderSettings;
struct FrameInputs;

struct Float4 {
    float x = 0, y = 0, z = 0, w = 0;
};
struct Uint4 {
    uint32_t x = 0, y = 0, z = 0, w = 0;
};

inline constexpr int kFrameFolds = 16;

struct alignas(16) Frame {
    Float4 foldN[kFrameFolds];     // fold normal
    Float4 foldZ[kFrameFolds];     // fold up axis
    Float4 foldData[kFrameFolds];  // hinge offset, stack offset, current angle
    Float4 canvas;                 // render size, sheet origin in the output
    Float4 view;                   // scale, yaw, pitch, light amount
    Float4 crop;                   // content rectangle in normalised layer coordinates
    Float4 paperColor;
    Float4 lightX, lightY, lightZ;  // light basis U, V, L
    Float4 viewLight;               // L turned by the camera
    Uint4 counts;                   // vertices, active folds, shadow map size, samples
    Float4 material;
    Float4 border;
    Float4 borderColor;
    Float4 outputFrame;  // output offset, flat flag, fringe pass
    Float4 drop;
    Float4 dropColor;
    Float4 postShape;  // soft-shadow mask size and blur pass
    Float4 style;
    Float4 wear;
    Float4 dirtTint;
    Float4 wearTint;
    Float4 printControl;
    Float4 printPaper;
    Float4 printInk;
    Float4 motion;
    Float4 motionCenter;
    Float4 face;
    Float4 edgeControl;
    Float4 tearTint;
    Float4 fiberTint;
    Float4 contentControl;
    Float4 textureControl;
    Float4 basePaper;
    Float4 detailControl;
    Float4 depthControl;
};

// The shaders address the block by these offsets.
static_assert(sizeof(Frame) == 1312);
static_assert(offsetof(Frame, foldZ) == 256);
static_assert(offsetof(Frame, foldData) == 512);
static_assert(offsetof(Frame, canvas) == 768);
static_assert(offsetof(Frame, view) == 784);
static_assert(offsetof(Frame, crop) == 800);
static_assert(offsetof(Frame, paperColor) == 816);
static_assert(offsetof(Frame, lightX) == 832);
static_assert(offsetof(Frame, viewLight) == 880);
static_assert(offsetof(Frame, counts) == 896);
static_assert(offsetof(Frame, material) == 912);
static_assert(offsetof(Frame, border) == 928);
static_assert(offsetof(Frame, outputFrame) == 960);
static_assert(offsetof(Frame, drop) == 976);
static_assert(offsetof(Frame, postShape) == 1008);
static_assert(offsetof(Frame, style) == 1024);
static_assert(offsetof(Frame, wear) == 1040);
static_assert(offsetof(Frame, printControl) == 1088);
static_assert(offsetof(Frame, motion) == 1136);
static_assert(offsetof(Frame, face) == 1168);
static_assert(offsetof(Frame, edgeControl) == 1184);
static_assert(offsetof(Frame, contentControl) == 1232);
static_assert(offsetof(Frame, textureControl) == 1248);
static_assert(offsetof(Frame, basePaper) == 1264);
static_assert(offsetof(Frame, detailControl) == 1280);
static_assert(offsetof(Frame, depthControl) == 1296);

// What the block needs of the sheet: the geometry's fields, or for a flat
// frame a stand-in with no folds, scale 1, origin 0 and the layer's opaque
// bounds as content rectangle.
struct FrameSheet {
    std::span<const Fold> folds;
    uint32_t vertex_count = 0;
    double content_x = 0, content_y = 0, content_width = 0, content_height = 0;
    double origin_x = 0, origin_y = 0;
    double scale = 1;
    bool closing = false;
    bool flat = false;
};
FrameSheet frame_sheet(const Geometry& geometry);
FrameSheet flat_frame_sheet(const struct Image& layer);

// Sizes of the device's targets for this frame.
struct FrameSizes {
    int32_t render_width = 0, render_height = 0;  // output size
    int32_t source_width = 0, source_height = 0;  // layer size
    uint32_t samples = 1;                         // 1 or 4
};

// Which optional inputs the frame carries after map preparation.
struct FramePresence {
    bool front_content = false;
    bool back_content = false;
    bool texture_source = false;
    bool torn_edge = false;
    bool fiber_mips = false;  // a torn edge with at least one fiber level
    bool surface_detail = false;
};

// The block for one frame; `angles` holds each fold's current angle.
Frame fill_frame_constants(const RenderSettings& settings, const FrameInputs& inputs,
                           const FrameSheet& sheet, std::span<const double> angles,
                           const FrameSizes& sizes, const FramePresence& presence);

// Folds up to the last one that has moved (angle at least 1e-8).
uint32_t active_fold_count(std::span<const double> angles);

// The bundle's height span that the closing depth order scales by.
double depth_range(std::span<const Fold> folds, std::span<const double> angles);

}  // namespace korvane
