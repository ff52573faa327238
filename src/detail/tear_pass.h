// The first step of a torn-edge build: where the tear line runs, how much
// paper each pixel keeps and how the split paper layers along the torn strip
// are shaded.
#pragma once

#include <vector>

#include "detail/render_context.h"

namespace korvane {

struct ContourField;
struct Image;
struct TornEdgeParams;

// For every layer pixel with alpha above 0 and damage mask above 0 (`mask`
// null means no damage), writes into `atlas` (layer size, all 0 before): R
// the layer band amount × A, G (the layer shading - 1) × A, B the paper alpha
// before tearing, A the paper alpha after tearing; and into `tear` (layer
// size, all 0 before) the share of paper the tear leaves, 1 away from the
// edge. Other pixels keep their 0s: no band, no shading, no paper.
// `outline` is the distance field of the (damaged) outline. Only pixels
// within the band limit of the outline evaluate noise. Polls `cancel` after
// every 64th row, starting with row 0.
void run_tear_pass(const Image& layer, const float* mask, const ContourField& outline,
                   const TornEdgeParams& params, Image& atlas, std::vector<float>& tear,
                   const CancelCheck& cancel);

}  // namespace korvane
