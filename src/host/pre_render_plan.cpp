/*
 * Works out the rectangles and ratios that pre-render needs: where a checked-out layer lies, and
 * how far the output must reach beyond a given area. Sums are made in 64 bits and tested before
 * they are narrowed to the 32-bit CanvasRect, so an oversized area throws instead of wrapping
 * around. The deleter lets the host release a plan it holds only as an untyped pointer.
 */
#include "host/pre_render_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace korvane {

namespace {

constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

bool fits(int64_t v) {
    return v >= kMin32 && v <= kMax32;
}

// ceil(v) as an integer, or nothing when v is not a finite int32-sized value.
bool ceil_to(double v, int64_t& out) {
    const double c = std::ceil(v);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too;
    // converting it to an integer would be undefined.
    if (!(c >= static_cast<double>(kMin32) && c <= static_cast<double>(kMax32))) return false;
    out = static_cast<int64_t>(c);
    return true;
}

}  // namespace

void delete_pre_render_plan(void* plan) noexcept {
    // The cast restores the real type, so the pointer must come from `new PreRenderPlan`; null is
    // harmless to delete.
    delete static_cast<PreRenderPlan*>(plan);
}

double downsample_ratio(const PF_RationalScale& scale) {
    if (scale.den == 0 || scale.num <= 0) throw std::runtime_error("Invalid downsample factor");
    return static_cast<double>(scale.num) / static_cast<double>(scale.den);
}

// Example: a reference width of 1921 at dsx 0.5 rounds up to 961. With a maximum rectangle from
// -10 to 900, x is -10 and the width is 961 + 10 = 971.
CanvasRect checkout_area(const PF_CheckoutResult& result, A_long ref_width, A_long ref_height,
                         double dsx, double dsy) {
    const PF_LRect& max = result.max_result_rect;
    const int64_t x = std::min<int64_t>(max.left, 0);
    const int64_t y = std::min<int64_t>(max.top, 0);
    int64_t w = 0, h = 0;
    if (!ceil_to(static_cast<double>(ref_width) * dsx, w) ||
        !ceil_to(static_cast<double>(ref_height) * dsy, h)) {
        throw std::runtime_error("Layer area out of range");
    }
    const int64_t width = std::max<int64_t>(w, max.right) - x;
    const int64_t height = std::max<int64_t>(h, max.bottom) - y;
    if (!fits(width) || !fits(height)) throw std::runtime_error("Layer area out of range");
    return CanvasRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                      static_cast<int32_t>(height)};
}

CanvasRect grown_output(const CanvasRect& canvas, const RenderSettings& s) {
    int64_t x0 = canvas.x, y0 = canvas.y;
    int64_t x1 = x0 + canvas.width, y1 = y0 + canvas.height;
    auto grow = [](double amount) {
        int64_t n = 0;
        if (!ceil_to(amount, n)) throw std::runtime_error("Output area out of range");
        return n;
    };
    // Once either margin is positive, both are applied, each to its two opposite sides.
    if (s.shake_margin_x > 0 || s.shake_margin_y > 0) {
        const int64_t gx = grow(s.shake_margin_x), gy = grow(s.shake_margin_y);
        x0 -= gx;
        x1 += gx;
        y0 -= gy;
        y1 += gy;
    }
    if (s.drop_shadow > 0) {
        // Softness plus two pixels of blur reach beyond the offset shadow;
        // summed in the settings' single precision.
        const float reach = s.shadow_softness + 2.0f;
        const float dx = s.shadow_dx, dy = s.shadow_dy;
        // Example: softness 3 gives a reach of 5. With shadow_dx 5 the left side grows by 5 and
        // the right side by 10; a negative offset swaps the sides.
        x0 -= grow(std::max(-dx, 0.0f) + reach);
        x1 += grow(std::max(dx, 0.0f) + reach);
        y0 -= grow(std::max(-dy, 0.0f) + reach);
        y1 += grow(std::max(dy, 0.0f) + reach);
    }
    if (!fits(x0) || !fits(y0) || !fits(x1 - x0) || !fits(y1 - y0)) {
        throw std::runtime_error("Output area out of range");
    }
    return CanvasRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                      static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
}

}  // namespace korvane
