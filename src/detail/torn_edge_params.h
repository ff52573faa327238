// The derived quantities of one torn-edge build, shared by the tear pass and
// the fiber drawing. All in single precision, in the order the look was tuned
// with.
#pragma once

#include <cstdint>

namespace korvane {

struct RenderSettings;

struct TornEdgeParams {
    int32_t layers = 1;         // paper layers, 1..3
    float tear_strength = 0;    // 0..1
    float roughness = 0;        // 0..1
    float tear_width = 0.1f;    // pixels, at least 0.1
    float fiber_strength = 0;   // 0..1
    float fiber_length = 0.1f;  // pixels, at least 0.1
    float fiber_reach = 0;      // how far fibers may reach; 0 without fibers
    float tear_depth = 0;       // scale of the tear line's depth below the outline
    float band_limit = 0;       // pixels deeper than this keep their paper untouched
    bool fibers = false;
    uint32_t tear_seed = 0;
    uint32_t fiber_seed = 0;
};

// From normalised settings (see normalize_torn_edge_settings).
TornEdgeParams torn_edge_params(const RenderSettings& normalized);

}  // namespace korvane
