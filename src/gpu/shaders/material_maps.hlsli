// The samplers and maps the material programs read, at the slots the frame
// renderer binds them to. Layer-sized maps are addressed in normalised layer
// coordinates; tiles repeat over the content uv.
#ifndef KORVANE_MATERIAL_MAPS
#define KORVANE_MATERIAL_MAPS

// The frame constants, the four samplers, the layer and the shadow map.
#include "pixel_head.hlsli"

Texture2D<float4> bumpMap : register(t2);         // wrinkle tile: relief in x, y
Texture2D<float> contourDistance : register(t4);  // pixels from the outline
Texture2D<float4> materialMap : register(t5);     // paper grain in w
Texture2D<float4> grungeMap : register(t8);       // stains in x, wear in y
Texture2D<float4> frontFace : register(t9);       // front content or the photo, premultiplied
Texture2D<float4> backFace : register(t10);       // premultiplied
Texture2D<float4> tornMap : register(t11);        // band, shade, alpha before and after tearing
Texture2D<float> fiberMap : register(t12);        // fiber coverage with its mips
Texture2D<float4> customPaper : register(t13);    // texture source, premultiplied
Texture2D<float4> detailMultiply : register(t14);
Texture2D<float4> detailAdd : register(t15);

#endif
