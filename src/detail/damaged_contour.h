// Edge damage: the outline eaten inwards along a noisy profile, as a per-pixel
// alpha factor over the layer together with the damaged paper's distance field.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "detail/contour_field.h"
#include "detail/image.h"
#include "detail/render_context.h"

namespace korvane {

struct RenderSettings;

struct DamagedContour {
    uint64_t key = 0;  // the cache key it was built for
    // Row-major like Image: factor in [0, 1] applied to the layer's alpha.
    std::vector<float> mask;
    ContourField field;  // of the damaged paper
};

// Empty when edge damage is off (strength or depth not above 0).
std::shared_ptr<const DamagedContour> damaged_contour(const Image& layer,
                                                      const RenderSettings& settings,
                                                      const CancelCheck& cancel);

// The builder behind the cache: `image_key` is the layer's sequential alpha
// key, `key` the full key.
std::shared_ptr<DamagedContour> build_damaged_contour(const Image& layer,
                                                      const RenderSettings& settings,
                                                      uint64_t image_key, uint64_t key,
                                                      const CancelCheck& cancel);

// A copy of `image` with every alpha multiplied by the mask at the same index.
Image apply_damage_mask(const Image& image, const DamagedContour& damage);

}  // namespace korvane
