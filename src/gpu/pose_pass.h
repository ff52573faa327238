// The geometry's buffers on the device and the compute pass that poses every
// vertex for the frame's fold angles.
#pragma once

#include <memory>
#include <vector>

#include "gpu/gpu_device.h"

namespace korvane {

struct Frame;

// One posed vertex as the pose pass writes it: 44 bytes, tightly packed.
struct PosedGpuVertex {
    float world[3];
    float normal[3];
    float tangent[3];
    float uv[2];
};
static_assert(sizeof(PosedGpuVertex) == 44);

// The geometry's buffers, made on first use and kept for the three most
// recently used geometries (a geometry that has gone frees its entry).
MaterialBuffers& material_buffers(GpuDevice& device,
                                  const std::shared_ptr<const Geometry>& geometry);

void upload_frame_constants(GpuDevice& device, const Frame& frame);

// Poses every vertex into the buffers' posed buffer (the frame constants
// must be uploaded).
void run_pose_pass(GpuDevice& device, const MaterialBuffers& buffers);

// The posed buffer read back, for checks and measurements.
std::vector<PosedGpuVertex> read_posed_vertices(GpuDevice& device, const MaterialBuffers& buffers);

}  // namespace korvane
