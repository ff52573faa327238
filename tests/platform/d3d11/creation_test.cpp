// Creation calls refuse bad descriptions with the documented result codes and
// leave the out-pointer null.
#include <cstdint>

#include "platform/d3d11/d3d11_fixture.h"

namespace {

// One row of the table: the description, whether initial data goes with it, and the result code
// the call must give.
struct BufferCase {
    const char* what;
    D3D11_BUFFER_DESC desc;
    bool with_data;
    HRESULT expected;
};

TEST_F(D3D11Test, BufferCreationChecksTheDescription) {
    constexpr UINT kStructured = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    constexpr UINT kShaderBinds = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    // Each refused row is meant to break one rule. For instance 50 bytes hold two and a half
    // 20-byte elements, and 20 bytes are not a multiple of 16. The accepted rows at the end show
    // that strides of 20 and 44, which are no powers of two, are allowed.
    const BufferCase cases[] = {
        {"zero size",
         {0, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0},
         false,
         E_INVALIDARG},
        {"immutable without data",
         {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, 0, 0},
         false,
         E_INVALIDARG},
        {"staging with a bind flag",
         {64, D3D11_USAGE_STAGING, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_READ, 0, 0},
         false,
         E_INVALIDARG},
        {"staging without CPU access", {64, D3D11_USAGE_STAGING, 0, 0, 0, 0}, false, E_INVALIDARG},
        {"default with CPU access",
         {64, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0},
         false,
         E_INVALIDARG},
        {"constant buffer not a multiple of 16",
         {20, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0},
         false,
         E_INVALIDARG},
        {"structured without stride",
         {64, D3D11_USAGE_DEFAULT, kShaderBinds, 0, kStructured, 0},
         false,
         E_INVALIDARG},
        {"structured size not a multiple of the stride",
         {50, D3D11_USAGE_DEFAULT, kShaderBinds, 0, kStructured, 20},
         false,
         E_INVALIDARG},
        {"immutable with unordered access",
         {40, D3D11_USAGE_IMMUTABLE, kShaderBinds, 0, kStructured, 20},
         true,
         E_INVALIDARG},
        {"structured 20-byte elements",
         {40, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, kStructured, 20},
         true,
         S_OK},
        {"structured 44-byte elements",
         {88, D3D11_USAGE_DEFAULT, kShaderBinds, 0, kStructured, 44},
         false,
         S_OK},
        {"constant buffer",
         {1312, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0},
         false,
         S_OK},
    };
    // CreateBuffer reads ByteWidth bytes from the data, so this must be at least as long as the
    // largest row that passes data. Those rows ask for 40 bytes.
    const std::vector<unsigned char> data(4096, 7);
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The two pitches stay 0 because they have no meaning for a buffer.
        D3D11_SUBRESOURCE_DATA initial{data.data(), 0, 0};
        // Starts as a non-null value that points to nothing, so the null check below proves that
        // the failing call cleared it. A raw pointer is used because Com would start at null, and
        // would call Release on such a value.
        ID3D11Buffer* buffer = reinterpret_cast<ID3D11Buffer*>(uintptr_t{1});
        const HRESULT hr = device->CreateBuffer(&c.desc, c.with_data ? &initial : nullptr, &buffer);
        EXPECT_EQ(hr, c.expected);
        if (hr == S_OK) {
            // Stops the test here, since the Release on the next line would go through a null
            // pointer.
            ASSERT_NE(buffer, nullptr);
            buffer->Release();
        } else {
            EXPECT_EQ(buffer, nullptr);
        }
    }
    // Without a description there is nothing to create, and the null out-pointer must not be
    // written through on the way to the error.
    EXPECT_EQ(device->CreateBuffer(nullptr, nullptr, nullptr), E_INVALIDARG);
}

// The texture counterpart of BufferCase. The expected code also decides whether the out-pointer
// must be null afterwards.
struct TextureCase {
    const char* what;
    D3D11_TEXTURE2D_DESC desc;
    bool with_data;
    HRESULT expected;
};

TEST_F(D3D11Test, TextureCreationChecksTheDescription) {
    constexpr UINT kSrv = D3D11_BIND_SHADER_RESOURCE;
    constexpr UINT kDepthRead = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
    // Starts from the fixture's description and overrides usage and CPU access, which texture_desc
    // does not take. The defaults give a single-sample, single-level texture, so a row spells out
    // only what it is about.
    auto desc = [](UINT w, UINT h, DXGI_FORMAT f, UINT bind, UINT samples = 1,
                   D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0, UINT levels = 1) {
        D3D11_TEXTURE2D_DESC d = D3D11Test::texture_desc(w, h, f, bind, samples, levels);
        d.Usage = usage;
        d.CPUAccessFlags = cpu;
        return d;
    };
    // The sizes sit close to the limits. 16385 is one more than the 16384 texels Direct3D 11
    // allows on a side. A 4x4 texture has levels of 4, 2 and 1 texels, so asking for 4 levels is
    // one too many, while 0 levels asks for the full chain and is accepted.
    const TextureCase cases[] = {
        {"zero width", desc(0, 4, DXGI_FORMAT_R32G32B32A32_FLOAT, kSrv), false, E_INVALIDARG},
        {"zero height", desc(4, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, kSrv), false, E_INVALIDARG},
        {"wider than Direct3D 11 allows", desc(16385, 4, DXGI_FORMAT_R32_FLOAT, kSrv), false,
         E_INVALIDARG},
        {"immutable without data",
         desc(4, 4, DXGI_FORMAT_R32_FLOAT, kSrv, 1, D3D11_USAGE_IMMUTABLE), false, E_INVALIDARG},
        {"unknown format", desc(4, 4, DXGI_FORMAT_UNKNOWN, kSrv), false, E_INVALIDARG},
        {"depth binding of a colour format", desc(4, 4, DXGI_FORMAT_R32_FLOAT, kDepthRead), false,
         E_INVALIDARG},
        {"readable depth format (needs typeless)", desc(4, 4, DXGI_FORMAT_D32_FLOAT, kDepthRead),
         false, E_INVALIDARG},
        {"more mip levels than the size has",
         desc(4, 4, DXGI_FORMAT_R8_UNORM, kSrv, 1, D3D11_USAGE_DEFAULT, 0, 4), false, E_INVALIDARG},
        {"multisampled with mip levels",
         desc(4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_RENDER_TARGET, 4,
              D3D11_USAGE_DEFAULT, 0, 2),
         false, E_INVALIDARG},
        {"staging with a bind flag",
         desc(4, 4, DXGI_FORMAT_R32_FLOAT, kSrv, 1, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ),
         false, E_INVALIDARG},
        {"typeless depth readable as R32", desc(8, 8, DXGI_FORMAT_R32_TYPELESS, kDepthRead), false,
         S_OK},
        {"four-sample float target",
         desc(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_RENDER_TARGET, 4), false, S_OK},
        {"full mip chain of R8",
         desc(4, 4, DXGI_FORMAT_R8_UNORM, kSrv, 1, D3D11_USAGE_DEFAULT, 0, 0), false, S_OK},
    };
    const std::vector<float> data(16 * 16 * 4, 0.5f);
    const D3D11_SUBRESOURCE_DATA initial[3] = {
        {data.data(), 64, 0}, {data.data(), 64, 0}, {data.data(), 64, 0}};
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Non-null on purpose, as in the buffer test: only a call that writes null on failure
        // passes the check below.
        ID3D11Texture2D* texture = reinterpret_cast<ID3D11Texture2D*>(uintptr_t{1});
        const HRESULT hr =
            device->CreateTexture2D(&c.desc, c.with_data ? initial : nullptr, &texture);
        EXPECT_EQ(hr, c.expected);
        if (hr == S_OK) {
            ASSERT_NE(texture, nullptr);
            // The call handed over one reference and no Com holds it, so it is given back here.
            texture->Release();
        } else {
            EXPECT_EQ(texture, nullptr);
        }
    }
}

TEST_F(D3D11Test, ViewCreationChecksFormatAndBinding) {
    Com<ID3D11Texture2D> depth = make_texture(texture_desc(
        8, 8, DXGI_FORMAT_R32_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE));
    // Three levels (8, 4 and 2 texels wide) and only the shader-resource binding. The level range,
    // render-target and depth-view checks below all depend on this.
    Com<ID3D11Texture2D> color = make_texture(
        texture_desc(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_SHADER_RESOURCE, 1, 3));
    // Four elements of 20 bytes, readable by shaders but without unordered access. Both the
    // element range check and the refused unordered view rely on it.
    Com<ID3D11Buffer> elements = structured(20, 4, D3D11_BIND_SHADER_RESOURCE);
    ASSERT_TRUE(depth && color && elements);

    // Depth through D32 and reading through R32_FLOAT are what the typeless
    // texture is for.
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
    // A typeless format does not say how its bits are read, so the view has to name a typed one.
    // The same description is used again at the end on a texture without depth binding.
    dsv.Format = DXGI_FORMAT_D32_FLOAT;
    dsv.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    Com<ID3D11DepthStencilView> depth_view;
    EXPECT_EQ(device->CreateDepthStencilView(depth.get(), &dsv, depth_view.put()), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC read{};
    read.Format = DXGI_FORMAT_R32_FLOAT;
    read.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // Most detailed level 0 and one level, which is all this texture has.
    read.Texture2D = {0, 1};
    Com<ID3D11ShaderResourceView> read_view;
    EXPECT_EQ(device->CreateShaderResourceView(depth.get(), &read, read_view.put()), S_OK);
    // GetResource is called through this view next, so a failed creation must end the test here.
    ASSERT_TRUE(depth_view);
    Com<ID3D11Resource> viewed;
    // GetResource hands out a reference of its own, which the Com releases at the end of the test.
    depth_view->GetResource(viewed.put());
    // The two pointers have different interface types, so they are compared as plain addresses.
    EXPECT_EQ(static_cast<void*>(viewed.get()), static_cast<void*>(depth.get()));

    struct Case {
        const char* what;
        ID3D11Resource* resource;
        D3D11_SHADER_RESOURCE_VIEW_DESC desc;
    };
    // The colour texture has a fully typed format, and such a texture cannot be viewed as a
    // different format. Only typeless ones leave that choice to the view.
    D3D11_SHADER_RESOURCE_VIEW_DESC wrong_format = read;  // R32 view of an RGBA texture
    D3D11_SHADER_RESOURCE_VIEW_DESC past_levels{};
    past_levels.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    past_levels.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // Starts at level 2 and asks for two levels, so 2 and 3, but the texture ends at level 2. The
    // start alone would be valid, so the sum has to be checked.
    past_levels.Texture2D = {2, 2};
    D3D11_SHADER_RESOURCE_VIEW_DESC past_elements{};
    // The format stays 0, DXGI_FORMAT_UNKNOWN, which is what a view of a structured buffer needs.
    // That leaves the range as the only thing wrong.
    past_elements.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    past_elements.Buffer.FirstElement = 2;
    // Elements 2 to 4 of a buffer whose last element is 3: 2 + 3 = 5 exceeds the 4 there are.
    past_elements.Buffer.NumElements = 3;
    D3D11_SHADER_RESOURCE_VIEW_DESC multisampled = read;
    // Only the dimension differs from the view that succeeded on the same texture, so the refusal
    // must come from the sample count.
    multisampled.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
    const Case cases[] = {
        {"format that does not fit", color.get(), wrong_format},
        {"levels past the last", color.get(), past_levels},
        {"elements past the end", elements.get(), past_elements},
        {"multisampled view of a single-sample texture", depth.get(), multisampled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(uintptr_t{1});
        // One code serves all four rows because each description is invalid for its resource. The
        // resources themselves were created successfully.
        EXPECT_EQ(device->CreateShaderResourceView(c.resource, &c.desc, &view), E_INVALIDARG);
        EXPECT_EQ(view, nullptr);
    }

    // Views need the binding they are for.
    ID3D11RenderTargetView* target = reinterpret_cast<ID3D11RenderTargetView*>(uintptr_t{1});
    // A null description asks for the whole resource in its own format, which leaves the missing
    // render-target binding as the reason to refuse.
    EXPECT_EQ(device->CreateRenderTargetView(color.get(), nullptr, &target), E_INVALIDARG);
    EXPECT_EQ(target, nullptr);
    ID3D11UnorderedAccessView* write = reinterpret_cast<ID3D11UnorderedAccessView*>(uintptr_t{1});
    // The buffer is structured and its default view would be valid, except that it was created
    // without the unordered-access flag.
    EXPECT_EQ(device->CreateUnorderedAccessView(elements.get(), nullptr, &write), E_INVALIDARG);
    EXPECT_EQ(write, nullptr);
    ID3D11DepthStencilView* not_depth = reinterpret_cast<ID3D11DepthStencilView*>(uintptr_t{1});
    // The description that worked for the depth texture must fail here, because this texture has
    // neither the depth binding nor a format that fits D32.
    EXPECT_EQ(device->CreateDepthStencilView(color.get(), &dsv, &not_depth), E_INVALIDARG);
    EXPECT_EQ(not_depth, nullptr);
}

TEST_F(D3D11Test, ShaderCreationRefusesWhatIsNotItsBytecode) {
    // Two working programs of different stages, so the test can tell a refusal of the stage from a
    // refusal of the bytes.
    const std::vector<unsigned char> pixel = bytecode("Draw pixel");
    const std::vector<unsigned char> compute = bytecode("Pose test");
    // An empty program would be refused as well, and the checks below would then pass for the
    // wrong reason.
    ASSERT_FALSE(pixel.empty());
    ASSERT_FALSE(compute.empty());
    const unsigned char garbage[] = "not a shader at all";

    // Set to a non-null value, so the first refused call has to clear it.
    ID3D11ComputeShader* shader = reinterpret_cast<ID3D11ComputeShader*>(uintptr_t{1});
    EXPECT_EQ(device->CreateComputeShader(garbage, sizeof garbage, nullptr, &shader), E_INVALIDARG);
    EXPECT_EQ(shader, nullptr);
    // A pixel program is not a compute program.
    EXPECT_EQ(device->CreateComputeShader(pixel.data(), pixel.size(), nullptr, &shader),
              E_INVALIDARG);
    EXPECT_EQ(shader, nullptr);
    // Cut short.
    EXPECT_EQ(device->CreateComputeShader(compute.data(), compute.size() / 2, nullptr, &shader),
              E_INVALIDARG);
    EXPECT_EQ(shader, nullptr);
    // The same bytes at full length are accepted, which shows that the refusal just above came
    // from the cut and not from the program.
    ASSERT_EQ(device->CreateComputeShader(compute.data(), compute.size(), nullptr, &shader), S_OK);
    ASSERT_NE(shader, nullptr);
    // This call succeeded and the pointer is a raw one, so its reference is released by hand.
    shader->Release();
}

#ifndef _WIN32
// Here the bytecode is GLSL; a program the driver does not compile is refused
// like bad bytecode.
TEST_F(D3D11Test, ShaderCreationRefusesGlslThatDoesNotCompile) {
    // The program assigns to a name it never declares. That is an error which only shows when the
    // GLSL is compiled, not from the lines in front of it.
    const std::string package =
        "korvane-glsl 1\nstage compute\nglsl\n#version 450\nlayout(local_size_x = 1) in;\n"
        "void main() { undeclared = 1; }\n";
    ID3D11ComputeShader* shader = reinterpret_cast<ID3D11ComputeShader*>(uintptr_t{1});
    EXPECT_EQ(device->CreateComputeShader(package.data(), package.size(), nullptr, &shader),
              E_INVALIDARG);
    EXPECT_EQ(shader, nullptr);
}
#endif

TEST_F(D3D11Test, StateCreationChecksTheDescription) {
    // A description that must be accepted. The bad ones below are copies with one aspect changed,
    // so the change alone explains their refusal.
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    Com<ID3D11SamplerState> state;
    EXPECT_EQ(device->CreateSamplerState(&sampler, state.put()), S_OK);
    D3D11_SAMPLER_DESC bad_address = sampler;
    // Address modes count from 1, so a field left at zero is not a valid mode.
    bad_address.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(0);
    D3D11_SAMPLER_DESC inverted_lod = sampler;
    // A lowest level of 2 with a highest of 1 leaves an empty range. Both values would be fine on
    // their own.
    inverted_lod.MinLOD = 2;
    inverted_lod.MaxLOD = 1;
    for (const D3D11_SAMPLER_DESC& bad : {bad_address, inverted_lod}) {
        // Declared inside the loop so that each description starts from a non-null pointer again.
        ID3D11SamplerState* refused = reinterpret_cast<ID3D11SamplerState*>(uintptr_t{1});
        EXPECT_EQ(device->CreateSamplerState(&bad, &refused), E_INVALIDARG);
        EXPECT_EQ(refused, nullptr);
    }
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    // Cull modes count from 1 too: culling nothing is D3D11_CULL_NONE, not zero. A description
    // that is only zeroed is therefore refused.
    raster.CullMode = static_cast<D3D11_CULL_MODE>(0);
    ID3D11RasterizerState* rasterizer = reinterpret_cast<ID3D11RasterizerState*>(uintptr_t{1});
    EXPECT_EQ(device->CreateRasterizerState(&raster, &rasterizer), E_INVALIDARG);
    EXPECT_EQ(rasterizer, nullptr);
    D3D11_BLEND_DESC blend{};
    // Blending is enabled and all but the source factor are valid. Blend factors start at 1 with
    // D3D11_BLEND_ZERO, so 0 names none of them.
    blend.RenderTarget[0] = {TRUE,
                             static_cast<D3D11_BLEND>(0),
                             D3D11_BLEND_ONE,
                             D3D11_BLEND_OP_ADD,
                             D3D11_BLEND_ONE,
                             D3D11_BLEND_ONE,
                             D3D11_BLEND_OP_ADD,
                             D3D11_COLOR_WRITE_ENABLE_ALL};
    ID3D11BlendState* blender = reinterpret_cast<ID3D11BlendState*>(uintptr_t{1});
    EXPECT_EQ(device->CreateBlendState(&blend, &blender), E_INVALIDARG);
    EXPECT_EQ(blender, nullptr);
}

TEST_F(D3D11Test, MultisampleQualityFollowsTheSampleCount) {
    // A start value that no expectation below accepts as exact, so the 1 has to be written by the
    // call.
    UINT levels = 99;
    EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R32G32B32A32_FLOAT, 1, &levels),
              S_OK);
    EXPECT_EQ(levels, 1u);
    // Feature level 11_0 requires four samples of a float target.
    EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R32G32B32A32_FLOAT, 4, &levels),
              S_OK);
    // The number of quality levels depends on the driver, so only a minimum is checked. A count of
    // 0 would mean that four samples are not supported for this format.
    EXPECT_GE(levels, 1u);
    // Asking about formats must leave the device working; S_OK means it has not been removed.
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
}

}  // namespace
