// Reads a texture at given points through the sampler at s0 and with Load,
// one result per point.
cbuffer Points : register(b0) {
    float4 points[8];  // xy: normalised coordinates, zw: texel for Load
    float4 level;      // x: level of detail for SampleLevel, y: level for Load
};

Texture2D<float4> image : register(t0);
SamplerState image_sampler : register(s0);
RWStructuredBuffer<float4> sampled : register(u0);

[numthreads(8, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    float4 p = points[id.x];
    sampled[id.x] = image.SampleLevel(image_sampler, p.xy, level.x);
    sampled[id.x + 8] = image.Load(int3(int2(p.zw), int(level.y)));
}
