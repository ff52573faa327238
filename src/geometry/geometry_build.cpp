/*
 * Turns one source image and its fold settings into finished geometry, and serves that result
 * through a shared cache. A build meshes the visible sheet and derives a plan from it, then for
 * each stage plans a fold, cuts its crease into the mesh and appends it to the fold list that the
 * next stage reads. Afterwards the fold states are computed, the mesh is validated, the stages are
 * linked and the mesh is copied into the geometry. The order matters, since later steps work on
 * the mesh and folds that earlier ones leave.
 */
#include "geometry/geometry_build.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "detail/cache_limits.h"
#include "detail/image.h"
#include "diag/log.h"
#include "geometry/crease_mesh.h"
#include "geometry/curvature_refinement.h"
#include "geometry/fold_planner.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

uint64_t geometry_estimate(const Geometry& g) {
    return geometry_bytes(g);
}

// Exists from load, so global setdown can always clear it.
ConcurrentCache<Geometry> g_geometry_cache(kGeometryCacheLimits, &geometry_estimate);

void report(const RenderContext& context, double fraction) {
    if (context.progress) context.progress(fraction);
}

// Runs one step of the build; a failure other than a stop or a memory
// shortage gets `prefix` in front of its text.
template <typename Step>
void wrapped(const std::string& prefix, Step&& step) {
    try {
        step();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;  // stays a memory shortage for the host, not a message
    } catch (const std::exception& e) {
        // Only the text survives: the caller gets a runtime_error reading "Fold stage 3: " plus
        // the cause, whatever type was thrown. Something not derived from std::exception passes
        // through without the prefix.
        throw std::runtime_error(prefix + e.what());
    }
}

}  // namespace

std::shared_ptr<Geometry> build_geometry(const Image& source, const FoldSettings& settings,
                                         const RenderContext& context) {
    auto geometry = std::make_shared<Geometry>();
    SheetMesh mesh = build_sheet_mesh(source, *geometry);
    // Also taken when the visible pixels are too faint: an alpha of 0.001 rounds to coverage 0, so
    // no grid cell is kept.
    if (mesh.indices.empty()) return geometry;

    Geometry& g = *geometry;
    // Pixel rows run downwards but sheet y runs upwards, hence the reversed signs in the y term.
    mesh.paper_centre = {(0.5 * g.content_width + g.content_x - g.origin_x) * g.scale,
                         (g.origin_y - g.content_y - 0.5 * g.content_height) * g.scale, 0.0};
    // The 4 takes off the two-pixel margin that build_sheet_mesh adds on each side.
    mesh.paper_size = {(g.content_width - 4) * g.scale, (g.content_height - 4) * g.scale};

    PlanContext plan = make_plan_context(settings, g, mesh);
    g.bend_radius = plan.bend_radius;
    g.folded_form = plan.form;
    g.closing = plan.stages >= 2;
    const SheetMesh flat = mesh;
    double offset = 0.0;

    for (int32_t j = 0; j < plan.stages; ++j) {
        check_cancel(context.cancel);
        wrapped("Fold stage " + std::to_string(j + 1) + ": ", [&] {
            Fold fold = plan_stage(mesh, g.folds, j, plan);
            fold = finish_stage(fold, plan, offset);
            cut_creases(mesh, g.folds, fold, context.cancel);
            g.folds.push_back(fold);
            // With two folds in the list, their folded extents become the size measure: from here
            // on sheet_measure returns this value instead of measuring the flat mesh. Extents of 1
            // by 0.2 give min(0.632, 1) = 0.632.
            if (j == 1) {
                double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
                for (const Vec3& p : mesh.positions) {
                    const Vec3 q = fold_state(p, g.folds, 2);
                    x0 = std::min(x0, q.x);
                    x1 = std::max(x1, q.x);
                    y0 = std::min(y0, q.y);
                    y1 = std::max(y1, q.y);
                }
                const double w = x1 - x0, h = y1 - y0;
                mesh.reference_size = std::min(std::sqrt(2.0 * w * h), std::max(w, h));
            } else if (j >= 3 && mesh.indices.size() > kBuilderCleanupIndices) {
                collapse_short_edges(mesh);
            }
            // The stages fill the first 65% of the progress: four of them report 0.1625, 0.325,
            // 0.4875 and 0.65.
            report(context, (j + 1) * 0.65 / plan.stages);
        });
        // Done after the stage, so the next finish_stage call starts from twice the offset left
        // here.
        offset *= 2.0;
    }

    FoldStates states;
    if (settings.refine_enabled) {
        wrapped("Final curvature: ",
                [&] { states = refine_curvature(mesh, g.folds, g, context.cancel); });
    } else {
        states = compute_fold_states(mesh, g.folds);
    }
    validate_crease_mesh(mesh, flat, g);
    link_stages(mesh, g.folds, states, g, plan, context);

    g.positions.assign(mesh.positions.begin(), mesh.positions.end());
    g.uvs.reserve(mesh.uvs.size());
    for (const Vec2& uv : mesh.uvs) {
        g.uvs.push_back({round_to_single(uv.x), round_to_single(uv.y)});
    }
    g.indices.assign(mesh.indices.begin(), mesh.indices.end());
    // geometry_bytes charges capacity, not size, so spare room would count against the cache
    // limit: 5 folds in room for 8 would cost 704 bytes instead of 440.
    g.folds.shrink_to_fit();
    g.stage_links.shrink_to_fit();
    return geometry;
}

ConcurrentCache<Geometry>& geometry_cache() {
    return g_geometry_cache;
}

std::shared_ptr<const Geometry> get_geometry(uint64_t key, const Image& source,
                                             const FoldSettings& settings,
                                             const RenderContext& context) {
    return g_geometry_cache.get(key, context.cancel, [&]() -> std::shared_ptr<const Geometry> {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<const Geometry> built = build_geometry(source, settings, context);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const double seconds =
            static_cast<double>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
            1e9;
        char line[240];
        std::snprintf(line, sizeof line, "geometry built key=%llu seconds=%.4f bytes=%zu",
                      static_cast<unsigned long long>(key), seconds,
                      static_cast<std::size_t>(geometry_bytes(*built)));
        log_line(line);
        return built;
    });
}

}  // namespace korvane
