// Poses every vertex of the sheet for the frame's fold angles: the folds in
// plan order, each rolling the flap beyond its hinge around a cylinder, the
// tangent frame carried along by the bend's differential.
#include "frame.hlsli"

StructuredBuffer<OriginalVertex> original : register(t0);
RWStructuredBuffer<PosedVertex> posedOut : register(u0);

// Angles from here on count as a shut fold whose flap lies flat on top.
static const float kClosedFold = 3.1415925;

float3 bend_vector(float3 v, float3 n, float3 up, float a) {
    float vn = dot(v, n);
    float vu = dot(v, up);
    float s;
    float c;
    accurate_sincos(a, s, c);
    return v + n * ((c - 1.0) * vn + (a * c - s) * vu) + up * (s * vn + (a * s + c - 1.0) * vu);
}

float3 bend_point(float3 p, float3 n, float3 up, float hinge, float stack, float theta) {
    float h = dot(n, p);
    float s = h - hinge;
    float r = dot(up, p);
    float t = stack - r;
    if (theta >= kClosedFold && s >= kPi * t) {
        return p + n * (2.0 * hinge + kPi * t - 2.0 * h) + up * (2.0 * t);
    }
    float a = min(theta, s / t);
    float straight = max(s - t * theta, 0.0);
    float sa;
    float ca;
    accurate_sincos(a, sa, ca);
    return p + n * (hinge + t * sa + straight * ca - h) + up * (stack - t * ca + straight * sa - r);
}

float3 unit_or_z(float3 v) {
    float len = length(v);
    return len < 1e-30 ? float3(0.0, 0.0, 1.0) : v / len;
}

[numthreads(128, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    uint i = id.x;
    if (i >= counts.x) return;
    OriginalVertex o = original[i];
    float3 p = float3(o.px, o.py, o.pz);
    float3 tangent = float3(1.0, 0.0, 0.0);
    float3 bitangent = float3(0.0, -1.0, 0.0);
    for (uint k = 0; k < counts.y; ++k) {
        float3 n = foldN[k].xyz;
        float3 up = foldZ[k].xyz;
        float hinge = foldData[k].x;
        float stack = foldData[k].y;
        float angle = foldData[k].z;
        float s = dot(n, p) - hinge;
        if (s <= 0.0 || angle <= 1e-8) continue;
        float a = min(s / (stack - dot(up, p)), angle);
        tangent = bend_vector(tangent, n, up, a);
        bitangent = bend_vector(bitangent, n, up, a);
        p = bend_point(p, n, up, hinge, stack, angle);
    }
    float3 normal = unit_or_z(cross(bitangent, tangent));
    float3 t = unit_or_z(tangent);
    PosedVertex outv;
    outv.wx = p.x;
    outv.wy = p.y;
    outv.wz = p.z;
    outv.nx = normal.x;
    outv.ny = normal.y;
    outv.nz = normal.z;
    outv.tx = t.x;
    outv.ty = t.y;
    outv.tz = t.z;
    outv.u = o.u;
    outv.v = o.v;
    posedOut[i] = outv;
}
