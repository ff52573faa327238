// The folded sheet with its material: base colour, print, border, texture,
// stains, surface marks and wrinkles, lit and self shadowed.
#include "material_paper.hlsli"

float4 main(SheetPixel p) : SV_Target0 {
    return shade_paper(p, false);
}
