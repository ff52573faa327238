#include "gpu/lease_estimate.h"

namespace korvane {

uint64_t lease_bytes_needed(const LeaseSizes& s) {
    // Four samples take the multisampled colour and depth targets, for a
    // flat frame as for a folded one.
    const uint64_t per_output_pixel = s.samples > 1 ? 128 : 68;
    return 33554432 + 56 * s.layer_pixels + per_output_pixel * s.output_pixels +
           16 * s.face_image_pixels + 100 * s.vertices + 12 * s.indices +
           32 * s.surface_detail_pixels + 20 * s.torn_atlas_texels + s.fiber_mip_bytes;
}

}  // namespace korvane
