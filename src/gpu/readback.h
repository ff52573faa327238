// The frame from the device's readback texture into an Image.
#pragma once

#include "detail/image.h"

namespace korvane {

struct GpuDevice;

// The resolved frame, when no drop shadow wrote the readback texture.
void copy_resolved_to_readback(GpuDevice& device);

// Maps the readback texture (failure: "GPU readback (0x...)") and copies its
// rows into `out`, which has the targets' size.
void read_back(GpuDevice& device, Image& out);

}  // namespace korvane
