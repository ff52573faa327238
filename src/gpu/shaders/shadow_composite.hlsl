// The drop shadow under the resolved sheet: only the uncovered part of each
// pixel takes shadow.
#include "soft_shadow.hlsli"

RWTexture2D<float4> compositeOutput : register(u2);

float resolved_alpha(int2 at, int2 size) {
    if (any(at < 0) || any(at >= size)) return 0.0;
    return postInput.Load(int3(at, 0)).a;
}

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    const int2 size = int2(canvas.xy);
    if (int(id.x) >= size.x || int(id.y) >= size.y) return;
    // The lookup point in output pixels (pixel i at i), then in mask texels.
    const float2 p = float2(id.xy) - drop.yz;
    float a;
    if (drop.x > 0.0) {
        const float2 m = (p + 0.5) / canvas.xy * postShape.xy - 0.5;
        a = mask_bilinear(m, int2(postShape.xy));
    } else {
        if (!(p.x >= -1.0 && p.x < float(size.x) && p.y >= -1.0 && p.y < float(size.y))) {
            a = 0.0;
        } else {
            const float2 f0 = floor(p);
            const float2 f = p - f0;
            const int2 i = int2(f0);
            const float top = resolved_alpha(i, size) * (1.0 - f.x) +
                              resolved_alpha(i + int2(1, 0), size) * f.x;
            const float bottom = resolved_alpha(i + int2(0, 1), size) * (1.0 - f.x) +
                                 resolved_alpha(i + int2(1, 1), size) * f.x;
            a = top * (1.0 - f.y) + bottom * f.y;
        }
    }
    const float s = saturate(drop.w * a);
    const float4 c = postInput.Load(int3(id.xy, 0));
    const float w = (1.0 - c.a) * s;
    compositeOutput[id.xy] = float4(c.rgb + dropColor.rgb * w, c.a + w);
}
