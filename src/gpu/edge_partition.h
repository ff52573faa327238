// Which triangles touch translucent paper. The interior draws once, opaque,
// with depth writes; only the fringe needs the two blended passes.
#pragma once

#include <cstdint>
#include <vector>

#include "detail/render_context.h"

namespace korvane {

struct Image;
struct Geometry;
struct TornEdge;

// Coverage alpha below this marks a pixel as fringe.
inline constexpr float kFringeAlpha = 0.009803922f;

// Coverage alpha below this marks a pixel as fringe: a translucent pixel
// drawn with depth writes would hide a layer drawn after it.
inline constexpr float kOpaqueAlpha = 0.99999f;

// How the fringe of a frame's paper is found, and what identifies it.
enum class EdgeMode : int32_t {
    kLayerAlpha = 0,  // key: pixel_flag_key of the layer
    kDamaged = 1,     // key: the damaged contour
    kTorn = 2,        // key: the torn edge
};

// The key of the layer's fringe flags (alpha below kFringeAlpha): four FNV
// lanes over the flags in storage order, folded with the size. Never 0.
uint64_t pixel_flag_key(const Image& layer);

// The same key over the flags (alpha below kOpaqueAlpha) that fringe_marks
// reads: the layer part of the edge partition's cache key.
uint64_t translucent_flag_key(const Image& layer);

// One mark per layer pixel (row-major): the coverage alpha below
// kOpaqueAlpha, or (given) the damage mask below 0.99999, or (given) the
// torn atlas' pre-tear alpha above its torn alpha by more than 1e-6.
std::vector<uint8_t> fringe_marks(const Image& layer, const std::vector<float>* damage_mask,
                                  const TornEdge* torn);

struct TriangleSplit {
    std::vector<uint32_t> interior;  // indices, three per triangle, in mesh order
    std::vector<uint32_t> fringe;
};

// Each triangle's content-pixel box from its uv, padded by 2 pixels, is
// looked up in a summed-area table of the marks: a box with no mark is
// interior. Polls `cancel` every 64 table rows and every 21845 triangles.
TriangleSplit split_triangles(const std::vector<uint8_t>& marks, int32_t width, int32_t height,
                              const Geometry& geometry, const CancelCheck& cancel);

}  // namespace korvane
