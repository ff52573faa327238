/*
 * Renders a frame from the plan that smart_pre_render left with the host. It checks out the pixels
 * that step requested, under the same checkout ids, turns the content layers into images through
 * the layer cache and passes everything to render_frame. The plan decides which layers are touched
 * at all, and the host keeps ownership of it.
 */
#include <memory>
#include <optional>

#include "detail/image_io.h"
#include "detail/layer_image_cache.h"
#include "diag/render_scope.h"
#include "host/commands.h"
#include "host/host_checkouts.h"
#include "host/pre_render_plan.h"
#include "host/render_frame.h"
#include "host/render_times.h"
#include "params/param_ids.h"
#include "params/param_snapshot.h"
#include "params/read_frame_settings.h"

namespace korvane {

namespace {

// A content layer's image through the layer image cache, from pixels already
// checked out; none when the host gave no pixel memory.
std::shared_ptr<const Image> content_image(const PF_InData& in_data, const CheckedOutPixels& pixels,
                                           int32_t time, const CanvasRect& rect, ParamId id) {
    const PF_EffectWorld* world = pixels.world();
    // A layer the plan lists can still arrive without pixels; the frame is then rendered as if
    // that image were not set.
    if (world == nullptr || world->data == nullptr) return nullptr;
    return get_layer_image(
        in_data, time, rect, [&] { return read_layer_image(in_data, world, rect, true); },
        host_index(id), false);
}

}  // namespace

PF_Err smart_render(PF_InData& in_data, PF_SmartRenderExtra* extra) {
    const RenderScope scope(in_data.current_time, in_data.time_scale);
    const PreRenderPlan* plan =
        extra != nullptr && extra->input != nullptr
            ? static_cast<const PreRenderPlan*>(extra->input->pre_render_data)
            : nullptr;
    // Returned before `extra` is used again: a plan that is not null also proves that `extra` and
    // its input exist.
    if (plan == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    if (extra->cb == nullptr || extra->cb->checkout_output == nullptr) {
        throw_host_error(PF_Err_INVALID_CALLBACK);
    }
    require_param_callbacks(in_data);
    const PF_SmartRenderCallbacks& cb = *extra->cb;

    const CheckedOutPixels input(cb, in_data.effect_ref, kCheckoutInput);
    PF_EffectWorld* output = nullptr;
    check_host(cb.checkout_output(in_data.effect_ref, &output));

    const ParamSnapshot snapshot(in_data);
    const FrameSettings settings = read_frame_settings(snapshot, in_data);
    // Same calculation as in the pre-render, so the cache is asked for the time at which the
    // layers were checked out.
    const int32_t tc = content_time(snapshot, in_data);

    FrameImages images;
    if (plan->contour_locked) {
        images.contour_ref = get_layer_image(
            in_data, plan->contour_time, plan->canvas,
            [&] {
                // Lives inside the loader, so the reference pixels are held only while they are
                // read into an image.
                const CheckedOutPixels reference(cb, in_data.effect_ref, kCheckoutContour);
                return read_layer_image(in_data, reference.world(), plan->canvas, true);
            },
            0, true);
    }
    // Held until the frame is rendered; checked in on every way out.
    std::optional<CheckedOutPixels> front, back, texture;
    if (plan->has_front) {
        front.emplace(cb, in_data.effect_ref, kCheckoutFront);
        images.front = content_image(in_data, *front, tc, plan->front_rect, pid::kFrontContent);
    }
    // A flat sheet gets no back image, so its pixels are not checked out even when the plan has
    // them.
    if (plan->has_back && !is_flat(settings.render)) {
        back.emplace(cb, in_data.effect_ref, kCheckoutBack);
        images.back = content_image(in_data, *back, tc, plan->back_rect, pid::kBackContent);
    }
    if (plan->has_texture) {
        texture.emplace(cb, in_data.effect_ref, kCheckoutTexture);
        images.texture =
            content_image(in_data, *texture, tc, plan->texture_rect, pid::kTextureSource);
    }

    // A copy, because render_frame may overwrite the rectangle and the plan is const.
    CanvasRect output_rect = plan->output;
    return render_frame(in_data, input.world(), output, settings, plan->canvas, true, output_rect,
                        images);
}

}  // namespace korvane
