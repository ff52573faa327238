#include "gpu/material_draw.h"

#include <vector>

#include "detail/frame_maps.h"
#include "detail/torn_edge.h"
#include "geometry/geometry.h"
#include "geometry/posing.h"
#include "gpu/content_textures.h"
#include "gpu/frame_constants.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_targets.h"
#include "gpu/main_pass.h"
#include "gpu/map_textures.h"
#include "gpu/partition_cache.h"
#include "gpu/pose_pass.h"
#include "gpu/readback.h"

namespace korvane::test {

Image draw_material_frame(GpuDevice& d, const Image& layer,
                          const std::shared_ptr<const Geometry>& geometry, const RenderSettings& s,
                          const FrameInputs& inputs) {
    const int32_t width = inputs.out_width == 0 ? layer.width : inputs.out_width;
    const int32_t height = inputs.out_height == 0 ? layer.height : inputs.out_height;
    const uint32_t samples = s.aa_samples > 1 ? 4 : 1;
    const FrameMaps maps = prepare_frame_maps(layer, s, {});
    const TornEdge* torn = maps.torn_edge.get();
    const Geometry* g = geometry.get();
    size_targets(d, width, height, samples);
    const Image& coverage = maps.coverage ? *maps.coverage : layer;

    MainPassTextures textures;
    const MapViews map_views = map_textures(d, maps, s);
    textures.slots[4] = map_views.contour;
    textures.slots[5] = map_views.grain;
    textures.slots[8] = map_views.grunge;
    textures.slots[11] = map_views.torn;
    textures.slots[12] = map_views.fibers;
    textures.slots[14] = map_views.multiply;
    textures.slots[15] = map_views.add;
    textures.slots[9] = face_texture(d, 0, inputs.front_image);
    textures.slots[10] = face_texture(d, 1, inputs.back_image);
    textures.slots[13] = face_texture(d, 2, inputs.texture_image);

    MaterialBuffers* buffers = nullptr;
    const EdgePartitionEntry* partition = nullptr;
    if (g) {
        buffers = &material_buffers(d, geometry);
        FringeSource fringe;
        fringe.layer = &coverage;
        fringe.damage = maps.damage;
        fringe.torn = maps.torn_edge;
        partition = &edge_partition(d, *buffers, geometry, fringe, {});
    }
    upload_source(d, coverage, maps.coverage_mask);
    textures.slots[0] = d.content.source_view.get();
    textures.slots[1] = d.shadow_view.get();
    textures.slots[2] = d.bump_view.get();

    FramePresence presence;
    presence.front_content = inputs.front_image != nullptr;
    presence.back_content = inputs.back_image != nullptr;
    presence.texture_source = inputs.texture_image != nullptr;
    presence.torn_edge = torn != nullptr;
    presence.fiber_mips = torn != nullptr && !torn->fiber_levels.empty();
    presence.surface_detail = maps.surface.maps != nullptr;
    std::vector<double> angles;
    if (g) angles = fold_angles(*g, s.unfold_progress, s.max_concurrent_folds);
    Frame frame =
        fill_frame_constants(s, inputs, g ? frame_sheet(*g) : flat_frame_sheet(layer), angles,
                             {width, height, layer.width, layer.height, samples}, presence);
    upload_frame_constants(d, frame);

    if (g) run_pose_pass(d, *buffers);
    set_common_state(d);
    if (g && s.fold_shadow > 0) {
        run_shadow_pass(d, *buffers, torn ? d.fiber_shadow_pixel.get() : d.shadow_pixel.get(),
                        textures);
    }
    ID3D11PixelShader* shader = torn ? (g ? d.torn_material_pixel.get() : d.torn_flat_pixel.get())
                                     : (g ? d.material_pixel.get() : d.flat_material_pixel.get());
    run_main_pass(d, frame, buffers, partition, shader, textures);
    resolve_colour(d);
    copy_resolved_to_readback(d);
    Image out(width, height);
    read_back(d, out);
    return out;
}

}  // namespace korvane::test
