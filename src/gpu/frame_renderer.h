// One frame on a leased device: maps, targets and content uploaded, the pose,
// shadow and main passes, the resolve, the soft shadow and the readback.
#pragma once

#include <memory>

#include "detail/image.h"
#include "detail/render_context.h"

namespace korvane {

struct GpuDevice;
struct Geometry;
struct RenderSettings;
struct FrameInputs;
struct RenderStats;

// The output image (the output window's size, premultiplied). `geometry` is
// null for a flat frame. `settings.aa_samples` is the attempt's sample count.
// Throws "<label> (0x<result>)" for a failing Direct3D call, Cancelled when
// the host stops the render, and the mesh errors of the CPU renderer for a
// broken mesh.
Image render_gpu_frame(GpuDevice& device, const Image& layer,
                       const std::shared_ptr<const Geometry>& geometry,
                       const RenderSettings& settings, const FrameInputs& inputs,
                       const CancelCheck& cancel, RenderStats& stats);

// True when the frame's look needs the material program rather than the
// main pixel program.
bool needs_material_stack(const RenderSettings& settings, const FrameInputs& inputs);

}  // namespace korvane
