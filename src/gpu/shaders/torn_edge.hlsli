// Torn edges: coverage from the torn-edge atlas with loose fibers filling in
// part of what the tear removed, and the colouring of the exposed layers.
#ifndef KORVANE_TORN_EDGE
#define KORVANE_TORN_EDGE

#include "material_maps.hlsli"

struct TornTexel {
    float band, shade, pre, torn;
    float fibers;
};

// The atlas reads its edge beyond the layer; fibers read nothing there.
// `fiber_level` < 0 lets the hardware choose the level from the derivatives.
TornTexel torn_texel(float2 layer, float fiber_level) {
    float4 a = tornMap.SampleLevel(linearClamp, layer, 0);
    TornTexel t;
    t.band = a.x;
    t.shade = a.y;
    t.pre = a.z;
    t.torn = a.w;
    t.fibers = 0.0;
    if (edgeControl.z > 0.5) {
        t.fibers = fiber_level < 0.0 ? fiberMap.Sample(fiberSampler, layer)
                                     : fiberMap.SampleLevel(fiberSampler, layer, fiber_level);
    }
    return t;
}

// The level a footprint of one layer pixel reads: the one of the layer's
// size, log2 of the fiber raster's scale over the layer.
float layer_fiber_level() {
    uint fw, fh, levels, aw, ah;
    fiberMap.GetDimensions(0, fw, fh, levels);
    tornMap.GetDimensions(aw, ah);
    float scale = float(fw) / float(max(aw, 1u));
    return clamp(scale > 1.0 ? log2(scale) : 0.0, 0.0, float(levels) - 1.0);
}

float torn_alpha(TornTexel t) {
    return saturate(t.torn + t.fibers * max(t.pre - t.torn, 0.0));
}

float3 torn_colour(float3 c, TornTexel t) {
    // The atlas holds band and shading premultiplied by the torn alpha.
    float inv = t.torn > 1e-8 ? 1.0 / t.torn : 0.0;
    float f = t.fibers * max(t.pre - t.torn, 0.0);
    float fiber_share = t.torn + f > 1e-8 ? f / (t.torn + f) : 0.0;
    float layer = t.band * inv;
    float light = 1.0 + t.shade * inv * edgeControl.y;
    return lerp(lerp(c, tearTint.rgb, layer) * light, fiberTint.rgb, fiber_share);
}

#endif
