// Cutting the sheet mesh along the crease lines of a fold, cleaning up short
// edges, and validating the finished cut mesh against the flat sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "detail/render_context.h"
#include "geometry/geometry.h"
#include "geometry/sheet_mesh.h"

namespace korvane {

// Every mesh handed to the functions below has all indices below its vertex
// count and one uv per position; build_sheet_mesh and these functions keep
// that, so they do not check it again. A trailing partial triangle is
// ignored.

// Index-count budgets of the crease mesh (three indices per triangle).
inline constexpr std::size_t kBuilderCleanupIndices = 300'000;  // builder collapses after stage 4+
inline constexpr std::size_t kCutCleanupIndices = 900'000;      // cut collapses after a line
inline constexpr std::size_t kCutBudgetIndices = 4'500'000;     // cut gives up

// Edges shorter than this (rest length, sheet units) are collapsed.
inline constexpr double kShortEdgeLength = 5e-6;

struct Edge {
    uint32_t a = 0, b = 0;  // vertex numbers, smaller first
    uint32_t uses = 0;      // triangles using the edge; 1 means a boundary edge
};

struct EdgeTable {
    std::vector<Edge> edges;  // in order of first appearance
    // Per triangle, the numbers of its edges (i0,i1), (i1,i2), (i2,i0); empty
    // unless asked for.
    std::vector<uint32_t> triangle_edges;
};

EdgeTable edge_table(std::span<const uint32_t> indices, bool with_triangle_edges = false);

// Cuts `mesh` along the segments + 1 crease lines of `fold`, found on the
// paper as `folds` (the plan so far) have folded it. `fold` carries its final
// stack offset, segments and angle and is not yet in `folds`. Throws
// "Crease mesh budget exceeded", Cancelled, and what bend_point throws.
void cut_creases(SheetMesh& mesh, std::span<const Fold> folds, const Fold& fold,
                 const CancelCheck& cancel);

// Collapses edges shorter than kShortEdgeLength where that keeps the mesh a
// manifold with the same outline and orientation, then drops unused vertices.
void collapse_short_edges(SheetMesh& mesh);

// Checks the finished cut mesh against the flat sheet (a copy taken before
// the first fold). Sets geometry.area_error; throws "Non-manifold crease
// mesh", "Interior mesh boundary" or "Source material area mismatch".
void validate_crease_mesh(const SheetMesh& cut, const SheetMesh& flat, Geometry& geometry);

}  // namespace korvane
