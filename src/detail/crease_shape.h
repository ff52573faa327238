// Old creases: straight lines across the paper whose recess side is shaded
// dark, whose ridge side is lit, whose printed ink wears off along a narrow
// core and which are crossed by short fine cracks. The geometry of one crease
// (a sparse list of map samples, independent of its shading strengths) is
// cached; drawing applies the strengths to the surface detail maps, so
// editing a crease's shading reuses its shape.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "detail/concurrent_cache.h"
#include "detail/render_context.h"

namespace korvane {

struct Image;
struct CreaseStyle;
struct Rgba;

// One map pixel the crease touches. Six 32-bit fields, 24 bytes.
struct CreaseSample {
    uint32_t index;  // row * map width + column
    float ends;      // fade-in and fade-out at the crease's ends, 0..1
    float profile;   // exp(-|a| / E) signed like the distance a across the line;
                     // the sign bit marks the recess side
    float ink;       // ink-wear variation along the line, 0.25..1
    float core;      // 1 on the line, 0 a little way off it
    float crack;     // fine-crack presence, 0..1
};
static_assert(sizeof(CreaseSample) == 24);

struct CreaseShape {
    uint64_t key = 0;  // the cache key it was built for
    // Map rows top to bottom, each row left to right.
    std::vector<CreaseSample> samples;
};

// Folds the layer size, the seed, the end points and the width: everything
// that shapes the samples. Shading strengths are left out on purpose; the
// map size follows from the layer size.
uint64_t crease_shape_key(int32_t layer_width, int32_t layer_height, const CreaseStyle& style);

// The cached shape of `style` on a layer of layer_width x layer_height, whose
// surface maps are map_width x map_height (surface_map_size of the layer).
// Throws std::invalid_argument for an empty layer or a map size that does not
// belong to the layer; Cancelled when `cancel` reports a stop.
std::shared_ptr<const CreaseShape> crease_shape(int32_t layer_width, int32_t layer_height,
                                                int32_t map_width, int32_t map_height,
                                                const CreaseStyle& style,
                                                const CancelCheck& cancel);

// The builder behind the cache; `key` is stored in the result. Checks for a
// stop after every map row whose index is a multiple of 32. A crease shorter
// than 1e-4 pixels, or with an end point that is not finite, has no samples.
// Same errors as crease_shape.
std::shared_ptr<CreaseShape> build_crease_shape(int32_t layer_width, int32_t layer_height,
                                                int32_t map_width, int32_t map_height,
                                                const CreaseStyle& style, uint64_t key,
                                                const CancelCheck& cancel);

// Draws `style` into the multiply and add maps of a surface detail being
// built (both surface_map_size of the layer): shadow and highlight scale
// both maps, ink wear and cracks fade towards `paper_color`. Alpha is left
// alone. Does nothing when the strength is not above 0. Checks for a stop
// after every 65536 samples. Throws std::invalid_argument when the maps do
// not match the layer; Cancelled.
void draw_crease(Image& multiply, Image& add, int32_t layer_width, int32_t layer_height,
                 const CreaseStyle& style, const Rgba& paper_color, const CancelCheck& cancel);

// Bytes a shape counts against its cache: 24 per sample.
uint64_t crease_shape_bytes(const CreaseShape& shape);

// The process-wide shape cache: 32 entries, 96 MiB, 24 bytes per sample.
ConcurrentCache<CreaseShape>& crease_shape_cache();

}  // namespace korvane
