// Depth of the torn sheet as the light sees it: only where the torn edge and
// its fibers leave paper, so the torn-away strip casts no shadow. The fibers
// are read at the level the hardware picks.
#include "torn_edge.hlsli"

void main(float4 position : SV_Position, float2 uv : TEXCOORD0) {
    if (torn_alpha(torn_texel(crop.xy + uv * crop.zw, -1.0)) < kMinCoverage) discard;
}
