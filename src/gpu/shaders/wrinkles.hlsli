// Fine creases of crumpled paper: the wrinkle tile's relief tilts the normal
// in the sheet's tangent frame, and the light that tilt catches, relative to
// the flat sheet's, multiplies the shading.
#ifndef KORVANE_WRINKLES
#define KORVANE_WRINKLES

#include "material_maps.hlsli"

float wrinkle_factor(float2 uv, float3 n, float3 T, float3 B, float3 light) {
    // The tile is periodic, so it repeats without a seam.
    float2 ab = bumpMap.SampleLevel(linearWrap, uv / max(style.y, 0.25), 0).xy;
    float m = 3.0 * style.x;
    float3 bumped = normalize(n + (T * ab.x + B * ab.y) * m);
    return (0.45 * max(dot(bumped, light), 0.0) + 0.55) / (0.45 * max(dot(n, light), 0.0) + 0.55);
}

#endif
