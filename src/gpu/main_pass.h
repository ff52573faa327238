// The draws of one frame: the light-space depth pass for the self shadow, the
// sheet into the multisampled float target (interior first, then the
// translucent fringe in two passes), and the resolve.
#pragma once

#include "gpu/frame_constants.h"
#include "platform/d3d11/d3d11_api.h"

namespace korvane {

struct GpuDevice;
struct MaterialBuffers;
struct EdgePartitionEntry;

// Textures the main pass binds beyond the source layer and the shadow map;
// null slots stay unbound.
struct MainPassTextures {
    ID3D11ShaderResourceView* slots[16] = {};  // by register t0..t15
};

// No input layout, triangle lists, the rasterizer and depth state, the frame
// constants and the four samplers.
void set_common_state(GpuDevice& device);

// Depth only into the shadow map, from the light. Reads the casters' coverage
// from the frame's textures: t0, and t11/t12 for a torn sheet.
void run_shadow_pass(GpuDevice& device, const MaterialBuffers& buffers,
                     ID3D11PixelShader* caster_shader, const MainPassTextures& textures);

// Draws the sheet (or, without buffers, the flat frame's full-screen triangle)
// into the cleared colour and depth targets. `frame` is uploaded again with
// its fringe pass lane before each fringe draw and left at pass 0.
void run_main_pass(GpuDevice& device, Frame& frame, const MaterialBuffers* buffers,
                   const EdgePartitionEntry* partition, ID3D11PixelShader* pixel_shader,
                   const MainPassTextures& textures);

// The colour target into the single-sample resolved image.
void resolve_colour(GpuDevice& device);

}  // namespace korvane
