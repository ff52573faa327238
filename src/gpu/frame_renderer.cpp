#include "gpu/frame_renderer.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "detail/frame_inputs.h"
#include "detail/frame_maps.h"
#include "detail/torn_edge.h"
#include "geometry/geometry.h"
#include "geometry/posing.h"
#include "gpu/content_textures.h"
#include "gpu/frame_constants.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_frame.h"
#include "gpu/gpu_targets.h"
#include "gpu/main_pass.h"
#include "gpu/map_textures.h"
#include "gpu/partition_cache.h"
#include "gpu/pose_pass.h"
#include "gpu/readback.h"
#include "gpu/soft_shadow_pass.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU renderer refuses the same meshes with the same words; an index
// beyond the vertices would read outside the posed buffer here.
void check_mesh(const Geometry& g) {
    if (g.indices.size() % 3 != 0) throw std::runtime_error("Mesh index count not a multiple of 3");
    if (g.uvs.size() != g.positions.size()) throw std::runtime_error("Mesh uv count mismatch");
    const std::size_t count = g.positions.size();
    for (uint32_t index : g.indices) {
        if (index >= count) throw std::runtime_error("Mesh index out of range");
    }
}

ID3D11PixelShader* sheet_shader(GpuDevice& d, bool flat, bool torn, bool material) {
    if (torn) return flat ? d.torn_flat_pixel.get() : d.torn_material_pixel.get();
    if (flat) return d.flat_material_pixel.get();
    return material ? d.material_pixel.get() : d.main_pixel.get();
}

}  // namespace

bool needs_material_stack(const RenderSettings& s, const FrameInputs& inputs) {
    return inputs.front_image != nullptr || inputs.back_image != nullptr ||
           s.texture_strength > 0 || s.border_width > 0 || s.wrinkle_strength > 0 ||
           s.stain_strength > 0 || s.print_wear_strength > 0 || s.fold_shadow != 1.0f ||
           (static_cast<int>(s.print_mode) > 0 && s.print_mix > 0) || edges_active(s) ||
           marks_active(s) || photo_transform_active(s);
}

Image render_gpu_frame(GpuDevice& d, const Image& layer,
                       const std::shared_ptr<const Geometry>& geometry,
                       const RenderSettings& settings, const FrameInputs& inputs,
                       const CancelCheck& cancel, RenderStats& stats) {
    const Clock::time_point start = Clock::now();
    const RenderSettings& s = settings;
    if (inputs.out_width < 0 || inputs.out_height < 0) {
        throw std::invalid_argument("Invalid output size " + std::to_string(inputs.out_width) +
                                    "x" + std::to_string(inputs.out_height));
    }
    const int32_t width = inputs.out_width == 0 ? layer.width : inputs.out_width;
    const int32_t height = inputs.out_height == 0 ? layer.height : inputs.out_height;
    const FrameMaps maps = prepare_frame_maps(layer, s, cancel);
    check_cancel(cancel);
    Image out(width, height);
    const Geometry* g = geometry.get();
    if (g && g->indices.size() < 3) return out;
    if (out.empty() || layer.empty()) return out;
    if (g) check_mesh(*g);

    // The flat frame too takes four samples when antialiasing is on, as the
    // CPU's flat renderer does.
    const uint32_t samples = s.aa_samples > 1 ? 4 : 1;
    size_targets(d, width, height, samples);
    const Image& coverage = maps.coverage ? *maps.coverage : layer;
    const TornEdge* torn = maps.torn_edge.get();

    MainPassTextures textures;
    textures.slots[9] = face_texture(d, 0, inputs.front_image);
    textures.slots[10] = face_texture(d, 1, inputs.back_image);
    textures.slots[13] = face_texture(d, 2, inputs.texture_image);
    const MapViews map_views = map_textures(d, maps, s);
    textures.slots[4] = map_views.contour;
    textures.slots[5] = map_views.grain;
    textures.slots[8] = map_views.grunge;
    textures.slots[11] = map_views.torn;
    textures.slots[12] = map_views.fibers;
    textures.slots[14] = map_views.multiply;
    textures.slots[15] = map_views.add;

    MaterialBuffers* buffers = nullptr;
    const EdgePartitionEntry* partition = nullptr;
    if (g) {
        buffers = &material_buffers(d, geometry);
        FringeSource fringe;
        fringe.layer = &coverage;
        fringe.damage = maps.damage;
        fringe.torn = maps.torn_edge;
        partition = &edge_partition(d, *buffers, geometry, fringe, cancel);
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
    const FrameSizes sizes{width, height, layer.width, layer.height, samples};
    std::vector<double> angles;
    if (g) angles = fold_angles(*g, s.unfold_progress, s.max_concurrent_folds);
    Frame frame = fill_frame_constants(s, inputs, g ? frame_sheet(*g) : flat_frame_sheet(layer),
                                       angles, sizes, presence);
    upload_frame_constants(d, frame);
    stats.upload_ms = ms_since(start);

    if (g) run_pose_pass(d, *buffers);
    set_common_state(d);
    if (g && s.fold_shadow > 0) {
        run_shadow_pass(d, *buffers, torn ? d.fiber_shadow_pixel.get() : d.shadow_pixel.get(),
                        textures);
    }
    ID3D11PixelShader* shader =
        sheet_shader(d, g == nullptr, torn != nullptr, needs_material_stack(s, inputs));
    run_main_pass(d, frame, buffers, partition, shader, textures);
    resolve_colour(d);
    if (s.drop_shadow > 0) {
        run_soft_shadow(d, frame, s.shadow_softness);
    } else {
        copy_resolved_to_readback(d);
    }
    stats.submit_ms = ms_since(start);

    read_back(d, out);
    check_cancel(cancel);
    stats.readback_ms = ms_since(start);
    stats.adapter = d.adapter;
    return out;
}

}  // namespace korvane
