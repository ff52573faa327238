// The device and its immediate context over one OpenGL context.
#pragma once

#include <array>
#include <memory>

#include "platform/d3d11/d3d11_api.h"
#include "platform/d3d11/gl/gl_core.h"
#include "platform/d3d11/gl/gl_objects.h"

namespace korvane::d3d11gl {

// Puts a Direct3D 11 device and its immediate context on top of OpenGL. Device creates the
// resources, views, states and shaders, which share its Core and keep it alive. Context holds the
// caller's bindings in counted references and slot arrays, where its private helpers find them
// when a draw or dispatch comes. The context is a member of the device and refers back to it, so
// the name is needed here ahead of the definition. Bound objects hold the Core and not the device,
// so a binding does not keep the device alive.
class Device;

// The bindings of one shader stage.
struct StageBindings {
    // The array index is the Direct3D slot number, and a null Ref is an empty slot. operator[] on
    // std::array does not check its index, so a setter has to keep start + count within the
    // array's size.
    std::array<Ref<ID3D11Buffer>, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT> constants;
    std::array<Ref<ID3D11ShaderResourceView>, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT>
        resources;
    std::array<Ref<ID3D11SamplerState>, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT> samplers;
};

// The immediate context. It records what Direct3D binds and turns it into
// OpenGL state at each draw and dispatch; its reference count is the
// device's, as the context lives exactly as long as its device.
class Context final : public ID3D11DeviceContext {
public:
    // Only stores the reference, which lets Device build its context_ member from itself while its
    // own construction is still under way.
    explicit Context(Device& device) : device_(device) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    virtual ~Context() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    void GetDevice(ID3D11Device** device) override;

    void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
    void PSSetShaderResources(UINT start, UINT count,
                              ID3D11ShaderResourceView* const* views) override;
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                     UINT instance_count) override;
    void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                     UINT instance_count) override;
    void DrawIndexed(UINT index_count, UINT start_index, INT base_vertex) override;
    void Draw(UINT vertex_count, UINT start_vertex) override;
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP map_type, UINT map_flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;
    void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
    void IASetInputLayout(ID3D11InputLayout* layout) override;
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
    void VSSetShaderResources(UINT start, UINT count,
                              ID3D11ShaderResourceView* const* views) override;
    void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depth) override;
    void OMSetBlendState(ID3D11BlendState* state, const FLOAT blend_factor[4],
                         UINT sample_mask) override;
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencil_ref) override;
    void Dispatch(UINT x, UINT y, UINT z) override;
    void RSSetState(ID3D11RasterizerState* state) override;
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
    void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                           const void* data, UINT row_pitch, UINT depth_pitch) override;
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                               UINT8 stencil) override;
    void ResolveSubresource(ID3D11Resource* destination, UINT destination_subresource,
                            ID3D11Resource* source, UINT source_subresource,
                            DXGI_FORMAT format) override;
    void CSSetShaderResources(UINT start, UINT count,
                              ID3D11ShaderResourceView* const* views) override;
    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT* initial_counts) override;
    void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                     UINT instance_count) override;
    void CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
    void CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
    // Direct3D defines this as a return to the default state, so a binding field added below needs
    // resetting here too, to the value its initialiser gives.
    void ClearState() override;
    void Flush() override;

private:
    Core& core() const;
    // The enumerator's value is the index into stages_, so the values passed must be 0, 1 or 2;
    // another one would reach past the three entries.
    StageBindings& stage(ShaderStage s) { return stages_[static_cast<int>(s)]; }
    void bind_resources(const LinkedProgram& program);
    bool bind_framebuffer();
    void apply_pipeline_state();
    // The result depends on the pair of bound shaders, because the vertex and pixel stages are
    // compiled apart and become a program only once linked.
    const LinkedProgram* draw_program();

    // Not counted: the device contains this object, so a counted reference from here would keep
    // the device alive for ever.
    Device& device_;
    std::array<StageBindings, 3> stages_;
    // Kept outside StageBindings because the compute setter is the only one here that binds
    // unordered access views.
    std::array<Ref<ID3D11UnorderedAccessView>, D3D11_PS_CS_UAV_REGISTER_COUNT> uavs_;
    // A Ref keeps a bound object alive after the caller lets go of it: a shader with count 1 rises
    // to 2 when stored here, and the caller's Release leaves 1 until the Ref is replaced.
    Ref<ID3D11VertexShader> vertex_shader_;
    Ref<ID3D11PixelShader> pixel_shader_;
    Ref<ID3D11ComputeShader> compute_shader_;
    Ref<ID3D11Buffer> index_buffer_;
    DXGI_FORMAT index_format_ = DXGI_FORMAT_UNKNOWN;
    // Direct3D gives this offset in bytes, while DrawIndexed's start_index counts indices: with
    // 16-bit indices, offset 64 and start_index 10, the first index lies at byte 64 + 10 * 2 = 84.
    UINT index_offset_ = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    std::array<Ref<ID3D11RenderTargetView>, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> targets_;
    Ref<ID3D11DepthStencilView> depth_target_;
    Ref<ID3D11BlendState> blend_;
    std::array<FLOAT, 4> blend_factor_{1, 1, 1, 1};
    UINT sample_mask_ = D3D11_DEFAULT_SAMPLE_MASK;
    Ref<ID3D11DepthStencilState> depth_state_;
    Ref<ID3D11RasterizerState> rasterizer_;
    D3D11_VIEWPORT viewport_{};
    // A zeroed viewport looks the same as one a caller set to zero size, so a separate flag is
    // needed to tell them apart.
    bool have_viewport_ = false;
};

class Device final : public ID3D11Device {
public:
    explicit Device(std::shared_ptr<Core> core);
    // context_ refers to the Device that encloses it, so a copied device would hold a context
    // still pointing at the old one.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override;

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial_data,
                         ID3D11Buffer** buffer) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                            const D3D11_SUBRESOURCE_DATA* initial_data,
                            ID3D11Texture2D** texture) override;
    HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                     const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override;
    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource,
                                      const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** view) override;
    HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                   const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override;
    HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                   const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override;
    HRESULT CreateVertexShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                               ID3D11VertexShader** shader) override;
    HRESULT CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                              ID3D11PixelShader** shader) override;
    HRESULT CreateComputeShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                ID3D11ComputeShader** shader) override;
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                    ID3D11DepthStencilState** state) override;
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                  ID3D11RasterizerState** state) override;
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sample_count,
                                          UINT* quality_levels) override;
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
    HRESULT GetDeviceRemovedReason() override;
    // By Direct3D's rules the caller must release the context it gets. As the count is shared, a
    // device at 1 goes to 2 here, and releasing the device first leaves 1, so both live until the
    // context is released.
    void GetImmediateContext(ID3D11DeviceContext** context) override;

    // Child stores its own copy of this pointer, so the Core lasts until the last created object
    // is gone, even after the device. Code that keeps just the returned reference must not outlive
    // the device.
    const std::shared_ptr<Core>& core() const { return core_; }

private:
    // T appears in no parameter, so a call has to name it, while Interface is deduced from the out
    // pointer. One template can serve the three shader kinds because Shader's constructor takes
    // the same arguments for each.
    template <class T, class Interface>
    HRESULT create_shader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                          ShaderStage stage, Interface** shader);

    std::shared_ptr<Core> core_;
    // Members are built in this order and destroyed in reverse: core_ exists before the context
    // and is still there while its bindings are released. references_ is initialised after it, so
    // Context's constructor must not count references on the device.
    Context context_;
    std::atomic<ULONG> references_{1};
};

}  // namespace korvane::d3d11gl
