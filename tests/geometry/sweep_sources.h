// Test support for the property sweeps over whole plans: the small source
// images they fold, and the failure texts a plan may end with.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "detail/image.h"

namespace korvane {

// Size of the sweep images at scale 1.
inline constexpr int kSweepWidth = 64, kSweepHeight = 48;

struct SweepSource {
    const char* name;
    Image image;
};

// Alpha shapes of kSweepWidth x kSweepHeight pixels times `scale`: an opaque
// rectangle, a square, a disc, an irregular soft-edged blob with a faint
// patch, a frame with a round hole and a thin strip. The same shapes at every
// scale; a larger image has a finer bend tolerance in sheet units, so the
// curvature refinement has more to do.
std::vector<SweepSource> sweep_sources(int scale);

// Checks that `text`, the error a plan of `steps` folds failed with, is one
// the build names: "Fold stage N: <cause>" with N in 1..steps, "Final
// curvature: <cause>" (only when the plan was `refined`), or a validation or
// stage-link text. Counts it in `outcomes` under its text with the stage
// number left out.
void tally_failure(const std::string& text, int steps, bool refined, const std::string& plan_name,
                   std::map<std::string, int>& outcomes);

}  // namespace korvane
