/*
 * Turns float images held in memory into premultiplied four-channel float textures for the
 * shaders. Each upload goes through a temporary buffer filled by premultiplied_pixels, so the
 * image itself is left untouched. The layer is written into a texture that can be updated again,
 * while face images become immutable textures rebuilt on a cache miss. The device's content member
 * owns the results, so a returned view lasts only as long as its slot keeps it.
 */
#include "gpu/content_textures.h"

#include <vector>

#include "detail/image.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_error.h"

namespace korvane {

namespace {

D3D11_TEXTURE2D_DESC rgba_texture(const Image& image, D3D11_USAGE usage) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(image.width);
    desc.Height = static_cast<UINT>(image.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    desc.SampleDesc.Count = 1;
    desc.Usage = usage;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    return desc;
}

}  // namespace

void premultiplied_pixels(const Image& image, const float* mask, float* out) {
    const std::size_t n = image.pixel_count();
    for (std::size_t i = 0; i < n; ++i) {
        // Alpha is the fourth float of a pixel. For (0.8, 0.4, 0.2, 0.5) and a mask of 0.5, a is
        // 0.25 and the output is (0.2, 0.1, 0.05, 0.25).
        const float* p = &image.pixels[4 * i];
        const float a = mask ? p[3] * mask[i] : p[3];
        out[4 * i + 0] = p[0] * a;
        out[4 * i + 1] = p[1] * a;
        out[4 * i + 2] = p[2] * a;
        out[4 * i + 3] = a;
    }
}

void upload_source(GpuDevice& d, const Image& layer, const float* mask) {
    ContentTextures& c = d.content;
    if (!c.source || c.source_width != layer.width || c.source_height != layer.height) {
        c.source_view.reset();
        c.source.reset();
        // The size stays 0 x 0 until both texture and view exist, so a creation left halfway is
        // not taken for a usable one on the next call.
        c.source_width = 0;
        c.source_height = 0;
        const D3D11_TEXTURE2D_DESC desc = rgba_texture(layer, D3D11_USAGE_DEFAULT);
        check_hr(d.device->CreateTexture2D(&desc, nullptr, c.source.put()), "Source texture");
        check_hr(d.device->CreateShaderResourceView(c.source.get(), nullptr, c.source_view.put()),
                 "Source view");
        c.source_width = layer.width;
        c.source_height = layer.height;
    }
    std::vector<float> pixels(layer.pixel_count() * 4);
    premultiplied_pixels(layer, mask, pixels.data());
    // The row pitch is 16 bytes per pixel, four floats of four bytes: 1920 pixels make 30720. The
    // null box replaces the whole texture.
    d.context->UpdateSubresource(c.source.get(), 0, nullptr, pixels.data(),
                                 static_cast<UINT>(layer.width) * 16, 0);
}

ID3D11ShaderResourceView* face_texture(GpuDevice& d, int slot,
                                       const std::shared_ptr<const Image>& image) {
    CachedTexture& t = d.content.faces[slot];
    // Returns before touching the slot, so its texture stays cached should the same image come
    // back.
    if (!image || image->empty()) return nullptr;
    // The match is by object identity; pixels changed in place inside the same image are not
    // noticed.
    if (t.view && t.address == image.get() && !t.source.expired()) return t.view.get();
    t = CachedTexture{};
    std::vector<float> pixels(image->pixel_count() * 4);
    premultiplied_pixels(*image, nullptr, pixels.data());
    const D3D11_TEXTURE2D_DESC desc = rgba_texture(*image, D3D11_USAGE_IMMUTABLE);
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = pixels.data();
    data.SysMemPitch = static_cast<UINT>(image->width) * 16;
    check_hr(d.device->CreateTexture2D(&desc, &data, t.texture.put()), "Face material texture");
    check_hr(d.device->CreateShaderResourceView(t.texture.get(), nullptr, t.view.put()),
             "Face material view");
    t.source = image;
    t.address = image.get();
    return t.view.get();
}

}  // namespace korvane
