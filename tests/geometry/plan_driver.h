// Test support: the geometry build's stage loop without curvature
// refinement, keeping everything the planner tests want to inspect (the cut
// mesh, its flat copy, the plan context and every fold state).
#pragma once

#include <vector>

#include "detail/render_context.h"
#include "geometry/fold_planner.h"
#include "geometry/geometry.h"
#include "geometry/sheet_mesh.h"

namespace korvane {

struct Image;
struct FoldSettings;

struct PlanRun {
    Geometry geometry;  // pixel frame, folds, stage links, area error
    SheetMesh mesh;     // the final cut mesh
    SheetMesh flat;     // the sheet before the first fold
    PlanContext plan;   // as it stood after the last stage
    // states[k]: every vertex of `mesh` carried through folds 0 .. k-1.
    std::vector<std::vector<Vec3>> states;
};

// The sheet mesh of `source` with its paper rectangle set as the builder
// sets it.
SheetMesh paper_sheet(const Image& source, Geometry& geometry);

// Plans, cuts, validates and links every stage as the builder does, with
// fold states taken from fold_state. Throws what the builder throws for the
// same steps: "Fold stage N: <cause>" for a stage, the validation texts,
// "Concurrent fold invalid radius", Cancelled.
PlanRun run_plan(const Image& source, const FoldSettings& settings,
                 const RenderContext& context = {});

}  // namespace korvane
