// Surface detail maps: a per-channel multiplier and an additive colour over
// the layer that carry water stains, smudges, dust flecks and the old
// creases. Built in two cached stages, the marks first and the creases on
// top, so editing a crease does not rebuild the stains.
#pragma once

#include <cstdint>
#include <memory>

#include "detail/concurrent_cache.h"
#include "detail/image.h"
#include "detail/render_context.h"

namespace korvane {

struct RenderSettings;

struct SurfaceDetail {
    uint64_t key = 0;  // the cache key it was built for
    // Both surface_map_size of the layer, alpha always 1. The renderers apply
    // them as paper colour * multiply + add.
    Image multiply;
    Image add;
};

// Folds exactly the controls that change the maps; a feature whose strength
// is not above 0 contributes only that strength, so its other controls (its
// colour, seed, scale) leave the key alone.
uint64_t surface_detail_key(int32_t layer_width, int32_t layer_height,
                            const RenderSettings& settings);

// The cached maps with creases for a layer of layer_width x layer_height.
// Throws std::invalid_argument for an empty layer, Cancelled.
std::shared_ptr<const SurfaceDetail> surface_detail(int32_t layer_width, int32_t layer_height,
                                                    const RenderSettings& settings,
                                                    const CancelCheck& cancel);

// One frame's surface marks: the cached maps and where they lie, the layer's
// opaque bounds as fractions of the layer size.
struct PlacedSurfaceDetail {
    std::shared_ptr<const SurfaceDetail> maps;  // null: no marks
    double content_origin[2] = {0, 0};
    double content_scale[2] = {1, 1};
};

// When any mark or crease is active and `layer` has pixels, the cached maps
// placed over the layer's opaque bounds; otherwise no maps and the default
// placement.
PlacedSurfaceDetail prepare_surface_detail(const Image& layer, const RenderSettings& settings,
                                           const CancelCheck& cancel);

// Maps with creases: the cached base maps of the same settings without
// creases, copied, with every crease of `settings` drawn on top. `key` is
// surface_detail_key of the full settings.
std::shared_ptr<SurfaceDetail> build_surface_detail(int32_t layer_width, int32_t layer_height,
                                                    const RenderSettings& settings, uint64_t key,
                                                    const CancelCheck& cancel);

// Base maps: water stains, smudges and dust of `settings` (creases ignored).
// Checks for a stop after every map row whose index is a multiple of 32.
std::shared_ptr<SurfaceDetail> build_surface_base(int32_t layer_width, int32_t layer_height,
                                                  const RenderSettings& settings, uint64_t key,
                                                  const CancelCheck& cancel);

// Bytes a SurfaceDetail counts against its cache: 32 per map pixel.
uint64_t surface_detail_bytes(const SurfaceDetail& detail);

// The base-map cache (2 entries, 64 MiB) and the maps-with-creases cache
// (4 entries, 96 MiB).
ConcurrentCache<SurfaceDetail>& surface_base_cache();
ConcurrentCache<SurfaceDetail>& surface_detail_cache();

}  // namespace korvane
