#include "detail/torn_edge_params.h"

#include <algorithm>

#include "detail/torn_edge.h"
#include "params/frame_settings.h"

namespace korvane {

TornEdgeParams torn_edge_params(const RenderSettings& s) {
    TornEdgeParams p;
    p.layers = std::clamp(s.paper_layers, 1, 3);
    p.tear_strength = std::clamp(s.tear_strength, 0.0f, 1.0f);
    p.roughness = std::clamp(s.edge_roughness, 0.0f, 1.0f);
    p.tear_width = std::max(s.tear_width, 0.1f);
    p.fiber_strength = std::clamp(s.fiber_strength, 0.0f, 1.0f);
    p.fiber_length = std::max(s.fiber_length, 0.1f);
    p.fibers = fibers_on(s);
    const float tw = p.tear_width;
    if (p.fibers) {
        p.fiber_reach = std::min(tw * 0.65f + 2.0f, p.fiber_length * 0.85f) * p.fiber_strength;
    }
    // With tearing off the fibers still need a line to grow from, so the
    // line sits at the fibers' reach.
    p.tear_depth = std::max(p.fiber_reach, (tw * 0.36f * p.roughness + 0.45f) * p.tear_strength);
    p.band_limit = p.tear_depth * 1.65f + tw * 1.9f + 3.0f;
    p.tear_seed = static_cast<uint32_t>(s.tear_seed);
    p.fiber_seed = static_cast<uint32_t>(s.fiber_seed);
    return p;
}

}  // namespace korvane
