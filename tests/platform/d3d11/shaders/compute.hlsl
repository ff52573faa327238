// Compute programs of the Direct3D 11 layer's tests.

// 20-byte rest vertex and 44-byte posed vertex, scalar members only so that
// both sides pack them tightly.
struct Rest {
    float px, py, pz, u, v;
};
struct Posed {
    float wx, wy, wz, nx, ny, nz, tx, ty, tz, u, v;
};

cbuffer Params : register(b0) {
    float4 scale;  // x: position scale
    uint4 counts;  // x: vertices to write
};

StructuredBuffer<Rest> rest : register(t0);
RWStructuredBuffer<Posed> posed : register(u0);
RWTexture2D<float> field : register(u1);

// Every member of the output gets its own value from the input, so a member
// at the wrong offset shows.
[numthreads(64, 1, 1)]
void pose(uint3 id : SV_DispatchThreadID) {
    if (id.x >= counts.x) return;
    Rest r = rest[id.x];
    Posed p;
    p.wx = r.px * scale.x;
    p.wy = r.py * scale.x;
    p.wz = r.pz * scale.x;
    p.nx = r.px + 1000.0;
    p.ny = r.py + 1000.0;
    p.nz = r.pz + 1000.0;
    p.tx = r.px + 2000.0;
    p.ty = r.py + 2000.0;
    p.tz = r.pz + 2000.0;
    p.u = r.u;
    p.v = r.v;
    posed[id.x] = p;
}

[numthreads(8, 8, 1)]
void fill(uint3 id : SV_DispatchThreadID) {
    uint width, height;
    field.GetDimensions(width, height);
    if (id.x >= width || id.y >= height) return;
    field[id.xy] = float(id.x) + 100.0 * float(id.y);
}
