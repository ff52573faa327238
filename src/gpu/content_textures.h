// The frame's content on the device: the source layer (re-uploaded every
// frame into a texture kept while the layer size stays), and the textures
// kept while their source object stays the same.
#pragma once

#include <cstdint>
#include <memory>

#include "gpu/com_ref.h"
#include "platform/d3d11/d3d11_api.h"

namespace korvane {

struct GpuDevice;
struct Image;

// One cached texture and its view, with the object it was made from (held
// weakly: a gone object can never match again, even at the same address).
struct CachedTexture {
    std::weak_ptr<const void> source;
    const void* address = nullptr;
    uint64_t key = 0;  // for textures keyed by a value (the grunge seed)
    ComRef<ID3D11Texture2D> texture;
    ComRef<ID3D11ShaderResourceView> view;
};

struct ContentTextures {
    int32_t source_width = 0, source_height = 0;
    ComRef<ID3D11Texture2D> source;
    ComRef<ID3D11ShaderResourceView> source_view;
    CachedTexture faces[3];  // front content, back content, texture source
};

// Uploads the layer as the source texture, premultiplied, its alpha times
// `mask` (one factor per pixel) when given. Recreates the texture only when
// the layer size changes.
void upload_source(GpuDevice& device, const Image& layer, const float* mask);

// Face slot 0, 1 or 2 holds `image` (premultiplied), made again only when
// the image object changes; a null image leaves the slot unbound.
ID3D11ShaderResourceView* face_texture(GpuDevice& device, int slot,
                                       const std::shared_ptr<const Image>& image);

// The layer's pixels premultiplied, alpha times `mask` when given.
void premultiplied_pixels(const Image& image, const float* mask, float* out);

}  // namespace korvane
