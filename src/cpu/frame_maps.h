// The shading inputs made of one frame's maps.
#pragma once

#include "cpu/shading_context.h"
#include "detail/frame_inputs.h"
#include "detail/frame_maps.h"
#include "params/frame_settings.h"

namespace korvane {

// The shading inputs of one frame: the settings, the content layers, the
// maps and the content rectangle (origin and size in layer pixels).
ShadingContext shading_context(const RenderSettings& settings, const FrameInputs& inputs,
                               const FrameMaps& maps, double cx0, double cy0, double cw, double ch);

}  // namespace korvane
