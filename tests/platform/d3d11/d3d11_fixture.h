// A device on the first adapter and helpers to make and read back resources,
// for tests of the Direct3D 11 layer. Tests skip, with the reason, where no
// device can be created (no EGL or OpenGL 4.5 here, no display under wine).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/d3d11_api.h"
#include "platform/d3d11/shader_source.h"

// Wine's Direct3D 11 is an implementation of its own, with gaps, and not
// the one these tests are about: under wine they skip.
inline bool running_under_wine() {
#ifdef _WIN32
    // ntdll is loaded in each Windows process, and GetModuleHandleW adds no reference, so there is
    // nothing to free. Wine's ntdll exports wine_get_version, which Windows' own does not have.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Owns one reference to a COM object and releases it on destruction. It never calls AddRef and
// cannot be copied, so a reference only comes in through put(), as creation calls and getters
// deliver it, or by a move from another Com.
template <class T>
class Com {
public:
    Com() = default;
    Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Com& operator=(Com&& other) noexcept {
        // The reference held so far is released before the pointer is overwritten, or it would be
        // lost.
        reset();
        p_ = std::exchange(other.p_, nullptr);
        return *this;
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() { reset(); }

    // For out-parameters. It empties the Com first because the callee simply overwrites the
    // pointer, so calling it on a filled Com gives up the old object even if the call then fails.
    T** put() {
        reset();
        return &p_;
    }
    // For calls that take an interface id and a void**, such as CreateDXGIFactory1.
    void** put_void() { return reinterpret_cast<void**>(put()); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// googletest builds a new fixture object for each test, so each has its own device and context,
// and bindings left on the context do not reach the next test.
class D3D11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and googletest then leaves out the test body. The members
        // are still null at that point, so a derived SetUp has to check IsSkipped() before it uses
        // them.
        if (running_under_wine()) GTEST_SKIP() << "Direct3D 11 under wine is wine's own";
        Com<IDXGIFactory1> factory;
        if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.put_void()))) {
            GTEST_SKIP() << "no DXGI factory";
        }
        if (factory->EnumAdapters1(0, adapter.put()) != S_OK) {
            GTEST_SKIP() << "no graphics adapter (no EGL display with OpenGL 4.5)";
        }
        // The only level offered, so creation fails, and the test skips, on an adapter that cannot
        // provide 11_0.
        const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_0;
        D3D_FEATURE_LEVEL level{};
        // When an adapter is passed, Direct3D requires the driver type to be UNKNOWN; naming a
        // hardware driver together with it is an error.
        const HRESULT hr =
            D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &wanted, 1,
                              D3D11_SDK_VERSION, device.put(), &level, context.put());
        if (FAILED(hr)) {
            GTEST_SKIP() << "no Direct3D 11 device on the first adapter: " << std::hex << hr;
        }
    }

    // A failed creation is recorded by EXPECT but does not stop the test, and the result is then
    // null. Callers check it with ASSERT_TRUE before using it.
    Com<ID3D11Buffer> make_buffer(UINT bytes, D3D11_USAGE usage, UINT bind, UINT cpu = 0,
                                  UINT misc = 0, UINT stride = 0, const void* data = nullptr) {
        D3D11_BUFFER_DESC desc{bytes, usage, bind, cpu, misc, stride};
        D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
        Com<ID3D11Buffer> buffer;
        // Null data must become a null description pointer, because a description holding a null
        // pointer is not the same as having no initial data.
        EXPECT_EQ(device->CreateBuffer(&desc, data ? &initial : nullptr, buffer.put()), S_OK);
        return buffer;
    }

    Com<ID3D11Buffer> structured(UINT stride, UINT count, UINT bind, const void* data = nullptr) {
        // The size is computed from the stride, so it is a multiple of it, as structured buffers
        // require: 44 * 70 = 3080 bytes.
        return make_buffer(stride * count, D3D11_USAGE_DEFAULT, bind, 0,
                           D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, stride, data);
    }

    // The size is passed on as it is, so it has to be a multiple of 16 or the creation fails.
    Com<ID3D11Buffer> constants(const void* data, UINT bytes) {
        return make_buffer(bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0, data);
    }

    // Static, so that it can be called without a fixture object. A level count of 0 asks for the
    // full mip chain, and 1 for the top level only.
    static D3D11_TEXTURE2D_DESC texture_desc(UINT width, UINT height, DXGI_FORMAT format, UINT bind,
                                             UINT samples = 1, UINT levels = 1) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = levels;
        desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc = {samples, 0};
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = bind;
        return desc;
    }

    // As with make_buffer, a refused description gives a null Com and a recorded failure. Data,
    // where given, needs one entry for each level.
    Com<ID3D11Texture2D> make_texture(const D3D11_TEXTURE2D_DESC& desc,
                                      const D3D11_SUBRESOURCE_DATA* data = nullptr) {
        Com<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, data, texture.put()), S_OK);
        return texture;
    }

    // The bytes of a buffer, through a staging copy.
    std::vector<unsigned char> read_buffer(ID3D11Buffer* buffer) {
        D3D11_BUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        // A default-usage buffer cannot be mapped for reading here, so the bytes go through a
        // staging buffer. It has the same size because CopyResource copies whole resources only.
        Com<ID3D11Buffer> staging =
            make_buffer(desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        context->CopyResource(staging.get(), buffer);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        std::vector<unsigned char> bytes;
        // With no flags, Map waits until the GPU has finished the copy and the work queued before
        // it, so no flush or query is needed.
        EXPECT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        // `mapped` was zeroed, so a failed Map leaves a null pointer here. The caller then gets an
        // empty vector, which a size check will catch.
        if (mapped.pData == nullptr) return bytes;
        const auto* p = static_cast<const unsigned char*>(mapped.pData);
        bytes.assign(p, p + desc.ByteWidth);
        context->Unmap(staging.get(), 0);
        return bytes;
    }

    // T must be trivially copyable and laid out like the buffer's elements. The count is rounded
    // down, so a tail shorter than one T is dropped, and an empty buffer skips the memcpy.
    template <class T>
    std::vector<T> read_buffer_as(ID3D11Buffer* buffer) {
        const std::vector<unsigned char> bytes = read_buffer(buffer);
        std::vector<T> values(bytes.size() / sizeof(T));
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // One level of a texture as tightly packed texels of `texel_bytes`,
    // through a staging copy mapped with the row pitch it reports.
    template <class T>
    std::vector<T> read_texture(ID3D11Texture2D* texture, UINT level = 0) {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        // Keeps the size, format, level count and sample count, since CopyResource needs both
        // textures to agree in them. The usage and flags change because a staging texture can have
        // no binding.
        D3D11_TEXTURE2D_DESC staging_desc = desc;
        staging_desc.Usage = D3D11_USAGE_STAGING;
        staging_desc.BindFlags = 0;
        staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        staging_desc.MiscFlags = 0;
        Com<ID3D11Texture2D> staging = make_texture(staging_desc);
        context->CopyResource(staging.get(), texture);
        // Each level halves the size, rounding down but never below 1: a width of 13 is 3 at level
        // 2, and at level 4 the shift gives 0, so 1 is used.
        const UINT width = desc.Width >> level ? desc.Width >> level : 1;
        const UINT height = desc.Height >> level ? desc.Height >> level : 1;
        D3D11_MAPPED_SUBRESOURCE mapped{};
        std::vector<T> texels;
        EXPECT_EQ(context->Map(staging.get(), level, D3D11_MAP_READ, 0, &mapped), S_OK);
        if (mapped.pData == nullptr) return texels;
        const size_t row = texel_bytes(desc.Format) * width;
        EXPECT_GE(mapped.RowPitch, row);
        std::vector<unsigned char> bytes(row * height);
        // Copied row by row because the driver may pad its rows: 13 texels of 4 bytes are 52
        // bytes, while RowPitch can be larger. One single copy would take the padding along as
        // texels.
        for (UINT y = 0; y < height; ++y) {
            std::memcpy(bytes.data() + y * row,
                        static_cast<const unsigned char*>(mapped.pData) + y * mapped.RowPitch, row);
        }
        context->Unmap(staging.get(), level);
        // Counts values of T, not texels. An 8x8 texture of four floats read as float gives 256
        // values, four for each texel.
        texels.resize(bytes.size() / sizeof(T));
        std::memcpy(texels.data(), bytes.data(), texels.size() * sizeof(T));
        return texels;
    }

    // The default covers the four-byte formats in use here, R32_FLOAT, R32_TYPELESS and D32_FLOAT.
    // A format of another size needs its own case, or read_texture computes wrong row lengths.
    static size_t texel_bytes(DXGI_FORMAT format) {
        switch (format) {
            case DXGI_FORMAT_R32G32B32A32_FLOAT:
                return 16;
            case DXGI_FORMAT_R8_UNORM:
                return 1;
            default:
                return 4;
        }
    }

    // Looks the program up by its label and turns it into the form that the device's create calls
    // take. An unknown label records a failure and returns an empty vector, which the create call
    // then receives.
    std::vector<unsigned char> bytecode(const char* label) {
        std::vector<unsigned char> code;
        const ShaderSource* source = find_shader_source(label);
        EXPECT_NE(source, nullptr) << label;
        if (source == nullptr) return code;
        std::string error;
        EXPECT_EQ(shader_bytecode(*source, code, error), S_OK) << label << ": " << error;
        return code;
    }

    // Failures carry the label, because the result code alone does not say which program was
    // refused. The returned Com is then null.
    Com<ID3D11ComputeShader> compute_shader(const char* label) {
        const std::vector<unsigned char> code = bytecode(label);
        Com<ID3D11ComputeShader> shader;
        EXPECT_EQ(device->CreateComputeShader(code.data(), code.size(), nullptr, shader.put()),
                  S_OK)
            << label;
        return shader;
    }

    Com<ID3D11VertexShader> vertex_shader(const char* label) {
        const std::vector<unsigned char> code = bytecode(label);
        Com<ID3D11VertexShader> shader;
        EXPECT_EQ(device->CreateVertexShader(code.data(), code.size(), nullptr, shader.put()), S_OK)
            << label;
        return shader;
    }

    Com<ID3D11PixelShader> pixel_shader(const char* label) {
        const std::vector<unsigned char> code = bytecode(label);
        Com<ID3D11PixelShader> shader;
        EXPECT_EQ(device->CreatePixelShader(code.data(), code.size(), nullptr, shader.put()), S_OK)
            << label;
        return shader;
    }

    // A null description views the whole resource in its own format. A typeless texture has no
    // such format and needs a description.
    Com<ID3D11ShaderResourceView> srv(ID3D11Resource* resource,
                                      const D3D11_SHADER_RESOURCE_VIEW_DESC* desc = nullptr) {
        Com<ID3D11ShaderResourceView> view;
        EXPECT_EQ(device->CreateShaderResourceView(resource, desc, view.put()), S_OK);
        return view;
    }

    Com<ID3D11UnorderedAccessView> uav(ID3D11Resource* resource) {
        Com<ID3D11UnorderedAccessView> view;
        EXPECT_EQ(device->CreateUnorderedAccessView(resource, nullptr, view.put()), S_OK);
        return view;
    }

    // Members are destroyed in reverse order, so the context is released first, then the device,
    // then the adapter.
    Com<IDXGIAdapter1> adapter;
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
};
