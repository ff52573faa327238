/*
 * Sorts mesh triangles by whether any marked pixel lies near them, and hashes alpha flags so that
 * callers can tell when a layer's flags have changed. fringe_marks combines layer alpha, damage
 * and tearing into one byte per pixel, and split_triangles takes those marks with the mesh to
 * build the two index lists. The keys see only which side of a threshold each alpha falls on and
 * the layer size, so colour changes do not alter them, and neither do the damage mask or the torn
 * edge.
 */
#include "gpu/edge_partition.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "detail/image.h"
#include "detail/torn_edge.h"
#include "geometry/geometry.h"

namespace korvane {

namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t flag_key(const Image& layer, float below) {
    uint64_t lanes[4] = {0x14650fb0739d0383ull, kFnvPrime, 0x9e3779b97f4a7c15ull,
                         0x94d049bb133111ebull};
    const std::size_t n = layer.pixel_count();
    const auto flag = [&](std::size_t i) -> uint64_t {
        return layer.pixels[4 * i + 3] < below ? 1 : 0;
    };
    // Pixels are dealt to the lanes in groups of four, and what is left over goes to lane 0. With
    // 10 pixels, whole is 8 and pixels 8 and 9 both enter lane 0.
    const std::size_t whole = n / 4 * 4;
    for (std::size_t m = 0; m < whole; m += 4) {
        for (int j = 0; j < 4; ++j) lanes[j] = (lanes[j] ^ flag(m + j)) * kFnvPrime;
    }
    for (std::size_t i = whole; i < n; ++i) lanes[0] = (lanes[0] ^ flag(i)) * kFnvPrime;
    // Each lane is rotated differently so that equal lanes do not cancel in the xor. Only the
    // width is multiplied, so 2 x 8 and 8 x 2 layers with the same flags get different keys.
    uint64_t key = lanes[0] ^ std::rotl(lanes[1], 17) ^ std::rotl(lanes[2], 33) ^
                   std::rotl(lanes[3], 49) ^
                   (static_cast<uint64_t>(static_cast<uint32_t>(layer.width)) * kFnvPrime);
    key ^= static_cast<uint64_t>(static_cast<uint32_t>(layer.height));
    return key == 0 ? 1 : key;
}

}  // namespace

uint64_t pixel_flag_key(const Image& layer) {
    return flag_key(layer, kFringeAlpha);
}

uint64_t translucent_flag_key(const Image& layer) {
    return flag_key(layer, kOpaqueAlpha);
}

std::vector<uint8_t> fringe_marks(const Image& layer, const std::vector<float>* damage_mask,
                                  const TornEdge* torn) {
    const std::size_t n = layer.pixel_count();
    std::vector<uint8_t> marks(n, 0);
    // A mask or atlas whose pixel count differs from the layer's is ignored, which keeps the
    // indexing below in range.
    const bool damaged = damage_mask && damage_mask->size() == n;
    const bool tearing = torn && torn->atlas.pixel_count() == n;
    for (std::size_t i = 0; i < n; ++i) {
        bool mark = layer.pixels[4 * i + 3] < kOpaqueAlpha;
        if (damaged) mark = mark || (*damage_mask)[i] < 0.99999f;
        if (tearing) {
            const float* a = &torn->atlas.pixels[4 * i];
            mark = mark || a[2] > a[3] + 1e-6f;
        }
        marks[i] = mark ? 1 : 0;
    }
    return marks;
}

TriangleSplit split_triangles(const std::vector<uint8_t>& marks, int32_t width, int32_t height,
                              const Geometry& g, const CancelCheck& cancel) {
    // Summed-area table: sat[(y) * (w + 1) + x] counts the marks above and
    // to the left of pixel (x, y).
    const std::size_t w1 = static_cast<std::size_t>(width) + 1;
    // The extra first row and column stay zero, so a box touching the top or left border needs no
    // special case.
    std::vector<uint32_t> sat(w1 * (static_cast<std::size_t>(height) + 1), 0);
    for (int32_t y = 0; y < height; ++y) {
        if (y % 64 == 0) check_cancel(cancel);
        uint32_t row = 0;
        for (int32_t x = 0; x < width; ++x) {
            row += marks[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)];
            // The entry above plus this row's running sum. Marks 1 0 over 1 1 give the rows 1 1
            // and 2 3 after the zero borders.
            sat[(static_cast<std::size_t>(y) + 1) * w1 + static_cast<std::size_t>(x) + 1] =
                sat[static_cast<std::size_t>(y) * w1 + static_cast<std::size_t>(x) + 1] + row;
        }
    }
    // Limits the value before the cast, since converting a double that does not fit into an
    // int32_t is undefined.
    const auto clamp_to = [](double v, int32_t hi) {
        if (!(v > 0)) return 0;  // NaN too
        return v >= hi ? hi : static_cast<int32_t>(v);
    };

    TriangleSplit split;
    const std::size_t triangles = g.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        // 3 * t is a multiple of 65535 exactly when t is a multiple of 21845. The extra poll at t
        // == 1 lets a small mesh be cancelled too.
        if (t == 1 || (t > 1 && (3 * t) % 65535 == 0)) check_cancel(cancel);
        const uint32_t* tri = &g.indices[3 * t];
        double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
        for (int k = 0; k < 3; ++k) {
            const Vec2 uv = tri[k] < g.uvs.size() ? g.uvs[tri[k]] : Vec2{};
            u0 = std::min(u0, uv.x);
            u1 = std::max(u1, uv.x);
            v0 = std::min(v0, uv.y);
            v1 = std::max(v1, uv.y);
        }
        // Table corners: [x0, x1) x [y0, y1) in pixels, clamped to the layer.
        const int32_t x0 = clamp_to(std::floor(u0 * g.content_width + g.content_x) - 2, width);
        const int32_t x1 = clamp_to(std::ceil(u1 * g.content_width + g.content_x) + 2, width);
        const int32_t y0 = clamp_to(std::floor(v0 * g.content_height + g.content_y) - 2, height);
        const int32_t y1 = clamp_to(std::ceil(v1 * g.content_height + g.content_y) + 2, height);
        const auto at = [&](int32_t x, int32_t y) {
            return sat[static_cast<std::size_t>(y) * w1 + static_cast<std::size_t>(x)];
        };
        // The corner at (x0, y0) is subtracted twice, so it is added back. In the 2 x 2 example
        // above, the bottom right pixel alone gives 3 - 2 - 1 + 1 = 1. Unsigned wrapping in
        // between does not change the result.
        const uint32_t count = at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
        std::vector<uint32_t>& list = count == 0 ? split.interior : split.fringe;
        list.insert(list.end(), tri, tri + 3);
    }
    return split;
}

}  // namespace korvane
