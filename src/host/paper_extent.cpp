#include "host/paper_extent.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "math/portable_math.h"

namespace korvane {

namespace {

// Closed interval arithmetic, enough to push boxes through the view turn.
struct Span {
    double lo = 0, hi = 0;
};

Span operator+(Span a, Span b) {
    return {a.lo + b.lo, a.hi + b.hi};
}

Span operator*(double k, Span a) {
    return k >= 0 ? Span{k * a.lo, k * a.hi} : Span{k * a.hi, k * a.lo};
}

Span hull(Span a, Span b) {
    return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

Span around(double c, double r) {
    return {c - r, c + r};
}

// Room for what the plan adds beyond a flat isometric fold: the bundle's
// stacking height (kept within 2.5 % of the sheet's size), the bend radius
// and a flap that lands a hair past the panel, plus the samples' reach.
constexpr double kStackShare = 0.03;
constexpr double kPixelRoom = 2.0;

}  // namespace

CanvasRect paper_extent(const CanvasRect& canvas, const FoldSettings& fold,
                        const RenderSettings& render) {
    const double x0 = canvas.x, x1 = x0 + canvas.width;
    const double y0 = canvas.y, y1 = y0 + canvas.height;
    const double w = canvas.width, h = canvas.height;
    const double longer = std::max(w, h);
    const double room = kStackShare * longer + kPixelRoom;

    double fx = 0.5 * (x0 + x1), fy = 0.5 * (y0 + y1);
    if (fold.focus_enabled) {
        if (std::isfinite(fold.focus_x)) fx = std::clamp(fold.focus_x, x0, x1);
        if (std::isfinite(fold.focus_y)) fy = std::clamp(fold.focus_y, y0, y1);
    }
    // The panel the later stages fold holds the focus and lies on the
    // canvas, at most half the long side long. The paper is taken to fill its
    // layer, so the long side is the canvas's (either one when they are
    // equal).
    const double half = 0.5 * longer;
    const double dx = std::max(fx - x0, x1 - fx), dy = std::max(fy - y0, y1 - fy);
    const auto reach = [half](double lo, double hi, double f) {
        return std::max(f - std::max(lo, f - half), std::min(hi, f + half) - f);
    };
    double panel_radius = 0;
    if (w >= h) panel_radius = pm::hypot(reach(x0, x1, fx), dy);
    if (h >= w) panel_radius = std::max(panel_radius, pm::hypot(dx, reach(y0, y1, fy)));
    panel_radius += room;
    // While the first two stages turn, a flap stands at most half the long
    // side off the sheet and stays over the canvas.
    const double lift = half + room;

    // The view turns about the sheet's origin, its centre of mass: with Focus
    // on somewhere on the canvas, with it off at the focus.
    const Span ox = fold.focus_enabled ? Span{x0, x1} : Span{fx, fx};
    const Span oy = fold.focus_enabled ? Span{y0, y1} : Span{fy, fy};
    const double cy = pm::cos(render.view_yaw), sy = pm::sin(render.view_yaw);
    const double cp = pm::cos(render.view_pitch), sp = pm::sin(render.view_pitch);

    // Screen position of layer point (X, Y) lifted by z toward the viewer:
    //   X' = O.x (1 - cy) + cy X + sy z
    //   Y' = O.y (1 - cp) + cp Y + cy sp z - sy sp X + sy sp O.x
    // (the turn's rows have unit length, which bounds a ball's image).
    const Span cx{x0, x1}, cyy{y0, y1}, lifted = around(0.0, lift);
    const Span turning_x = (1.0 - cy) * ox + cy * cx + sy * lifted;
    const Span turning_y =
        (1.0 - cp) * oy + cp * cyy + (cy * sp) * lifted + (-sy * sp) * cx + (sy * sp) * ox;
    const Span fxs{fx, fx}, fys{fy, fy};
    const Span panel_x = (1.0 - cy) * ox + cy * fxs + around(0.0, panel_radius);
    const Span panel_y =
        (1.0 - cp) * oy + cp * fys + (-sy * sp) * fxs + (sy * sp) * ox + around(0.0, panel_radius);
    const Span sx = hull(hull(turning_x, panel_x), cx);
    const Span sy_ = hull(hull(turning_y, panel_y), cyy);

    const double lx = std::floor(sx.lo), hx = std::ceil(sx.hi);
    const double ly = std::floor(sy_.lo), hy = std::ceil(sy_.hi);
    constexpr double lim = std::numeric_limits<int32_t>::max();
    if (!(lx >= -lim && ly >= -lim && hx - lx <= lim && hy - ly <= lim && hx <= lim && hy <= lim)) {
        throw std::runtime_error("Output area out of range");
    }
    return CanvasRect{static_cast<int32_t>(lx), static_cast<int32_t>(ly),
                      static_cast<int32_t>(hx - lx), static_cast<int32_t>(hy - ly)};
}

}  // namespace korvane
