// Entry and byte limits of every process-wide product cache. Eviction is a
// linear walk, so the entry limits stay small (32 at most).
#pragma once

#include <cstdint>

namespace korvane {

struct CacheLimits {
    uint64_t max_entries;
    uint64_t max_bytes;
};

inline constexpr uint64_t kMiB = 1024ull * 1024ull;

// Folded-paper model of one source.
inline constexpr CacheLimits kGeometryCacheLimits{12, 256 * kMiB};
// Distance field of a paper outline.
inline constexpr CacheLimits kContourFieldCacheLimits{2, 32 * kMiB};
// Outline with edge damage.
inline constexpr CacheLimits kDamagedContourCacheLimits{4, 64 * kMiB};
// Layered torn edges and fibers.
inline constexpr CacheLimits kTornEdgeCacheLimits{4, 96 * kMiB};
// One old crease.
inline constexpr CacheLimits kCreaseShapeCacheLimits{32, 96 * kMiB};
// Surface detail base maps, without old creases.
inline constexpr CacheLimits kSurfaceBaseCacheLimits{2, 64 * kMiB};
// Surface detail maps with the old creases drawn in.
inline constexpr CacheLimits kSurfaceDetailCacheLimits{4, 96 * kMiB};
// Grunge map images, keyed by the appearance seed.
inline constexpr CacheLimits kGrungeMapCacheLimits{4, 4 * kMiB};

}  // namespace korvane
