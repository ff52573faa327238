#include "detail/damaged_contour.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>

#include "detail/alpha_key.h"
#include "detail/cache_key.h"
#include "detail/cache_limits.h"
#include "detail/concurrent_cache.h"
#include "detail/noise.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

// Rows between two polls of the host's stop request.
constexpr int32_t kCancelRows = 64;

uint64_t damaged_contour_bytes(const DamagedContour& damage) {
    return 4 * (static_cast<uint64_t>(damage.mask.size()) +
                static_cast<uint64_t>(damage.field.distance.size()));
}

ConcurrentCache<DamagedContour>& damaged_contour_cache() {
    static ConcurrentCache<DamagedContour> cache(kDamagedContourCacheLimits,
                                                 &damaged_contour_bytes);
    return cache;
}

}  // namespace

std::shared_ptr<const DamagedContour> damaged_contour(const Image& layer,
                                                      const RenderSettings& settings,
                                                      const CancelCheck& cancel) {
    // NaN strength or depth counts as off, like 0.
    if (!(settings.damage_strength > 0.0f && settings.damage_depth > 0.0f)) return nullptr;

    // Only the outline shapes the damage, so colour-only changes share it.
    const uint64_t image_key = sequential_alpha_key(layer.width, layer.height, layer.pixels);
    uint64_t key = key_step(image_key, settings.damage_strength);
    key = key_step(key, settings.damage_depth);
    key = key_step(key, settings.damage_scale);
    key = key_step(key, settings.damage_seed);

    return damaged_contour_cache().get(key, cancel, [&] {
        return build_damaged_contour(layer, settings, image_key, key, cancel);
    });
}

std::shared_ptr<DamagedContour> build_damaged_contour(const Image& layer,
                                                      const RenderSettings& settings,
                                                      uint64_t image_key, uint64_t key,
                                                      const CancelCheck& cancel) {
    if (layer.width < 0 || layer.height < 0 ||
        layer.pixels.size() != layer.pixel_count() * Image::kChannels) {
        throw std::invalid_argument("damaged contour: pixel array does not match the image size");
    }
    const std::shared_ptr<const ContourField> outline = contour_field(layer, image_key, cancel);
    // A key that belongs to another image could bring a field of another size.
    if (outline->width != layer.width || outline->height != layer.height) {
        throw std::logic_error("damaged contour: outline field does not match the layer size");
    }

    auto damage = std::make_shared<DamagedContour>();
    damage->key = key;
    damage->mask.assign(layer.pixel_count(), 1.0f);
    // Only alpha changes, so the damaged paper is kept as an alpha plane.
    std::vector<float> work(layer.pixel_count());
    for (std::size_t i = 0; i < work.size(); ++i) work[i] = layer.pixels[4 * i + 3];

    const float ds = std::clamp(settings.damage_strength, 0.0f, 1.0f);
    // Written so that a NaN scale also falls back to the smallest one.
    const float sc = settings.damage_scale > 0.5f ? settings.damage_scale : 0.5f;
    const float depth = ds * settings.damage_depth;
    const float reach = depth + 0.5f;
    const float s1 = sc * 0.11f;
    const float s3 = sc * 0.37f;
    // Seeds wrap around as unsigned 32-bit sums.
    const auto seed = static_cast<uint32_t>(settings.damage_seed);
    const uint32_t seed1 = seed + 83u;
    const uint32_t seed3 = seed + 37u;

    const int32_t w = layer.width;
    for (int32_t y = 0; y < layer.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        const float* distance = outline->distance.data() + row;
        float* mask = damage->mask.data() + row;
        float* work_alpha = work.data() + row;
        const auto fy = static_cast<float>(y);
        for (int32_t x = 0; x < w; ++x) {
            float& alpha = work_alpha[x];
            if (!(alpha > 0.0f)) continue;
            const float d = std::max(distance[x] - 0.5f, 0.0f);
            // Only the band along the outline can be eaten.
            if (!(d <= reach)) continue;
            const auto fx = static_cast<float>(x);
            const float z1 = value_noise(fx / s1, fy / s1, seed1) * 0.1f;
            const float z2 = value_noise(fx / sc, fy / sc, seed) * 0.65f;
            const float z3 = value_noise(fx / s3, fy / s3, seed3);
            const float e = smoothstep(0.32f, 0.78f, z3 * 0.25f + z2 + z1) * depth;
            const float t = smoothstep(e - 0.5f, e + 0.5f, d);
            mask[x] = t;
            alpha *= t;
        }
        if (y % kCancelRows == 0) check_cancel(cancel);
    }

    // Built directly: the damaged outline is this entry's own and is not
    // shared through the contour field cache.
    damage->field = build_contour_field(layer.width, layer.height, work);
    return damage;
}

Image apply_damage_mask(const Image& image, const DamagedContour& damage) {
    if (damage.mask.size() != image.pixel_count() ||
        image.pixels.size() != image.pixel_count() * Image::kChannels) {
        throw std::invalid_argument("damage mask does not match the image size");
    }
    Image result = image;
    float* pixel = result.pixels.data();
    for (const float factor : damage.mask) {
        pixel[3] *= factor;
        pixel += Image::kChannels;
    }
    return result;
}

}  // namespace korvane
