// Draws follow Direct3D's conventions: the first row at the top of clip
// space, depth from 0 to 1, clockwise front faces, premultiplied blending
// and multisample resolves that average.
#include <array>

#include "platform/d3d11/d3d11_fixture.h"

namespace {

// Seven floats, 28 bytes, used as the stride of the structured buffer in draw(). The field order
// is a contract with the vertex programs, which read that buffer.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
};

// A draw target, its views and the shaders of draw.hlsl.
class D3D11Draw : public D3D11Test {
protected:
    // With 8 pixels over the clip range of -1 to 1, each pixel is 0.25 wide and its centre lies at
    // an exact binary fraction.
    static constexpr UINT kSize = 8;

    void SetUp() override {
        D3D11Test::SetUp();
        // The skip in the base class returns only from the base SetUp. Without this check the code
        // below would call into a null device.
        if (IsSkipped()) return;
        vs = vertex_shader("Draw vertex");
        ps = pixel_shader("Draw pixel");
        D3D11_RASTERIZER_DESC raster{};
        raster.FillMode = D3D11_FILL_SOLID;
        // Triangles of both windings are drawn, so the tests may order vertices freely and the
        // facing test sees its back face. FrontCounterClockwise stays zero, which makes clockwise
        // the front.
        raster.CullMode = D3D11_CULL_NONE;
        raster.DepthClipEnable = TRUE;
        ASSERT_EQ(device->CreateRasterizerState(&raster, rasterizer.put()), S_OK);
    }

    // Has to run before draw(), which uses the views made here. A failing ASSERT returns only from
    // this function, not from the test that called it.
    void make_target(UINT samples) {
        color = make_texture(texture_desc(kSize, kSize, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                          D3D11_BIND_RENDER_TARGET, samples));
        ASSERT_TRUE(color);
        ASSERT_EQ(device->CreateRenderTargetView(color.get(), nullptr, color_view.put()), S_OK);
        D3D11_TEXTURE2D_DESC depth_desc =
            texture_desc(kSize, kSize, DXGI_FORMAT_R32_TYPELESS,
                         D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, samples);
        // The multisampled depth is never read back by these tests, so it needs no typeless format
        // and no shader binding.
        if (samples > 1) {
            depth_desc.Format = DXGI_FORMAT_D32_FLOAT;
            depth_desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        }
        depth = make_texture(depth_desc);
        ASSERT_TRUE(depth);
        // The single-sample texture is typeless, so the view has to say that its bits are D32
        // depth. The dimension must match the sample count of the texture.
        D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
        dsv.Format = DXGI_FORMAT_D32_FLOAT;
        dsv.ViewDimension =
            samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
        ASSERT_EQ(device->CreateDepthStencilView(depth.get(), &dsv, depth_view.put()), S_OK);
        const float clear[4] = {0, 0, 0, 0};
        context->ClearRenderTargetView(color_view.get(), clear);
        // 1 is the farthest depth, so the first triangle drawn passes a less-or-equal test at any
        // depth in range.
        context->ClearDepthStencilView(depth_view.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    }

    // Draws the triangles of `vertices` (three per triangle) with the given
    // depth and blend states (null: Direct3D's defaults); with `indices`,
    // `count` of them from `first` on, offset by `base_vertex`.
    void draw(const std::vector<Vertex>& vertices, ID3D11DepthStencilState* depth_state,
              ID3D11BlendState* blend, ID3D11PixelShader* pixel = nullptr, UINT first = 0,
              UINT count = 0, ID3D11Buffer* indices = nullptr, INT base_vertex = 0) {
        // The vertices travel as a structured buffer in slot 0 of the vertex stage, not as a
        // vertex buffer.
        Com<ID3D11Buffer> buffer = structured(sizeof(Vertex), static_cast<UINT>(vertices.size()),
                                              D3D11_BIND_SHADER_RESOURCE, vertices.data());
        ASSERT_TRUE(buffer);
        Com<ID3D11ShaderResourceView> view = srv(buffer.get());
        ID3D11ShaderResourceView* views[] = {view.get()};
        ID3D11RenderTargetView* targets[] = {color_view.get()};
        const D3D11_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
        // With no input layout the input assembler fetches no attributes; the vertex program has
        // to look its vertex up by index.
        context->IASetInputLayout(nullptr);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vs.get(), nullptr, 0);
        context->VSSetShaderResources(0, 1, views);
        context->PSSetShader(pixel != nullptr ? pixel : ps.get(), nullptr, 0);
        context->RSSetState(rasterizer.get());
        context->RSSetViewports(1, &viewport);
        // The whole state is set on each draw, so what an earlier draw or a clear left bound has
        // no effect on this one.
        context->OMSetRenderTargets(1, targets, depth_view.get());
        context->OMSetDepthStencilState(depth_state, 0);
        // The null blend factor means 1 in each channel, and the default mask lets all samples be
        // written.
        context->OMSetBlendState(blend, nullptr, D3D11_DEFAULT_SAMPLE_MASK);
        if (indices != nullptr) {
            // The format fixes the index type: the buffer must hold uint32_t values.
            context->IASetIndexBuffer(indices, DXGI_FORMAT_R32_UINT, 0);
            context->DrawIndexed(count, first, base_vertex);
        } else {
            // A count of 0 stands for all the vertices. With a non-zero `first` the count has to
            // be given, or the draw would run past the end of the buffer.
            context->Draw(count != 0 ? count : static_cast<UINT>(vertices.size()), first);
        }
    }

    // A triangle covering the whole target at depth z.
    static std::vector<Vertex> full(float z, float r, float g, float b, float a) {
        // The long edge runs along x + y = 2 and touches the corner (1, 1), so the square from -1
        // to 1 lies inside. One triangle has no inner diagonal, where two would meet.
        return {{-1, -1, z, r, g, b, a}, {-1, 3, z, r, g, b, a}, {3, -1, z, r, g, b, a}};
    }

    // Without writes the test still runs against the stored depth, but a pixel that passes leaves
    // that depth as it was.
    Com<ID3D11DepthStencilState> depth_state(bool writes) {
        D3D11_DEPTH_STENCIL_DESC desc{};
        desc.DepthEnable = TRUE;
        desc.DepthWriteMask = writes ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
        desc.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
        Com<ID3D11DepthStencilState> state;
        EXPECT_EQ(device->CreateDepthStencilState(&desc, state.put()), S_OK);
        return state;
    }

    // The colour of pixel (x, y) of a single-sample target.
    std::array<float, 4> pixel(const std::vector<float>& texels, UINT x, UINT y) {
        // Rows of kSize texels with four floats each: pixel (2, 5) starts at (5 * 8 + 2) * 4 =
        // 168.
        const size_t i = (size_t{y} * kSize + x) * 4;
        return {texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
    }

    // A test may put another program in here after SetUp, and draw() will use it.
    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    Com<ID3D11RasterizerState> rasterizer;
    Com<ID3D11Texture2D> color, depth;
    Com<ID3D11RenderTargetView> color_view;
    Com<ID3D11DepthStencilView> depth_view;
};

TEST_F(D3D11Draw, UpperHalfOfClipSpaceIsTheFirstRows) {
    make_target(1);
    // Clip y from 0 to 1 is the upper half of the picture; vertices 3..5 of
    // the buffer, reached through the start vertex.
    const std::vector<Vertex> vertices = {{0, 0, 0.5f, 9, 9, 9, 9},  {0, 0, 0.5f, 9, 9, 9, 9},
                                          {0, 0, 0.5f, 9, 9, 9, 9},  {-1, 0, 0.5f, 1, 0, 0, 1},
                                          {-1, 1, 0.5f, 1, 0, 0, 1}, {3, 1, 0.5f, 1, 0, 0, 1},
                                          {-1, 0, 0.5f, 1, 0, 0, 1}};
    // Starts at vertex 3. The vertices in front of it all lie on one point, so a draw that ignored
    // the start would cover nothing and the red checks would fail.
    draw(vertices, nullptr, nullptr, nullptr, 3, 3);
    const std::vector<float> texels = read_texture<float>(color.get());
    // The triangle covers, in the upper half, every pixel whose centre lies
    // left of its hypotenuse; a whole row near the top is red.
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            const float alpha = pixel(texels, x, y)[3];
            // Clip y below 0 belongs to rows 4 to 7, which must still hold the cleared 0. A
            // picture drawn upside down would put red here.
            if (y >= kSize / 2) {
                EXPECT_EQ(alpha, 0.0f) << x << "," << y;
            }
        }
    }
    // The slanted edge is y = (x + 1) / 4. This centre is at (-0.875, 0.875), where the edge is at
    // about 0.03, so the pixel is well inside.
    EXPECT_EQ(pixel(texels, 0, 0), (std::array<float, 4>{1, 0, 0, 1}));
    // Row 3 is the last one of the upper half, with its centre at y = 0.125, still above the edge
    // at this x.
    EXPECT_EQ(pixel(texels, 0, kSize / 2 - 1), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST_F(D3D11Draw, IndexedDrawAddsStartIndexAndBaseVertex) {
    make_target(1);
    // Indices 2..4 of the buffer (0, 1, 2) plus base vertex 3 pick the red
    // triangle over the upper half; the other vertices would cover it all.
    const std::vector<Vertex> vertices = {{-1, -1, 0.5f, 0, 0, 1, 1}, {-1, 3, 0.5f, 0, 0, 1, 1},
                                          {3, -1, 0.5f, 0, 0, 1, 1},  {-1, 0, 0.5f, 1, 0, 0, 1},
                                          {-1, 1, 0.5f, 1, 0, 0, 1},  {3, 1, 0.5f, 1, 0, 0, 1}};
    // The two leading entries exist to be skipped. Starting at index 0 would pick vertices 0, 1
    // and 0, a triangle without area, or 3, 4 and 3 with the base vertex.
    const uint32_t indices[] = {0, 1, 0, 1, 2};
    Com<ID3D11Buffer> index_buffer = make_buffer(sizeof indices, D3D11_USAGE_IMMUTABLE,
                                                 D3D11_BIND_INDEX_BUFFER, 0, 0, 0, indices);
    ASSERT_TRUE(index_buffer);
    // Reads indices 2, 3 and 4 with the values 0, 1 and 2, and adds 3 to reach vertices 3, 4 and
    // 5. Without the base vertex the blue triangle would fill the target.
    draw(vertices, nullptr, nullptr, nullptr, 2, 3, index_buffer.get(), 3);
    const std::vector<float> texels = read_texture<float>(color.get());
    for (UINT x = 0; x < kSize; ++x) {
        // The centres of the top row are at y = 0.875, and the slanted edge has risen only to
        // about 0.47 at the last one, so the entire row is red.
        EXPECT_EQ(pixel(texels, x, 0), (std::array<float, 4>{1, 0, 0, 1})) << x;
        EXPECT_EQ(pixel(texels, x, kSize - 1), (std::array<float, 4>{0, 0, 0, 0})) << x;
    }
}

TEST_F(D3D11Draw, PixelProgramsFindVertexOutputsBySemantic) {
    make_target(1);
    // The vertex program writes TEXCOORD0 first and COLOR0 second; the pixel
    // program declares COLOR0 alone.
    vs = vertex_shader("Textured vertex");
    draw(full(0.5f, 0.5f, 0.25f, 0.125f, 1), nullptr, nullptr);
    const std::vector<float> texels = read_texture<float>(color.get());
    // The colour is the same at all three vertices, so the position of the pixel does not matter.
    // Matching outputs by order instead of by name would deliver the texture coordinates here.
    EXPECT_EQ(pixel(texels, 2, 5), (std::array<float, 4>{0.5f, 0.25f, 0.125f, 1}));
}

TEST_F(D3D11Draw, PixelPositionIsTheCentreFromTheTopLeft) {
    make_target(1);
    Com<ID3D11PixelShader> position = pixel_shader("Position pixel");
    // The vertex colours are 0, so the expected values cannot come from them; they must be the
    // position that the pixel program sees.
    draw(full(0.25f, 0, 0, 0, 0), nullptr, nullptr, position.get());
    const std::vector<float> texels = read_texture<float>(color.get());
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            // Pixel (0, 0) gives 0.5, 0.5 and the bottom right one 7.5, 7.5. The third value is
            // the depth of the triangle. With rows counted from the bottom, y would come out
            // mirrored.
            EXPECT_EQ(pixel(texels, x, y), (std::array<float, 4>{x + 0.5f, y + 0.5f, 0.25f, 1}))
                << x << "," << y;
        }
    }
}

TEST_F(D3D11Draw, ClockwiseTrianglesOnScreenAreFrontFaces) {
    make_target(1);
    Com<ID3D11PixelShader> facing = pixel_shader("Facing pixel");
    // Left half: clockwise as seen (top-left, top-right, bottom-left); right
    // half: the same triangle wound the other way.
    const std::vector<Vertex> vertices = {{-1, 1, 0.5f, 0, 0, 0, 0},  {0, 1, 0.5f, 0, 0, 0, 0},
                                          {-1, -1, 0.5f, 0, 0, 0, 0}, {0, 1, 0.5f, 0, 0, 0, 0},
                                          {0, -1, 0.5f, 0, 0, 0, 0},  {1, 1, 0.5f, 0, 0, 0, 0}};
    // Both triangles go through one draw with culling off, so only the winding can make their
    // colours differ.
    draw(vertices, nullptr, nullptr, facing.get());
    const std::vector<float> texels = read_texture<float>(color.get());
    // Green marks a front face and red a back face. The first pixel belongs to the clockwise
    // triangle.
    EXPECT_EQ(pixel(texels, 0, 0), (std::array<float, 4>{0, 1, 0, 1}));
    // The centre of pixel (5, 0) is at clip (0.375, 0.875), to the left of the slanted edge y = 2x
    // - 1 and so inside the second triangle.
    EXPECT_EQ(pixel(texels, kSize / 2 + 1, 0), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST_F(D3D11Draw, DepthTestPassesLessOrEqualAndWritesOnlyWhenAsked) {
    make_target(1);
    Com<ID3D11DepthStencilState> writing = depth_state(true);
    Com<ID3D11DepthStencilState> reading = depth_state(false);
    // `color` is what the step draws and `expected` what the target holds afterwards. They differ
    // where the depth test rejects the draw.
    struct Step {
        const char* what;
        float z;
        bool writes;
        std::array<float, 4> color;
        std::array<float, 4> expected;
    };
    const std::array<float, 4> red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1},
        white{1, 1, 1, 1};
    // The order matters, as each step meets the depth left by those before it. The stored depth
    // goes 0.7, 0.3, stays 0.3 for the rejected 0.5, the equal 0.3 and the unwritten 0.1, then
    // becomes 0.2. Had 0.1 been written, the last step would lose and leave white.
    const Step steps[] = {
        {"far", 0.7f, true, red, red},
        {"nearer wins", 0.3f, true, green, green},
        {"farther than the stored depth loses", 0.5f, true, blue, green},
        {"equal depth passes", 0.3f, true, blue, blue},
        {"nearer without writes draws", 0.1f, false, white, white},
        {"the stored depth is still 0.3", 0.2f, true, red, red},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        draw(full(s.z, s.color[0], s.color[1], s.color[2], s.color[3]),
             s.writes ? writing.get() : reading.get(), nullptr);
        const std::vector<float> texels = read_texture<float>(color.get());
        EXPECT_EQ(pixel(texels, 3, 3), s.expected);
    }
    // The depth written is readable through the typeless texture's R32 view.
    const std::vector<float> depths = read_texture<float>(depth.get());
    ASSERT_FALSE(depths.empty());
    // 0.2 has no exact binary form and passes through the rasterizer, so this allows a few units
    // in the last place where the other checks are exact.
    EXPECT_FLOAT_EQ(depths[0], 0.2f);
}

TEST_F(D3D11Draw, PremultipliedBlendAddsSourceToWhatShowsThrough) {
    make_target(1);
    D3D11_BLEND_DESC desc{};
    // Colour and alpha use the same factors. The source factor is ONE because the colour already
    // contains its alpha; multiplying by it again would darken the result.
    desc.RenderTarget[0] = {TRUE,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_INV_SRC_ALPHA,
                            D3D11_BLEND_OP_ADD,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_INV_SRC_ALPHA,
                            D3D11_BLEND_OP_ADD,
                            D3D11_COLOR_WRITE_ENABLE_ALL};
    Com<ID3D11BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(&desc, blend.put()), S_OK);
    const float background[4] = {0.5f, 0.25f, 1.0f, 0.5f};
    // Replaces the zeros from make_target. Over a background of zero the destination term would
    // vanish and the factor could not be checked.
    context->ClearRenderTargetView(color_view.get(), background);
    draw(full(0.5f, 0.25f, 0.125f, 0.0f, 0.75f), nullptr, blend.get());
    const std::vector<float> texels = read_texture<float>(color.get());
    // source + destination * (1 - 0.75), exact in binary fractions.
    const std::array<float, 4> expected{0.25f + 0.125f, 0.125f + 0.0625f, 0.25f, 0.75f + 0.125f};
    // Red is 0.25 + 0.5 * 0.25 = 0.375, and alpha 0.75 + 0.5 * 0.25 = 0.875. Blue comes from the
    // background alone, 1 * 0.25.
    EXPECT_EQ(pixel(texels, 0, 0), expected);
    EXPECT_EQ(pixel(texels, kSize - 1, kSize - 1), expected);
}

TEST_F(D3D11Draw, FourSampleResolveAveragesTheSamples) {
    UINT quality = 0;
    ASSERT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R32G32B32A32_FLOAT, 4, &quality),
              S_OK);
    // A count of zero means the format cannot be used with four samples, and make_target(4) would
    // then fail instead of skipping.
    if (quality == 0) GTEST_SKIP() << "no four-sample float targets";
    make_target(4);
    // A triangle whose diagonal edge cuts through pixels, so that edge pixels
    // hold some covered and some empty samples.
    const std::vector<Vertex> vertices = {
        {-1, 1, 0.5f, 1, 1, 1, 1}, {1, 1, 0.5f, 1, 1, 1, 1}, {-1, -1, 0.5f, 1, 1, 1, 1}};
    draw(vertices, nullptr, nullptr);
    // The destination has one sample and the same format, as a resolve requires. It is also what
    // gets read back, because a multisampled texture cannot be mapped.
    Com<ID3D11Texture2D> resolved = make_texture(
        texture_desc(kSize, kSize, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_SHADER_RESOURCE));
    context->ResolveSubresource(resolved.get(), 0, color.get(), 0, DXGI_FORMAT_R32G32B32A32_FLOAT);
    const std::vector<float> texels = read_texture<float>(resolved.get());
    int partial = 0;
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            const float alpha = pixel(texels, x, y)[3];
            // Averages of four samples of 0 or 1.
            EXPECT_TRUE(alpha == 0 || alpha == 0.25f || alpha == 0.5f || alpha == 0.75f ||
                        alpha == 1)
                << alpha << " at " << x << "," << y;
            if (alpha > 0 && alpha < 1) ++partial;
            // In pixels the slanted edge is the line x + y = 8. Pixel (x, y) spans sums from x + y
            // to x + y + 2, so those with x + y up to 5 lie wholly inside. The diagonal at 6 only
            // touches the edge and is left unchecked.
            if (x + y + 1 < kSize - 1) {
                EXPECT_EQ(alpha, 1.0f) << x << "," << y;
            }
            // From a sum of 9 on, pixels lie wholly beyond the edge. The diagonal at 8, which only
            // touches it, is again left out.
            if (x + y > kSize) {
                EXPECT_EQ(alpha, 0.0f) << x << "," << y;
            }
        }
    }
    // The pixels with x + y = 7 are cut in half, so some must hold a value between 0 and 1.
    // Without this, a target with only one sample per pixel would pass the checks above.
    EXPECT_GT(partial, 0);
}

}  // namespace
