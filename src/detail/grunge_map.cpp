/*
 * Produces the seeded grunge tile and keeps finished tiles in a shared cache. grunge_map turns the
 * seed into a cache key, and build_grunge_map is the callback that fills a missing entry. The
 * builder hashes the seed into a row shift, a column shift and a turn count, then reads the fleck
 * table through fleck for R and hashed noise for G and B.
 */
#include "detail/grunge_map.h"

#include <algorithm>

#include "detail/cache_limits.h"
#include "detail/fleck_table.h"
#include "detail/hash.h"
#include "detail/noise.h"

namespace korvane {

namespace {

uint64_t grunge_bytes(const Image& image) {
    // Four float channels of 4 bytes, so one 256 x 256 tile counts as 1,048,576 bytes.
    return 16 * static_cast<uint64_t>(image.pixel_count());
}

// The fleck table entry at (row, column) after `turns` quarter turns of the
// position, each (row, column) -> (column, 255 - row).
float fleck(int32_t row, int32_t column, uint32_t turns) {
    // One turn takes (0, 10) to (10, 255). The new row is held aside because column is overwritten
    // before row is assigned.
    for (uint32_t t = 0; t < turns; ++t) {
        const int32_t turned_row = column;
        column = kFleckTableSize - 1 - row;
        row = turned_row;
    }
    return static_cast<float>(kFleckTable[row * kFleckTableSize + column]) / 255.0f;
}

}  // namespace

ConcurrentCache<Image>& grunge_map_cache() {
    static ConcurrentCache<Image> cache(kGrungeMapCacheLimits, &grunge_bytes);
    return cache;
}

std::shared_ptr<const Image> grunge_map(int32_t appearance_seed) {
    // Going through 32 bits first stops a negative seed from sign-extending: -1 gives key
    // 0xFFFFFFFF.
    const uint64_t key = static_cast<uint32_t>(appearance_seed);
    return grunge_map_cache().get(key, CancelCheck{},
                                  [appearance_seed] { return build_grunge_map(appearance_seed); });
}

std::shared_ptr<Image> build_grunge_map(int32_t appearance_seed) {
    const auto s = static_cast<uint32_t>(appearance_seed);
    uint32_t oc = 0;
    uint32_t od = 0;
    uint32_t turns = 0;
    if (s != 7u) {
        oc = hash_fold(bias_mix(s)) & 0xFFu;
        od = hash_fold(bias_mix(s + 83u)) & 0xFFu;
        turns = hash_fold(bias_mix(s + 191u)) & 3u;
    }

    auto image = std::make_shared<Image>(kGrungeMapSize, kGrungeMapSize);
    for (int32_t e = 0; e < kGrungeMapSize; ++e) {
        float* px = image->pixel(0, e);
        for (int32_t i = 0; i < kGrungeMapSize; ++i, px += 4) {
            const auto ue = static_cast<uint32_t>(e);
            const auto ui = static_cast<uint32_t>(i);
            // Two copies of the table, the second offset and at half strength,
            // so the stains do not repeat the table's own layout.
            const float fleck1 = fleck(static_cast<int32_t>((od + ue + 43u) & 0xFFu),
                                       static_cast<int32_t>((oc + ui + 87u) & 0xFFu), turns);
            // The mask wraps the index: with od 200 and row 100, 300 & 255 reads table row 44.
            const float fleck2 = fleck(static_cast<int32_t>((od + ue) & 0xFFu),
                                       static_cast<int32_t>((oc + ui) & 0xFFu), turns);
            // Taking the maximum instead of the sum keeps R within [0, 1].
            px[0] = std::max(fleck1 * 0.5f, fleck2);
            px[1] = tiled_value_noise(static_cast<float>(i) / 256.0f,
                                      static_cast<float>(e) / 256.0f, 29, s + 3u) *
                        0.6f +
                    lattice_unit(i, e, s + 4u) * 0.4f;
            px[2] = lattice_unit(i, e, s + 5u);
            px[3] = 1.0f;
        }
    }
    return image;
}

}  // namespace korvane
