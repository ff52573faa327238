// Coloured triangles whose vertices come from a structured buffer by vertex
// index, with no input layout.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
};

StructuredBuffer<Vertex> vertices : register(t0);

struct Fragment {
    float4 position : SV_Position;
    float4 color : COLOR0;
};

Fragment vs_main(uint id : SV_VertexID) {
    Vertex v = vertices[id];
    Fragment f;
    f.position = float4(v.x, v.y, v.z, 1.0);
    f.color = float4(v.r, v.g, v.b, v.a);
    return f;
}

float4 ps_main(Fragment f) : SV_Target0 {
    return f.color;
}

// Marks front faces green and back faces red.
float4 ps_facing(Fragment f, bool front : SV_IsFrontFace) : SV_Target0 {
    return front ? float4(0, 1, 0, 1) : float4(1, 0, 0, 1);
}

// The pixel's position as Direct3D gives it: the centre of the pixel
// counted from the top-left corner, and the depth.
float4 ps_position(Fragment f) : SV_Target0 {
    return float4(f.position.xyz, 1);
}

// Writes a coordinate before the colour; the pixel programs above read only
// the colour, which they find by its semantic.
struct Textured {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
};

Textured vs_textured(uint id : SV_VertexID) {
    Vertex v = vertices[id];
    Textured t;
    t.position = float4(v.x, v.y, v.z, 1.0);
    t.uv = float2(0.25, 0.75);
    t.color = float4(v.r, v.g, v.b, v.a);
    return t;
}
