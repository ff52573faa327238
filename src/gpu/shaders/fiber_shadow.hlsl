// Not yet written: casts no shadow.
#include "frame.hlsli"

void main(float4 position : SV_Position) {
    discard;
}
