// The paper's colour at one point of the sheet: base colour (the layer, the
// front or back content, the photo on its base paper), then print, inner
// border, texture, stains and surface marks. Colours here are straight; the
// programs multiply by the coverage alpha at the end.
#ifndef KORVANE_MATERIAL_STACK
#define KORVANE_MATERIAL_STACK

#include "material_maps.hlsli"
#include "print.hlsli"

// The back of the sheet and points without a contour field lie this far from
// the outline.
static const float kFarFromOutline = 1000000.0;

// Where the stack is evaluated.
struct PaperPoint {
    float2 uv;     // content uv
    float2 layer;  // normalised layer coordinate: crop.xy + uv * crop.zw
    bool front;
    // Content pixels per screen pixel along x and y (halftone edges).
    float2 dp_dx, dp_dy;
};

float2 content_size() {
    return crop.zw * border.zw;
}

float3 straight(float4 premultiplied) {
    return premultiplied.a > 1e-10 ? premultiplied.rgb / premultiplied.a : premultiplied.rgb;
}

// A content image stretched over the content rectangle, edge texels repeated,
// over Paper Back Color by its alpha.
float3 stretched_content(Texture2D<float4> image, float2 uv) {
    float4 c = image.SampleLevel(linearClamp, uv, 0);
    return lerp(paperColor.rgb, straight(c), saturate(c.a));
}

// The photo on the base paper: moved, scaled and turned about the content
// rectangle's centre; outside the photo, base paper.
float3 photo_colour(float2 uv) {
    float2 size = content_size();
    float sc = max(contentControl.z, 0.01);
    float2 q = (uv - 0.5 - contentControl.xy) * size;
    float s, c;
    accurate_sincos(contentControl.w, s, c);
    float2 turned = float2(c * q.x + s * q.y, c * q.y - s * q.x);
    float4 t = frontFace.SampleLevel(linearBorder, turned / (sc * size) + 0.5, 0);
    return lerp(basePaper.rgb, straight(t), saturate(t.a * basePaper.w));
}

// `sampled`: the layer's straight colour at the point.
float3 front_colour(float2 uv, float3 sampled) {
    if (detailControl.x > 0.5) return photo_colour(uv);
    if (face.x > 0.5) return stretched_content(frontFace, uv);
    return sampled;
}

float3 back_colour(float2 uv) {
    if (face.y <= 0.5) return paperColor.rgb;
    return stretched_content(backFace, float2(face.z > 0.5 ? 1.0 - uv.x : uv.x, uv.y));
}

// Distance from the outline in layer pixels; outside the field is outside the
// paper.
float outline_distance(float2 layer) {
    return contourDistance.SampleLevel(linearBorder, layer, 0);
}

float3 inner_border(float3 c, float distance) {
    float soft = max(border.y, 0.01);
    float t = saturate((max(distance - 0.5, 0.0) - border.x + 0.5 * soft) / soft);
    return lerp(c, borderColor.rgb, 1.0 - t * t * (3.0 - 2.0 * t));
}

// Grain 0..1: the texture source's luma (clear texels read mid-grey), else
// the paper tile's grain.
float grain_value(float2 t) {
    float2 at = t / max(material.y, 0.25);
    if (detailControl.y > 0.5) {
        float4 p = customPaper.SampleLevel(linearWrap, at, 0);
        return dot(p.rgb, float3(0.2126, 0.7152, 0.0722)) + (1.0 - p.a) * 0.5;
    }
    return materialMap.SampleLevel(linearWrap, at, 0).w;
}

float soft_light(float x, float g, float strength, float brightness) {
    float b = saturate(x);
    float r;
    if (g <= 0.5) {
        r = b - (1.0 - 2.0 * g) * b * (1.0 - b);
    } else {
        float d = b <= 0.25 ? ((16.0 * b - 12.0) * b + 4.0) * b : sqrt(b);
        r = b + (2.0 * g - 1.0) * (d - b);
    }
    // Only the blend term sees the clamped value: light above 1 keeps its
    // excess.
    return x + strength * (r - b + brightness);
}

float3 apply_texture(float3 c, float2 uv) {
    if (textureControl.x != 0.0 || textureControl.y != 0.0 || textureControl.z != 0.0 ||
        textureControl.w != 1.0) {
        float2 d = uv - 0.5 - textureControl.xy;
        float ct = textureControl.w;
        float st = textureControl.z;
        uv = float2(ct * d.x + st * d.y + 0.5, -st * d.x + ct * d.y + 0.5);
    }
    float g = grain_value(uv);
    float S = material.x;
    float B = material.z;
    if (detailControl.z >= 1.5) {
        return float3(soft_light(c.r, g, S, B), soft_light(c.g, g, S, B), soft_light(c.b, g, S, B));
    }
    if (detailControl.z >= 0.5) return c * (1.0 + S * (B + g - 1.0));
    return c * (1.0 + S * (B + (g - 0.5) * 0.72));
}

float3 apply_stains(float3 c, float2 uv) {
    float pattern = grungeMap.SampleLevel(linearWrap, uv / max(style.w, 0.25), 0).x;
    float strength = style.z * saturate(pattern) * 0.55;
    return c * (1.0 - (1.0 - dirtTint.rgb) * strength);
}

// Water stains, smudges, dust and old creases: paper colour * multiply + add,
// the maps placed over the layer.
float3 apply_surface_marks(float3 c, float2 layer) {
    float3 m = detailMultiply.SampleLevel(linearClamp, layer, 0).rgb;
    float3 a = detailAdd.SampleLevel(linearClamp, layer, 0).rgb;
    return c * m + a;
}

float3 material_stack(float3 c, PaperPoint p) {
    // The back is plain paper: no print, and the outline's distance never
    // reaches it, so no border.
    float distance = kFarFromOutline;
    if (p.front && (print_active() || border.x > 0.0)) distance = outline_distance(p.layer);
    if (p.front && print_active()) {
        float2 size = content_size();
        c = print_step(c, p.uv, p.uv * size, p.dp_dx, p.dp_dy, distance);
    }
    if (border.x > 0.0) c = inner_border(c, distance);
    if (material.x > 0.0) c = apply_texture(c, p.uv);
    if (style.z > 0.0) c = apply_stains(c, p.uv);
    if (detailControl.w > 0.5) c = apply_surface_marks(c, p.layer);
    return c;
}

#endif
