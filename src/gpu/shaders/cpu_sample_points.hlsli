// Shading the posed sheet at the CPU renderer's sample points: any sheet pixel
// program can start with at_cpu_sample. Include after pixel_head.hlsli (the
// frame constants and SheetPixel).
#ifndef KORVANE_CPU_SAMPLE_POINTS
#define KORVANE_CPU_SAMPLE_POINTS

// The CPU renderer's four sample points, as offsets from the pixel centre in
// sixteenths of a pixel. The device covers its samples at points of its own;
// shading each at the matching CPU point instead reads the layer and the maps
// where the CPU does, so only coverage at the outline and the folds can
// differ.
static const int2 kCpuSampleOffsets[4] = {int2(-4, -4), int2(4, -4), int2(-4, 4), int2(4, 4)};

// `p` with every value taken at the CPU's point for sample `index` (the pixel
// centre when the target has one sample).
SheetPixel at_cpu_sample(SheetPixel p, uint index) {
    int2 offset = counts.w == 4u ? kCpuSampleOffsets[index & 3u] : int2(0, 0);
    p.uv = EvaluateAttributeSnapped(p.uv, offset);
    p.normal = EvaluateAttributeSnapped(p.normal, offset);
    p.tangent = EvaluateAttributeSnapped(p.tangent, offset);
    p.lightPos = EvaluateAttributeSnapped(p.lightPos, offset);
    p.depthKey = EvaluateAttributeSnapped(p.depthKey, offset);
    return p;
}

#endif
