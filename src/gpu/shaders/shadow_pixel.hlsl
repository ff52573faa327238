// Transparent parts of the layer cast no shadow.
#include "pixel_head.hlsli"

void main(float4 position : SV_Position, float2 uv : TEXCOORD0) {
    if (source_sample(uv).a < kMinCoverage) discard;
}
