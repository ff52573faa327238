/*
 * Creates the Direct3D 11 device with its fixed objects, reports the memory it holds and takes it
 * down again. Creation picks an adapter, makes the device and context on it, records the adapter's
 * name and memory, and then builds the shaders, states, samplers, bump texture and shadow map. Any
 * failing call on that path throws under its label, so a device that is returned has its whole
 * pipeline. The targets, content, maps, mesh buffers and partitions are not made here, but they
 * are counted here and released in the destructor.
 */
#include "gpu/gpu_device.h"

#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "detail/image.h"
#include "detail/wrinkle_tile.h"
#include "geometry/light.h"
#include "gpu/frame_constants.h"
#include "gpu/gpu_error.h"
#include "gpu/shader_programs.h"
#include "platform/d3d11/thread_binding.h"

namespace korvane {

namespace {

// The limit counts UTF-8 bytes, not characters.
constexpr std::size_t kAdapterNameBytes = 256;

// The adapter description (UTF-16) as UTF-8, cut at a whole character so
// that it fits the name field.
template <class Char>
std::string utf8_name(const Char* text, std::size_t capacity) {
    std::string out;
    // Stops at the terminator or at the capacity, so a field filled to its end without a
    // terminator is not overrun.
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        // The cast to 16 bits first keeps a signed character type from extending its sign into the
        // upper half.
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < capacity) {
            const uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xdc00 && low < 0xe000) {
                // Joins a surrogate pair into one code point: 0xd83d and 0xde00 give 0x10000 +
                // 0xf400 + 0x200 = 0x1f600. The extra increment skips the low half, which is used
                // up.
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            }
        }
        if (c >= 0xd800 && c < 0xe000) c = 0xfffd;  // an unpaired surrogate
        char bytes[4];
        std::size_t n = 0;
        // The ranges choose one to four bytes, with six bits in each trailing byte. For example
        // 0xe9 falls in the second range and becomes 0xc3 0xa9.
        if (c < 0x80) {
            bytes[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            bytes[n++] = static_cast<char>(0xc0 | (c >> 6));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            bytes[n++] = static_cast<char>(0xe0 | (c >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3f));
        } else {
            bytes[n++] = static_cast<char>(0xf0 | (c >> 18));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3f));
        }
        // Tested before the append, so a character is added whole or not at all: with 255 bytes
        // written, a two-byte character ends the name at 255.
        if (out.size() + n > kAdapterNameBytes) break;
        out.append(bytes, n);
    }
    return out;
}

// The hardware adapter with the most dedicated memory that can make a
// feature-level 11_0 device; the first one on a tie.
ComRef<IDXGIAdapter1> choose_adapter() {
    ComRef<IDXGIFactory1> factory;
    check_hr(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.put())),
             "DXGI factory");
    ComRef<IDXGIAdapter1> best;
    SIZE_T best_memory = 0;
    for (UINT i = 0;; ++i) {
        ComRef<IDXGIAdapter1> adapter;
        const HRESULT hr = factory->EnumAdapters1(i, adapter.put());
        // Running past the last adapter is the normal end of the loop; an adapter that fails in
        // another way is only passed over.
        if (hr == DXGI_ERROR_NOT_FOUND) break;
        if (FAILED(hr)) continue;
        DXGI_ADAPTER_DESC1 desc{};
        if (FAILED(adapter->GetDesc1(&desc)) || (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) continue;
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        // A trial creation: with no output pointers nothing is kept, and only success or failure
        // counts. An explicit adapter requires the unknown driver type, since Direct3D rejects a
        // hardware type combined with an adapter.
        if (FAILED(D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                                     D3D11_SDK_VERSION, nullptr, nullptr, nullptr)))
            continue;
        // The strict comparison keeps the earlier adapter on a tie, so sizes 4, 8, 8 choose the
        // second. The test for an empty `best` lets an adapter reporting zero dedicated memory
        // still be chosen.
        if (!best || desc.DedicatedVideoMemory > best_memory) {
            best_memory = desc.DedicatedVideoMemory;
            best = std::move(adapter);
        }
    }
    if (!best) throw std::runtime_error("No Direct3D 11 hardware adapter");
    return best;
}

// Declared without a body: only the three shader kinds specialised below can be made. In each, the
// label both finds the program code and names the call in the error, so changing a label changes
// the lookup too.
template <class Shader>
void make_shader(GpuDevice& d, const char* label, ComRef<Shader>& out);

template <>
void make_shader(GpuDevice& d, const char* label, ComRef<ID3D11ComputeShader>& out) {
    // The bytes need to live only until the create call returns, because Direct3D keeps its own
    // copy.
    const std::vector<unsigned char> code = shader_program_code(label);
    check_hr(d.device->CreateComputeShader(code.data(), code.size(), nullptr, out.put()), label);
}

template <>
void make_shader(GpuDevice& d, const char* label, ComRef<ID3D11VertexShader>& out) {
    const std::vector<unsigned char> code = shader_program_code(label);
    check_hr(d.device->CreateVertexShader(code.data(), code.size(), nullptr, out.put()), label);
}

template <>
void make_shader(GpuDevice& d, const char* label, ComRef<ID3D11PixelShader>& out) {
    const std::vector<unsigned char> code = shader_program_code(label);
    check_hr(d.device->CreatePixelShader(code.data(), code.size(), nullptr, out.put()), label);
}

D3D11_SAMPLER_DESC sampler_desc(D3D11_TEXTURE_ADDRESS_MODE address, bool all_levels) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = desc.AddressV = desc.AddressW = address;
    desc.MaxAnisotropy = 1;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    // Border colour (0, 0, 0, 0): the value-initialised array.
    desc.MinLOD = 0;
    // A maximum level of 0 pins sampling to the top level even though the filter blends between
    // mips; the open limit lets all levels be used.
    desc.MaxLOD = all_levels ? D3D11_FLOAT32_MAX : 0.0f;
    return desc;
}

// Needs `d.device` to be set. The first failure throws and leaves the later members empty, and the
// caller then discards the whole device.
void make_pipeline(GpuDevice& d) {
    // In the order the device's objects are listed, each under its label.
    make_shader(d, "Pose shader", d.pose_shader);
    make_shader(d, "Main vertex shader", d.main_vertex);
    make_shader(d, "Shadow vertex shader", d.shadow_vertex);
    make_shader(d, "Main pixel shader", d.main_pixel);
    make_shader(d, "Shadow pixel shader", d.shadow_pixel);
    make_shader(d, "Material shader", d.material_pixel);
    make_shader(d, "Flat vertex shader", d.flat_vertex);
    make_shader(d, "Flat material shader", d.flat_material_pixel);
    make_shader(d, "Torn material shader", d.torn_material_pixel);
    make_shader(d, "Torn flat shader", d.torn_flat_pixel);
    make_shader(d, "Fine fiber shadow shader", d.fiber_shadow_pixel);
    make_shader(d, "Shadow downsample shader", d.shadow_downsample);
    make_shader(d, "Shadow blur shader", d.shadow_blur);
    make_shader(d, "Shadow composite shader", d.shadow_composite);

    D3D11_BUFFER_DESC constants{};
    // Direct3D requires a constant buffer's size to be a multiple of 16 bytes; the block's 1312
    // bytes are 82 such lanes. A field added to Frame changes this size along with it.
    constants.ByteWidth = sizeof(Frame);
    constants.Usage = D3D11_USAGE_DEFAULT;
    constants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    check_hr(d.device->CreateBuffer(&constants, nullptr, d.frame_constants.put()),
             "Frame constants");

    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    // Without culling, triangles are drawn whichever way they face, so a part of the sheet turned
    // over by a fold does not vanish.
    raster.CullMode = D3D11_CULL_NONE;
    raster.FrontCounterClockwise = FALSE;
    raster.DepthClipEnable = TRUE;
    raster.ScissorEnable = FALSE;
    raster.MultisampleEnable = TRUE;
    raster.AntialiasedLineEnable = FALSE;
    check_hr(d.device->CreateRasterizerState(&raster, d.rasterizer.put()), "Rasterizer");

    D3D11_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = TRUE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    // Equal depth passes, so of two surfaces at the same depth the one drawn later is kept.
    depth.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    depth.StencilEnable = FALSE;
    check_hr(d.device->CreateDepthStencilState(&depth, d.depth_state.put()), "Depth state");
    // The same description is reused with only the write mask changed: fringe pixels are still
    // tested against the stored depth but leave it as it was, so they cannot hide what is drawn
    // after them.
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    check_hr(d.device->CreateDepthStencilState(&depth, d.fringe_depth_state.put()),
             "Fringe depth state");

    D3D11_BLEND_DESC blend{};
    blend.AlphaToCoverageEnable = FALSE;
    blend.IndependentBlendEnable = FALSE;
    D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
    target.BlendEnable = TRUE;
    // The source factor is one because the colour already carries its alpha. Half-covered white,
    // stored as 0.5 with alpha 0.5, over opaque black gives 0.5 + 0 x 0.5 = 0.5; multiplying by
    // alpha again would darken it to 0.25.
    target.SrcBlend = D3D11_BLEND_ONE;
    target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    target.BlendOp = D3D11_BLEND_OP_ADD;
    target.SrcBlendAlpha = D3D11_BLEND_ONE;
    target.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    check_hr(d.device->CreateBlendState(&blend, d.premultiplied_blend.put()),
             "Premultiplied blend");

    // The four samplers differ only in what happens outside the texture and in the levels they may
    // read: clamp repeats the edge texel, wrap tiles, and border returns transparent black. Only
    // the last one reaches the smaller mips.
    D3D11_SAMPLER_DESC sampler = sampler_desc(D3D11_TEXTURE_ADDRESS_CLAMP, false);
    check_hr(d.device->CreateSamplerState(&sampler, d.paper_sampler.put()), "Paper sampler");
    sampler = sampler_desc(D3D11_TEXTURE_ADDRESS_WRAP, false);
    check_hr(d.device->CreateSamplerState(&sampler, d.material_sampler.put()), "Material sampler");
    sampler = sampler_desc(D3D11_TEXTURE_ADDRESS_BORDER, false);
    check_hr(d.device->CreateSamplerState(&sampler, d.border_sampler.put()),
             "Transparent border sampler");
    sampler = sampler_desc(D3D11_TEXTURE_ADDRESS_BORDER, true);
    check_hr(d.device->CreateSamplerState(&sampler, d.fiber_sampler.put()),
             "Fine fiber mip sampler");

    const Image bump = wrinkle_tile_image();
    D3D11_TEXTURE2D_DESC tex{};
    tex.Width = static_cast<UINT>(bump.width);
    tex.Height = static_cast<UINT>(bump.height);
    tex.MipLevels = 1;
    tex.ArraySize = 1;
    tex.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    tex.SampleDesc.Count = 1;
    // An immutable texture must receive its pixels at creation, hence the data passed with it; it
    // cannot be updated later.
    tex.Usage = D3D11_USAGE_IMMUTABLE;
    tex.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA bump_data{};
    bump_data.pSysMem = bump.pixels.data();
    // Four 32-bit floats make 16 bytes a texel, so a row of 256 texels would take 4096 bytes. The
    // rows have to be tightly packed for this pitch to hold.
    bump_data.SysMemPitch = static_cast<UINT>(bump.width) * 16;
    check_hr(d.device->CreateTexture2D(&tex, &bump_data, d.bump_texture.put()),
             "Paper bump texture");
    check_hr(d.device->CreateShaderResourceView(d.bump_texture.get(), nullptr, d.bump_view.put()),
             "Paper bump view");

    D3D11_TEXTURE2D_DESC shadow{};
    shadow.Width = shadow.Height = kShadowMapSize;
    shadow.MipLevels = 1;
    shadow.ArraySize = 1;
    // Typeless, because the same memory is written as depth and read as a float texture. A texture
    // created with the depth format itself could not be given the shader view below, so the two
    // views each name their own format.
    shadow.Format = DXGI_FORMAT_R32_TYPELESS;
    shadow.SampleDesc.Count = 1;
    shadow.Usage = D3D11_USAGE_DEFAULT;
    shadow.BindFlags = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
    check_hr(d.device->CreateTexture2D(&shadow, nullptr, d.shadow_texture.put()), "Shadow texture");
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
    dsv.Format = DXGI_FORMAT_D32_FLOAT;
    dsv.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    check_hr(
        d.device->CreateDepthStencilView(d.shadow_texture.get(), &dsv, d.shadow_depth_view.put()),
        "Shadow depth view");
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = DXGI_FORMAT_R32_FLOAT;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srv.Texture2D.MipLevels = 1;
    check_hr(d.device->CreateShaderResourceView(d.shadow_texture.get(), &srv, d.shadow_view.put()),
             "Shadow shader view");
}

// Formats not listed count as four bytes. A new format of another size needs its own case, or the
// totals drift.
uint64_t texel_bytes(DXGI_FORMAT format) {
    switch (format) {
        case DXGI_FORMAT_R32G32B32A32_FLOAT:
            return 16;
        case DXGI_FORMAT_R8_UNORM:
            return 1;
        default:
            return 4;  // the 32-bit single-channel formats
    }
}

// Sums the mip chain, halving each side down to at least 1, then multiplies by array size and
// sample count. A 4 x 2 texture of four-byte texels with three levels has 8 + 2 + 1 = 11 texels,
// or 44 bytes; with one level and four samples it has 8 x 4 x 4 = 128. This is the texel payload,
// without any padding the driver adds.
uint64_t texture_bytes(ID3D11Texture2D* texture) {
    if (!texture) return 0;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    uint64_t bytes = 0;
    uint64_t w = desc.Width, h = desc.Height;
    const UINT levels = desc.MipLevels == 0 ? 1 : desc.MipLevels;
    for (UINT level = 0; level < levels; ++level) {
        bytes += w * h * texel_bytes(desc.Format);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return bytes * desc.ArraySize * std::max<UINT>(desc.SampleDesc.Count, 1);
}

uint64_t buffer_bytes(ID3D11Buffer* buffer) {
    if (!buffer) return 0;
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    return desc.ByteWidth;
}

}  // namespace

// Views are dropped ahead of the textures they look into.
GpuDevice::~GpuDevice() {
    // Objects go before the context, the context before the device.
    material_buffers.clear();
    partitions.clear();
    content = ContentTextures{};
    maps = MapTextures{};
    targets = GpuTargets{};
    shadow_view.reset();
    shadow_depth_view.reset();
    shadow_texture.reset();
    bump_view.reset();
    bump_texture.reset();
    // Unbinds whatever is still set on the context, which would otherwise hold references to
    // objects released above. The test covers a device whose creation failed before a context
    // existed.
    if (context) context->ClearState();
    context.reset();
}

uint64_t GpuDevice::held_bytes() const {
    return device_bytes(*this);
}

// Tells whether a frame of this size and mesh finds its targets and mesh buffers already here. The
// size must match exactly, and a flat frame asks for nothing more.
bool GpuDevice::suits(int32_t width, int32_t height, const Geometry* geometry) const {
    if (target_width != width || target_height != height) return false;
    if (!geometry) return true;
    for (const MaterialBuffers& buffers : material_buffers) {
        // The buffers hold their geometry weakly. An expired entry locks to null and so cannot
        // match, even if a new geometry was allocated at the old address.
        const std::shared_ptr<const Geometry> held = buffers.geometry.lock();
        if (held.get() == geometry) return true;
    }
    return false;
}

// A device that was not created does not count as lost. Otherwise the removed reason is a success
// code for as long as the device works.
bool GpuDevice::lost() const {
    return device && FAILED(device->GetDeviceRemovedReason());
}

void GpuDevice::end_thread_use() {
    d3d11_release_thread(device.get());
}

// Creates the device for real on the adapter that passed the trial. The unique_ptr owns it from
// the start, so a throw in any later step releases what was already made.
std::unique_ptr<GpuDevice> create_device() {
    ComRef<IDXGIAdapter1> adapter = choose_adapter();
    auto d = std::make_unique<GpuDevice>();
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    check_hr(D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                               D3D11_SDK_VERSION, d->device.put(), nullptr, d->context.put()),
             "D3D11 hardware device");
    DXGI_ADAPTER_DESC1 desc{};
    check_hr(adapter->GetDesc1(&desc), "Adapter name");
    // The capacity is passed in characters, not bytes, hence the division.
    d->adapter = utf8_name(desc.Description, sizeof desc.Description / sizeof desc.Description[0]);
    d->dedicated = desc.DedicatedVideoMemory;
    make_pipeline(*d);
    return d;
}

// Counts buffers and textures only; shaders, states, samplers and views add nothing. Empty members
// count as zero, so it can be called before targets or content exist.
uint64_t device_bytes(const GpuDevice& d) {
    uint64_t bytes = buffer_bytes(d.frame_constants.get()) + texture_bytes(d.bump_texture.get()) +
                     texture_bytes(d.shadow_texture.get());
    // A partition can be held by both the cache and material buffers: each
    // counts once.
    std::set<const EdgePartitionEntry*> partitions;
    for (const MaterialBuffers& m : d.material_buffers) {
        bytes += buffer_bytes(m.original.get()) + buffer_bytes(m.posed.get()) +
                 buffer_bytes(m.indices.get());
        if (m.partition) partitions.insert(m.partition.get());
    }
    for (const auto& e : d.partitions) partitions.insert(e.get());
    // Summed from the set rather than in the loops above, where a shared partition of 100 bytes
    // would have come out as 200.
    for (const EdgePartitionEntry* e : partitions)
        bytes += buffer_bytes(e->interior.get()) + buffer_bytes(e->fringe.get());
    const GpuTargets& t = d.targets;
    bytes += texture_bytes(t.color.get()) + texture_bytes(t.depth.get()) +
             texture_bytes(t.resolved.get()) + texture_bytes(t.readback.get()) +
             texture_bytes(t.composite.get()) + texture_bytes(t.mask[0].get()) +
             texture_bytes(t.mask[1].get());
    const ContentTextures& c = d.content;
    bytes += texture_bytes(c.source.get());
    for (const CachedTexture& f : c.faces) bytes += texture_bytes(f.texture.get());
    const MapTextures& m = d.maps;
    // A texture cache added to the device has to be listed here as well, or its memory goes
    // missing from the total.
    for (const CachedTexture* map : {&m.grain, &m.grunge, &m.contour, &m.torn, &m.fibers,
                                     &m.surface_multiply, &m.surface_add}) {
        bytes += texture_bytes(map->texture.get());
    }
    return bytes;
}

}  // namespace korvane
