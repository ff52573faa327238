// Converts one render's control values into the settings record.
#pragma once

#include "params/frame_settings.h"
#include "params/param_snapshot.h"

namespace korvane {

// Pixel scale of the host's current resolution: sqrt(dsx * dsy), narrowed to
// single precision (1 at full resolution, 0.5 at half).
float pixel_scale(const PF_InData& in_data);

// Layer size in pixels at the current resolution.
double layer_width(const PF_InData& in_data);
double layer_height(const PF_InData& in_data);

FrameSettings read_frame_settings(const ParamSnapshot& snapshot, const PF_InData& in_data);

}  // namespace korvane
