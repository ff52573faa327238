// The drop shadow on the device: the resolved image's alpha into a mask (at
// a quarter of the size once the softness reaches 4 pixels), blurred along x
// then y, and composited under the sheet.
#pragma once

#include <cstdint>

#include "gpu/frame_constants.h"

namespace korvane {

struct GpuDevice;

inline constexpr float kQuarterMaskSoftness = 4.0f;

// The mask size for an output of width x height at this softness.
void shadow_mask_size(int32_t width, int32_t height, float softness, int32_t& mask_width,
                      int32_t& mask_height);

// Leaves the composited frame in the readback texture. `frame` carries the
// drop-shadow lanes; its `postShape` is set and uploaded before each pass.
void run_soft_shadow(GpuDevice& device, Frame& frame, float softness);

}  // namespace korvane
