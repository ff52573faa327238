// Torn paper edges: the sheet ends in a ragged line some pixels inside its
// outline, splits into up to three layers that end at slightly different
// depths, and loose fibers stick out of the tear across the torn-away strip.
// Everything is precomputed in layer pixels for one outline and one set of
// tear and fiber controls, and shared through a process-wide cache.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "detail/concurrent_cache.h"
#include "detail/contour_field.h"
#include "detail/image.h"
#include "detail/render_context.h"

namespace korvane {

struct DamagedContour;
struct RenderSettings;

// One level of the fiber coverage chain.
struct FiberLevel {
    int32_t width = 0;
    int32_t height = 0;
    // width × height bytes, row-major: 0 no fiber, 255 full coverage.
    std::vector<uint8_t> coverage;
};

struct TornEdge {
    uint64_t key = 0;  // the cache key it was built for
    // Layer size. Per pixel: R = layer band amount × A, G = (layer shading - 1)
    // × A, B = paper alpha before tearing (layer alpha × damage mask), A =
    // paper alpha after tearing.
    Image atlas;
    // Distance field of the final paper: the torn paper plus its fibers.
    ContourField field;
    // Resolution of the first fiber level over the layer: 1, 2 or 4.
    int32_t fiber_scale = 1;
    // Empty when fibers are off. The first level is (layer width ×
    // fiber_scale) × (layer height × fiber_scale); each further one halves
    // both sides (integer division, at least 1) down to 1 × 1, so the level
    // with index log2(fiber_scale) has the layer's size.
    std::vector<FiberLevel> fiber_levels;
};

// Tearing needs a positive strength and width; fibers a positive strength,
// density and length. Anything else (NaN included) is off.
bool tearing_on(const RenderSettings& settings);
bool fibers_on(const RenderSettings& settings);

// A copy of `settings` whose tear and fiber controls are set to fixed values
// when their feature is off, so that controls without visible effect neither
// change the key nor the result. Throws std::invalid_argument when a tear or
// fiber control the result depends on is not finite.
RenderSettings normalize_torn_edge_settings(const RenderSettings& settings);

// The cache key: `image_key` with every tear and fiber control of the
// normalised `settings` folded in.
uint64_t torn_edge_key(uint64_t image_key, const RenderSettings& normalized);

// The torn edge of `layer` through the process-wide cache; empty when tearing
// and fibers are both off or the layer has no pixels. `damage` is the layer's
// damaged contour, or empty without edge damage; its key then stands for the
// outline. Throws std::invalid_argument for a layer whose pixel array does
// not match its size, a damaged contour of another size, or controls that
// are not finite; Cancelled when the render is stopped.
std::shared_ptr<const TornEdge> get_torn_edge(const Image& layer,
                                              const std::shared_ptr<const DamagedContour>& damage,
                                              const RenderSettings& settings,
                                              const CancelCheck& cancel);

// The builder behind the cache. `normalized` comes from
// normalize_torn_edge_settings, `image_key` names the outline (the damaged
// contour's key, else the layer's four-lane alpha key) and `key` is the full
// key. Polls `cancel` every 64 rows of the tear pass and once at the end.
// Costs 16 bytes per layer pixel for the atlas, 4 for the field and, with
// fibers, up to 16 × 4/3 bytes per layer pixel for the fiber chain.
std::shared_ptr<TornEdge> build_torn_edge(const Image& layer,
                                          const std::shared_ptr<const DamagedContour>& damage,
                                          const RenderSettings& normalized, uint64_t image_key,
                                          uint64_t key, const CancelCheck& cancel);

// Bytes a torn edge counts against the cache's limit: its atlas, its field
// and every fiber level.
uint64_t torn_edge_bytes(const TornEdge& edge);

// The torn-edge cache: 4 entries, 96 MiB, charged with torn_edge_bytes.
ConcurrentCache<TornEdge>& torn_edge_cache();

}  // namespace korvane
