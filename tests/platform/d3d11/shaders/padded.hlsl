// A structured buffer whose element OpenGL would pad (float3 to 16 bytes):
// the shader build step must refuse it.
struct Padded {
    float3 position;
    float2 uv;
};

RWStructuredBuffer<Padded> elements : register(u0);

[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    elements[id.x].uv = float2(1, 2);
}
