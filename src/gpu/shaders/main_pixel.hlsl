// The sheet without the material stack: the layer on the front, the paper
// colour behind, both under the fold light.
#include "pixel_head.hlsli"

SheetOut main(SheetPixel p) {
    SheetHead h;
    if (!sheet_head(p, h)) discard;
    if (h.front) return sheet_out(p, true, float4(h.source.rgb * h.light, h.source.a));
    return sheet_out(p, false, float4(paperColor.rgb * (h.source.a * h.light), h.source.a));
}
