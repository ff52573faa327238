// The folded sheet with its material and a torn edge: coverage from the
// torn-edge atlas and its fibers, the exposed layers coloured.
#include "material_paper.hlsli"

SheetOut main(SheetPixel p, uint sample_index : SV_SampleIndex) {
    return shade_paper(at_cpu_sample(p, sample_index), true);
}
