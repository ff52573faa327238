// Compute programs read and write structured buffers and textures through
// the registers they declare.
#include "platform/d3d11/d3d11_fixture.h"

namespace {

// Five floats, so sizeof gives the 20-byte stride that the input buffer is created with.
struct Rest {
    float px, py, pz, u, v;
};
struct Posed {
    float wx, wy, wz, nx, ny, nz, tx, ty, tz, u, v;
};
// The buffers take their stride from sizeof, so padding would shift each element after the first:
// 5 floats make 20 bytes and 11 make 44, neither a multiple of 16.
static_assert(sizeof(Rest) == 20 && sizeof(Posed) == 44, "elements are packed tightly");

// Two rows of four, 32 bytes in all, because a constant buffer must be a multiple of 16 bytes. The
// expectations below use scale[0] as the factor on positions and counts[0] as the number of
// elements to write.
struct PoseParams {
    float scale[4];
    uint32_t counts[4];
};

TEST_F(D3D11Test, ComputeWritesTightlyPackedStructuredElements) {
    // More threads than vertices to write, and a last element the program
    // must leave alone: the bound check and the element stride both show.
    constexpr UINT kCount = 70, kWritten = 69;
    std::vector<Rest> rest(kCount);
    for (UINT i = 0; i < kCount; ++i) {
        const auto f = static_cast<float>(i);
        rest[i] = {f, f + 0.5f, f + 0.25f, f * 0.01f, 1.0f - f * 0.01f};
    }
    Com<ID3D11Buffer> input =
        structured(sizeof(Rest), kCount, D3D11_BIND_SHADER_RESOURCE, rest.data());
    // Each value the program should write is zero or more (the smallest v is 1 - 0.68), so a -1
    // found afterwards can only be an element that was left alone.
    const std::vector<Posed> untouched(kCount, Posed{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    Com<ID3D11Buffer> output =
        structured(sizeof(Posed), kCount, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                   untouched.data());
    const PoseParams params{{2, 0, 0, 0}, {kWritten, 0, 0, 0}};
    Com<ID3D11Buffer> cb = constants(&params, sizeof params);
    Com<ID3D11ComputeShader> shader = compute_shader("Pose test");
    ASSERT_TRUE(input && output && cb && shader);
    Com<ID3D11ShaderResourceView> in_view = srv(input.get());
    Com<ID3D11UnorderedAccessView> out_view = uav(output.get());

    ID3D11ShaderResourceView* srvs[] = {in_view.get()};
    ID3D11UnorderedAccessView* uavs[] = {out_view.get()};
    ID3D11Buffer* cbs[] = {cb.get()};
    context->CSSetShader(shader.get(), nullptr, 0);
    context->CSSetShaderResources(0, 1, srvs);
    context->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
    context->CSSetConstantBuffers(0, 1, cbs);
    // Rounds up to whole groups: (70 + 63) / 64 = 2. One group of 64 could not reach element 68,
    // the last one to be written.
    context->Dispatch((kCount + 63) / 64, 1, 1);
    // The output is unbound before it is read back, so it is no longer a write target when the
    // copy is made.
    ID3D11UnorderedAccessView* none[] = {nullptr};
    context->CSSetUnorderedAccessViews(0, 1, none, nullptr);

    const std::vector<Posed> posed = read_buffer_as<Posed>(output.get());
    ASSERT_EQ(posed.size(), size_t{kCount});
    for (UINT i = 0; i < kWritten; ++i) {
        SCOPED_TRACE(i);
        const Rest& r = rest[i];
        const Posed& p = posed[i];
        // Exact comparison works because the positions are multiples of 0.25: doubling them or
        // adding 1000 or 2000 loses no bits in a float.
        EXPECT_EQ(p.wx, r.px * 2);
        EXPECT_EQ(p.wy, r.py * 2);
        EXPECT_EQ(p.wz, r.pz * 2);
        EXPECT_EQ(p.nx, r.px + 1000);
        EXPECT_EQ(p.ny, r.py + 1000);
        EXPECT_EQ(p.nz, r.pz + 1000);
        EXPECT_EQ(p.tx, r.px + 2000);
        EXPECT_EQ(p.ty, r.py + 2000);
        EXPECT_EQ(p.tz, r.pz + 2000);
        EXPECT_EQ(p.u, r.u);
        EXPECT_EQ(p.v, r.v);
    }
    // Element 69 is the first beyond the count and the last in the buffer. Its first and last
    // fields are checked, so a write that only overlaps one end shows too.
    EXPECT_EQ(posed[kWritten].wx, -1.0f);
    EXPECT_EQ(posed[kWritten].v, -1.0f);
}

TEST_F(D3D11Test, ComputeWritesAnR32FloatTextureThroughAnUnorderedView) {
    // Not a multiple of the 8x8 group, so the edge groups run partly outside.
    constexpr UINT kWidth = 13, kHeight = 10;
    Com<ID3D11Texture2D> field =
        make_texture(texture_desc(kWidth, kHeight, DXGI_FORMAT_R32_FLOAT,
                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS));
    Com<ID3D11ComputeShader> shader = compute_shader("Fill test");
    ASSERT_TRUE(field && shader);
    Com<ID3D11UnorderedAccessView> view = uav(field.get());
    ID3D11UnorderedAccessView* uavs[] = {view.get()};
    context->CSSetShader(shader.get(), nullptr, 0);
    // The view goes to slot 1 with slot 0 left unset, so the program must find its output by the
    // register it declares.
    context->CSSetUnorderedAccessViews(1, 1, uavs, nullptr);
    // Two groups each way, (13 + 7) / 8 and (10 + 7) / 8, give 16x16 threads for 13x10 texels.
    // Direct3D drops writes that fall outside the texture.
    context->Dispatch((kWidth + 7) / 8, (kHeight + 7) / 8, 1);

    const std::vector<float> values = read_texture<float>(field.get());
    ASSERT_EQ(values.size(), size_t{kWidth} * kHeight);
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            // Since x stays below 100, each texel has a value of its own: (3, 2) holds 203.
            // Swapped axes, flipped rows or a wrong row pitch would all show.
            EXPECT_EQ(values[y * kWidth + x], static_cast<float>(x) + 100.0f * y) << x << "," << y;
        }
    }
}

}  // namespace
