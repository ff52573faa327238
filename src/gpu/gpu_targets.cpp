/*
 * Builds and rebuilds the textures a frame is drawn into, all stored in the device's `targets`.
 * `size_targets` comes first: it replaces the whole set, composite and masks included, and records
 * the size the other code reads. `ensure_composite_target` then takes its dimensions from that
 * record, while `size_shadow_mask` keeps a size of its own. Each returns at once when what it
 * would make is already there, so they can be called for every frame.
 */
#include "gpu/gpu_targets.h"

#include <stdexcept>

#include "gpu/gpu_device.h"
#include "gpu/gpu_error.h"

namespace korvane {

namespace {

// A description with one mip level, one sample, default usage and no bind flags. Callers add the
// flags, and where needed the sample count or CPU access, before creating a texture from it.
D3D11_TEXTURE2D_DESC float_texture(int32_t width, int32_t height, DXGI_FORMAT format) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D11_USAGE_DEFAULT;
    return desc;
}

}  // namespace

void size_targets(GpuDevice& d, int32_t width, int32_t height, uint32_t samples) {
    GpuTargets& t = d.targets;
    // The recorded size is written only after the last creation has succeeded, so a set that
    // failed halfway does not match here and is built again.
    if (t.color && t.width == width && t.height == height && t.samples == samples) return;
    if (samples == 4) {
        UINT levels = 0;
        check_hr(
            d.device->CheckMultisampleQualityLevels(DXGI_FORMAT_R32G32B32A32_FLOAT, 4, &levels),
            "Float MSAA support");
        if (levels == 0)
            throw std::runtime_error("Float render target does not support requested MSAA");
    }
    // Whatever was made for the old size goes first, so a failure below
    // leaves no half-sized set behind.
    t = GpuTargets{};
    // The device's own copy of the size is cleared together with the set, so it does not describe
    // targets that have been released.
    d.target_width = 0;
    d.target_height = 0;
    ID3D11Device* device = d.device.get();

    D3D11_TEXTURE2D_DESC desc = float_texture(width, height, DXGI_FORMAT_R32G32B32A32_FLOAT);
    desc.SampleDesc.Count = samples;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    check_hr(device->CreateTexture2D(&desc, nullptr, t.color.put()), "Float color target");
    check_hr(device->CreateRenderTargetView(t.color.get(), nullptr, t.color_view.put()),
             "Color target view");

    // Depth keeps the colour target's sample count, because Direct3D 11 requires views bound
    // together to agree on it.
    desc.Format = DXGI_FORMAT_D32_FLOAT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    check_hr(device->CreateTexture2D(&desc, nullptr, t.depth.put()), "Camera depth");
    check_hr(device->CreateDepthStencilView(t.depth.get(), nullptr, t.depth_view.put()),
             "Camera depth view");

    // Starting from a fresh description brings the sample count back to 1: the resolved image is
    // the single-sample destination of the resolve and is read by shaders.
    desc = float_texture(width, height, DXGI_FORMAT_R32G32B32A32_FLOAT);
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    check_hr(device->CreateTexture2D(&desc, nullptr, t.resolved.put()), "Resolved float image");
    check_hr(device->CreateShaderResourceView(t.resolved.get(), nullptr, t.resolved_view.put()),
             "Resolved image view");

    // A staging texture may carry no bind flags. It matches the resolved image in size and format,
    // as a whole-resource copy between the two requires.
    desc.BindFlags = 0;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    check_hr(device->CreateTexture2D(&desc, nullptr, t.readback.put()), "Readback texture");

    t.width = width;
    t.height = height;
    t.samples = samples;
    d.target_width = width;
    d.target_height = height;
}

// Needs `size_targets` to have run, since the size comes from the recorded targets. A later resize
// drops the composite, and the next call makes it again.
void ensure_composite_target(GpuDevice& d) {
    GpuTargets& t = d.targets;
    if (t.composite) return;
    D3D11_TEXTURE2D_DESC desc = float_texture(t.width, t.height, DXGI_FORMAT_R32G32B32A32_FLOAT);
    desc.BindFlags = D3D11_BIND_UNORDERED_ACCESS;
    check_hr(d.device->CreateTexture2D(&desc, nullptr, t.composite.put()),
             "Shadow composite target");
    check_hr(
        d.device->CreateUnorderedAccessView(t.composite.get(), nullptr, t.composite_output.put()),
        "Shadow composite output");
}

// Both masks share one size, so checking the first stands for the pair. The recorded size is
// zeroed before creation and set at the end, so a failure in between forces a rebuild on the next
// call.
void size_shadow_mask(GpuDevice& d, int32_t mask_width, int32_t mask_height) {
    GpuTargets& t = d.targets;
    if (t.mask[0] && t.mask_width == mask_width && t.mask_height == mask_height) return;
    for (int i = 0; i < 2; ++i) {
        t.mask_output[i].reset();
        t.mask_view[i].reset();
        t.mask[i].reset();
    }
    t.mask_width = 0;
    t.mask_height = 0;
    D3D11_TEXTURE2D_DESC desc = float_texture(mask_width, mask_height, DXGI_FORMAT_R32_FLOAT);
    // Each mask can be read in one pass and written in another, which lets a blur go back and
    // forth between the two.
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    for (int i = 0; i < 2; ++i) {
        check_hr(d.device->CreateTexture2D(&desc, nullptr, t.mask[i].put()), "Soft shadow mask");
        check_hr(d.device->CreateShaderResourceView(t.mask[i].get(), nullptr, t.mask_view[i].put()),
                 "Soft shadow mask view");
        check_hr(
            d.device->CreateUnorderedAccessView(t.mask[i].get(), nullptr, t.mask_output[i].put()),
            "Soft shadow mask output");
    }
    t.mask_width = mask_width;
    t.mask_height = mask_height;
}

}  // namespace korvane
