// The objects a device creates: resources, views, states and shaders, each
// an implementation of its Direct3D 11 interface holding its OpenGL object.
// Staging resources live in CPU memory (they are only copied to and read).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/d3d11/d3d11_api.h"
#include "platform/d3d11/gl/gl_core.h"
#include "platform/d3d11/gl/gl_formats.h"
#include "platform/d3d11/gl/gl_program.h"
#include "platform/d3d11/gl/shader_package.h"

namespace korvane::d3d11gl {

// Reference counting and QueryInterface for one interface chain.
template <class Interface>
class Unknown : public Interface {
public:
    Unknown() = default;
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;
    virtual ~Unknown() = default;

    // On an unknown interface the caller finds null in *object along with E_NOINTERFACE. A
    // reference is added only on success, and the caller has to release it.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = query(riid);
        if (*object == nullptr) return E_NOINTERFACE;
        this->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The atomic decrement gives the value 0 to one caller alone, so the object is deleted
        // once. The count is kept in a local because the member is gone after the delete.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // An override tests the interfaces it adds and passes the rest to its base, with the chain
    // ending here. The cast comes before the conversion to void*, so the caller gets the address
    // of the interface it asked for.
    virtual void* query(REFIID riid) {
        if (riid == __uuidof(IUnknown)) return static_cast<IUnknown*>(this);
        return nullptr;
    }

private:
    // The creator owns this first reference. Storing a new object in a Ref makes the count 2, so
    // the creator still has to hand on or release its own.
    std::atomic<ULONG> references_{1};
};

// A reference that adds on copy and releases on destruction.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* p) : p_(p) {  // NOLINT: implicit, like a raw pointer
        if (p_ != nullptr) p_->AddRef();
    }
    Ref(const Ref& other) : Ref(other.p_) {}
    Ref& operator=(const Ref& other) {
        // The new object is referenced before the old one is released, which happens when `copy`
        // goes out of scope with the swapped-out pointer. Assigning a Ref to itself therefore
        // cannot drop the last reference.
        Ref copy(other);
        std::swap(p_, copy.p_);
        return *this;
    }
    ~Ref() {
        if (p_ != nullptr) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Sharing ownership of the Core lets an object outlive its device: core_ is destroyed only after
// the body of a derived destructor has run, so that body can still reach the OpenGL context.
template <class Interface>
class Child : public Unknown<Interface> {
public:
    explicit Child(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    void GetDevice(ID3D11Device** device) override {
        *device = core_->device.load();
        // The Core's device pointer may be null, and the caller then gets null; otherwise it gets
        // a reference it has to release.
        if (*device != nullptr) (*device)->AddRef();
    }
    const std::shared_ptr<Core>& core() const { return core_; }

protected:
    void* query(REFIID riid) override {
        if (riid == __uuidof(ID3D11DeviceChild)) return static_cast<ID3D11DeviceChild*>(this);
        return Unknown<Interface>::query(riid);
    }
    std::shared_ptr<Core> core_;
};

class Buffer final : public Child<ID3D11Buffer> {
public:
    Buffer(std::shared_ptr<Core> core, const D3D11_BUFFER_DESC& d)
        : Child(std::move(core)), desc(d) {}
    ~Buffer() override;
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        *dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
    }
    void GetDesc(D3D11_BUFFER_DESC* out) override { *out = desc; }

    const D3D11_BUFFER_DESC desc;
    GLuint name = 0;                 // 0 for staging buffers
    std::vector<unsigned char> cpu;  // staging and dynamic buffers

protected:
    void* query(REFIID riid) override;
};

class Texture2D final : public Child<ID3D11Texture2D> {
public:
    Texture2D(std::shared_ptr<Core> core, const D3D11_TEXTURE2D_DESC& d, const GlFormat& f)
        : Child(std::move(core)), desc(d), format(f) {}
    ~Texture2D() override;
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    }
    void GetDesc(D3D11_TEXTURE2D_DESC* out) override { *out = desc; }

    // Clamped to 1, since the shorter side of a texture reaches 0 first: at level 7 a 256 by 64
    // texture gives 256 >> 7 = 2 and 64 >> 7 = 0, which becomes 1. The level must be below 32, the
    // bits in a UINT, for the shift to be defined.
    UINT level_width(UINT level) const { return desc.Width >> level ? desc.Width >> level : 1; }
    UINT level_height(UINT level) const { return desc.Height >> level ? desc.Height >> level : 1; }
    bool multisampled() const { return desc.SampleDesc.Count > 1; }
    // OpenGL gives multisampled textures a target of their own, so calls on this texture need this
    // value and not a fixed GL_TEXTURE_2D. A sample count of 1 is an ordinary texture.
    GLenum target() const { return multisampled() ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D; }

    const D3D11_TEXTURE2D_DESC desc;  // MipLevels resolved (never 0)
    const GlFormat format;
    GLuint name = 0;  // 0 for staging textures
    // Staging textures: every level's rows, each level at `offsets[level]`,
    // rows `pitches[level]` bytes apart (aligned to 256 bytes, as drivers do).
    std::vector<unsigned char> cpu;
    // Row r of a level starts at offsets[level] + r * pitches[level]: with offset 65536 and pitch
    // 512, row 3 starts at 67072.
    std::vector<size_t> offsets;
    std::vector<UINT> pitches;

protected:
    void* query(REFIID riid) override;
};

// What a view looks at: one of the two resource kinds, referenced.
struct ViewTarget {
    // Holds the reference that keeps the raw pointers below valid; they add none of their own.
    Ref<ID3D11Resource> resource;
    Buffer* buffer = nullptr;
    Texture2D* texture = nullptr;
};

class ShaderResourceView final : public Child<ID3D11ShaderResourceView> {
public:
    ShaderResourceView(std::shared_ptr<Core> core, ViewTarget t,
                       const D3D11_SHADER_RESOURCE_VIEW_DESC& d)
        : Child(std::move(core)), target(std::move(t)), desc(d) {}
    ~ShaderResourceView() override;
    // Uses the resource without a null test, so a view has to be built with a non-null target. The
    // reference added belongs to the caller.
    void GetResource(ID3D11Resource** resource) override {
        *resource = target.resource.get();
        (*resource)->AddRef();
    }
    void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* out) override { *out = desc; }

    const ViewTarget target;
    const D3D11_SHADER_RESOURCE_VIEW_DESC desc;
    GLuint texture = 0;     // what is bound to the texture unit
    // The destructor deletes this name and not `texture`, which may be the resource's own name and
    // is then the resource's to delete.
    GLuint owned_view = 0;  // a texture view made for a level range or a format
    GLintptr offset = 0;    // buffers: bytes bound as a storage block
    GLsizeiptr size = 0;
};

// Owns no OpenGL object, so it needs no destructor of its own: its fields are parameters for
// binding the target's buffer or texture.
class UnorderedAccessView final : public Child<ID3D11UnorderedAccessView> {
public:
    UnorderedAccessView(std::shared_ptr<Core> core, ViewTarget t,
                        const D3D11_UNORDERED_ACCESS_VIEW_DESC& d)
        : Child(std::move(core)), target(std::move(t)), desc(d) {}
    void GetResource(ID3D11Resource** resource) override {
        *resource = target.resource.get();
        (*resource)->AddRef();
    }
    void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* out) override { *out = desc; }

    const ViewTarget target;
    const D3D11_UNORDERED_ACCESS_VIEW_DESC desc;
    GLenum image_format = 0;  // textures
    GLintptr offset = 0;      // buffers
    GLsizeiptr size = 0;
};

class RenderTargetView final : public Child<ID3D11RenderTargetView> {
public:
    RenderTargetView(std::shared_ptr<Core> core, ViewTarget t,
                     const D3D11_RENDER_TARGET_VIEW_DESC& d)
        : Child(std::move(core)), target(std::move(t)), desc(d) {}
    void GetResource(ID3D11Resource** resource) override {
        *resource = target.resource.get();
        (*resource)->AddRef();
    }
    void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* out) override { *out = desc; }

    const ViewTarget target;
    const D3D11_RENDER_TARGET_VIEW_DESC desc;
    // A framebuffer attachment takes a texture name and a level, so drawing to one mip needs no
    // separate texture view.
    GLint level = 0;
};

class DepthStencilView final : public Child<ID3D11DepthStencilView> {
public:
    DepthStencilView(std::shared_ptr<Core> core, ViewTarget t,
                     const D3D11_DEPTH_STENCIL_VIEW_DESC& d)
        : Child(std::move(core)), target(std::move(t)), desc(d) {}
    void GetResource(ID3D11Resource** resource) override {
        *resource = target.resource.get();
        (*resource)->AddRef();
    }
    void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* out) override { *out = desc; }

    const ViewTarget target;
    const D3D11_DEPTH_STENCIL_VIEW_DESC desc;
    GLint level = 0;
};

// One template can serve the four state kinds because OpenGL has an object for samplers but none
// for rasterizer, depth or blend state, for which the description is all there is to hold.
template <class Interface, class Desc>
class State final : public Child<Interface> {
public:
    State(std::shared_ptr<Core> core, const Desc& d) : Child<Interface>(std::move(core)), desc(d) {}
    ~State() override {
        if (sampler != 0 && this->core_->make_current()) glDeleteSamplers(1, &sampler);
    }
    void GetDesc(Desc* out) override { *out = desc; }

    const Desc desc;
    GLuint sampler = 0;  // sampler states only
};

using RasterizerState = State<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using DepthStencilState = State<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using BlendState = State<ID3D11BlendState, D3D11_BLEND_DESC>;
using SamplerState = State<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

// A vertex or pixel shader holds its compiled stage (linked with its partner
// at the first draw); a compute shader holds its whole program.
template <class Interface>
class Shader final : public Child<Interface> {
public:
    Shader(std::shared_ptr<Core> core, ShaderPackage p)
        : Child<Interface>(std::move(core)), package(std::move(p)) {}
    ~Shader() override {
        // Comes before the context check, so the Core is told even when the context cannot be made
        // current.
        this->core_->forget_shader(serial);
        if (this->core_->make_current()) {
            if (shader != 0) glDeleteShader(shader);
            if (linked.program != 0) glDeleteProgram(linked.program);
        }
    }

    const ShaderPackage package;
    // A number of its own identifies the shader, since OpenGL may reuse a deleted name and the
    // allocator a freed address.
    const uint64_t serial = Core::next_serial();
    GLuint shader = 0;
    LinkedProgram linked;  // compute shaders
};

using VertexShader = Shader<ID3D11VertexShader>;
using PixelShader = Shader<ID3D11PixelShader>;
using ComputeShader = Shader<ID3D11ComputeShader>;

}  // namespace korvane::d3d11gl
