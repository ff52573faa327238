// The device's targets for one output size and sample count: the float
// colour and depth targets, the resolved image, the readback texture, and
// for the drop shadow the composite target and the two mask textures.
#pragma once

#include <cstdint>

#include "gpu/com_ref.h"
#include "platform/d3d11/d3d11_api.h"

namespace korvane {

struct GpuDevice;

struct GpuTargets {
    int32_t width = 0, height = 0;
    uint32_t samples = 0;
    ComRef<ID3D11Texture2D> color;
    ComRef<ID3D11RenderTargetView> color_view;
    ComRef<ID3D11Texture2D> depth;
    ComRef<ID3D11DepthStencilView> depth_view;
    ComRef<ID3D11Texture2D> resolved;
    ComRef<ID3D11ShaderResourceView> resolved_view;
    ComRef<ID3D11Texture2D> readback;
    // Made on the first drop shadow at this size.
    ComRef<ID3D11Texture2D> composite;
    ComRef<ID3D11UnorderedAccessView> composite_output;
    // The soft-shadow mask, two textures to blur between; made when the
    // mask size changes.
    int32_t mask_width = 0, mask_height = 0;
    ComRef<ID3D11Texture2D> mask[2];
    ComRef<ID3D11ShaderResourceView> mask_view[2];
    ComRef<ID3D11UnorderedAccessView> mask_output[2];
};

// Makes the targets again unless they already have this size and sample
// count. With 4 samples the float format's support is asked first: a failing
// query throws "Float MSAA support (0x...)", no quality level "Float render
// target does not support requested MSAA".
void size_targets(GpuDevice& device, int32_t width, int32_t height, uint32_t samples);

// The composite target at the targets' size, made once per size.
void ensure_composite_target(GpuDevice& device);

// The two mask textures at mask_width x mask_height.
void size_shadow_mask(GpuDevice& device, int32_t mask_width, int32_t mask_height);

}  // namespace korvane
