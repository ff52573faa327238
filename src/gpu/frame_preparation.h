// The first half of a GPU frame: everything its passes read, made or found in
// the device's caches and uploaded, and the second: the passes that draw the
// sheet into the resolved target. The frame renderer runs both with the
// pixel program the look needs; the agreement tests force one.
#pragma once

#include <memory>

#include "detail/frame_inputs.h"
#include "detail/frame_maps.h"
#include "detail/image.h"
#include "detail/render_context.h"
#include "gpu/frame_constants.h"
#include "gpu/main_pass.h"
#include "params/frame_settings.h"

namespace korvane {

struct GpuDevice;
struct Geometry;
struct MaterialBuffers;
struct EdgePartitionEntry;

struct PreparedFrame {
    FrameMaps maps;  // holds the products the textures were made from
    MainPassTextures textures;
    const Geometry* geometry = nullptr;             // null for a flat frame
    MaterialBuffers* buffers = nullptr;             // the mesh's, null for a flat frame
    const EdgePartitionEntry* partition = nullptr;  // its fringe split, null for a flat frame
    Frame frame{};
    int32_t width = 0, height = 0;  // the output window
};

// Sizes the targets to the output window, uploads the layer, the faces, the
// maps and the frame constants, and finds the mesh buffers and the fringe
// partition of `geometry` (null: the flat frame). The geometry must have
// passed the mesh checks.
PreparedFrame prepare_gpu_frame(GpuDevice& device, const Image& layer,
                                const std::shared_ptr<const Geometry>& geometry,
                                const RenderSettings& settings, const FrameInputs& inputs,
                                FrameMaps maps, const CancelCheck& cancel);

// The pose pass, the shadow pass when the fold shadow is on, the main pass
// with `sheet_program`, and the resolve.
void draw_prepared_sheet(GpuDevice& device, PreparedFrame& prepared, const RenderSettings& settings,
                         ID3D11PixelShader* sheet_program);

}  // namespace korvane
