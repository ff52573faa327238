// The wrinkle tile: fine creases of crumpled paper as a fixed 256 x 256 tile
// of unit surface normals, each component quantised to 8 bits (the precision
// the GPU texture carries, so both renderers see the same normals).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "detail/image.h"

namespace korvane {

inline constexpr int32_t kWrinkleTileSize = 256;

using WrinkleNormal = std::array<double, 3>;

struct WrinkleTile {
    // Row-major, 256 x 256.
    std::vector<WrinkleNormal> texels;

    const WrinkleNormal& at(int32_t column, int32_t row) const {
        return texels[static_cast<size_t>(row) * kWrinkleTileSize + static_cast<size_t>(column)];
    }
};

// The one process-wide tile, built on first use (once, even when several
// threads ask at the same time) and kept until the process ends.
const WrinkleTile& wrinkle_tile();

// The same texels as a 256 x 256 image with R, G, B = the normal, A = 1, for
// upload to the GPU.
Image wrinkle_tile_image();

}  // namespace korvane
