// Resolution of the surface detail maps, shared by the maps and by the old
// creases drawn into them: the layer at scale A = min(1536 / max(W, H), 1) map
// pixels per layer pixel, so the long side never exceeds 1536 map pixels.
// Map pixel (c, r) stands for the layer point ((c + 0.5) / A, (r + 0.5) / A).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace korvane {

inline constexpr double kSurfaceMapMaxSide = 1536.0;

struct SurfaceMapSize {
    int32_t width = 0;
    int32_t height = 0;

    friend bool operator==(const SurfaceMapSize&, const SurfaceMapSize&) = default;
};

// A for a layer of w x h pixels. Throws std::invalid_argument unless both
// sides are positive.
inline double surface_map_scale(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) throw std::invalid_argument("Surface map needs a non-empty layer");
    return std::min(kSurfaceMapMaxSide / static_cast<double>(std::max(w, h)), 1.0);
}

// ceil(A w) x ceil(A h), at least 1 x 1. Same errors as surface_map_scale.
inline SurfaceMapSize surface_map_size(int32_t w, int32_t h) {
    const double a = surface_map_scale(w, h);
    return {std::max(1, static_cast<int32_t>(std::ceil(a * w))),
            std::max(1, static_cast<int32_t>(std::ceil(a * h)))};
}

}  // namespace korvane
