// Projects the posed sheet onto the output: the view turn, the scale and
// window offset, the shake, and a depth that orders the layers.
#include "sheet_vertex.hlsli"

// Interpolated per sample, as the pixel programs read them (the two stages
// must agree on it).
struct SheetVertex {
    float4 position : SV_Position;
    sample float2 uv : TEXCOORD0;
    sample float3 normal : TEXCOORD1;
    sample float3 tangent : TEXCOORD2;
    sample float3 lightPos : TEXCOORD3;
    sample float depthKey : TEXCOORD4;
};

// Turn about y by the yaw, then about x by the pitch.
float3 view_turn(float3 v, float cy, float sy, float cp, float sp) {
    const float w = v.z * cy - v.x * sy;
    return float3(v.x * cy + v.z * sy, v.y * cp - w * sp, v.y * sp + w * cp);
}

SheetVertex main(uint id : SV_VertexID) {
    const PosedVertex v = posed[id];
    const float3 world = posed_world(v);
    float sy;
    float cy;
    float sp;
    float cp;
    accurate_sincos(view.y, sy, cy);
    accurate_sincos(view.z, sp, cp);
    const float3 camera = view_turn(world, cy, sy, cp, sp);
    float2 px = float2(camera.x / view.x + canvas.z, canvas.w - camera.y / view.x);
    if (any(motion.xyz != 0.0)) {
        const float2 q = px - motionCenter.xy;
        px = motionCenter.xy + float2(q.x * motion.w - q.y * motion.z, q.x * motion.z + q.y * motion.w) +
             motion.xy;
    }
    SheetVertex o;
    // The depth the CPU renderer orders samples by (larger is nearer):
    // unless the view runs nearly edge-on, the height in the stack, which
    // keeps the hair-thin gaps of a closed bundle that the camera depth
    // loses; else the camera depth. The pixel programs store it exactly
    // (sheet_out); z here only has to stay inside the clip range.
    float z;
    if (abs(depthControl.y) > 0.05) {
        o.depthKey = sign(depthControl.y) * world.z;
        z = 0.5 - o.depthKey * depthControl.x;
    } else {
        o.depthKey = camera.z;
        z = 0.5 - camera.z * 0.125;
    }
    o.position = float4(2.0 * px.x / canvas.x - 1.0, 1.0 - 2.0 * px.y / canvas.y, z, 1.0);
    o.uv = float2(v.u, v.v);
    o.normal = view_turn(float3(v.nx, v.ny, v.nz), cy, sy, cp, sp);
    o.tangent = view_turn(float3(v.tx, v.ty, v.tz), cy, sy, cp, sp);
    o.lightPos = light_space(world);
    return o;
}
