// The video memory one frame is expected to need, charged against the
// pool's budget when its device is leased.
#pragma once

#include <cstdint>

namespace korvane {

struct LeaseSizes {
    uint64_t layer_pixels = 0;
    uint64_t output_pixels = 0;
    int32_t samples = 1;
    uint64_t face_image_pixels = 0;  // front, back and texture source images together
    uint64_t vertices = 0;
    uint64_t indices = 0;
    uint64_t surface_detail_pixels = 0;
    uint64_t torn_atlas_texels = 0;
    uint64_t fiber_mip_bytes = 0;
};

uint64_t lease_bytes_needed(const LeaseSizes& sizes);

}  // namespace korvane
