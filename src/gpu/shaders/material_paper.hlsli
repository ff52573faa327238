// The folded sheet's material programs, with and without a torn edge: the
// common head, then the material stack on the side that faces the viewer.
#ifndef KORVANE_MATERIAL_PAPER
#define KORVANE_MATERIAL_PAPER

#include "material_stack.hlsli"
#include "cpu_sample_points.hlsli"
#include "torn_edge.hlsli"
#include "wrinkles.hlsli"

SheetOut shade_paper(SheetPixel p, bool torn) {
    // Derivatives first, while every sample of the quad still runs.
    float2 size = content_size();
    float2 dp_dx = ddx(p.uv) * size;
    float2 dp_dy = ddy(p.uv) * size;
    ShadowSlopes slopes = receiver_slopes(p.lightPos);
    float2 layer = source_coord(p.uv);
    SheetHead h = (SheetHead)0;
    h.source = source_sample(p.uv);
    // With a torn edge the coverage comes from its atlas, the fibers at the
    // level the hardware picks.
    TornTexel t = (TornTexel)0;
    float alpha = h.source.a;
    if (torn) {
        t = torn_texel(layer, -1.0);
        alpha = torn_alpha(t);
    }
    if (!sheet_head_alpha(p, alpha, slopes, h)) discard;

    float3 c = h.front ? front_colour(p.uv, straight(h.source)) : back_colour(p.uv);
    PaperPoint at;
    at.uv = p.uv;
    at.layer = layer;
    at.front = h.front;
    at.dp_dx = dp_dx;
    at.dp_dy = dp_dy;
    c = material_stack(c, at);
    if (torn) c = torn_colour(c, t);
    float H = h.light;
    if (style.x > 0.0) {
        float3 T, B;
        relief_frame(p.tangent, h, T, B);
        H *= wrinkle_factor(p.uv, h.normal, T, B, viewLight.xyz);
    }
    return sheet_out(p, h.front, float4(c * H * alpha, alpha));
}

#endif
