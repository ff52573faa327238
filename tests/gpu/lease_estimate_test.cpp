#include "gpu/lease_estimate.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Worked by hand: 32 MiB of fixed cost, 56 bytes a layer pixel, per output
// pixel 128 bytes with four samples (multisampled colour and depth) or 68
// with one, 16 a face image pixel, 100 a vertex, 12 an index, 32 a surface
// detail pixel, 20 a torn atlas texel and the fiber levels as they are.
TEST(LeaseEstimate, ChargesEveryResourceOfTheFrame) {
    const struct {
        const char* name;
        LeaseSizes sizes;
        uint64_t want;
    } cases[] = {
        {"nothing", {}, 33554432},
        // A flat frame with four samples holds the same targets as a folded one.
        {"flat, four samples",
         {.layer_pixels = 100, .output_pixels = 200, .samples = 4},
         33554432 + 5600 + 25600},
        {"folded, four samples",
         {.layer_pixels = 100, .output_pixels = 200, .samples = 4, .vertices = 10, .indices = 30},
         33554432 + 5600 + 25600 + 1000 + 360},
        {"one sample",
         {.layer_pixels = 100, .output_pixels = 200, .samples = 1},
         33554432 + 5600 + 13600},
        {"faces and maps",
         {.face_image_pixels = 50,
          .surface_detail_pixels = 40,
          .torn_atlas_texels = 30,
          .fiber_mip_bytes = 7},
         33554432 + 800 + 1280 + 600 + 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lease_bytes_needed(c.sizes), c.want) << c.name;
    }
}

}  // namespace
}  // namespace korvane
