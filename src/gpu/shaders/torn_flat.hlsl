// Not yet written: draws magenta so an unfinished program cannot pass for
// the paper.
#include "frame.hlsli"

float4 main(float4 position : SV_Position) : SV_Target0 {
    return float4(1.0, 0.0, 1.0, 1.0);
}
