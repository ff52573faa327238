/*
 * Rotates a point about c and then shifts it, or undoes both steps.
 */
#include <cmath>

#include "cpu/renderers.h"
#include "math/portable_math.h"

namespace korvane {

Vec2 apply_shake(const Vec2& p, const Vec2& c, const RenderSettings& s, bool inverse) {
    const double cs = pm::cos(static_cast<double>(s.shake_rotation));
    const double sn = pm::sin(static_cast<double>(s.shake_rotation));
    const double dx = s.shake_x;
    const double dy = s.shake_y;
    if (inverse) {
        // The shift was added last, so it comes off first; the rotation then runs with the sign of
        // sn reversed.
        const double qx = p.x - c.x - dx;
        const double qy = p.y - c.y - dy;
        return {c.x + qx * cs + qy * sn, c.y - qx * sn + qy * cs};
    }
    const double qx = p.x - c.x;
    const double qy = p.y - c.y;
    return {c.x + qx * cs - qy * sn + dx, c.y + qx * sn + qy * cs + dy};
}

}  // namespace korvane
