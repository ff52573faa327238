/*
 * Builds a PreparedFrame from the layer, the maps and an optional mesh, then draws from it.
 * Preparation sizes the targets, fills the texture slots, looks up the mesh buffers and their
 * fringe partition, and uploads the constants last, once sizes, angles and presence flags are
 * known. Drawing takes its inputs from that result and the same device. The result points into the
 * device's caches by raw pointer, so it has to be drawn while those entries still exist.
 */
#include "gpu/frame_preparation.h"

#include <utility>
#include <vector>

#include "detail/torn_edge.h"
#include "geometry/geometry.h"
#include "geometry/posing.h"
#include "gpu/content_textures.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_targets.h"
#include "gpu/map_textures.h"
#include "gpu/partition_cache.h"
#include "gpu/pose_pass.h"

namespace korvane {

PreparedFrame prepare_gpu_frame(GpuDevice& d, const Image& layer,
                                const std::shared_ptr<const Geometry>& geometry,
                                const RenderSettings& s, const FrameInputs& inputs, FrameMaps maps,
                                const CancelCheck& cancel) {
    PreparedFrame p;
    p.maps = std::move(maps);
    // Only the raw pointer is kept, so the caller's shared_ptr must outlive the prepared frame.
    p.geometry = geometry.get();
    // Each side falls back on its own: a window of 0 x 300 over an 800 x 600 layer gives 800 x
    // 300.
    p.width = inputs.out_width == 0 ? layer.width : inputs.out_width;
    p.height = inputs.out_height == 0 ? layer.height : inputs.out_height;
    // The flat frame too takes four samples when antialiasing is on, as the
    // CPU's flat renderer does.
    const uint32_t samples = s.aa_samples > 1 ? 4 : 1;
    size_targets(d, p.width, p.height, samples);
    // When the maps bring their own coverage image, it replaces the layer both as the uploaded
    // source and as the input of the fringe split.
    const Image& coverage = p.maps.coverage ? *p.maps.coverage : layer;
    const TornEdge* torn = p.maps.torn_edge.get();

    MainPassTextures& t = p.textures;
    t.slots[9] = face_texture(d, 0, inputs.front_image);
    t.slots[10] = face_texture(d, 1, inputs.back_image);
    t.slots[13] = face_texture(d, 2, inputs.texture_image);
    const MapViews map_views = map_textures(d, p.maps, s);
    t.slots[4] = map_views.contour;
    t.slots[5] = map_views.grain;
    t.slots[8] = map_views.grunge;
    t.slots[11] = map_views.torn;
    t.slots[12] = map_views.fibers;
    t.slots[14] = map_views.multiply;
    t.slots[15] = map_views.add;

    if (p.geometry) {
        p.buffers = &material_buffers(d, geometry);
        FringeSource fringe;
        fringe.layer = &coverage;
        fringe.damage = p.maps.damage;
        fringe.torn = p.maps.torn_edge;
        p.partition = &edge_partition(d, *p.buffers, geometry, fringe, cancel);
    }

    upload_source(d, coverage, p.maps.coverage_mask);
    // Read after the upload, so that the slot gets the view belonging to this frame's content.
    t.slots[0] = d.content.source_view.get();
    t.slots[1] = d.shadow_view.get();
    t.slots[2] = d.bump_view.get();

    FramePresence presence;
    presence.front_content = inputs.front_image != nullptr;
    presence.back_content = inputs.back_image != nullptr;
    presence.texture_source = inputs.texture_image != nullptr;
    presence.torn_edge = torn != nullptr;
    presence.fiber_mips = torn != nullptr && !torn->fiber_levels.empty();
    presence.surface_detail = p.maps.surface.maps != nullptr;
    const FrameSizes sizes{p.width, p.height, layer.width, layer.height, samples};
    std::vector<double> angles;
    // A flat frame leaves the angles empty, matching a sheet without folds.
    if (p.geometry) angles = fold_angles(*p.geometry, s.unfold_progress, s.max_concurrent_folds);
    p.frame = fill_frame_constants(s, inputs,
                                   p.geometry ? frame_sheet(*p.geometry) : flat_frame_sheet(layer),
                                   angles, sizes, presence);
    upload_frame_constants(d, p.frame);
    return p;
}

void draw_prepared_sheet(GpuDevice& d, PreparedFrame& p, const RenderSettings& s,
                         ID3D11PixelShader* sheet_program) {
    // Posing comes first because the later passes draw the mesh in its posed shape.
    if (p.buffers) run_pose_pass(d, *p.buffers);
    set_common_state(d);
    if (p.buffers && s.fold_shadow > 0) {
        run_shadow_pass(d, *p.buffers,
                        p.maps.torn_edge ? d.fiber_shadow_pixel.get() : d.shadow_pixel.get(),
                        p.textures);
    }
    run_main_pass(d, p.frame, p.buffers, p.partition, sheet_program, p.textures);
    resolve_colour(d);
}

}  // namespace korvane
