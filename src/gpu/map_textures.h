// The frame's maps on the device for the material programs: the paper grain
// tile, the grunge map, the contour distance field, the torn-edge atlas with
// its fiber coverage levels, and the surface detail maps. Each is made again
// only when its source object changes (the grain once per device).
#pragma once

#include "gpu/content_textures.h"
#include "platform/d3d11/d3d11_api.h"

namespace korvane {

struct GpuDevice;
struct FrameMaps;
struct RenderSettings;

struct MapTextures {
    CachedTexture grain;  // made on the first frame with texture or wrinkles
    CachedTexture grunge, contour, torn, fibers, surface_multiply, surface_add;
};

// The views of the frame's maps by register; null where the frame has none.
struct MapViews {
    ID3D11ShaderResourceView* contour = nullptr;   // t4
    ID3D11ShaderResourceView* grain = nullptr;     // t5
    ID3D11ShaderResourceView* grunge = nullptr;    // t8
    ID3D11ShaderResourceView* torn = nullptr;      // t11
    ID3D11ShaderResourceView* fibers = nullptr;    // t12
    ID3D11ShaderResourceView* multiply = nullptr;  // t14
    ID3D11ShaderResourceView* add = nullptr;       // t15
};

MapViews map_textures(GpuDevice& device, const FrameMaps& maps, const RenderSettings& settings);

}  // namespace korvane
