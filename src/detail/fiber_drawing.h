// Loose paper fibers sticking out of a tear line, drawn as tapered, bent
// strokes into a coverage raster finer than the layer, plus the chain of
// reduced levels the renderers filter them with.
#pragma once

#include <cstdint>
#include <vector>

namespace korvane {

struct ContourField;
struct FiberLevel;
struct Image;
struct RenderSettings;
struct TornEdgeParams;

// How many fiber texels per layer pixel and side: 4, halved while the first
// level would exceed 16384 texels on a side or 50,331,648 texels in all (down
// to 1). `width` and `height` are not negative.
int32_t fiber_resolution_factor(int32_t width, int32_t height);

// Draws one fiber from every root on the tear line into `level` (the first
// level, (layer width × k) × (layer height × k) texels, prefilled). A root is
// an interior layer pixel with paper where the tear mask `tear` crosses 0.48,
// that survives the clumped spawn rate, lies deep enough inside the outline
// (`outline`, the distance field the tear was measured with) for a fiber of
// useful length, and has a defined outward direction.
void draw_fibers(const Image& layer, const std::vector<float>& tear, const ContourField& outline,
                 const RenderSettings& normalized, const TornEdgeParams& params, int32_t k,
                 FiberLevel& level);

// Appends halved levels, each texel the rounded mean of a 2 × 2 block (edge
// texels repeated), until the last level is 1 × 1.
void append_reduced_fiber_levels(std::vector<FiberLevel>& levels);

}  // namespace korvane
