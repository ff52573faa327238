// Draws a frame as the frame renderer does (its passes, targets and maps), but
// always with the material programs, and with the torn-edge atlas and fibers
// bound for the shadow caster as well. Lets the material programs be checked
// against the CPU renderers with all their inputs.
#pragma once

#include <memory>

#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "params/frame_settings.h"

namespace korvane {

struct GpuDevice;
struct Geometry;

namespace test {

// The premultiplied output window, without the drop shadow; `geometry` null
// draws the flat frame.
// Throws "<label> (0x<result>)" when a Direct3D call fails.
Image draw_material_frame(GpuDevice& device, const Image& layer,
                          const std::shared_ptr<const Geometry>& geometry,
                          const RenderSettings& settings, const FrameInputs& inputs);

}  // namespace test
}  // namespace korvane
