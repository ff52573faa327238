// Per-vertex records of the CPU rasterizer.
#pragma once

namespace korvane {

// One posed vertex projected to the output raster (or, for the shadow pass,
// to the shadow map).
struct ScreenVertex {
    double px = 0, py = 0;          // output pixels, y down (shadow map: texel coordinates)
    double depth = 0;               // camera z, greater is nearer (shadow map: lz)
    double u = 0, v = 0;            // content uv
    double n[3] = {0, 0, 0};        // camera-space normal, not normalised
    double t[3] = {0, 0, 0};        // camera-space tangent
    double lx = 0, ly = 0, lz = 0;  // world position on the light basis
};

}  // namespace korvane
