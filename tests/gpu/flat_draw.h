// Draws a flat frame with the flat material programs alone: every map the
// frame renderer would bind uploaded here, one triangle over a target of the
// output size, resolved and read back. Lets the material programs be checked
// against the CPU's flat renderer on their own.
#pragma once

#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "params/frame_settings.h"

namespace korvane {

struct GpuDevice;

namespace test {

// The premultiplied output window of the flat frame (no drop shadow). Throws
// "<label> (0x<result>)" when a Direct3D call fails.
Image draw_flat_frame(GpuDevice& device, const Image& layer, const RenderSettings& settings,
                      const FrameInputs& inputs);

}  // namespace test
}  // namespace korvane
