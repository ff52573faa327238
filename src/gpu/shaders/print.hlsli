// Print wear along the outline and the halftone screens, front faces only.
#ifndef KORVANE_PRINT
#define KORVANE_PRINT

#include "material_maps.hlsli"

// Tones at or below this print no dot, at or above the next a solid cell.
static const float kNoInkTone = 0.0001;
static const float kSolidInkTone = 0.9999;
// pi/4: the tone at which a round dot touches the four sides of its cell.
static const float kDotTouchesSides = 0.7853982;
// 1 - pi/4, the tones left from touching to solid, and sqrt(2)/2 - 1/2, how
// far the radius grows over them to reach the cell's corners.
static const float kTonesToSolid = 0.21460184;
static const float kRadiusToCorners = 0.20710678;
// Half the width of a dot's soft edge in output pixels.
static const float kDotEdgePixels = 0.6;

float ease(float t) {
    return t * t * (3.0 - 2.0 * t);
}

float3 print_wear(float3 c, float2 uv, float distance) {
    float reach = max(wear.y, 0.5);
    float e = saturate(max(distance - 0.5, 0.0) / reach);
    float pattern = grungeMap.SampleLevel(linearWrap, uv, 0).y;
    // Only the upper part of the pattern wears, so the band breaks up into
    // patches.
    float g = saturate((pattern - 0.3) / 0.4);
    float weight = (1.0 - ease(e)) * wear.x * ease(g);
    return lerp(c, wearTint.rgb, weight);
}

// One screen: its direction and the half width of its dots' soft edge in
// cells.
struct Screen {
    float c, s;
    float edge;
};

// The cell coordinates (a, b) of content pixel p turn with the screen; on a
// folded sheet the edge widens to the cells one screen pixel spans, so
// foreshortened dots stay smooth. dp_dx, dp_dy: content pixels per screen
// pixel; zero on the flat frame, which keeps the fixed edge.
Screen make_screen(float angle, float z, float2 dp_dx, float2 dp_dy) {
    Screen sc;
    accurate_sincos(angle, sc.s, sc.c);
    float dadx = (dp_dx.x * sc.c - dp_dx.y * sc.s) / z;
    float dady = (dp_dy.x * sc.c - dp_dy.y * sc.s) / z;
    float dbdx = (dp_dx.x * sc.s + dp_dx.y * sc.c) / z;
    float dbdy = (dp_dy.x * sc.s + dp_dy.y * sc.c) / z;
    float spread = 0.5 * length(float2(abs(dadx) + abs(dady), abs(dbdx) + abs(dbdy)));
    sc.edge = max(kDotEdgePixels / z, spread);
    return sc;
}

// Ink coverage 0..1 of a round-dot screen at content pixel p for tone f.
float dot_coverage(float2 p, float f, Screen sc, float z) {
    f = saturate(f);
    if (!(f > kNoInkTone)) return 0.0;
    if (f >= kSolidInkTone) return 1.0;
    float a = (p.x * sc.c - p.y * sc.s) / z;
    float b = (p.x * sc.s + p.y * sc.c) / z;
    float da = a - floor(a) - 0.5;
    float db = b - floor(b) - 0.5;
    float d = sqrt(da * da + db * db);
    // A dot of area f until it touches the sides, then growing to the half
    // diagonal at f = 1 so that neighbouring dots merge.
    float r;
    if (f <= kDotTouchesSides) {
        r = sqrt(f / kPi);
    } else {
        float q = (f - kDotTouchesSides) / kTonesToSolid;
        r = 0.5 + kRadiusToCorners * q * q;
    }
    float w = sc.edge;
    float t = saturate((d - (r - w)) / (2.0 * w));
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

float3 halftone(float3 c, float2 p, float2 dp_dx, float2 dp_dy) {
    // Cells under half a pixel would only alias.
    float z = max(printControl.x, 0.5);
    float k = printControl.y;
    float theta = printControl.z;
    float3 tone = saturate((c - 0.5) * k + 0.5);
    float3 printed;
    if (wear.z < 1.5) {
        float lum = 0.2126 * tone.r + 0.7152 * tone.g + 0.0722 * tone.b;  // Rec. 709 luma
        float ink = dot_coverage(p, 1.0 - lum, make_screen(theta, z, dp_dx, dp_dy), z);
        printed = lerp(printPaper.rgb, printInk.rgb, ink);
    } else {
        // Black at the dot angle, cyan and magenta 30 degrees either side,
        // yellow 45 degrees before; the grey part goes into black.
        float3 cmy = 1.0 - tone;
        float black = min(cmy.x, min(cmy.y, cmy.z));
        float kc = dot_coverage(p, black, make_screen(theta, z, dp_dx, dp_dy), z);
        float den = max(1.0 - black, 0.0001);
        float cc = dot_coverage(p, (cmy.x - black) / den,
                                make_screen(theta - kPi / 6.0, z, dp_dx, dp_dy), z);
        float mc = dot_coverage(p, (cmy.y - black) / den,
                                make_screen(theta + kPi / 6.0, z, dp_dx, dp_dy), z);
        float yc = dot_coverage(p, (cmy.z - black) / den,
                                make_screen(theta - kPi / 4.0, z, dp_dx, dp_dy), z);
        printed = (1.0 - float3(cc, mc, yc)) * printPaper.rgb * (1.0 - kc);
    }
    return lerp(c, printed, wear.w);
}

bool print_active() {
    return wear.x > 0.0 || (wear.z > 0.5 && wear.w > 0.0);
}

// Content pixel p = uv * content size; the screen is anchored to the content
// rectangle's corner so that it moves and folds with the paper.
float3 print_step(float3 c, float2 uv, float2 p, float2 dp_dx, float2 dp_dy, float distance) {
    if (wear.x > 0.0) c = print_wear(c, uv, distance);
    if (wear.z > 0.5 && wear.w > 0.0) c = halftone(c, p, dp_dx, dp_dy);
    return c;
}

#endif
