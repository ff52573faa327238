// One triangle covering the whole target.
struct FlatVertex {
    float4 position : SV_Position;
};

FlatVertex main(uint id : SV_VertexID) {
    FlatVertex o;
    const float x = id == 1 ? 3.0 : -1.0;
    const float y = id == 2 ? -3.0 : 1.0;
    o.position = float4(x, y, 0.5, 1.0);
    return o;
}
