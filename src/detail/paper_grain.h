// The paper grain tile: the default paper texture, a fixed 256 x 256 tile of
// surface normals (R, G, B) and grain values in [0, 1] (A) that repeats
// seamlessly.
#pragma once

#include <cstdint>

#include "detail/image.h"

namespace korvane {

inline constexpr int32_t kPaperGrainSize = 256;

// The one process-wide tile, built on first use (once, even when several
// threads ask at the same time) and kept until the process ends.
const Image& paper_grain_tile();

}  // namespace korvane
