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
