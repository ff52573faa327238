// Data written to buffers and textures comes back unchanged through staging
// copies; immutable resources keep their first contents.
#include <array>
#include <numeric>

#include "platform/d3d11/d3d11_fixture.h"

namespace {

// The vector `values` mirrors what the GPU buffer should hold: it is patched in step with the box
// update, so a read-back is compared over all 64 elements, not just the changed ones. The stages
// build on one another and must stay in this order.
TEST_F(D3D11Test, BufferRoundTripThroughStaging) {
    std::vector<uint32_t> values(64);
    std::iota(values.begin(), values.end(), 0x1000u);
    Com<ID3D11Buffer> buffer = make_buffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER);
    ASSERT_TRUE(buffer);
    context->UpdateSubresource(buffer.get(), 0, nullptr, values.data(), 0, 0);
    EXPECT_EQ(read_buffer_as<uint32_t>(buffer.get()), values);

    // A box replaces only its byte range.
    const uint32_t patch[2] = {7, 8};
    // For a buffer the box counts bytes, with the right edge excluded: bytes 8 to 15 are elements
    // 2 and 3. Bottom and back must be 1, since a box with no height or depth is empty and copies
    // nothing.
    D3D11_BOX box{8, 0, 0, 16, 1, 1};
    context->UpdateSubresource(buffer.get(), 0, &box, patch, 0, 0);
    values[2] = 7;
    values[3] = 8;
    EXPECT_EQ(read_buffer_as<uint32_t>(buffer.get()), values);

    // A copy between two GPU buffers.
    Com<ID3D11Buffer> copy = make_buffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER);
    context->CopyResource(copy.get(), buffer.get());
    EXPECT_EQ(read_buffer_as<uint32_t>(copy.get()), values);
}

// UpdateSubresource and CopyResource return nothing, so a refused write can only be seen by
// reading the contents back.
TEST_F(D3D11Test, ImmutableResourcesIgnoreUpdates) {
    const std::array<float, 4> first{1, 2, 3, 4};
    const std::array<float, 4> second{9, 9, 9, 9};
    Com<ID3D11Buffer> buffer =
        make_buffer(16, D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, 0, 0, first.data());
    ASSERT_TRUE(buffer);
    context->UpdateSubresource(buffer.get(), 0, nullptr, second.data(), 0, 0);
    Com<ID3D11Buffer> other =
        make_buffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0, second.data());
    // The source has the same size and bind flags, which leaves the destination's immutable usage
    // as the reason for the copy to have no effect.
    context->CopyResource(buffer.get(), other.get());
    const std::vector<float> kept = read_buffer_as<float>(buffer.get());
    EXPECT_EQ(kept, std::vector<float>(first.begin(), first.end()));

    D3D11_TEXTURE2D_DESC desc =
        texture_desc(1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_SHADER_RESOURCE);
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    // One texel of four floats makes a 16-byte row; the slice pitch matters only for 3D textures.
    const D3D11_SUBRESOURCE_DATA data{first.data(), 16, 0};
    Com<ID3D11Texture2D> texture = make_texture(desc, &data);
    ASSERT_TRUE(texture);
    context->UpdateSubresource(texture.get(), 0, nullptr, second.data(), 16, 0);
    EXPECT_EQ(read_texture<float>(texture.get()), std::vector<float>(first.begin(), first.end()));
}

// Two refusals are tried: a default-usage buffer, which the CPU cannot read directly, and a
// staging buffer created with read access but mapped for writing.
TEST_F(D3D11Test, MapNeedsAStagingResourceWithTheAccessAsked) {
    Com<ID3D11Buffer> gpu = make_buffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER);
    Com<ID3D11Buffer> readable = make_buffer(16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    ASSERT_TRUE(gpu && readable);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(gpu.get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(mapped.pData, nullptr);
    EXPECT_EQ(context->Map(readable.get(), 0, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(mapped.pData, nullptr);
    // The successful call comes last because all three share `mapped`: a pointer left from it
    // would spoil the null checks after the failing calls.
    EXPECT_EQ(context->Map(readable.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_NE(mapped.pData, nullptr);
    context->Unmap(readable.get(), 0);
}

// Texel values chosen so that any mix-up of rows, columns or channels shows.
std::vector<float> float_pattern(UINT width, UINT height) {
    std::vector<float> texels(size_t{width} * height * 4);
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            for (UINT c = 0; c < 4; ++c) {
                // Texel x=3, y=2, channel 1 gets 3 + 0.25 + 200 = 203.25. Rows stay distinct while
                // the width is at most 100. The 1e-7 makes the very first value non-zero, but is
                // lost to rounding once the sum reaches 2.
                texels[(size_t{y} * width + x) * 4 + c] = static_cast<float>(x) +
                                                          0.25f * static_cast<float>(c) +
                                                          100.0f * static_cast<float>(y) + 1e-7f;
            }
        }
    }
    return texels;
}

TEST_F(D3D11Test, FloatTextureRoundTripThroughRenderTarget) {
    // An odd width, so that a staging row pitch equal to the row's bytes
    // would be a coincidence the reader must not rely on.
    constexpr UINT kWidth = 7, kHeight = 5;
    Com<ID3D11Texture2D> target =
        make_texture(texture_desc(kWidth, kHeight, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                  D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
    ASSERT_TRUE(target);
    Com<ID3D11RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(target.get(), nullptr, view.put()), S_OK);

    // All four values are exact in binary, so the comparison can be exact too; those outside 0 to
    // 1 would show any clamping.
    const float clear[4] = {0.125f, -2.5f, 1e6f, 0.75f};
    context->ClearRenderTargetView(view.get(), clear);
    const std::vector<float> cleared = read_texture<float>(target.get());
    ASSERT_EQ(cleared.size(), size_t{kWidth} * kHeight * 4);
    for (size_t i = 0; i < cleared.size(); ++i) EXPECT_EQ(cleared[i], clear[i % 4]) << i;

    const std::vector<float> pattern = float_pattern(kWidth, kHeight);
    context->UpdateSubresource(target.get(), 0, nullptr, pattern.data(), kWidth * 16, 0);
    EXPECT_EQ(read_texture<float>(target.get()), pattern);

    // A sub-rectangle, given with a wider source pitch.
    std::vector<float> block(3 * 2 * 8, -1.0f);
    D3D11_BOX box{2, 1, 0, 5, 3, 1};
    // The box is 3 x 2 texels, so a row uses 48 bytes, but source rows start 96 bytes apart; the
    // block's 48 floats are exactly two such rows.
    context->UpdateSubresource(target.get(), 0, &box, block.data(), 3 * 16 * 2, 0);
    std::vector<float> expected = pattern;
    // Same half-open ranges as the box: the first float changed is at (1 * 7 + 2) * 4 = 36.
    for (UINT y = 1; y < 3; ++y) {
        for (UINT x = 2; x < 5; ++x) {
            for (UINT c = 0; c < 4; ++c) expected[(size_t{y} * kWidth + x) * 4 + c] = -1.0f;
        }
    }
    EXPECT_EQ(read_texture<float>(target.get()), expected);

    // Texture-to-texture copies keep every bit.
    Com<ID3D11Texture2D> copy = make_texture(
        texture_desc(kWidth, kHeight, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_SHADER_RESOURCE));
    context->CopyResource(copy.get(), target.get());
    EXPECT_EQ(read_texture<float>(copy.get()), expected);
}

TEST_F(D3D11Test, InitialDataFillsEveryMipLevel) {
    // Levels of 4x4, 2x2 and 1x1 texels, rows given with padding.
    const unsigned char level0[4 * 8] = {1, 2,  3,  4,  0, 0, 0, 0, 5,  6,  7,  8,  0, 0, 0, 0,
                                         9, 10, 11, 12, 0, 0, 0, 0, 13, 14, 15, 16, 0, 0, 0, 0};
    const unsigned char level1[2 * 8] = {21, 22, 0, 0, 0, 0, 0, 0, 23, 24, 0, 0, 0, 0, 0, 0};
    const unsigned char level2[1] = {31};
    // One entry per level, largest first, with its own row pitch. Levels 0 and 1 have 8-byte rows
    // of which 4 and 2 bytes are texels; a wrong pitch would bring padding zeros into the results.
    const D3D11_SUBRESOURCE_DATA data[3] = {{level0, 8, 0}, {level1, 8, 0}, {level2, 1, 0}};
    D3D11_TEXTURE2D_DESC desc =
        texture_desc(4, 4, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE, 1, 3);
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    Com<ID3D11Texture2D> texture = make_texture(desc, data);
    ASSERT_TRUE(texture);
    EXPECT_EQ(read_texture<unsigned char>(texture.get(), 0),
              (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(read_texture<unsigned char>(texture.get(), 1),
              (std::vector<unsigned char>{21, 22, 23, 24}));
    EXPECT_EQ(read_texture<unsigned char>(texture.get(), 2), (std::vector<unsigned char>{31}));
}

}  // namespace
