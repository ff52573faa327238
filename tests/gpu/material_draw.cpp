#include "gpu/material_draw.h"

#include <cstring>
#include <vector>

#include "detail/contour_field.h"
#include "detail/frame_maps.h"
#include "detail/paper_grain.h"
#include "detail/surface_detail.h"
#include "detail/torn_edge.h"
#include "geometry/geometry.h"
#include "geometry/posing.h"
#include "gpu/com_ref.h"
#include "gpu/content_textures.h"
#include "gpu/frame_constants.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_error.h"
#include "gpu/gpu_targets.h"
#include "gpu/main_pass.h"
#include "gpu/partition_cache.h"
#include "gpu/pose_pass.h"
#include "gpu/readback.h"

namespace korvane::test {

namespace {

struct Texture {
    ComRef<ID3D11Texture2D> texture;
    ComRef<ID3D11ShaderResourceView> view;
};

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
    std::vector<float> texels(image.pixels.begin(), image.pixels.end());
    const std::size_t n = texels.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        float* p = &texels[4 * i];
        if (mask != nullptr) p[3] *= mask[i];
        if (premultiply) {
            p[0] *= p[3];
            p[1] *= p[3];
            p[2] *= p[3];
        }
    }
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = texels.data();
    data.SysMemPitch = static_cast<UINT>(image.width) * 16;
    make(d, texture_desc(image.width, image.height, DXGI_FORMAT_R32G32B32A32_FLOAT, 1), &data, out);
}

void upload_field(GpuDevice& d, const ContourField& field, Texture& out) {
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = field.distance.data();
    data.SysMemPitch = static_cast<UINT>(field.width) * 4;
    make(d, texture_desc(field.width, field.height, DXGI_FORMAT_R32_FLOAT, 1), &data, out);
}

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

Image draw_material_frame(GpuDevice& d, const Image& layer,
                          const std::shared_ptr<const Geometry>& geometry, const RenderSettings& s,
                          const FrameInputs& inputs) {
    const int32_t width = inputs.out_width == 0 ? layer.width : inputs.out_width;
    const int32_t height = inputs.out_height == 0 ? layer.height : inputs.out_height;
    const uint32_t samples = s.aa_samples > 1 ? 4 : 1;
    const FrameMaps maps = prepare_frame_maps(layer, s, {});
    const TornEdge* torn = maps.torn_edge.get();
    const Geometry* g = geometry.get();
    size_targets(d, width, height, samples);
    const Image& coverage = maps.coverage ? *maps.coverage : layer;

    // The maps the frame renderer does not bind.
    Texture maps_held[16];
    if (maps.contour) upload_field(d, *maps.contour, maps_held[4]);
    upload_image(d, paper_grain_tile(), false, nullptr, maps_held[5]);
    if (maps.grunge) upload_image(d, *maps.grunge, false, nullptr, maps_held[8]);
    if (torn) {
        upload_image(d, torn->atlas, false, nullptr, maps_held[11]);
        if (!torn->fiber_levels.empty()) upload_fibers(d, *torn, maps_held[12]);
    }
    if (maps.surface.maps) {
        upload_image(d, maps.surface.maps->multiply, false, nullptr, maps_held[14]);
        upload_image(d, maps.surface.maps->add, false, nullptr, maps_held[15]);
    }
    MainPassTextures textures;
    for (int i = 0; i < 16; ++i) textures.slots[i] = maps_held[i].view.get();
    textures.slots[9] = face_texture(d, 0, inputs.front_image);
    textures.slots[10] = face_texture(d, 1, inputs.back_image);
    textures.slots[13] = face_texture(d, 2, inputs.texture_image);

    MaterialBuffers* buffers = nullptr;
    const EdgePartitionEntry* partition = nullptr;
    if (g) {
        buffers = &material_buffers(d, geometry);
        FringeSource fringe;
        fringe.layer = &coverage;
        fringe.damage = maps.damage;
        fringe.torn = maps.torn_edge;
        partition = &edge_partition(d, *buffers, geometry, fringe, {});
    }
    upload_source(d, coverage, maps.coverage_mask);
    textures.slots[0] = d.content.source_view.get();
    textures.slots[1] = d.shadow_view.get();
    textures.slots[2] = d.bump_view.get();

    FramePresence presence;
    presence.front_content = inputs.front_image != nullptr;
    presence.back_content = inputs.back_image != nullptr;
    presence.texture_source = inputs.texture_image != nullptr;
    presence.torn_edge = torn != nullptr;
    presence.fiber_mips = torn != nullptr && !torn->fiber_levels.empty();
    presence.surface_detail = maps.surface.maps != nullptr;
    std::vector<double> angles;
    if (g) angles = fold_angles(*g, s.unfold_progress, s.max_concurrent_folds);
    Frame frame =
        fill_frame_constants(s, inputs, g ? frame_sheet(*g) : flat_frame_sheet(layer), angles,
                             {width, height, layer.width, layer.height, samples}, presence);
    upload_frame_constants(d, frame);

    if (g) run_pose_pass(d, *buffers);
    set_common_state(d);
    if (g && s.fold_shadow > 0) {
        // The torn edge's caster reads the atlas and the fibers too.
        ID3D11ShaderResourceView* edge[2] = {textures.slots[11], textures.slots[12]};
        d.context->PSSetShaderResources(11, 2, edge);
        run_shadow_pass(d, *buffers, torn ? d.fiber_shadow_pixel.get() : d.shadow_pixel.get(),
                        d.content.source_view.get());
    }
    ID3D11PixelShader* shader = torn ? (g ? d.torn_material_pixel.get() : d.torn_flat_pixel.get())
                                     : (g ? d.material_pixel.get() : d.flat_material_pixel.get());
    run_main_pass(d, frame, buffers, partition, shader, textures);
    resolve_colour(d);
    copy_resolved_to_readback(d);
    Image out(width, height);
    read_back(d, out);
    return out;
}

}  // namespace korvane::test
