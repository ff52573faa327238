// The flat frame's material programs: the unfolded sheet facing the viewer,
// drawn by a triangle over the whole target. Each pixel is looked up in the
// layer (through the inverse shake) and coloured by the material stack
// without fold light, self shadow or back faces.
#ifndef KORVANE_FLAT_PAPER
#define KORVANE_FLAT_PAPER

#include "material_stack.hlsli"
#include "torn_edge.hlsli"
#include "wrinkles.hlsli"

// The four sample points of an antialiased pixel, the CPU renderer's, so a
// flat frame filters the layer at the same points on both paths whatever
// pattern the device rasterizes with (the triangle covers every sample).
static const float2 kFourSamples[4] = {float2(0.25, 0.25), float2(0.75, 0.25), float2(0.25, 0.75),
                                       float2(0.75, 0.75)};

// The output position of the sample: the pixel centre, or with four samples
// the sample's point.
float2 flat_sample_point(float4 position, uint sample_index) {
    float2 pixel = floor(position.xy);
    return counts.w == 4u ? pixel + kFourSamples[sample_index & 3u] : pixel + 0.5;
}

// Layer pixels of an output position: back through the shake about the
// layer's centre, then moved by the output window.
float2 flat_layer_pixels(float2 p) {
    if (motion.x != 0.0 || motion.y != 0.0 || motion.z != 0.0) {
        float2 q = p - motionCenter.xy - motion.xy;
        float cs = motion.w, sn = motion.z;
        p = motionCenter.xy + float2(q.x * cs + q.y * sn, -q.x * sn + q.y * cs);
    }
    return p + outputFrame.xy;
}

float4 shade_flat(float4 position, uint sample_index, bool torn) {
    float2 pixels = flat_layer_pixels(flat_sample_point(position, sample_index));
    float2 layer = pixels / border.zw;
    float2 uv = (pixels - crop.xy * border.zw) / content_size();
    // Premultiplied; clear outside the layer.
    float4 content = sourceImage.SampleLevel(linearBorder, layer, 0);
    TornTexel t = (TornTexel)0;
    float alpha = content.a;
    if (torn) {
        // One layer pixel per output pixel: the fiber level of the layer's
        // size.
        t = torn_texel(layer, layer_fiber_level());
        alpha = torn_alpha(t);
    }
    if (!(alpha > 0.0)) return float4(0.0, 0.0, 0.0, 0.0);

    float3 c = front_colour(uv, straight(content));
    PaperPoint at;
    at.uv = uv;
    at.layer = layer;
    at.front = true;
    at.dp_dx = float2(0.0, 0.0);
    at.dp_dy = float2(0.0, 0.0);
    c = material_stack(c, at);
    if (torn) c = torn_colour(c, t);
    // The flat sheet faces the viewer: the unturned light, the sheet's own
    // frame.
    if (style.x > 0.0) {
        c *= wrinkle_factor(uv, float3(0.0, 0.0, 1.0), float3(1.0, 0.0, 0.0),
                            float3(0.0, -1.0, 0.0), lightZ.xyz);
    }
    return float4(c * alpha, alpha);
}

#endif
