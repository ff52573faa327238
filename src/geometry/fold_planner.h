// The fold planner: where the sheet is folded at each stage, and which
// consecutive folds may move at the same time. Deterministic for the same
// source alpha and fold settings.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detail/render_context.h"
#include "geometry/geometry.h"
#include "geometry/sheet_mesh.h"
#include "params/choices.h"

namespace korvane {

struct FoldSettings;

// Fixed before the first stage; only the random state changes afterwards.
struct PlanContext {
    int32_t stages = 12;                    // fold_steps clamped to 1..16
    int32_t seed = 7;                       // fold_seed; its bits are read as unsigned where needed
    uint32_t random_state = 7;              // advanced only by Irregular edge stages
    FoldedForm form = FoldedForm::kSquare;  // resolved: never kAuto
    Vec3 focus;                             // sheet space; the origin when focus is off
    double bend_radius = 0;                 // sheet units
    double thickness = 0;                   // paper thickness allowance per stage
};

// A chosen form unchanged; kAuto (or a value outside the list) picks one from
// the seed's low bits.
FoldedForm resolve_folded_form(FoldedForm folded_form, int32_t seed);

// The plan context for a build: `settings` with the focus in source-image
// pixels, `geometry` with its pixel frame set, `uncut` the sheet mesh before
// the first fold.
PlanContext make_plan_context(const FoldSettings& settings, const Geometry& geometry,
                              const SheetMesh& uncut);

// The fold of stage `j` (0-based, j = folds.size()) on the mesh as cut so
// far. Throws "No foldable edge" and what bend_point throws.
Fold plan_stage(const SheetMesh& mesh, std::span<const Fold> folds, int32_t j, PlanContext& plan);

// Adds the stage's thickness to `running_offset` and sets the fold's
// thickness, stack offset and segments from it.
Fold finish_stage(Fold fold, const PlanContext& plan, double& running_offset);

// Fills geometry.stage_links from the final mesh and the fold states
// (fold_states[k] = every vertex after k folds, k = 0..folds.size()).
// Reports progress 0.8 + 0.2 k / n. Throws "Concurrent fold invalid radius"
// and Cancelled.
void link_stages(const SheetMesh& mesh, std::span<const Fold> folds,
                 std::span<const std::vector<Vec3>> fold_states, Geometry& geometry,
                 const PlanContext& plan, const RenderContext& context);

}  // namespace korvane
