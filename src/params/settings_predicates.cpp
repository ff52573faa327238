/*
 * Tells from the settings which parts of the effect have work to do; is_pass_through joins the
 * other four tests with its own and holds only when the sheet is flat and nothing it tests is
 * active.
 */
#include <cmath>

#include "params/frame_settings.h"

namespace korvane {

// Progress or angles a rounding error away from 100 and 0 still count as flat.
bool is_flat(const RenderSettings& s) {
    return s.unfold_progress >= 99.99999999 && std::abs(s.view_yaw) < 1e-12 &&
           std::abs(s.view_pitch) < 1e-12;
}

// Opacity and scale are neutral at 1, since 100 percent is stored as 1; offsets and rotation are
// neutral at 0.
bool photo_transform_active(const RenderSettings& s) {
    return s.paper_shape != PaperShape::kSourceContour || s.photo_opacity != 1 || s.photo_x != 0 ||
           s.photo_y != 0 || s.photo_scale != 1 || s.photo_rotation != 0;
}

bool edges_active(const RenderSettings& s) {
    return (s.tear_strength > 0 && s.tear_width > 0) ||
           (s.fiber_strength > 0 && s.fiber_density > 0 && s.fiber_length > 0);
}

bool marks_active(const RenderSettings& s) {
    if (s.crease.strength > 0) return true;
    for (const CreaseStyle& c : s.extra_creases) {
        if (c.strength > 0) return true;
    }
    return s.water_strength > 0 || s.smudge_strength > 0 || s.dust_strength > 0;
}

bool is_pass_through(const RenderSettings& s) {
    if (!is_flat(s)) return false;
    if (s.damage_strength > 0 || s.texture_strength > 0 || s.border_width > 0 ||
        s.drop_shadow > 0 || s.wrinkle_strength > 0 || s.stain_strength > 0 ||
        s.print_wear_strength > 0) {
        return false;
    }
    // A chosen print mode with a mix of 0 still counts as inactive.
    if (s.print_mode != PrintMode::kOff && s.print_mix > 0) return false;
    if (s.shake_x != 0 || s.shake_y != 0 || s.shake_rotation != 0) return false;
    return !edges_active(s) && !marks_active(s) && !photo_transform_active(s);
}

}  // namespace korvane
