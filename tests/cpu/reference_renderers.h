// The CPU renderers as they were before tiles and worker threads, kept as the
// bit-for-bit reference for the faster ones (see reference_renderers.cpp).
#pragma once

#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "params/frame_settings.h"

namespace korvane::test {

Image reference_folded_sheet(const Image& layer, const Geometry& geometry,
                             const RenderSettings& settings, const FrameInputs& inputs);
Image reference_flat_sheet(const Image& layer, const RenderSettings& settings,
                           const FrameInputs& inputs);

}  // namespace korvane::test
