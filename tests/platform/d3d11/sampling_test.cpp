// Textures and samplers are separate objects, paired per read: address
// modes, border colour, filtering and the level of detail follow the sampler
// bound at the register the program names.
#include <array>

#include "platform/d3d11/d3d11_fixture.h"

namespace {

using Texel = std::array<float, 4>;

// Uploaded byte for byte as the shader's constant buffer. Each row is four floats, matching HLSL's
// 16-byte registers, and the total of 8 * 16 + 16 = 144 bytes is a multiple of 16, as constant
// buffers require.
struct SampleParams {
    float points[8][4];  // xy: coordinates to sample, zw: texel to load
    float level[4];      // x: level for SampleLevel, y: level for Load
};

// The tests vary only the view, sampler and parameters they hand to run(), which binds them and a
// fresh output buffer at slot 0, dispatches once and returns the output's contents.
class D3D11Sampling : public D3D11Test {
protected:
    // Results of sample.hlsl: eight samples, then eight loads.
    std::vector<Texel> run(ID3D11ShaderResourceView* view, ID3D11SamplerState* sampler,
                           const SampleParams& params) {
        Com<ID3D11ComputeShader> shader = compute_shader("Sample test");
        Com<ID3D11Buffer> cb = constants(&params, sizeof params);
        // Sixteen elements of 16 bytes, one Texel each: samples land at 0 to 7, loads at 8 to 15.
        Com<ID3D11Buffer> out = structured(16, 16, D3D11_BIND_UNORDERED_ACCESS);
        // An empty result tells the caller that setup failed, so tests must assert a size of 16
        // before indexing.
        if (!shader || !cb || !out) return {};
        Com<ID3D11UnorderedAccessView> out_view = uav(out.get());
        ID3D11ShaderResourceView* views[] = {view};
        ID3D11SamplerState* samplers[] = {sampler};
        ID3D11UnorderedAccessView* uavs[] = {out_view.get()};
        ID3D11Buffer* cbs[] = {cb.get()};
        context->CSSetShader(shader.get(), nullptr, 0);
        context->CSSetShaderResources(0, 1, views);
        context->CSSetSamplers(0, 1, samplers);
        context->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
        context->CSSetConstantBuffers(0, 1, cbs);
        context->Dispatch(1, 1, 1);
        return read_buffer_as<Texel>(out.get());
    }

    Com<ID3D11SamplerState> sampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE mode,
                                    float max_lod = D3D11_FLOAT32_MAX) {
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = filter;
        // A zeroed description is not valid as it stands: neither the address modes nor the
        // comparison functions have an enumerator of 0, so both are set even where the filter or
        // texture does not use them.
        desc.AddressU = desc.AddressV = desc.AddressW = mode;
        desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
        // Half in every channel matches none of the test texels, so a border read cannot pass for
        // a clamped or wrapped one.
        for (float& c : desc.BorderColor) c = 0.5f;
        desc.MinLOD = 0;
        desc.MaxLOD = max_lod;
        Com<ID3D11SamplerState> state;
        // EXPECT rather than ASSERT, because gtest's fatal assertions return void and cannot be
        // used in a function with a result.
        EXPECT_EQ(device->CreateSamplerState(&desc, state.put()), S_OK);
        return state;
    }
};

TEST_F(D3D11Sampling, AddressModesAndBorderColour) {
    // 2x2 texels: red, green on the first row; blue, white on the second.
    const float texels[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    const D3D11_SUBRESOURCE_DATA data{texels, 32, 0};
    D3D11_TEXTURE2D_DESC desc =
        texture_desc(2, 2, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_SHADER_RESOURCE);
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    Com<ID3D11Texture2D> texture = make_texture(desc, &data);
    ASSERT_TRUE(texture);
    Com<ID3D11ShaderResourceView> view = srv(texture.get());

    const Texel red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1},
        border{0.5f, 0.5f, 0.5f, 0.5f};
    // Left of the texture, right of it, below it, and inside on blue.
    const SampleParams params{
        {{-0.25f, 0.25f, 0, 0}, {1.25f, 0.25f, 1, 0}, {0.25f, 1.25f, 0, 1}, {0.25f, 0.75f, 1, 1}},
        {0, 0, 0, 0}};
    struct Case {
        const char* what;
        D3D11_TEXTURE_ADDRESS_MODE mode;
        Texel left, right, below;
    };
    // Wrap keeps the fraction: u = -0.25 becomes 0.75, the right column, hence green; 1.25 becomes
    // 0.25, hence red both to the right and below. Clamp stays at the nearest edge: red on the
    // left, green on the right, blue below.
    const Case cases[] = {
        {"wrap", D3D11_TEXTURE_ADDRESS_WRAP, green, red, red},
        {"clamp", D3D11_TEXTURE_ADDRESS_CLAMP, red, green, blue},
        {"border", D3D11_TEXTURE_ADDRESS_BORDER, border, border, border},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Point filtering returns one texel unmixed, which allows exact comparison.
        Com<ID3D11SamplerState> point = sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, c.mode);
        const std::vector<Texel> result = run(view.get(), point.get(), params);
        ASSERT_EQ(result.size(), 16u);
        EXPECT_EQ(result[0], c.left);
        EXPECT_EQ(result[1], c.right);
        EXPECT_EQ(result[2], c.below);
        EXPECT_EQ(result[3], blue);
        // Loads ignore the sampler: texels (0,0), (1,0), (0,1), (1,1).
        EXPECT_EQ(result[8], red);
        EXPECT_EQ(result[9], green);
        EXPECT_EQ(result[10], blue);
        EXPECT_EQ(result[11], (Texel{1, 1, 1, 1}));
    }

    // Linear filtering at the centre mixes the four texels equally.
    Com<ID3D11SamplerState> linear =
        sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP);
    const SampleParams centre{{{0.5f, 0.5f, 0, 0}}, {0, 0, 0, 0}};
    const std::vector<Texel> mixed = run(view.get(), linear.get(), centre);
    ASSERT_EQ(mixed.size(), 16u);
    // Each colour channel is 1 in two of the four texels, so the mean is 0.5; alpha is 1 in all of
    // them.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mixed[0][c], 0.5f, 1e-5f);
    EXPECT_NEAR(mixed[0][3], 1.0f, 1e-6f);
}

TEST_F(D3D11Sampling, MipLevelsOfAnR8TextureAtTheChosenLevel) {
    // Three levels, each of one value.
    const std::vector<unsigned char> level0(16, 51), level1(4, 153), level2(1, 255);
    const D3D11_SUBRESOURCE_DATA data[3] = {
        {level0.data(), 4, 0}, {level1.data(), 2, 0}, {level2.data(), 1, 0}};
    D3D11_TEXTURE2D_DESC desc =
        texture_desc(4, 4, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, 1, 3);
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    Com<ID3D11Texture2D> texture = make_texture(desc, data);
    ASSERT_TRUE(texture);
    Com<ID3D11ShaderResourceView> all_levels = srv(texture.get());
    D3D11_SHADER_RESOURCE_VIEW_DESC from_one{};
    from_one.Format = DXGI_FORMAT_R8_UNORM;
    from_one.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // Starts at texture level 1 and spans two levels, so the view's levels 0 and 1 are the
    // texture's 1 and 2.
    from_one.Texture2D = {1, 2};
    Com<ID3D11ShaderResourceView> lower_levels = srv(texture.get(), &from_one);
    Com<ID3D11SamplerState> trilinear =
        sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP);
    // A maximum LOD of 0 clamps the request for level 2 below back to level 0.
    Com<ID3D11SamplerState> level_zero_only =
        sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, 0.0f);

    struct Case {
        const char* what;
        ID3D11ShaderResourceView* view;
        ID3D11SamplerState* sampler;
        float level;
        float expected;
    };
    // The blend halfway between levels is (51 + 153) / 2 = 102. The level is counted from the
    // view's first, so 0 through the lower view gives 153.
    const Case cases[] = {
        {"level 0", all_levels.get(), trilinear.get(), 0, 51},
        {"level 1", all_levels.get(), trilinear.get(), 1, 153},
        {"level 2", all_levels.get(), trilinear.get(), 2, 255},
        {"halfway between levels 0 and 1", all_levels.get(), trilinear.get(), 0.5f, 102},
        {"sampler limited to level 0", all_levels.get(), level_zero_only.get(), 2, 51},
        {"view starting at level 1", lower_levels.get(), trilinear.get(), 0, 153},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SampleParams params{{{0.5f, 0.5f, 0, 0}}, {c.level, 0, 0, 0}};
        const std::vector<Texel> result = run(c.view, c.sampler, params);
        ASSERT_EQ(result.size(), 16u);
        // The tolerance is one 8-bit step, far below the 51 steps between the closest expected
        // values.
        EXPECT_NEAR(result[0][0], c.expected / 255.0f, 1.0f / 255.0f);
    }
    // Load reads the level it names, counted from the view's first level.
    const SampleParams load{{{0, 0, 0, 0}}, {0, 1, 0, 0}};
    const std::vector<Texel> loaded = run(lower_levels.get(), trilinear.get(), load);
    ASSERT_EQ(loaded.size(), 16u);
    EXPECT_FLOAT_EQ(loaded[8][0], 1.0f);
}

}  // namespace
