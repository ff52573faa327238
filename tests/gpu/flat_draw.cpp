/*
 * Renders one flat frame on a Direct3D 11 device and returns the pixels as a CPU image. CPU-side
 * maps are prepared from the layer and settings, copied into immutable textures whose array index
 * is the shader resource slot, and described to the shaders by a constant buffer. The draw goes
 * into a float target, which is resolved when multisampled and then copied to a staging texture
 * the CPU can map. The textures live in local variables, so they must outlast the draw, and the
 * context's state is cleared before and after it.
 */
#include "gpu/flat_draw.h"

#include <cstring>
#include <vector>

#include "detail/contour_field.h"
#include "detail/frame_maps.h"
#include "detail/paper_grain.h"
#include "detail/surface_detail.h"
#include "detail/torn_edge.h"
#include "gpu/com_ref.h"
#include "gpu/frame_constants.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_error.h"
#include "gpu/pose_pass.h"
#include "gpu/shader_programs.h"

namespace korvane::test {

namespace {

// Both references stay null for a slot that is not filled, and that null view is what gets bound
// there.
struct Texture {
    ComRef<ID3D11Texture2D> texture;
    ComRef<ID3D11ShaderResourceView> view;
};

// Immutable usage means the pixels must be supplied at creation, so a caller that wants a writable
// texture has to change the usage and bind flags first.
D3D11_TEXTURE2D_DESC texture_desc(int32_t w, int32_t h, DXGI_FORMAT format, UINT levels) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(w);
    desc.Height = static_cast<UINT>(h);
    desc.MipLevels = levels;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    return desc;
}

// The null view description makes the view cover the whole texture, with its own format and all
// its mip levels.
void make(GpuDevice& d, const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* data,
          Texture& out) {
    check_hr(d.device->CreateTexture2D(&desc, data, out.texture.put()), "Test texture");
    check_hr(d.device->CreateShaderResourceView(out.texture.get(), nullptr, out.view.put()),
             "Test texture view");
}

// RGBA float, premultiplied when asked (the layer and the content images;
// maps are uploaded as they are), alpha times `mask` when given.
void upload_image(GpuDevice& d, const Image& image, bool premultiply, const float* mask,
                  Texture& out) {
    // A working copy, so that masking and premultiplying leave the caller's image as it was.
    std::vector<float> texels(image.pixels.begin(), image.pixels.end());
    const std::size_t n = texels.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        float* p = &texels[4 * i];
        // The mask has to come before the premultiply, so that the colours carry the final alpha.
        // Colour 0.8 with alpha 0.5 and mask 0.5 becomes alpha 0.25 and colour 0.2; the other
        // order would leave the colour at 0.4.
        if (mask != nullptr) p[3] *= mask[i];
        if (premultiply) {
            p[0] *= p[3];
            p[1] *= p[3];
            p[2] *= p[3];
        }
    }
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = texels.data();
    // Four 4-byte floats per texel, rows tightly packed.
    data.SysMemPitch = static_cast<UINT>(image.width) * 16;
    make(d, texture_desc(image.width, image.height, DXGI_FORMAT_R32G32B32A32_FLOAT, 1), &data, out);
}

void upload_field(GpuDevice& d, const ContourField& field, Texture& out) {
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = field.distance.data();
    data.SysMemPitch = static_cast<UINT>(field.width) * 4;
    make(d, texture_desc(field.width, field.height, DXGI_FORMAT_R32_FLOAT, 1), &data, out);
}

// Uploads a ready-made mip chain, one subresource per level, largest first. At one byte per texel
// the row pitch is simply the level's width. The list must not be empty, because front() gives the
// size of the texture; the caller checks that.
void upload_fibers(GpuDevice& d, const TornEdge& torn, Texture& out) {
    std::vector<D3D11_SUBRESOURCE_DATA> levels(torn.fiber_levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i].pSysMem = torn.fiber_levels[i].coverage.data();
        levels[i].SysMemPitch = static_cast<UINT>(torn.fiber_levels[i].width);
    }
    const FiberLevel& first = torn.fiber_levels.front();
    make(d,
         texture_desc(first.width, first.height, DXGI_FORMAT_R8_UNORM,
                      static_cast<UINT>(levels.size())),
         levels.data(), out);
}

}  // namespace

Image draw_flat_frame(GpuDevice& d, const Image& layer, const RenderSettings& s,
                      const FrameInputs& inputs) {
    // Zero means the layer's own size, decided separately for width and height.
    const int32_t width = inputs.out_width == 0 ? layer.width : inputs.out_width;
    const int32_t height = inputs.out_height == 0 ? layer.height : inputs.out_height;
    // Any request above one sample becomes four, so 2 and 8 both give 4.
    const UINT samples = s.aa_samples > 1 ? 4 : 1;
    const FrameMaps maps = prepare_frame_maps(layer, s, {});
    // Borrowed from maps, which must stay alive as long as this pointer is used.
    const TornEdge* torn = maps.torn_edge.get();

    // Slots without an upload below keep a null view; slot 2 is filled later from the device.
    Texture textures[16];
    // A prepared coverage image takes the layer's place when there is one. The layer and content
    // images are premultiplied, while the maps keep their raw values.
    upload_image(d, maps.coverage ? *maps.coverage : layer, true, maps.coverage_mask, textures[0]);
    if (maps.contour) upload_field(d, *maps.contour, textures[4]);
    upload_image(d, paper_grain_tile(), false, nullptr, textures[5]);
    if (maps.grunge) upload_image(d, *maps.grunge, false, nullptr, textures[8]);
    if (inputs.front_image) upload_image(d, *inputs.front_image, true, nullptr, textures[9]);
    if (inputs.back_image) upload_image(d, *inputs.back_image, true, nullptr, textures[10]);
    if (torn) {
        upload_image(d, torn->atlas, false, nullptr, textures[11]);
        if (!torn->fiber_levels.empty()) upload_fibers(d, *torn, textures[12]);
    }
    if (inputs.texture_image) upload_image(d, *inputs.texture_image, true, nullptr, textures[13]);
    if (maps.surface.maps) {
        upload_image(d, maps.surface.maps->multiply, false, nullptr, textures[14]);
        upload_image(d, maps.surface.maps->add, false, nullptr, textures[15]);
    }

    // These flags repeat the conditions of the uploads above. They have to change together, or the
    // shaders would be told of a texture that is not bound.
    FramePresence presence;
    presence.front_content = inputs.front_image != nullptr;
    presence.back_content = inputs.back_image != nullptr;
    presence.texture_source = inputs.texture_image != nullptr;
    presence.torn_edge = torn != nullptr;
    presence.fiber_mips = torn != nullptr && !torn->fiber_levels.empty();
    presence.surface_detail = maps.surface.maps != nullptr;
    // A flat frame has no folds, so the list of fold angles is empty.
    const Frame frame =
        fill_frame_constants(s, inputs, flat_frame_sheet(layer), {},
                             {width, height, layer.width, layer.height, samples}, presence);
    upload_frame_constants(d, frame);

    ComRef<ID3D11VertexShader> vertex;
    ComRef<ID3D11PixelShader> pixel;
    const std::vector<unsigned char> vs = shader_program_code("Flat vertex shader");
    check_hr(d.device->CreateVertexShader(vs.data(), vs.size(), nullptr, vertex.put()),
             "Flat vertex shader");
    // The torn variant is chosen by the same pointer that decides whether slots 11 and 12 are
    // filled.
    const char* label = torn ? "Torn flat shader" : "Flat material shader";
    const std::vector<unsigned char> ps = shader_program_code(label);
    check_hr(d.device->CreatePixelShader(ps.data(), ps.size(), nullptr, pixel.put()), label);

    // One description is edited step by step for three textures: the render target, the resolve
    // destination and the staging copy. Size and format stay equal, as the resolve and the copy
    // require.
    D3D11_TEXTURE2D_DESC target = texture_desc(width, height, DXGI_FORMAT_R32G32B32A32_FLOAT, 1);
    target.Usage = D3D11_USAGE_DEFAULT;
    target.BindFlags = D3D11_BIND_RENDER_TARGET;
    target.SampleDesc.Count = samples;
    ComRef<ID3D11Texture2D> colour, resolved, staging;
    ComRef<ID3D11RenderTargetView> colour_view;
    check_hr(d.device->CreateTexture2D(&target, nullptr, colour.put()), "Test target");
    check_hr(d.device->CreateRenderTargetView(colour.get(), nullptr, colour_view.put()),
             "Test target view");
    target.SampleDesc.Count = 1;
    // A staging texture may not have bind flags, and the resolve destination is only copied from,
    // so neither needs any.
    target.BindFlags = 0;
    check_hr(d.device->CreateTexture2D(&target, nullptr, resolved.put()), "Test resolve");
    target.Usage = D3D11_USAGE_STAGING;
    target.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    check_hr(d.device->CreateTexture2D(&target, nullptr, staging.put()), "Test staging");

    ID3D11DeviceContext* c = d.context.get();
    // Drops whatever earlier drawing left bound, so that only the state set below affects the
    // result.
    c->ClearState();
    const FLOAT clear[4] = {0, 0, 0, 0};
    c->ClearRenderTargetView(colour_view.get(), clear);
    ID3D11RenderTargetView* rtv = colour_view.get();
    c->OMSetRenderTargets(1, &rtv, nullptr);
    c->OMSetBlendState(d.premultiplied_blend.get(), nullptr, 0xffffffffu);
    c->RSSetState(d.rasterizer.get());
    D3D11_VIEWPORT viewport{};
    viewport.Width = static_cast<FLOAT>(width);
    viewport.Height = static_cast<FLOAT>(height);
    viewport.MaxDepth = 1;
    c->RSSetViewports(1, &viewport);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    c->VSSetShader(vertex.get(), nullptr, 0);
    c->PSSetShader(pixel.get(), nullptr, 0);
    ID3D11Buffer* constants = d.frame_constants.get();
    c->VSSetConstantBuffers(0, 1, &constants);
    c->PSSetConstantBuffers(0, 1, &constants);
    ID3D11SamplerState* samplers[4] = {d.paper_sampler.get(), d.material_sampler.get(),
                                       d.border_sampler.get(), d.fiber_sampler.get()};
    c->PSSetSamplers(0, 4, samplers);
    ID3D11ShaderResourceView* views[16];
    for (int i = 0; i < 16; ++i) views[i] = textures[i].view.get();
    // The bump map belongs to the device rather than to this frame, and replaces the null view in
    // slot 2.
    views[2] = d.bump_view.get();
    c->PSSetShaderResources(0, 16, views);
    // No vertex buffer or input layout is bound, so the vertex shader has to derive the three
    // corners from the vertex index.
    c->Draw(3, 0);
    // A multisampled texture cannot be copied into a single-sampled one, so it goes through the
    // resolve first; a single-sampled target is copied directly.
    if (samples > 1) {
        c->ResolveSubresource(resolved.get(), 0, colour.get(), 0, DXGI_FORMAT_R32G32B32A32_FLOAT);
        c->CopyResource(staging.get(), resolved.get());
    } else {
        c->CopyResource(staging.get(), colour.get());
    }

    Image out(width, height);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // With no flags set, the map waits until the GPU has finished the copy.
    check_hr(c->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), "Test readback");
    // Copied row by row because the driver's row pitch may be larger than the 16 bytes per pixel
    // that the image uses.
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(out.pixel(0, y),
                    static_cast<const unsigned char*>(mapped.pData) + y * mapped.RowPitch,
                    static_cast<std::size_t>(width) * 16);
    }
    c->Unmap(staging.get(), 0);
    c->ClearState();
    return out;
}

}  // namespace korvane::test
