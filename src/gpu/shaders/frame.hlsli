// The frame constant block, member for member as the renderer fills it.
cbuffer FrameConstants : register(b0) {
    float4 foldN[16];
    float4 foldZ[16];
    float4 foldData[16];
    float4 canvas;
    float4 view;
    float4 crop;
    float4 paperColor;
    float4 lightX;
    float4 lightY;
    float4 lightZ;
    float4 viewLight;
    uint4 counts;
    float4 material;
    float4 border;
    float4 borderColor;
    float4 outputFrame;
    float4 drop;
    float4 dropColor;
    float4 postShape;
    float4 style;
    float4 wear;
    float4 dirtTint;
    float4 wearTint;
    float4 printControl;
    float4 printPaper;
    float4 printInk;
    float4 motion;
    float4 motionCenter;
    float4 face;
    float4 edgeControl;
    float4 tearTint;
    float4 fiberTint;
    float4 contentControl;
    float4 textureControl;
    float4 basePaper;
    float4 detailControl;
    float4 depthControl;
};

static const float kPi = 3.14159265358979;

// sin and cos to a few float ulps. The hardware's are allowed errors near
// 1e-3, which the tangent frame of a twelve-fold bundle would carry into its
// normals: the argument is reduced to [-pi/4, pi/4] with pi/2 split in two
// parts, and short Taylor polynomials take it from there.
void accurate_sincos(float a, out float s, out float c) {
    float k = round(a * 0.636619772);
    float r = (a - k * 1.57079637) + k * 4.37113883e-8;
    float r2 = r * r;
    float sr = r + r * r2 * (-1.66666672e-1 + r2 * (8.33333377e-3 + r2 * (-1.98412701e-4 +
               r2 * 2.75573188e-6)));
    float cr = 1.0 + r2 * (-0.5 + r2 * (4.16666679e-2 + r2 * (-1.38888892e-3 +
               r2 * 2.48015876e-5)));
    int q = int(k) & 3;
    s = q == 0 ? sr : (q == 1 ? cr : (q == 2 ? -sr : -cr));
    c = q == 0 ? cr : (q == 1 ? -sr : (q == 2 ? -cr : sr));
}

// Vertex buffers hold scalars only, so their elements pack tightly (20 and
// 44 bytes) under every layout rule.
struct OriginalVertex {
    float px, py, pz;
    float u, v;
};

struct PosedVertex {
    float wx, wy, wz;
    float nx, ny, nz;
    float tx, ty, tz;
    float u, v;
};
