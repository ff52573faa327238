// The flat frame with its material.
#include "flat_paper.hlsli"

float4 main(float4 position : SV_Position, uint sample_index : SV_SampleIndex) : SV_Target0 {
    return shade_flat(position, sample_index, false);
}
