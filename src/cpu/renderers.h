// The CPU renderers: the folded sheet rasterized in 3D, and the flat sheet
// seen head-on. Both return a premultiplied RGBA float image of the output
// window (out_width x out_height, 0 meaning the layer size).
#pragma once

#include <memory>

#include "detail/render_context.h"
#include "geometry/vec.h"
#include "params/frame_settings.h"

namespace korvane {

struct Image;
struct Geometry;
struct ContourField;
struct DamagedContour;

// Per-frame maps; the settings copy holds the torn edge, grunge and surface
// detail references.
struct FrameMaps {
    const Image* layer = nullptr;     // the unmasked layer
    const Image* coverage = nullptr;  // the layer, or `masked`
    std::shared_ptr<const Image> masked;  // the layer with the damage mask, when used
    std::shared_ptr<const DamagedContour> damage;
    std::shared_ptr<const ContourField> contour;
};

void prepare_frame_maps(const Image& layer, RenderSettings& settings, const CancelCheck& cancel,
                        FrameMaps& maps);

// Moves a point by the manual shake about centre c (inverse undoes it).
Vec2 apply_shake(const Vec2& p, const Vec2& c, const RenderSettings& s, bool inverse);

Image render_folded_sheet(const Image& layer, const Geometry& geometry,
                          const RenderSettings& settings, const CancelCheck& cancel);

Image render_flat_sheet(const Image& layer, const RenderSettings& settings,
                        const CancelCheck& cancel);

}  // namespace korvane
