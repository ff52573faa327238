#include <memory>

#include "host/commands.h"
#include "host/host_checkouts.h"
#include "host/paper_extent.h"
#include "host/pre_render_plan.h"
#include "host/render_times.h"
#include "params/param_ids.h"
#include "params/param_snapshot.h"
#include "params/read_frame_settings.h"

namespace korvane {

namespace {

// Asks for everything the layer has: the effect decides itself which part
// of the input it needs, since folding moves pixels anywhere.
constexpr int32_t kEverywhere = 1000000;

class LayerCheckouts {
public:
    LayerCheckouts(PF_InData& in_data, const PF_PreRenderExtra& extra)
        : in_data_(in_data), cb_(*extra.cb), request_(extra.input->output_request) {
        request_.rect = PF_LRect{-kEverywhere, -kEverywhere, kEverywhere, kEverywhere};
        request_.channel_mask = PF_ChannelMask_ARGB;
        request_.preserve_rgb_of_zero_alpha = 1;
    }

    PF_CheckoutResult checkout(PF_ParamIndex index, A_long checkout_id, A_long time) const {
        PF_CheckoutResult result{};
        check_host(cb_.checkout_layer(in_data_.effect_ref, index, checkout_id, &request_, time,
                                      in_data_.time_step, in_data_.time_scale, &result));
        return result;
    }

private:
    PF_InData& in_data_;
    const PF_PreRenderCallbacks& cb_;
    PF_RenderRequest request_;
};

bool names_layer(const PF_CheckoutResult& r) {
    return r.ref_width > 0 && r.ref_height > 0;
}

}  // namespace

PF_Err smart_pre_render(PF_InData& in_data, PF_PreRenderExtra* extra) {
    if (extra == nullptr || extra->input == nullptr || extra->output == nullptr) {
        throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
    }
    if (extra->cb == nullptr || extra->cb->checkout_layer == nullptr) {
        throw_host_error(PF_Err_INVALID_CALLBACK);
    }
    require_param_callbacks(in_data);
    const double dsx = downsample_ratio(in_data.downsample_x);
    const double dsy = downsample_ratio(in_data.downsample_y);

    const ParamSnapshot snapshot(in_data);
    const int32_t tc = content_time(snapshot, in_data);
    const LayerCheckouts layers(in_data, *extra);

    PF_CheckoutResult input = layers.checkout(0, kCheckoutInput, tc);

    // From here on the plan is deleted on every way out until the host owns it.
    auto plan = std::make_unique<PreRenderPlan>();
    plan->contour_locked = contour_locked(snapshot);
    plan->contour_time = contour_reference_time(snapshot, in_data);
    if (plan->contour_locked) {
        // The sheet keeps the reference frame's outline, so the canvas is
        // where that frame's pixels lie.
        input = layers.checkout(0, kCheckoutContour, plan->contour_time);
    }
    plan->canvas =
        checkout_area(input, input.ref_width != 0 ? input.ref_width : in_data.width,
                      input.ref_height != 0 ? input.ref_height : in_data.height, dsx, dsy);

    const PF_CheckoutResult front =
        layers.checkout(host_index(pid::kFrontContent), kCheckoutFront, tc);
    plan->has_front = names_layer(front);
    plan->front_rect = checkout_area(front, front.ref_width, front.ref_height, dsx, dsy);

    const PF_CheckoutResult back =
        layers.checkout(host_index(pid::kBackContent), kCheckoutBack, tc);
    plan->has_back = names_layer(back);
    plan->back_rect = checkout_area(back, back.ref_width, back.ref_height, dsx, dsy);

    if (snapshot.float_value(pid::kTextureStrength) > 0) {
        const PF_CheckoutResult texture =
            layers.checkout(host_index(pid::kTextureSource), kCheckoutTexture, tc);
        plan->has_texture = names_layer(texture);
        plan->texture_rect =
            checkout_area(texture, texture.ref_width, texture.ref_height, dsx, dsy);
    }

    const FrameSettings settings = read_frame_settings(snapshot, in_data);
    // The folded paper can reach beyond the layer; the host allocates the
    // output from this answer, so it holds the sheet at every progress.
    plan->output =
        grown_output(paper_extent(plan->canvas, settings.fold, settings.render), settings.render);

    const CanvasRect& o = plan->output;
    const PF_LRect rect{o.x, o.y, o.x + o.width, o.y + o.height};
    PF_PreRenderOutput& out = *extra->output;
    out.result_rect = rect;
    out.max_result_rect = rect;
    out.flags |= PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS;
    out.delete_pre_render_data_func = &delete_pre_render_plan;
    out.pre_render_data = plan.release();
    return PF_Err_NONE;
}

}  // namespace korvane
