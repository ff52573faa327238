/*
 * Runs a frame from checked inputs to pixels in memory. The maps are prepared first, then the mesh
 * is checked, the GPU inputs are uploaded, the sheet is drawn with the program chosen here, and
 * the result goes to the readback texture either through the soft shadow or by a plain copy.
 * Cancellation is tested after the maps and again after the readback.
 */
#include "gpu/frame_renderer.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "detail/frame_inputs.h"
#include "detail/frame_maps.h"
#include "geometry/geometry.h"
#include "gpu/frame_preparation.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_frame.h"
#include "gpu/readback.h"
#include "gpu/soft_shadow_pass.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

// Each caller passes the frame's start, so the stage times are cumulative: stages of 5 and 3 ms
// are stored as 5 and 8.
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

// Torn wins over flat, and flat over material: `material` matters only for an untorn, folded
// sheet.
ID3D11PixelShader* sheet_shader(GpuDevice& d, bool flat, bool torn, bool material) {
    if (torn) return flat ? d.torn_flat_pixel.get() : d.torn_material_pixel.get();
    if (flat) return d.flat_material_pixel.get();
    return material ? d.material_pixel.get() : d.main_pixel.get();
}

}  // namespace

// A fold shadow of exactly 1 is the only value that leaves the main program usable, so both 0 and
// 0.5 ask for the material one.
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
    FrameMaps maps = prepare_frame_maps(layer, s, cancel);
    check_cancel(cancel);
    Image out(width, height);
    const Geometry* g = geometry.get();
    // Without one whole triangle there is nothing to draw, so the blank image is returned before
    // the device is touched.
    if (g && g->indices.size() < 3) return out;
    if (out.empty() || layer.empty()) return out;
    if (g) check_mesh(*g);

    // Taken before `maps` is moved into the preparation, after which it can no longer be asked.
    const bool torn = maps.torn_edge != nullptr;
    PreparedFrame prepared =
        prepare_gpu_frame(d, layer, geometry, s, inputs, std::move(maps), cancel);
    stats.upload_ms = ms_since(start);

    draw_prepared_sheet(d, prepared, s,
                        sheet_shader(d, g == nullptr, torn, needs_material_stack(s, inputs)));
    if (s.drop_shadow > 0) {
        // Exactly one of the two branches runs, and the readback below depends on it having been
        // submitted.
        run_soft_shadow(d, prepared.frame, s.shadow_softness);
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
