// The posed vertices as the vertex programs fetch them, by index.
#include "frame.hlsli"

StructuredBuffer<PosedVertex> posed : register(t3);

float3 posed_world(PosedVertex v) {
    return float3(v.wx, v.wy, v.wz);
}

// World position in the light's basis (u, v, towards the light).
float3 light_space(float3 world) {
    return float3(dot(world, lightX.xyz), dot(world, lightY.xyz), dot(world, lightZ.xyz));
}
