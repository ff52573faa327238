// The CPU renderers: the folded sheet rasterized in 3D, and the flat sheet
// seen head-on. Both return a premultiplied RGBA float image of the output
// window (inputs.out_width x out_height, 0 meaning the layer size).
#pragma once

#include "detail/frame_inputs.h"
#include "detail/partial_frame.h"
#include "detail/render_context.h"
#include "geometry/vec.h"
#include "params/frame_settings.h"

namespace korvane {

struct Image;
struct Geometry;

// Time spent in one stage: by the steady clock, and the CPU time of the
// whole process over the same span (every thread, so other work running in
// the process at the time counts too).
struct StageTime {
    double wall_ms = 0;
    double cpu_ms = 0;
};

// Time per stage of one render call, for measuring; a renderer given a record
// overwrites all of it, and a stage it does not run stays 0. The flat
// renderer counts its pixel loop as raster.
struct FrameTimings {
    StageTime maps;         // prepare_frame_maps and the output allocation
    StageTime pose;         // posing, fold angles, screen and shadow vertices
    StageTime shadow;       // shadow map and shadow pass
    StageTime bin;          // triangle setup and binning into tiles
    StageTime raster;       // the tiles: rasterization, shading and resolve
    StageTime drop_shadow;  // blur and composite under the sheet
};

// Moves a point by the manual shake about centre c (inverse undoes it).
Vec2 apply_shake(const Vec2& p, const Vec2& c, const RenderSettings& s, bool inverse);

// The folded sheet in the output window, storing only the tiles it draws and
// the pixels its drop shadow reaches.
PartialFrame render_folded_frame(const Image& layer, const Geometry& geometry,
                                 const RenderSettings& settings, const FrameInputs& inputs,
                                 const CancelCheck& cancel, FrameTimings* timings = nullptr);
// The same frame as one image of the window's size.
Image render_folded_sheet(const Image& layer, const Geometry& geometry,
                          const RenderSettings& settings, const FrameInputs& inputs,
                          const CancelCheck& cancel, FrameTimings* timings = nullptr);

// The flat sheet in the output window, storing only the layer's reach (moved
// by the shake) and the pixels its drop shadow reaches.
PartialFrame render_flat_frame(const Image& layer, const RenderSettings& settings,
                               const FrameInputs& inputs, const CancelCheck& cancel,
                               FrameTimings* timings = nullptr);
// The same frame as one image of the window's size.
Image render_flat_sheet(const Image& layer, const RenderSettings& settings,
                        const FrameInputs& inputs, const CancelCheck& cancel,
                        FrameTimings* timings = nullptr);

}  // namespace korvane
