// The resolved image's alpha into the shadow mask: as it is at full size,
// the mean of four bilinear reads per texel at a quarter of the size.
#include "soft_shadow.hlsli"

SamplerState linearBorder : register(s2);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    const uint2 size = uint2(postShape.xy);
    if (id.x >= size.x || id.y >= size.y) return;
    if (all(size == uint2(canvas.xy))) {
        blurOutput[id.xy] = postInput.Load(int3(id.xy, 0)).a;
        return;
    }
    const float2 c = float2(id.xy) + 0.5;
    float sum = 0.0;
    [unroll] for (int k = 0; k < 4; ++k) {
        const float2 d = float2((k & 1) != 0 ? 0.25 : -0.25, (k & 2) != 0 ? 0.25 : -0.25);
        sum += postInput.SampleLevel(linearBorder, (c + d) / postShape.xy, 0.0).a;
    }
    blurOutput[id.xy] = sum * 0.25;
}
