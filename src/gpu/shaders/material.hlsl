// The folded sheet with its material: base colour, print, border, texture,
// stains, surface marks and wrinkles, lit and self shadowed.
#include "material_paper.hlsli"

SheetOut main(SheetPixel p, uint sample_index : SV_SampleIndex) {
    return shade_paper(at_cpu_sample(p, sample_index), false);
}
