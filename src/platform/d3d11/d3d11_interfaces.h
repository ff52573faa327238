// The COM-style interfaces and entry points of the Direct3D 11 subset
// implemented over OpenGL: abstract classes with the documented method names
// and signatures, reference counted through AddRef/Release.
#pragma once

#include "platform/d3d11/d3d11_types.h"

// __uuidof as the Windows compilers provide it: the interface id of a type.
// Returned by value, so that no object with vague linkage (which a shared
// library would export) stands behind it.
template <class T>
IID d3d11_interface_id();
// Only the template's declaration is general, so naming a type that has no specialization below
// (ID3D11View, for instance) compiles and then fails at link time. The leading :: keeps the macro
// usable inside any namespace. The result is a temporary: it lasts through the call it is passed
// to, so its address must not be kept.
#define __uuidof(type) (::d3d11_interface_id<type>())

// The macro declares the struct before specializing on it, which lets the ids stand ahead of the
// interface definitions; it has to be used at global scope for both names to match. A full
// specialization is not implicitly inline, so without the keyword each source file that includes
// this header would define the function again and linking would fail.
#define KORVANE_D3D11_INTERFACE_ID(type, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    struct type;                                                                     \
    template <>                                                                      \
    inline IID d3d11_interface_id<type>() {                                          \
        return IID{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};                    \
    }

// The arguments are one 32-bit value, two 16-bit values and eight single bytes in text order, so
// this line reads 00000000-0000-0000-C000-000000000046. A new interface needs its own line here
// before __uuidof can name it.
KORVANE_D3D11_INTERFACE_ID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xc0, 0, 0, 0, 0, 0, 0, 0x46)
KORVANE_D3D11_INTERFACE_ID(IDXGIFactory1, 0x770aae78, 0xf26f, 0x4dba, 0xa8, 0x29, 0x25, 0x3c, 0x83,
                           0xd1, 0xb3, 0x87)
KORVANE_D3D11_INTERFACE_ID(IDXGIAdapter, 0x2411e7e1, 0x12ac, 0x4ccf, 0xbd, 0x14, 0x97, 0x98, 0xe8,
                           0x53, 0x4d, 0xc0)
KORVANE_D3D11_INTERFACE_ID(IDXGIAdapter1, 0x29038f61, 0x3839, 0x4626, 0x91, 0xfd, 0x08, 0x68, 0x79,
                           0x01, 0x1a, 0x05)
KORVANE_D3D11_INTERFACE_ID(ID3D11Device, 0xdb6f6ddb, 0xac77, 0x4e88, 0x82, 0x53, 0x81, 0x9d, 0xf9,
                           0xbb, 0xf1, 0x40)
KORVANE_D3D11_INTERFACE_ID(ID3D11DeviceContext, 0xc0bfa96c, 0xe089, 0x44fb, 0x8e, 0xaf, 0x26, 0xf8,
                           0x79, 0x61, 0x90, 0xda)
KORVANE_D3D11_INTERFACE_ID(ID3D11DeviceChild, 0x1841e5c8, 0x16b0, 0x489b, 0xbc, 0xc8, 0x44, 0xcf,
                           0xb0, 0xd5, 0xde, 0xae)
KORVANE_D3D11_INTERFACE_ID(ID3D11Resource, 0xdc8e63f3, 0xd12b, 0x4952, 0xb4, 0x7b, 0x5e, 0x45, 0x02,
                           0x6a, 0x86, 0x2d)
KORVANE_D3D11_INTERFACE_ID(ID3D11Buffer, 0x48570b85, 0xd1ee, 0x4fcd, 0xa2, 0x50, 0xeb, 0x35, 0x07,
                           0x22, 0xb0, 0x37)
KORVANE_D3D11_INTERFACE_ID(ID3D11Texture2D, 0x6f15aaf2, 0xd208, 0x4e89, 0x9a, 0xb4, 0x48, 0x95,
                           0x35, 0xd3, 0x4f, 0x9c)

struct IUnknown {
    // The result comes back through an untyped pointer, so the variable passed must be of the very
    // interface that riid names; the compiler cannot catch a mismatch. A successful call hands
    // over a reference that the caller has to release.
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    // Gives up one reference, and the last one destroys the object, so the pointer must not be
    // used after the caller's own reference is gone.
    virtual ULONG Release() = 0;

protected:
    // Protected and non-virtual: deleting through an interface pointer does not compile, which
    // leaves Release as the way to let go of an object. It also keeps a destructor out of the
    // virtual table. The interfaces below repeat the pattern, because an implicit destructor would
    // be public again.
    ~IUnknown() = default;
};

// Adds no methods; it is the type D3D11CreateDevice takes, so an IDXGIAdapter1 from the factory
// converts to it without QueryInterface.
struct IDXGIAdapter : IUnknown {
protected:
    ~IDXGIAdapter() = default;
};

struct IDXGIAdapter1 : IDXGIAdapter {
    virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;

protected:
    ~IDXGIAdapter1() = default;
};

struct IDXGIFactory1 : IUnknown {
    // DXGI_ERROR_NOT_FOUND past the last adapter.
    virtual HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;

protected:
    ~IDXGIFactory1() = default;
};

// Device children and the device refer to each other, so the names have to exist before either is
// defined.
struct ID3D11Device;
struct ID3D11DeviceContext;
// The class linkage types stay incomplete in this header: pointers to them can be passed through
// the shader calls, but nothing can be called on them.
struct ID3D11ClassLinkage;
struct ID3D11ClassInstance;

struct ID3D11DeviceChild : IUnknown {
    // The device comes back with a reference added, so the caller must release it or the device
    // outlives its owner.
    virtual void GetDevice(ID3D11Device** device) = 0;

protected:
    ~ID3D11DeviceChild() = default;
};

struct ID3D11Resource : ID3D11DeviceChild {
    // Tells a holder of a plain ID3D11Resource, such as one obtained from a view, which derived
    // interface it may cast to; here those are the buffer and the 2D texture.
    virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;

protected:
    ~ID3D11Resource() = default;
};

struct ID3D11Buffer : ID3D11Resource {
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;

protected:
    ~ID3D11Buffer() = default;
};

struct ID3D11Texture2D : ID3D11Resource {
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;

protected:
    ~ID3D11Texture2D() = default;
};

struct ID3D11View : ID3D11DeviceChild {
    // The viewed resource, with a reference added.
    virtual void GetResource(ID3D11Resource** resource) = 0;

protected:
    ~ID3D11View() = default;
};

struct ID3D11ShaderResourceView : ID3D11View {
    virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;

protected:
    ~ID3D11ShaderResourceView() = default;
};

struct ID3D11UnorderedAccessView : ID3D11View {
    virtual void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* desc) = 0;

protected:
    ~ID3D11UnorderedAccessView() = default;
};

struct ID3D11RenderTargetView : ID3D11View {
    virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;

protected:
    ~ID3D11RenderTargetView() = default;
};

struct ID3D11DepthStencilView : ID3D11View {
    virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;

protected:
    ~ID3D11DepthStencilView() = default;
};

// The shader interfaces add no methods and exist as distinct types, so that passing a pixel shader
// to CSSetShader is a compile error.
struct ID3D11ComputeShader : ID3D11DeviceChild {
protected:
    ~ID3D11ComputeShader() = default;
};

struct ID3D11VertexShader : ID3D11DeviceChild {
protected:
    ~ID3D11VertexShader() = default;
};

struct ID3D11PixelShader : ID3D11DeviceChild {
protected:
    ~ID3D11PixelShader() = default;
};

// Accepted only as null: vertices are fetched by index from buffers.
struct ID3D11InputLayout : ID3D11DeviceChild {
protected:
    ~ID3D11InputLayout() = default;
};

// State objects can be read back but have no setters: changing one field means creating another
// object and binding that.
struct ID3D11RasterizerState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;

protected:
    ~ID3D11RasterizerState() = default;
};

struct ID3D11DepthStencilState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;

protected:
    ~ID3D11DepthStencilState() = default;
};

struct ID3D11BlendState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;

protected:
    ~ID3D11BlendState() = default;
};

struct ID3D11SamplerState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;

protected:
    ~ID3D11SamplerState() = default;
};

// Bindings persist between calls, and a draw or dispatch works with whatever is bound at that
// moment. Virtual slots follow the declaration order, so after inserting or moving a method both
// callers and implementation must be rebuilt.
struct ID3D11DeviceContext : ID3D11DeviceChild {
    // The array fills consecutive slots: start 2 with count 3 sets slots 2, 3 and 4 and leaves the
    // others as they were. A null element empties its slot.
    virtual void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetShaderResources(UINT start, UINT count,
                                      ID3D11ShaderResourceView* const* views) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                             UINT instance_count) = 0;
    virtual void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                             UINT instance_count) = 0;
    // start_index counts indices, while the offset of IASetIndexBuffer counts bytes: with 16-bit
    // indices, offset 32 and start_index 6, reading begins at byte 32 + 6 * 2 = 44.
    virtual void DrawIndexed(UINT index_count, UINT start_index, INT base_vertex) = 0;
    virtual void Draw(UINT vertex_count, UINT start_vertex) = 0;
    // Check the result before touching mapped. Its pointer is valid until the matching Unmap, and
    // texture rows must be stepped by the returned row pitch, which can exceed the width in bytes.
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP map_type,
                        UINT map_flags, D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void VSSetShaderResources(UINT start, UINT count,
                                      ID3D11ShaderResourceView* const* views) = 0;
    virtual void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    // Replaces the whole set of targets, including the depth view. A texture about to be sampled
    // has to be unbound here first.
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                    ID3D11DepthStencilView* depth) = 0;
    virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT blend_factor[4],
                                 UINT sample_mask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencil_ref) = 0;
    // The arguments count thread groups, not threads. With 8x8 groups a 1920x1080 image takes 240
    // x 135 groups; a width of 1921 must round up to 241.
    virtual void Dispatch(UINT x, UINT y, UINT z) = 0;
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    // The destination comes first, here and in the resolve call; both have the same type, so the
    // compiler accepts swapped arguments.
    virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    // A null box means the whole subresource. row_pitch is the distance in bytes between rows of
    // the source data: 1024 for tightly packed rows of 256 four-byte pixels.
    virtual void UpdateSubresource(ID3D11Resource* destination, UINT subresource,
                                   const D3D11_BOX* box, const void* data, UINT row_pitch,
                                   UINT depth_pitch) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                       UINT8 stencil) = 0;
    virtual void ResolveSubresource(ID3D11Resource* destination, UINT destination_subresource,
                                    ID3D11Resource* source, UINT source_subresource,
                                    DXGI_FORMAT format) = 0;
    virtual void CSSetShaderResources(UINT start, UINT count,
                                      ID3D11ShaderResourceView* const* views) = 0;
    // initial_counts matters only to views with a hidden counter, where -1 keeps the current
    // value; it may be null otherwise.
    virtual void CSSetUnorderedAccessViews(UINT start, UINT count,
                                           ID3D11UnorderedAccessView* const* views,
                                           const UINT* initial_counts) = 0;
    virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                             UINT instance_count) = 0;
    virtual void CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    // Unbinds everything and restores default state, which also drops the references the bindings
    // held.
    virtual void ClearState() = 0;
    virtual void Flush() = 0;

protected:
    ~ID3D11DeviceContext() = default;
};

struct ID3D11Device : IUnknown {
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc,
                                 const D3D11_SUBRESOURCE_DATA* initial_data,
                                 ID3D11Buffer** buffer) = 0;
    // initial_data is null or an array with one entry per subresource, mips of the first slice
    // first: 3 mips and 2 slices need 6 entries, and mip 1 of slice 1 is entry 1 + 1 * 3 = 4.
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* initial_data,
                                    ID3D11Texture2D** texture) = 0;
    // A null desc, here and for the other view kinds, derives the view from the resource's own
    // format and full extent, so a typeless resource needs an explicit one.
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT CreateUnorderedAccessView(ID3D11Resource* resource,
                                              const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                              ID3D11UnorderedAccessView** view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) = 0;
    virtual HRESULT CreateVertexShader(const void* bytecode, SIZE_T size,
                                       ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* bytecode, SIZE_T size,
                                      ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateComputeShader(const void* bytecode, SIZE_T size,
                                        ID3D11ClassLinkage* linkage,
                                        ID3D11ComputeShader** shader) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                            ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                          ID3D11RasterizerState** state) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                       ID3D11SamplerState** state) = 0;
    // Success alone does not mean the sample count is usable: zero quality levels says the format
    // does not support it.
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sample_count,
                                                  UINT* quality_levels) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
    virtual HRESULT GetDeviceRemovedReason() = 0;
    // Returns the device's one immediate context with a reference added, so each call needs its
    // own Release.
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;

protected:
    ~ID3D11Device() = default;
};

HRESULT CreateDXGIFactory1(REFIID riid, void** factory);

// A non-null adapter must come with the unknown driver type. Feature levels are tried in array
// order, so list the preferred one first; the level obtained is written to feature_level.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver_type, HMODULE software,
                          UINT flags, const D3D_FEATURE_LEVEL* feature_levels, UINT level_count,
                          UINT sdk_version, ID3D11Device** device, D3D_FEATURE_LEVEL* feature_level,
                          ID3D11DeviceContext** context);
