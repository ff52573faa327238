// The maps one frame derives from its layer and settings, shared by the CPU
// and GPU renderers.
#pragma once

#include <memory>

#include "detail/render_context.h"
#include "detail/surface_detail.h"
#include "params/frame_settings.h"

namespace korvane {

struct Image;
struct ContourField;
struct DamagedContour;
struct TornEdge;

// Owned by the render call. Every map comes from a process-wide cache, so a
// second frame of the same layer builds none of them again.
struct FrameMaps {
    const Image* layer = nullptr;  // the unmasked layer
    // The coverage content: the layer, with its alpha multiplied by
    // `coverage_mask` (the damage mask) when that is set. Read through the
    // cached mask rather than from a masked copy, which every frame would
    // have to make again.
    const Image* coverage = nullptr;
    const float* coverage_mask = nullptr;
    std::shared_ptr<const DamagedContour> damage;
    std::shared_ptr<const TornEdge> torn_edge;  // null when the edge is not torn
    std::shared_ptr<const ContourField> contour;
    std::shared_ptr<const Image> grunge;  // stain and wear patterns; null when neither is on
    PlacedSurfaceDetail surface;
};

FrameMaps prepare_frame_maps(const Image& layer, const RenderSettings& settings,
                             const CancelCheck& cancel);

}  // namespace korvane
