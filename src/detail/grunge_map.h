// The grunge map: a 256 x 256 tile chosen by the appearance seed, sampled
// with wrap-around for stains (R, soft flecks and blots from the fleck
// table), print wear (G, smooth tiled noise with grain) and white noise (B).
// A is 1.
#pragma once

#include <cstdint>
#include <memory>

#include "detail/concurrent_cache.h"
#include "detail/image.h"

namespace korvane {

inline constexpr int32_t kGrungeMapSize = 256;

// The cached tile for `appearance_seed` (keyed by its 32-bit pattern). Has no
// cancellation checkpoint: the tile is small.
std::shared_ptr<const Image> grunge_map(int32_t appearance_seed);

// The builder behind the cache. Seed 7, the default, reads the fleck table
// as stored; every other seed shifts it and turns it by quarter turns.
std::shared_ptr<Image> build_grunge_map(int32_t appearance_seed);

// The process-wide grunge cache: 4 entries, 4 MiB, 16 bytes per pixel.
ConcurrentCache<Image>& grunge_map_cache();

}  // namespace korvane
