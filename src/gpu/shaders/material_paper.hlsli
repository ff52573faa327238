// The folded sheet's material programs, with and without a torn edge.
#ifndef KORVANE_MATERIAL_PAPER
#define KORVANE_MATERIAL_PAPER

#include "material_head.hlsli"
#include "material_stack.hlsli"
#include "torn_edge.hlsli"
#include "wrinkles.hlsli"

float4 shade_paper(PaperPixel p, bool torn) {
    // Derivatives first, while every sample of the quad still runs.
    float2 size = content_size();
    float2 dp_dx = ddx(p.uv) * size;
    float2 dp_dy = ddy(p.uv) * size;
    float3 l_dx = ddx(p.light);
    float3 l_dy = ddy(p.light);
    float2 layer = layer_coordinate(p.uv);
    float4 content = layer_sample(layer);
    // With a torn edge the coverage comes from its atlas, the fibers at the
    // level the hardware picks.
    TornTexel t = (TornTexel)0;
    float alpha = content.a;
    if (torn) {
        t = torn_texel(layer, -1.0);
        alpha = torn_alpha(t);
    }
    if (alpha < kMinCoverage || !fringe_keeps(alpha)) discard;

    float3 n = unit_normal(p.normal);
    // A shut bundle hides every front face.
    if (depthControl.z > 0.5 && n.z >= 0.0) discard;
    bool front = !(n.z < 0.0);

    // The relief frame follows the printed side: (t, -b) in front, (-t, b)
    // behind, both taken before the normal is flipped.
    float3 T = float3(1.0, 0.0, 0.0), B = float3(0.0, -1.0, 0.0);
    if (style.x > 0.0) {
        float3 tt = normalize(p.tangent - n * dot(p.tangent, n));
        float3 bt = normalize(cross(n, tt));
        T = front ? tt : -tt;
        B = front ? -bt : bt;
    }
    if (!front) n = -n;

    float shadow = material.w > 0.0 ? shadow_term(p.light, l_dx, l_dy) : 1.0;
    float H = light_factor(n, shadow);

    float3 c = front ? front_colour(p.uv, straight(content)) : back_colour(p.uv);
    PaperPoint at;
    at.uv = p.uv;
    at.layer = layer;
    at.front = front;
    at.dp_dx = dp_dx;
    at.dp_dy = dp_dy;
    c = material_stack(c, at);
    if (torn) c = torn_colour(c, t);
    if (style.x > 0.0) H *= wrinkle_factor(p.uv, n, T, B, viewLight.xyz);
    return float4(c * H * alpha, alpha);
}

#endif
