/*
 * Runs the fold stages in sequence on one sheet mesh, each stage planning against the folds
 * already stored and then cutting its creases into the mesh. Once the cuts are done, every vertex
 * is carried through the folds, and those states feed the linking that follows validation.
 */
#include "geometry/plan_driver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "detail/image.h"
#include "geometry/crease_mesh.h"
#include "params/frame_settings.h"

namespace korvane {

SheetMesh paper_sheet(const Image& source, Geometry& g) {
    SheetMesh mesh = build_sheet_mesh(source, g);
    // Pixel y is subtracted from the origin, so the sheet's y axis points the opposite way: origin
    // 15, top 10, height 20 and scale 0.1 give -0.5.
    mesh.paper_centre = {(0.5 * g.content_width + g.content_x - g.origin_x) * g.scale,
                         (g.origin_y - g.content_y - 0.5 * g.content_height) * g.scale, 0};
    mesh.paper_size = {(g.content_width - 4) * g.scale, (g.content_height - 4) * g.scale};
    return mesh;
}

namespace {

// The size of the bundle after the tri-fold, which fixes the measure of
// every later stage.
double folded_reference_size(const SheetMesh& mesh, std::span<const Fold> folds) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double x0 = inf, x1 = -inf, y0 = inf, y1 = -inf;
    for (const Vec3& p : mesh.positions) {
        const Vec3 q = fold_state(p, folds, 2);
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    const double w = x1 - x0, h = y1 - y0;
    // The root wins once the short side is under half the long one: 1 by 0.125 gives 0.5, while 1
    // by 0.8 gives 1.
    return std::min(std::sqrt(2.0 * w * h), std::max(w, h));
}

}  // namespace

PlanRun run_plan(const Image& source, const FoldSettings& settings, const RenderContext& context) {
    PlanRun run;
    Geometry& g = run.geometry;
    run.mesh = paper_sheet(source, g);
    if (run.mesh.indices.empty()) return run;

    run.plan = make_plan_context(settings, g, run.mesh);
    g.bend_radius = run.plan.bend_radius;
    g.folded_form = run.plan.form;
    g.closing = run.plan.stages >= 2;
    // Copied before any cut, because validation compares the cut mesh with this sheet.
    run.flat = run.mesh;
    SheetMesh& mesh = run.mesh;
    double offset = 0;
    for (int32_t j = 0; j < run.plan.stages; ++j) {
        check_cancel(context.cancel);
        try {
            Fold fold = plan_stage(mesh, g.folds, j, run.plan);
            fold = finish_stage(fold, run.plan, offset);
            // The new fold is passed separately and stored only afterwards, so g.folds still holds
            // just the earlier stages here.
            cut_creases(mesh, g.folds, fold, context.cancel);
            g.folds.push_back(fold);
            if (j == 1) {
                mesh.reference_size = folded_reference_size(mesh, g.folds);
            } else if (j >= 3 && mesh.indices.size() > kBuilderCleanupIndices) {
                collapse_short_edges(mesh);
            }
        } catch (const Cancelled&) {
            // Rethrown unchanged, so that a cancellation never gets the stage prefix below.
            throw;
        } catch (const std::exception& e) {
            throw std::runtime_error("Fold stage " + std::to_string(j + 1) + ": " + e.what());
        }
        offset *= 2;
    }

    // Sized after the loop, since stages change the vertex count; 8 folds give 9 states.
    run.states.assign(g.folds.size() + 1, std::vector<Vec3>(mesh.positions.size()));
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        Vec3 p = mesh.positions[v];
        run.states[0][v] = p;
        for (std::size_t k = 0; k < g.folds.size(); ++k) {
            p = bend_point(p, g.folds[k], g.folds[k].angle);
            run.states[k + 1][v] = p;
        }
    }
    validate_crease_mesh(mesh, run.flat, g);
    link_stages(mesh, g.folds, run.states, g, run.plan, context);
    return run;
}

}  // namespace korvane
