// Splits edges of the crease mesh where the straight mesh strays from the bent
// paper by more than the bend tolerance, checking the states after the last
// (at most five) folds, for at most five passes.
#pragma once

#include <span>
#include <vector>

#include "detail/render_context.h"
#include "geometry/geometry.h"
#include "geometry/sheet_mesh.h"

namespace korvane {

inline constexpr int kMaxRefinePasses = 5;
inline constexpr int kCheckedFoldStates = 5;
inline constexpr std::size_t kRefineBudgetIndices = 4'500'000;

// Fold states: states[k] holds every vertex carried through folds 0 .. k-1
// at full angle; states[0] are the rest positions.
using FoldStates = std::vector<std::vector<Vec3>>;

// Fold states before this index are not checked: only the states after the
// last five folds are.
inline std::size_t refine_state_skip(std::size_t folds) {
    return folds <= kCheckedFoldStates ? 0 : folds - kCheckedFoldStates;
}

// Refines `mesh` in place and returns the fold states of the refined mesh.
// Sets geometry.curvature_error and geometry.refine_passes; the tolerance is
// geometry.bend_radius. Throws Cancelled and what bend_point throws.
FoldStates refine_curvature(SheetMesh& mesh, std::span<const Fold> folds, Geometry& geometry,
                            const CancelCheck& cancel);

// The fold states of `mesh` without refinement.
FoldStates compute_fold_states(const SheetMesh& mesh, std::span<const Fold> folds);

}  // namespace korvane
