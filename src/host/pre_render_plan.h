// What smart pre-render hands to smart render through the host: where every
// checked-out layer lies and the area this effect renders. Made by
// pre-render, owned by the host until smart render, deleted by the host
// through delete_pre_render_plan.
#pragma once

#include <cstdint>

#include "detail/image.h"
#include "params/frame_settings.h"
#include "platform/ae/pf_smart_render.h"

namespace korvane {

// Checkout ids of the layers pre-render checks out.
enum CheckoutId : A_long {
    kCheckoutInput = 0,
    kCheckoutFront = 1,
    kCheckoutBack = 2,
    kCheckoutContour = 3,
    kCheckoutTexture = 4,
};

struct PreRenderPlan {
    CanvasRect canvas;  // where the input layer's pixels lie (layer pixels)
    CanvasRect output;  // the area rendered: the folded paper, shake, drop shadow
    CanvasRect front_rect, back_rect, texture_rect;
    // The layer control names a layer (both reference sizes above 0).
    bool has_front = false, has_back = false, has_texture = false;
    bool contour_locked = false;  // Contour Mode is "Locked Contour"
    int32_t contour_time = 0;     // host time of the contour reference frame
};

// The deleter handed to the host with the plan.
void delete_pre_render_plan(void* plan) noexcept;

// Where a checked-out layer's pixels lie, from the checkout result: the
// maximum result rectangle, reaching at least from the origin over the
// layer's downsampled reference size (ref_width x ref_height at full
// resolution, scaled by dsx, dsy). Throws std::runtime_error "Layer area out
// of range" when the area does not fit 32-bit coordinates.
CanvasRect checkout_area(const PF_CheckoutResult& result, A_long ref_width, A_long ref_height,
                         double dsx, double dsy);

// `area` (the canvas, or the folded paper's extent) grown on every side by
// the shake margins and, with a drop shadow, by its offset on the side it
// falls to plus softness and 2 pixels of filter reach. Throws
// std::runtime_error "Output area out of range" when the result does not fit
// 32-bit coordinates.
CanvasRect grown_output(const CanvasRect& area, const RenderSettings& settings);

// The horizontal or vertical downsample ratio as a number; throws
// std::runtime_error "Invalid downsample factor" for a zero denominator or a
// ratio that is not positive.
double downsample_ratio(const PF_RationalScale& scale);

}  // namespace korvane
