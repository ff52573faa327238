// The posed sheet as the light sees it, over the shadow map's 3.6-unit
// square; nearer the light is smaller depth.
#include "sheet_vertex.hlsli"

struct CasterVertex {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

CasterVertex main(uint id : SV_VertexID) {
    const PosedVertex v = posed[id];
    const float3 l = light_space(posed_world(v));
    CasterVertex o;
    o.position = float4(l.x / 1.8, l.y / 1.8, 0.5 - l.z * 0.125, 1.0);
    o.uv = float2(v.u, v.v);
    return o;
}
