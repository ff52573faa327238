/*
 * Builds and caches what is needed to draw a layer's torn edge: the atlas, the fiber coverage at
 * several sizes and the distance field of the final outline. A request is checked and its settings
 * normalized before the key is made, so equivalent requests meet in one cache entry. On a miss the
 * tear pass runs first, because the fibers are drawn from its tear mask. The final field comes
 * last, since its outline includes both the remaining paper and the fibers over the torn strip.
 */
#include "detail/torn_edge.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "detail/alpha_key.h"
#include "detail/cache_key.h"
#include "detail/cache_limits.h"
#include "detail/damaged_contour.h"
#include "detail/fiber_drawing.h"
#include "detail/tear_pass.h"
#include "detail/torn_edge_params.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

void require_matching_inputs(const Image& layer, const DamagedContour* damage) {
    // The signs are tested first, so the pixel count is not computed from a negative side.
    if (layer.width < 0 || layer.height < 0 ||
        layer.pixels.size() != layer.pixel_count() * Image::kChannels) {
        throw std::invalid_argument("Torn edge: layer pixels do not match its size");
    }
    // Mask and distance field are later indexed with the layer's own pixel index, so a size
    // mismatch would read out of bounds.
    if (damage != nullptr &&
        (damage->mask.size() != layer.pixel_count() || damage->field.width != layer.width ||
         damage->field.height != layer.height ||
         damage->field.distance.size() != layer.pixel_count())) {
        throw std::invalid_argument("Torn edge: damaged contour does not match the layer");
    }
}

// Non-finite controls would turn the fiber strokes into boxes over the whole
// raster; the host never sends them, so they are a caller's fault.
void require_finite(const RenderSettings& s) {
    const float values[] = {s.tear_strength, s.tear_width,   s.edge_roughness, s.fiber_strength,
                            s.fiber_density, s.fiber_length, s.fiber_width,    s.fiber_clumping,
                            s.fiber_bend,    s.fiber_spread, s.fiber_taper};
    for (const float v : values) {
        if (!std::isfinite(v)) throw std::invalid_argument("Torn edge: settings are not finite");
    }
}

}  // namespace

// NaN fails these comparisons, so a NaN strength or width counts as tearing off.
bool tearing_on(const RenderSettings& s) {
    return s.tear_strength > 0.0f && s.tear_width > 0.0f;
}

bool fibers_on(const RenderSettings& s) {
    return s.fiber_strength > 0.0f && s.fiber_density > 0.0f && s.fiber_length > 0.0f;
}

// Gives the controls of a switched-off feature fixed values, so moving them does not cause a
// rebuild. With tearing off, widths of 5 and 30 both become 12 and lead to the same key.
RenderSettings normalize_torn_edge_settings(const RenderSettings& settings) {
    RenderSettings s = settings;
    if (!tearing_on(s)) {
        s.tear_strength = 0.0f;
        s.tear_width = 12.0f;
        s.edge_roughness = 0.55f;
        s.paper_layers = 3;
        // The fibers' tear line then follows the fiber seed.
        s.tear_seed = s.fiber_seed;
    }
    if (!fibers_on(s)) {
        s.fiber_strength = 0.0f;
        s.fiber_density = 0.45f;
        s.fiber_length = 6.0f;
        s.fiber_width = 0.6f;
        s.fiber_seed = 7;
        s.fiber_clumping = 1.0f;
        s.fiber_bend = 1.0f;
        s.fiber_spread = 1.0f;
        s.fiber_taper = 1.0f;
    }
    // Checked after the replacements, so a non-finite value in a switched-off group does no harm,
    // while an infinite strength that switches its group on throws.
    require_finite(s);
    return s;
}

// Expects normalized settings; raw ones would give separate keys for identical results. A control
// that is added to the build must be folded here as well.
uint64_t torn_edge_key(uint64_t image_key, const RenderSettings& s) {
    uint64_t k = image_key;
    for (const float v : {s.tear_strength, s.tear_width, s.edge_roughness, s.fiber_strength,
                          s.fiber_density, s.fiber_length, s.fiber_width}) {
        k = key_step(k, v);
    }
    for (const int32_t v : {s.paper_layers, s.tear_seed, s.fiber_seed}) k = key_step(k, v);
    for (const float v : {s.fiber_clumping, s.fiber_bend, s.fiber_spread, s.fiber_taper}) {
        k = key_step(k, v);
    }
    return k;
}

uint64_t torn_edge_bytes(const TornEdge& edge) {
    // Four floats per atlas pixel, one float per distance and one byte per fiber sample. A 1000 x
    // 500 layer without fibers counts 8,000,000 + 2,000,000 bytes.
    uint64_t bytes = 16 * static_cast<uint64_t>(edge.atlas.pixel_count()) +
                     4 * static_cast<uint64_t>(edge.field.distance.size());
    for (const FiberLevel& level : edge.fiber_levels) bytes += level.coverage.size();
    return bytes;
}

ConcurrentCache<TornEdge>& torn_edge_cache() {
    static ConcurrentCache<TornEdge> cache(kTornEdgeCacheLimits, &torn_edge_bytes);
    return cache;
}

std::shared_ptr<const TornEdge> get_torn_edge(const Image& layer,
                                              const std::shared_ptr<const DamagedContour>& damage,
                                              const RenderSettings& settings,
                                              const CancelCheck& cancel) {
    // A null result means there is no torn edge to draw. This comes before the input check, so
    // mismatched damage does not throw when both effects are off.
    if (layer.empty() || (!tearing_on(settings) && !fibers_on(settings))) return {};
    require_matching_inputs(layer, damage.get());
    const RenderSettings normalized = normalize_torn_edge_settings(settings);
    // Damage changes the outline, so its own key stands in for the hash of the layer's alpha.
    const uint64_t image_key =
        damage ? damage->key : four_lane_alpha_key(layer.width, layer.height, layer.pixels);
    const uint64_t key = torn_edge_key(image_key, normalized);
    return torn_edge_cache().get(key, cancel, [&]() -> std::shared_ptr<const TornEdge> {
        return build_torn_edge(layer, damage, normalized, image_key, key, cancel);
    });
}

std::shared_ptr<TornEdge> build_torn_edge(const Image& layer,
                                          const std::shared_ptr<const DamagedContour>& damage,
                                          const RenderSettings& normalized, uint64_t image_key,
                                          uint64_t key, const CancelCheck& cancel) {
    // Repeated here because the function can also be called directly, without the checks in
    // get_torn_edge.
    require_matching_inputs(layer, damage.get());
    require_finite(normalized);
    const int32_t w = layer.width;
    const int32_t h = layer.height;
    const size_t pixels = layer.pixel_count();

    // Held while building: the cached field may be evicted meanwhile.
    std::shared_ptr<const ContourField> own_outline;
    // Without damage the outline comes from the layer's alpha, under the same image key that went
    // into the torn-edge key.
    if (!damage) own_outline = contour_field(layer, image_key, cancel);
    const ContourField& outline = damage ? damage->field : *own_outline;
    if (outline.distance.size() != pixels) {
        throw std::logic_error("Torn edge: outline field does not match the layer");
    }

    auto edge = std::make_shared<TornEdge>();
    edge->key = key;
    // The tear pass writes the atlas premultiplied; pixels without paper
    // stay (0, 0, 0, 0), which is (0, 1, 0, 0) premultiplied by alpha 0.
    edge->atlas = Image(w, h);
    std::vector<float> tear(pixels, 0.0f);

    const TornEdgeParams params = torn_edge_params(normalized);
    run_tear_pass(layer, damage ? damage->mask.data() : nullptr, outline, params, edge->atlas, tear,
                  cancel);

    if (params.fibers) {
        const int32_t k = fiber_resolution_factor(w, h);
        edge->fiber_scale = k;
        // This reference points into the vector, so it must not be used once
        // append_reduced_fiber_levels has added levels and possibly moved the storage.
        FiberLevel& first = edge->fiber_levels.emplace_back();
        first.width = w * k;
        first.height = h * k;
        first.coverage.assign(static_cast<size_t>(first.width) * static_cast<size_t>(first.height),
                              0);
        // Needs the tear mask as the tear pass left it, so it must run before the loop below
        // reuses `tear` for alpha.
        draw_fibers(layer, tear, outline, normalized, params, k, first);
        append_reduced_fiber_levels(edge->fiber_levels);
    }
    // Fibers fill only the torn-away strip. The field reads alpha alone, so
    // it is built from the atlas with the final paper's alpha swapped in for
    // a moment (the tear mask, no longer needed, keeps the torn alpha): no
    // second layer-sized image.
    const uint8_t* fibers = nullptr;
    if (!edge->fiber_levels.empty()) {
        // Picks the level at layer resolution, so that one index serves both images. This relies
        // on a power-of-two factor and on each level halving the one before: for a factor of 4 the
        // widths are 4w, 2w and w, and the index is 2.
        fibers = edge->fiber_levels[static_cast<size_t>(
                                        std::countr_zero(static_cast<uint32_t>(edge->fiber_scale)))]
                     .coverage.data();
    }
    float* px = edge->atlas.pixels.data();
    for (size_t i = 0; i < pixels; ++i, px += 4) {
        const float before = px[2];
        const float after = px[3];
        tear[i] = after;
        const float f = fibers != nullptr ? static_cast<float>(fibers[i]) : 0.0f;
        // Coverage 255 restores the alpha from before the tear and 0 leaves the torn alpha. With
        // before = 0.8, after = 0.2 and f = 51 the result is 0.6 * 0.2 + 0.2 = 0.32.
        px[3] = std::max(before - after, 0.0f) * (f / 255.0f) + after;
    }
    // Must run between the two loops, while the alpha channel still includes the fibers.
    edge->field = build_contour_field(edge->atlas);
    px = edge->atlas.pixels.data();
    // Puts the torn alpha back, which the premultiplied R and G belong to.
    for (size_t i = 0; i < pixels; ++i, px += 4) px[3] = tear[i];
    // The field build takes no cancel check, so a stop requested during it is noticed here, before
    // the edge is returned.
    check_cancel(cancel);
    return edge;
}

}  // namespace korvane
