// The CPU renderers: the folded sheet rasterized in 3D, and the flat sheet
// seen head-on. Both return a premultiplied RGBA float image of the output
// window (out_width x out_height, 0 meaning the layer size).
#pragma once

#include <memory>

#include "cpu/shading_context.h"
#include "detail/render_context.h"
#include "geometry/vec.h"
#include "params/frame_settings.h"

namespace korvane {

struct Image;
struct Geometry;
struct ContourField;
struct DamagedContour;

// Per-frame maps; the settings copy holds the torn edge, grunge and surface
// detail references. Every map comes from a process-wide cache, so a second
// frame of the same layer builds none of them again.
struct FrameMaps {
    const Image* layer = nullptr;  // the unmasked layer
    // The coverage content: the layer, with its alpha multiplied by
    // `coverage_mask` (the damage mask) when that is set. Read through the
    // cached mask rather than from a masked copy, which every frame would
    // have to make again.
    const Image* coverage = nullptr;
    const float* coverage_mask = nullptr;
    std::shared_ptr<const DamagedContour> damage;
    std::shared_ptr<const ContourField> contour;
};

// The shading inputs of one frame: the settings copy, its maps and the content
// rectangle (origin and size in layer pixels).
ShadingContext shading_context(const RenderSettings& settings, const FrameMaps& maps, double cx0,
                               double cy0, double cw, double ch);

void prepare_frame_maps(const Image& layer, RenderSettings& settings, const CancelCheck& cancel,
                        FrameMaps& maps);

// Milliseconds (steady clock) spent in each stage of one render call, for
// measuring; a renderer given a record overwrites all of it, and a stage it
// does not run stays 0. The flat renderer counts its pixel loop as raster.
struct FrameTimings {
    double pose_ms = 0;         // posing, fold angles, screen and shadow vertices
    double shadow_ms = 0;       // shadow map allocation and shadow pass
    double raster_ms = 0;       // sample buffer, rasterization and shading
    double resolve_ms = 0;      // samples to pixels
    double drop_shadow_ms = 0;  // blur and composite under the sheet
    double maps_ms = 0;         // prepare_frame_maps and the output allocation
};

// Moves a point by the manual shake about centre c (inverse undoes it).
Vec2 apply_shake(const Vec2& p, const Vec2& c, const RenderSettings& s, bool inverse);

Image render_folded_sheet(const Image& layer, const Geometry& geometry,
                          const RenderSettings& settings, const CancelCheck& cancel,
                          FrameTimings* timings = nullptr);

Image render_flat_sheet(const Image& layer, const RenderSettings& settings,
                        const CancelCheck& cancel, FrameTimings* timings = nullptr);

}  // namespace korvane
