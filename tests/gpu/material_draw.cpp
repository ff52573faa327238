/*
 * Prepares one frame from a layer, draws its sheet with a pixel program picked here, then copies
 * the resolved target back into an image the size of the prepared frame.
 */
#include "gpu/material_draw.h"

#include <utility>

#include "detail/frame_maps.h"
#include "gpu/frame_preparation.h"
#include "gpu/gpu_device.h"
#include "gpu/readback.h"

namespace korvane::test {

Image draw_material_frame(GpuDevice& d, const Image& layer,
                          const std::shared_ptr<const Geometry>& geometry, const RenderSettings& s,
                          const FrameInputs& inputs) {
    FrameMaps maps = prepare_frame_maps(layer, s, {});
    // Read before the move below hands the maps over, because the program choice still needs it
    // afterwards.
    const bool torn = maps.torn_edge != nullptr;
    PreparedFrame prepared = prepare_gpu_frame(d, layer, geometry, s, inputs, std::move(maps), {});
    const bool flat = geometry == nullptr;
    ID3D11PixelShader* program =
        torn ? (flat ? d.torn_flat_pixel.get() : d.torn_material_pixel.get())
             : (flat ? d.flat_material_pixel.get() : d.material_pixel.get());
    draw_prepared_sheet(d, prepared, s, program);
    copy_resolved_to_readback(d);
    Image out(prepared.width, prepared.height);
    read_back(d, out);
    return out;
}

}  // namespace korvane::test
