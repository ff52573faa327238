// The steps every sheet pixel program starts with: the source lookup, the
// fringe pass filter, the facing normal, the view light and the self shadow,
// ending in the light factor H the colour is multiplied by.
//
// How to call (a pixel program drawing the posed sheet):
//
//     SheetOut main(SheetPixel p) {
//         SheetHead h;
//         if (!sheet_head(p, h)) discard;
//         ... colour from h.source / h.front ...
//         return sheet_out(p, h.front, colour * h.light);
//     }
//
// A program whose coverage is not the source alpha (the torn edge) takes the
// slopes first, while every lane of the quad still runs, and passes its own
// alpha:
//
//     ShadowSlopes slopes = receiver_slopes(p.lightPos);
//     float alpha = ...;
//     SheetHead h;
//     if (alpha < kMinCoverage || !sheet_head_alpha(p, alpha, slopes, h)) discard;
//
// Declares the four samplers (s0..s3), `sourceImage` (t0) and `shadowMap`
// (t1); a program including this file must not declare them again.
#include "frame.hlsli"

SamplerState linearClamp : register(s0);
SamplerState linearWrap : register(s1);
SamplerState linearBorder : register(s2);
SamplerState fiberSampler : register(s3);

Texture2D<float4> sourceImage : register(t0);
Texture2D<float> shadowMap : register(t1);

// What the main vertex program hands on. Every value is taken at the sample
// being shaded: the renderer shades each of the four samples on its own, and
// so does this path, or hard edges blur differently.
struct SheetPixel {
    float4 position : SV_Position;
    sample float2 uv : TEXCOORD0;
    sample float3 normal : TEXCOORD1;
    sample float3 tangent : TEXCOORD2;
    sample float3 lightPos : TEXCOORD3;
    sample float depthKey : TEXCOORD4;
};

// Coverage below this is empty paper.
static const float kMinCoverage = 0.006;
// A sample at least this opaque hides what lies behind it.
static const float kOpaqueCoverage = 0.99999;
// Light-space units across the shadow map.
static const float kShadowExtent = 3.6;

// Light-space depth change per shadow texel along the map's two axes, as the
// receiver's own surface runs; zero when the screen footprint says nothing.
struct ShadowSlopes {
    float dX;
    float dY;
};

struct SheetHead {
    float4 source;         // premultiplied source colour at the sample
    float alpha;           // the coverage the tests ran on
    float3 surfaceNormal;  // unit interpolated normal, before any flip
    float3 normal;         // unit normal facing the viewer (flipped behind)
    bool front;            // the printed side faces the viewer
    float w;               // max(n . viewLight, 0)
    float shadow;          // S, 1 where nothing shades the sample
    float light;           // H
};

// Normalised layer coordinates of content uv.
float2 source_coord(float2 uv) {
    return crop.xy + uv * crop.zw;
}

// The premultiplied layer at content uv; transparent beyond the layer, as the
// renderer reads it.
float4 source_sample(float2 uv) {
    return sourceImage.SampleLevel(linearBorder, source_coord(uv), 0.0);
}

// Call before any discard: the derivatives need the whole quad.
ShadowSlopes receiver_slopes(float3 lightPos) {
    const float2 m = float2(lightPos.x / kShadowExtent + 0.5, 0.5 - lightPos.y / kShadowExtent);
    const float2 mx = ddx(m);
    const float2 my = ddy(m);
    const float zx = ddx(lightPos.z);
    const float zy = ddy(lightPos.z);
    ShadowSlopes s;
    s.dX = 0.0;
    s.dY = 0.0;
    const float det = mx.x * my.y - mx.y * my.x;
    if (abs(det) >= 1e-14) {
        // Per unit of map coordinate, then per texel.
        const float texel = 1.0 / float(counts.z);
        s.dX = (zx * my.y - zy * mx.y) / det * texel;
        s.dY = (mx.x * zy - my.x * zx) / det * texel;
    }
    return s;
}

// Pass 1 of the fringe draws only the opaque samples, pass 2 only the rest;
// pass 0 draws everything.
bool fringe_pass_keeps(float alpha) {
    if (outputFrame.w == 1.0) return alpha >= kOpaqueCoverage;
    if (outputFrame.w == 2.0) return alpha < kOpaqueCoverage;
    return true;
}

// The surface normal, which side faces the viewer, and the normal turned to
// the viewer (`facing`). Both sides draw; a shut bundle hides the fronts that
// something covers through their depth (sheet_depth).
bool facing_normal(float3 interpolated, out float3 surface, out float3 facing, out bool front) {
    const float len = length(interpolated);
    surface = len > 1e-30 ? interpolated / len : float3(0.0, 0.0, 1.0);
    front = !(surface.z < 0.0);
    facing = front ? surface : -surface;
    return true;
}

// The colour and the depth a sheet sample is stored with.
struct SheetOut {
    float4 colour : SV_Target0;
    float depth : SV_Depth;
};

// A depth for the depth buffer (0..1, smaller is nearer) that orders samples
// as the CPU renderer orders its single-precision depths (larger is nearer):
// the float's bits made an ordered integer, turned round, and packed into the
// positive normal floats below 1 at an eighth of their resolution. Ties are
// then as rare as on the CPU; 0.5 - key * scale would round thousands of
// neighbouring heights to one value, and layers meeting at a hinge would
// take turns.
float stored_depth(float key) {
    uint u = asuint(key);
    u = (u & 0x80000000u) != 0u ? ~u : (u | 0x80000000u);
    return asfloat(0x00800000u + ((~u) >> 3));
}

// Within a shut bundle the bends, drawn as chords, let an inner layer's front
// poke through the outer layer's back by a fraction of the bundle's height:
// front faces are set back by that height (depthControl.z, in sheet units,
// 0 when no bundle is shut), so the pokes stay hidden while a front with
// nothing over it still draws.
SheetOut sheet_out(SheetPixel p, bool front, float4 colour) {
    SheetOut o;
    o.colour = colour;
    o.depth = stored_depth(front ? p.depthKey - depthControl.z : p.depthKey);
    return o;
}

float view_light(float3 facing) {
    return max(dot(facing, viewLight.xyz), 0.0);
}

// The 3 x 3 percentage-closer test around the receiver, each tap weighted by
// where the receiver falls between texel centres (per axis 1 - f, 1, 1, f),
// with a receiver-plane bias that only ever lifts the receiver. Returns S.
float self_shadow(float3 lightPos, ShadowSlopes slopes) {
    if (!(material.w > 0.0)) return 1.0;
    const float size = float(counts.z);
    const float mx = lightPos.x / kShadowExtent + 0.5;
    const float my = 0.5 - lightPos.y / kShadowExtent;
    if (!(mx > 0.0 && mx < 1.0 && my > 0.0 && my < 1.0)) return 1.0;
    const float X = mx * size;
    const float Y = my * size;
    const float sx = X - 0.5;
    const float sy = Y - 0.5;
    const float fx0 = floor(sx);
    const float fy0 = floor(sy);
    const float fx = sx - fx0;
    const float fy = sy - fy0;
    const int i0 = int(fx0);
    const int j0 = int(fy0);
    const int last = int(counts.z) - 1;
    const float wx[4] = {1.0 - fx, 1.0, 1.0, fx};
    const float wy[4] = {1.0 - fy, 1.0, 1.0, fy};
    int column[4];
    int row[4];
    float alongX[4];
    float alongY[4];
    [unroll] for (int k = 0; k < 4; ++k) {
        column[k] = clamp(i0 - 1 + k, 0, last);
        row[k] = clamp(j0 - 1 + k, 0, last);
        alongX[k] = (float(column[k]) + 0.5 - X) * slopes.dX;
        alongY[k] = (float(row[k]) + 0.5 - Y) * slopes.dY;
    }
    // Depth as the shadow pass stores it: 0.5 - lz / 8, nearer the light is
    // smaller. The light-space bias (0.02 and up to 0.4) divides by 8 too.
    const float receiver = 0.5 - lightPos.z * 0.125 - 0.0025;
    float lit = 0.0;
    [unroll] for (int b = 0; b < 4; ++b) {
        float litRow = 0.0;
        [unroll] for (int a = 0; a < 4; ++a) {
            const float bias = clamp(alongX[a] + alongY[b], 0.0, 0.4) * 0.125;
            const float stored = shadowMap.Load(int3(column[a], row[b], 0));
            if (receiver - bias <= stored) litRow += wx[a];
        }
        lit += litRow * wy[b];
    }
    return 1.0 - material.w * 0.6 * (1.0 - lit / 9.0);
}

// H from the view light w and the self shadow S.
float fold_light(float w, float S) {
    return S * ((1.0 - view.w) + view.w * (0.52 * w + 0.48));
}

// Every head step after the coverage lookup, for coverage `alpha`. False when
// the sample is to be discarded. `h.source` is left as it was.
bool sheet_head_alpha(SheetPixel p, float alpha, ShadowSlopes slopes, inout SheetHead h) {
    h.alpha = alpha;
    if (alpha < kMinCoverage || !fringe_pass_keeps(alpha)) return false;
    float3 surface;
    float3 facing;
    bool front;
    if (!facing_normal(p.normal, surface, facing, front)) return false;
    h.surfaceNormal = surface;
    h.normal = facing;
    h.front = front;
    h.w = view_light(facing);
    h.shadow = self_shadow(p.lightPos, slopes);
    h.light = fold_light(h.w, h.shadow);
    return true;
}

// The whole head on the source layer's coverage. False when the sample is to
// be discarded.
bool sheet_head(SheetPixel p, out SheetHead h) {
    const ShadowSlopes slopes = receiver_slopes(p.lightPos);
    h = (SheetHead)0;
    h.source = source_sample(p.uv);
    return sheet_head_alpha(p, h.source.a, slopes, h);
}

// The wrinkle relief frame (T, B) at the sample: the interpolated tangent made
// orthogonal to the surface normal, following the printed side: (t, -b) in
// front, (-t, b) behind.
void relief_frame(float3 tangent, SheetHead h, out float3 T, out float3 B) {
    const float3 n = h.surfaceNormal;
    float3 t = tangent - n * dot(tangent, n);
    const float tl = length(t);
    t = tl > 1e-30 ? t / tl : float3(0.0, 0.0, 1.0);
    float3 b = cross(n, t);
    const float bl = length(b);
    b = bl > 1e-30 ? b / bl : float3(0.0, 0.0, 1.0);
    T = h.front ? t : -t;
    B = h.front ? -b : b;
}
