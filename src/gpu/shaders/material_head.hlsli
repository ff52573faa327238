// What every material program of the folded sheet does before its colour:
// the interface from the main vertex program, the layer lookup, the fringe
// pass filter, the facing normal, the self shadow and the fold light.
#ifndef KORVANE_MATERIAL_HEAD
#define KORVANE_MATERIAL_HEAD

#include "material_maps.hlsli"

// Interpolated per sample: each of the four samples is shaded on its own, as
// the CPU renderer shades them, so hard edges blur the same way.
struct PaperPixel {
    float4 position : SV_Position;
    sample float2 uv : TEXCOORD0;
    sample float3 normal : TEXCOORD1;   // view space
    sample float3 tangent : TEXCOORD2;  // view space
    sample float3 light : TEXCOORD3;    // light-space position
};

// Coverage below this is empty paper.
static const float kMinCoverage = 0.006;
// A sample at least this opaque is drawn in the opaque fringe pass.
static const float kOpaque = 0.99999;
// The shadow map spans this many light-space units.
static const float kShadowExtent = 3.6;

float2 layer_coordinate(float2 uv) {
    return crop.xy + uv * crop.zw;
}

// Premultiplied; clear outside the layer.
float4 layer_sample(float2 layer) {
    return sourceImage.SampleLevel(linearBorder, layer, 0);
}

// Pass 1 of the fringe draws its opaque samples, pass 2 the rest.
bool fringe_keeps(float alpha) {
    if (outputFrame.w > 0.5 && outputFrame.w < 1.5) return alpha >= kOpaque;
    if (outputFrame.w > 1.5) return alpha < kOpaque;
    return true;
}

float3 unit_normal(float3 n) {
    float len = length(n);
    return len > 1e-30 ? n / len : float3(0.0, 0.0, 1.0);
}

// 1 when fully lit, 0.4 when all nine taps are shadowed. Three by three
// texels around the receiver, blended bilinearly into their neighbours (per
// axis four texels weigh 1 - f, 1, 1, f) so the shadow's edge moves smoothly.
// The receiver plane, from the screen derivatives of the light-space
// position, lifts taps uphill of the receiver so a sloped surface does not
// shadow itself.
float shadow_term(float3 l, float3 l_dx, float3 l_dy) {
    float size = float(counts.z);
    float X = (l.x / kShadowExtent + 0.5) * size;
    float Y = (0.5 - l.y / kShadowExtent) * size;
    if (!(X > 0.0 && X < size && Y > 0.0 && Y < size)) return 1.0;
    // Map units (0..1 over the map) per screen pixel along x and along y.
    float2 gx = float2(l_dx.x, -l_dx.y) / kShadowExtent;
    float2 gy = float2(l_dy.x, -l_dy.y) / kShadowExtent;
    float det = gx.x * gy.y - gy.x * gx.y;
    float dzdX = 0.0, dzdY = 0.0;
    if (abs(det) >= 1e-14) {
        // Depth per map unit, then per texel.
        dzdX = (l_dx.z * gy.y - l_dy.z * gx.y) / det / size;
        dzdY = (gx.x * l_dy.z - gy.x * l_dx.z) / det / size;
    }
    float sx = X - 0.5, sy = Y - 0.5;
    float fx0 = floor(sx), fy0 = floor(sy);
    float fx = sx - fx0, fy = sy - fy0;
    int i0 = int(fx0), j0 = int(fy0);
    int last = int(counts.z) - 1;
    float receiver = l.z + 0.02;
    float lit = 0.0;
    [unroll] for (int b = 0; b < 4; ++b) {
        float wy = b == 0 ? 1.0 - fy : (b == 3 ? fy : 1.0);
        int row = clamp(j0 - 1 + b, 0, last);
        float along_y = (float(row) + 0.5 - Y) * dzdY;
        float lit_row = 0.0;
        [unroll] for (int a = 0; a < 4; ++a) {
            float wx = a == 0 ? 1.0 - fx : (a == 3 ? fx : 1.0);
            int column = clamp(i0 - 1 + a, 0, last);
            float bias = clamp((float(column) + 0.5 - X) * dzdX + along_y, 0.0, 0.4);
            // The map holds depth 0.5 - lz / 8 of the caster nearest the light.
            float stored = (0.5 - shadowMap.Load(int3(column, row, 0))) * 8.0;
            if (receiver + bias >= stored) lit_row += wx;
        }
        lit += lit_row * wy;
    }
    return 0.4 + 0.6 * lit / 9.0;
}

// H: the fold shadow and the fold light of a viewer-facing normal.
float light_factor(float3 n, float shadow) {
    float w = max(dot(n, viewLight.xyz), 0.0);
    float Q = view.w;
    return (1.0 - material.w * (1.0 - shadow)) * ((0.52 * w + 0.48) * Q + (1.0 - Q));
}

#endif
