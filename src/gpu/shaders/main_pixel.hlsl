// The sheet without the material stack: the layer on the front, the paper
// colour behind, both under the fold light.
#include "pixel_head.hlsli"

float4 main(SheetPixel p) : SV_Target0 {
    SheetHead h;
    if (!sheet_head(p, h)) discard;
    if (h.front) return float4(h.source.rgb * h.light, h.source.a);
    return float4(paperColor.rgb * (h.source.a * h.light), h.source.a);
}
