// One direction of the Gaussian blur of the shadow mask: 2n + 1 taps over the
// softness, n at least 6 and more once the softness spans more than 6 mask
// texels, so that neighbouring taps are never more than a texel apart; tap j
// weighs exp(-0.125 (6 j / n)^2), normalised.
#include "soft_shadow.hlsli"

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    const int2 size = int2(postShape.xy);
    if (int(id.x) >= size.x || int(id.y) >= size.y) return;
    const bool vertical = postShape.z != 0.0;
    // The softness in mask texels along this direction.
    const float r = vertical ? drop.x * postShape.y / canvas.y : drop.x * postShape.x / canvas.x;
    const int n = int(clamp(ceil(r), 6.0, 1024.0));
    const float2 axis = vertical ? float2(0.0, 1.0) : float2(1.0, 0.0);
    const float2 here = float2(id.xy);
    float sum = 0.0;
    float total = 0.0;
    for (int j = -n; j <= n; ++j) {
        const float k = 6.0 * float(j) / float(n);
        const float weight = exp(-0.125 * k * k);
        total += weight;
        sum += weight * mask_bilinear(here + axis * (float(j) * r / float(n)), size);
    }
    blurOutput[id.xy] = sum / total;
}
