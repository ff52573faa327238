/*
 * Renders one frame for a host command that supplies an input layer and an output buffer.
 * legacy_render settles the content time first, since the layers are fetched at that time, and
 * takes the canvas size from the resulting input. It then reads the settings, which decide whether
 * the back and texture layers are needed, and passes the gathered images to render_frame. The
 * canvas starts at the origin and is 0 x 0 when there is no input.
 */
#include <memory>
#include <optional>

#include "detail/image_io.h"
#include "detail/layer_image_cache.h"
#include "diag/render_scope.h"
#include "host/commands.h"
#include "host/host_checkouts.h"
#include "host/render_frame.h"
#include "host/render_times.h"
#include "params/param_ids.h"
#include "params/param_snapshot.h"
#include "params/read_frame_settings.h"

namespace korvane {

namespace {

// A content layer read whole, at its own size; none without pixel memory.
std::shared_ptr<const Image> layer_image(const PF_InData& in_data,
                                         const std::optional<CheckedOutParam>& layer) {
    // An optional left empty because the settings don't need the layer, and a layer without
    // pixels, both come out as a null image.
    if (!layer || layer->world().data == nullptr) return nullptr;
    const PF_EffectWorld& world = layer->world();
    return std::make_shared<const Image>(
        read_layer_image(in_data, &world, CanvasRect{0, 0, world.width, world.height}, false));
}

}  // namespace

PF_Err legacy_render(PF_InData& in_data, PF_ParamDef* params[], PF_LayerDef* output) {
    const RenderScope scope(in_data.current_time, in_data.time_scale);
    require_param_callbacks(in_data);
    const ParamSnapshot snapshot(in_data);
    const int32_t tc = content_time(snapshot, in_data);

    // The input given with the command is at the current time; held content
    // needs the layer at the held time instead.
    const PF_EffectWorld* input =
        params != nullptr && params[0] != nullptr ? &params[0]->u.ld : nullptr;
    // Declared outside the branch because `input` points into it until render_frame returns.
    std::optional<CheckedOutParam> held_input;
    if (tc != in_data.current_time) {
        held_input.emplace(in_data, 0, tc);
        input = &held_input->world();
    }
    const CanvasRect canvas{0, 0, input != nullptr ? input->width : 0,
                            input != nullptr ? input->height : 0};
    const FrameSettings settings = read_frame_settings(snapshot, in_data);

    FrameImages images;
    // With a locked contour, the outline comes from the input layer at the reference time, cut to
    // the same canvas. The checkout lives inside the reader and ends once the pixels are read.
    if (contour_locked(snapshot)) {
        const int32_t t = contour_reference_time(snapshot, in_data);
        images.contour_ref = get_layer_image(
            in_data, t, canvas,
            [&] {
                const CheckedOutParam reference(in_data, 0, t);
                return read_layer_image(in_data, &reference.world(), canvas, false);
            },
            0, true);
    }

    std::optional<CheckedOutParam> front, back, texture;
    front.emplace(in_data, host_index(pid::kFrontContent), tc);
    // A flat render leaves `back` empty, so images.back stays null.
    if (!is_flat(settings.render)) back.emplace(in_data, host_index(pid::kBackContent), tc);
    if (settings.render.texture_strength > 0) {
        texture.emplace(in_data, host_index(pid::kTextureSource), tc);
    }
    images.front = layer_image(in_data, front);
    images.back = layer_image(in_data, back);
    images.texture = layer_image(in_data, texture);

    CanvasRect output_rect{};
    return render_frame(in_data, input, output, settings, canvas, false, output_rect, images);
}

}  // namespace korvane
