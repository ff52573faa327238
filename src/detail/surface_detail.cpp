/*
 * Turns a layer's size and the mark settings into a cached pair of maps and places them over the
 * layer's opaque area. The frame path checks that marks are active, hashes the settings into a key
 * and asks the finished-map cache. On a miss the builder fetches crease-free maps from a second
 * cache under their own key, copies them and draws the creases into the copy. Both keys come from
 * the same function, so a control that changes the maps has to be folded there, or stale maps
 * would be served.
 */
#include "detail/surface_detail.h"

#include "detail/cache_key.h"
#include "detail/cache_limits.h"
#include "detail/crease_shape.h"
#include "detail/surface_map_size.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

// Alpha is left out, so colours that differ only in alpha give the same key.
uint64_t fold_rgb(uint64_t k, const Rgba& c) {
    k = key_step(k, c.r);
    k = key_step(k, c.g);
    return key_step(k, c.b);
}

// The shape and shading of one crease (its strength is folded by the caller);
// the paper colour only matters when ink wears off or cracks show it.
uint64_t fold_crease(uint64_t k, const CreaseStyle& c, const Rgba& paper) {
    k = key_step(k, static_cast<float>(c.start_x));
    k = key_step(k, static_cast<float>(c.start_y));
    k = key_step(k, static_cast<float>(c.end_x));
    k = key_step(k, static_cast<float>(c.end_y));
    k = key_step(k, c.width);
    k = key_step(k, c.recess_shadow);
    k = key_step(k, c.ridge_highlight);
    k = key_step(k, c.ink_wear);
    k = key_step(k, c.fine_cracks);
    k = key_step(k, c.seed);
    if (c.ink_wear > 0 || c.fine_cracks > 0) k = fold_rgb(k, paper);
    return k;
}

// Folded ahead of each active extra crease, so that the start of its values is marked apart from
// the groups around it.
constexpr uint32_t kExtraCreaseTag = 0x43524541u;  // "CREA"

}  // namespace

// Two images of four float channels make 2 * 4 * 4 = 32 bytes per map pixel. A 3072 x 1536 layer
// has 1536 x 768 maps, which count as 37,748,736 bytes.
uint64_t surface_detail_bytes(const SurfaceDetail& detail) {
    return 32 * static_cast<uint64_t>(detail.multiply.pixel_count());
}

// The static is constructed on the first call, which C++ makes thread-safe, and is shared by later
// callers.
ConcurrentCache<SurfaceDetail>& surface_base_cache() {
    static ConcurrentCache<SurfaceDetail> cache(kSurfaceBaseCacheLimits, &surface_detail_bytes);
    return cache;
}

ConcurrentCache<SurfaceDetail>& surface_detail_cache() {
    static ConcurrentCache<SurfaceDetail> cache(kSurfaceDetailCacheLimits, &surface_detail_bytes);
    return cache;
}

uint64_t surface_detail_key(int32_t layer_width, int32_t layer_height, const RenderSettings& s) {
    uint64_t k = kKeyBasis;
    k = key_step(k, layer_width);
    k = key_step(k, layer_height);
    // The four strengths are folded whether or not their feature is on, so the key also records
    // which of the optional groups below follow.
    k = key_step(k, s.crease.strength);
    k = key_step(k, s.water_strength);
    k = key_step(k, s.smudge_strength);
    k = key_step(k, s.dust_strength);
    if (s.crease.strength > 0) k = fold_crease(k, s.crease, s.base_paper_color);
    for (const CreaseStyle& c : s.extra_creases) {
        // An inactive extra crease, NaN strength included, leaves no trace in the key. Active ones
        // are folded in list order, which is also the order they are drawn in, so swapping two
        // changes the key.
        if (!(c.strength > 0)) continue;
        k = key_step(k, kExtraCreaseTag);
        k = key_step(k, c.strength);
        k = fold_crease(k, c, s.base_paper_color);
    }
    if (s.water_strength > 0) {
        k = key_step(k, s.water_scale);
        k = fold_rgb(k, s.water_color);
        k = key_step(k, s.water_seed);
    }
    if (s.smudge_strength > 0) {
        k = key_step(k, s.smudge_scale);
        k = key_step(k, s.smudge_direction);
        k = fold_rgb(k, s.smudge_color);
        k = key_step(k, s.smudge_seed);
    }
    if (s.dust_strength > 0) {
        k = key_step(k, s.dust_scale);
        k = fold_rgb(k, s.dust_color);
        k = key_step(k, s.dust_seed);
    }
    return k;
}

std::shared_ptr<const SurfaceDetail> surface_detail(int32_t layer_width, int32_t layer_height,
                                                    const RenderSettings& settings,
                                                    const CancelCheck& cancel) {
    surface_map_size(layer_width, layer_height);  // rejects an empty layer up front
    const uint64_t key = surface_detail_key(layer_width, layer_height, settings);
    return surface_detail_cache().get(key, cancel, [&] {
        return build_surface_detail(layer_width, layer_height, settings, key, cancel);
    });
}

PlacedSurfaceDetail prepare_surface_detail(const Image& layer, const RenderSettings& settings,
                                           const CancelCheck& cancel) {
    PlacedSurfaceDetail placed;
    if (!marks_active(settings)) return placed;
    // With no pixels there is nothing to place the maps over; the placement
    // keeps its defaults rather than dividing by a zero size.
    if (layer.empty()) return placed;
    // Only the layer's size goes in, not its pixels: content that moves or changes shape within a
    // layer of the same size reuses the maps, and just the placement below is worked out again.
    placed.maps = surface_detail(layer.width, layer.height, settings, cancel);
    const PixelBox bounds = opaque_bounds(layer);
    const double w = layer.width;
    const double h = layer.height;
    // For a 200 x 100 layer with opaque bounds at (20, 10) of 160 x 80, the origin is (0.1, 0.1)
    // and the scale (0.8, 0.8).
    placed.content_origin[0] = bounds.x / w;
    placed.content_origin[1] = bounds.y / h;
    placed.content_scale[0] = bounds.width / w;
    placed.content_scale[1] = bounds.height / h;
    return placed;
}

std::shared_ptr<SurfaceDetail> build_surface_detail(int32_t layer_width, int32_t layer_height,
                                                    const RenderSettings& settings, uint64_t key,
                                                    const CancelCheck& cancel) {
    RenderSettings base_settings = settings;
    base_settings.crease.strength = 0;
    base_settings.extra_creases.clear();
    // With the creases removed, settings that differ only in creases share this key. It equals
    // `key` when no crease is active, so the two stages need separate caches.
    const uint64_t base_key = surface_detail_key(layer_width, layer_height, base_settings);
    const std::shared_ptr<const SurfaceDetail> base =
        surface_base_cache().get(base_key, cancel, [&] {
            return build_surface_base(layer_width, layer_height, base_settings, base_key, cancel);
        });

    auto detail = std::make_shared<SurfaceDetail>();
    detail->key = key;
    // The base maps are shared with other builds through the cache, so the creases must go into
    // copies.
    detail->multiply = base->multiply;
    detail->add = base->add;
    draw_crease(detail->multiply, detail->add, layer_width, layer_height, settings.crease,
                settings.base_paper_color, cancel);
    for (const CreaseStyle& crease : settings.extra_creases) {
        draw_crease(detail->multiply, detail->add, layer_width, layer_height, crease,
                    settings.base_paper_color, cancel);
    }
    return detail;
}

}  // namespace korvane
