// What the three soft-shadow passes share: the resolved image, the mask in
// and out, and a bilinear read of the mask that counts everything beyond it
// as 0.
#include "frame.hlsli"

Texture2D<float4> postInput : register(t6);
Texture2D<float> blurInput : register(t7);
RWTexture2D<float> blurOutput : register(u1);

float mask_texel(int2 at, int2 size) {
    if (any(at < 0) || any(at >= size)) return 0.0;
    return blurInput.Load(int3(at, 0));
}

// The mask at texel position p (texel i at p = i), bilinear, weights in full
// precision rather than the filter unit's few fraction bits.
float mask_bilinear(float2 p, int2 size) {
    if (!(p.x >= -1.0 && p.x < float(size.x) && p.y >= -1.0 && p.y < float(size.y))) return 0.0;
    const float2 f0 = floor(p);
    const float2 f = p - f0;
    const int2 i = int2(f0);
    const float top = mask_texel(i, size) * (1.0 - f.x) + mask_texel(i + int2(1, 0), size) * f.x;
    const float bottom =
        mask_texel(i + int2(0, 1), size) * (1.0 - f.x) + mask_texel(i + int2(1, 1), size) * f.x;
    return top * (1.0 - f.y) + bottom * f.y;
}
