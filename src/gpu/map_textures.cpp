/*
 * Uploads a frame's maps as immutable textures and hands back their views. `map_textures` goes
 * through the maps one by one: `holds` tells whether the cached texture still belongs to the given
 * source, `make` replaces it if not, and `remember` notes the new source. The textures live in the
 * device's `maps` and outlast the frame, while the returned views are plain pointers into that
 * cache. A view is left null when its map is absent or the settings do not call for it.
 */
#include "gpu/map_textures.h"

#include <vector>

#include "detail/contour_field.h"
#include "detail/frame_maps.h"
#include "detail/image.h"
#include "detail/paper_grain.h"
#include "detail/torn_edge.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_error.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

// The address alone is not enough: a freed map's address can be given to a new one. The expired
// check rules that out, and a missing view means the last upload did not finish.
bool holds(const CachedTexture& t, const void* source) {
    return t.view && t.address == source && !t.source.expired();
}

// Immutable textures take their contents at creation, so `make` must be given one data entry for
// each mip level asked for here.
D3D11_TEXTURE2D_DESC immutable(int32_t w, int32_t h, DXGI_FORMAT format, UINT levels) {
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

void make(GpuDevice& d, CachedTexture& t, const D3D11_TEXTURE2D_DESC& desc,
          const D3D11_SUBRESOURCE_DATA* data, const char* texture_label, const char* view_label) {
    // The old view goes first and the new one comes last, so a failed creation leaves the view
    // null and `holds` then asks for another upload.
    t.view.reset();
    t.texture.reset();
    check_hr(d.device->CreateTexture2D(&desc, data, t.texture.put()), texture_label);
    check_hr(d.device->CreateShaderResourceView(t.texture.get(), nullptr, t.view.put()),
             view_label);
}

// An RGBA float image as it is (the maps are not premultiplied colour).
void rgba(GpuDevice& d, CachedTexture& t, const Image& image, const char* texture_label,
          const char* view_label) {
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = image.pixels.data();
    // Rows are tightly packed with four 4-byte floats per pixel: an image 256 wide has a pitch of
    // 4096 bytes.
    data.SysMemPitch = static_cast<UINT>(image.width) * 16;
    make(d, t, immutable(image.width, image.height, DXGI_FORMAT_R32G32B32A32_FLOAT, 1), &data,
         texture_label, view_label);
}

// Called after the upload has succeeded. The source is held weakly, so the cache does not keep a
// map alive.
template <class T>
void remember(CachedTexture& t, const std::shared_ptr<T>& source) {
    t.source = source;
    t.address = source.get();
}

}  // namespace

MapViews map_textures(GpuDevice& d, const FrameMaps& maps, const RenderSettings& s) {
    MapTextures& m = d.maps;
    MapViews v;
    if (s.texture_strength > 0 || s.wrinkle_strength > 0) {
        // The grain tile does not depend on the frame's maps, so an existing view is enough and no
        // source is compared.
        if (!m.grain.view) {
            rgba(d, m.grain, paper_grain_tile(), "Material texture", "Material texture view");
        }
        v.grain = m.grain.view.get();
    }
    if (maps.grunge && !maps.grunge->empty()) {
        if (!holds(m.grunge, maps.grunge.get())) {
            rgba(d, m.grunge, *maps.grunge, "Grunge texture", "Grunge view");
            remember(m.grunge, maps.grunge);
        }
        v.grunge = m.grunge.view.get();
    }
    // The field is uploaded only when a border or print wear uses it, and a field with no area is
    // skipped because a texture cannot have a zero side.
    if ((s.border_width > 0 || s.print_wear_strength > 0) && maps.contour &&
        maps.contour->width > 0 && maps.contour->height > 0) {
        const ContourField& field = *maps.contour;
        if (!holds(m.contour, &field)) {
            D3D11_SUBRESOURCE_DATA data{};
            data.pSysMem = field.distance.data();
            // One 4-byte float per pixel: a field 300 wide has a pitch of 1200 bytes.
            data.SysMemPitch = static_cast<UINT>(field.width) * 4;
            make(d, m.contour, immutable(field.width, field.height, DXGI_FORMAT_R32_FLOAT, 1),
                 &data, "Contour distance field", "Contour distance view");
            remember(m.contour, maps.contour);
        }
        v.contour = m.contour.view.get();
    }
    if (const TornEdge* torn = maps.torn_edge.get()) {
        if (!holds(m.torn, torn)) {
            // The old fibers are dropped before the new edge is looked at, so an edge without
            // fiber levels gives a null fiber view instead of the previous edge's.
            m.fibers = CachedTexture{};
            rgba(d, m.torn, torn->atlas, "Torn edge atlas", "Torn edge view");
            remember(m.torn, maps.torn_edge);
            if (!torn->fiber_levels.empty()) {
                // One entry per mip, largest first, with one byte per texel, so the pitch is
                // simply the level's width. Three levels give a texture with `MipLevels` 3 and
                // three entries. Direct3D derives each lower level's size by halving, so the
                // stored levels must follow that chain.
                std::vector<D3D11_SUBRESOURCE_DATA> levels(torn->fiber_levels.size());
                for (std::size_t i = 0; i < levels.size(); ++i) {
                    levels[i].pSysMem = torn->fiber_levels[i].coverage.data();
                    levels[i].SysMemPitch = static_cast<UINT>(torn->fiber_levels[i].width);
                }
                const FiberLevel& top = torn->fiber_levels.front();
                make(d, m.fibers,
                     immutable(top.width, top.height, DXGI_FORMAT_R8_UNORM,
                               static_cast<UINT>(levels.size())),
                     levels.data(), "High precision fiber mip chain", "Fiber coverage view");
                remember(m.fibers, maps.torn_edge);
            }
        }
        v.torn = m.torn.view.get();
        v.fibers = m.fibers.view.get();
    }
    if (const SurfaceDetail* surface = maps.surface.maps.get()) {
        // Both surface textures come from the same source object and are remembered together, so
        // checking the first covers the second.
        if (!holds(m.surface_multiply, surface)) {
            rgba(d, m.surface_multiply, surface->multiply, "Paper surface atlas",
                 "Paper surface atlas view");
            rgba(d, m.surface_add, surface->add, "Paper surface atlas", "Paper surface atlas view");
            remember(m.surface_multiply, maps.surface.maps);
            remember(m.surface_add, maps.surface.maps);
        }
        v.multiply = m.surface_multiply.view.get();
        v.add = m.surface_add.view.get();
    }
    return v;
}

}  // namespace korvane
