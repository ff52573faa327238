#include <algorithm>
#include <cmath>

#include "geometry/fold_planner.h"
#include "params/frame_settings.h"

namespace korvane {

FoldedForm resolve_folded_form(FoldedForm folded_form, int32_t seed) {
    if (folded_form >= FoldedForm::kSquare && folded_form <= FoldedForm::kTriangle) {
        return folded_form;
    }
    // Anything else counts as "Auto (Seed)": the settings reader already
    // clamps the control, so this only guards hand-made settings.
    switch (static_cast<uint32_t>(seed) & 7u) {
        case 0:
        case 1:
            return FoldedForm::kSquare;
        case 2:
        case 6:
            return FoldedForm::kNearRound;
        case 4:
            return FoldedForm::kTriangle;
        default:  // 3, 5, 7
            return FoldedForm::kIrregular;
    }
}

namespace {

// Upper bound first, then the lower one, so an empty range resolves to its
// lower end.
double clamp_upper_first(double v, double lo, double hi) {
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    return v;
}

Vec3 sheet_focus(const FoldSettings& settings, const Geometry& g) {
    if (!settings.focus_enabled) return {0, 0, 0};
    double fx = std::isfinite(settings.focus_x) ? settings.focus_x : g.origin_x;
    double fy = std::isfinite(settings.focus_y) ? settings.focus_y : g.origin_y;
    fx = clamp_upper_first(fx, g.content_x + 2.0, g.content_x + g.content_width - 2.0);
    fy = clamp_upper_first(fy, g.content_y + 2.0, g.content_y + g.content_height - 2.0);
    return {(fx - g.origin_x) * g.scale, (g.origin_y - fy) * g.scale, 0.0};
}

}  // namespace

PlanContext make_plan_context(const FoldSettings& settings, const Geometry& geometry,
                              const SheetMesh& uncut) {
    PlanContext plan;
    plan.stages = std::clamp(settings.fold_steps, 1, 16);
    plan.seed = settings.fold_seed;
    plan.random_state = static_cast<uint32_t>(settings.fold_seed);
    plan.form = resolve_folded_form(settings.folded_form, settings.fold_seed);
    plan.focus = sheet_focus(settings, geometry);

    // A non-finite radius setting falls to the lower bound.
    double fraction = settings.bend_radius;
    if (!(fraction >= 0.025)) fraction = 0.025;
    if (fraction > 0.25) fraction = 0.25;
    plan.bend_radius = std::max(fraction * geometry.scale, 2e-5);

    // The last stage's bend axis sits (2^n - 1) t above the sheet and its
    // bundle twice as high: keep that within 2.5% of the sheet's size.
    const double stacked = 2.0 * (std::ldexp(1.0, plan.stages) - 1.0);
    plan.thickness = std::min(sheet_measure(uncut) * 0.025 / stacked, 4e-6);
    return plan;
}

}  // namespace korvane
