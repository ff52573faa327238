/*
 * Records the draws of a frame on the device's context. `set_common_state` binds what the passes
 * share, `run_shadow_pass` fills the shadow map, `run_main_pass` draws into the colour and depth
 * targets, and `resolve_colour` turns the colour into a single-sample image. The shadow pass has
 * to come before the main pass that samples its map. Both passes unbind their targets and textures
 * when done, because Direct3D 11 does not let a resource be bound for reading and writing at once.
 */
#include "gpu/main_pass.h"

#include "geometry/light.h"
#include "gpu/gpu_device.h"
#include "gpu/partition_cache.h"
#include "gpu/pose_pass.h"

namespace korvane {

namespace {

constexpr UINT kPostedSlot = 3;  // `posed`, read by the vertex programs

// An empty list returns before its buffer is touched, since the partition cache leaves the buffer
// null for an empty list. Indices are 32-bit, as the index buffers are filled from `uint32_t`.
void draw_indices(ID3D11DeviceContext* c, ID3D11Buffer* indices, uint32_t count) {
    if (count == 0) return;
    c->IASetIndexBuffer(indices, DXGI_FORMAT_R32_UINT, 0);
    c->DrawIndexed(count, 0, 0);
}

// The pass number travels in `outputFrame.w`, and the whole constant buffer is uploaded again for
// it. The value stays in the caller's `frame` until the next change.
void set_fringe_pass(GpuDevice& d, Frame& frame, float pass) {
    frame.outputFrame.w = pass;
    upload_frame_constants(d, frame);
}

// Clears all sixteen pixel slots and the posed vertex slot, so that none of these views blocks a
// later pass from writing to its resource.
void unbind_pixel_textures(ID3D11DeviceContext* c) {
    ID3D11ShaderResourceView* none[16] = {};
    c->PSSetShaderResources(0, 16, none);
    ID3D11ShaderResourceView* no_vertex = nullptr;
    c->VSSetShaderResources(kPostedSlot, 1, &no_vertex);
}

}  // namespace

void set_common_state(GpuDevice& d) {
    ID3D11DeviceContext* c = d.context.get();
    // There is no vertex layout because the vertex programs read their vertices from the posed
    // buffer in t3 rather than from vertex buffers.
    c->IASetInputLayout(nullptr);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    c->RSSetState(d.rasterizer.get());
    c->OMSetDepthStencilState(d.depth_state.get(), 0);
    ID3D11Buffer* constants = d.frame_constants.get();
    c->VSSetConstantBuffers(0, 1, &constants);
    c->PSSetConstantBuffers(0, 1, &constants);
    // The array order fixes the registers: paper is s0, material s1, border s2 and fiber s3, the
    // same for both stages.
    ID3D11SamplerState* samplers[4] = {d.paper_sampler.get(), d.material_sampler.get(),
                                       d.border_sampler.get(), d.fiber_sampler.get()};
    c->PSSetSamplers(0, 4, samplers);
    c->VSSetSamplers(0, 4, samplers);
}

void run_shadow_pass(GpuDevice& d, const MaterialBuffers& m, ID3D11PixelShader* caster_shader,
                     const MainPassTextures& textures) {
    ID3D11DeviceContext* c = d.context.get();
    // With no colour target bound, the pass leaves only depth behind. The pixel shader still runs,
    // so it can drop uncovered parts of the casters.
    c->OMSetRenderTargets(0, nullptr, d.shadow_depth_view.get());
    c->ClearDepthStencilView(d.shadow_depth_view.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    c->OMSetBlendState(nullptr, nullptr, 0xffffffff);
    D3D11_VIEWPORT viewport{
        0, 0, static_cast<FLOAT>(kShadowMapSize), static_cast<FLOAT>(kShadowMapSize), 0, 1};
    c->RSSetViewports(1, &viewport);
    ID3D11ShaderResourceView* posed = m.posed_view.get();
    c->VSSetShaderResources(kPostedSlot, 1, &posed);
    // The casters' coverage: the layer, or a torn sheet's atlas and fibers.
    // The shadow map itself (t1) is the depth target here and stays unbound.
    c->PSSetShaderResources(0, 1, &textures.slots[0]);
    c->PSSetShaderResources(11, 2, &textures.slots[11]);
    c->VSSetShader(d.shadow_vertex.get(), nullptr, 0);
    c->PSSetShader(caster_shader, nullptr, 0);
    draw_indices(c, m.indices.get(), m.index_count);
    // The map is read by the main pass next.
    c->OMSetRenderTargets(0, nullptr, nullptr);
    // The casters' textures and the posed buffer are released too; the main pass binds its own set
    // afterwards.
    unbind_pixel_textures(c);
}

void run_main_pass(GpuDevice& d, Frame& frame, const MaterialBuffers* m,
                   const EdgePartitionEntry* partition, ID3D11PixelShader* pixel_shader,
                   const MainPassTextures& textures) {
    ID3D11DeviceContext* c = d.context.get();
    const GpuTargets& t = d.targets;
    ID3D11RenderTargetView* colour = t.color_view.get();
    c->OMSetRenderTargets(1, &colour, t.depth_view.get());
    // Transparent black is the neutral start for premultiplied blending: untouched pixels stay
    // fully transparent.
    const FLOAT clear[4] = {0, 0, 0, 0};
    c->ClearRenderTargetView(colour, clear);
    c->ClearDepthStencilView(t.depth_view.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    c->OMSetBlendState(d.premultiplied_blend.get(), nullptr, 0xffffffff);
    c->OMSetDepthStencilState(d.depth_state.get(), 0);
    D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(t.width), static_cast<FLOAT>(t.height), 0, 1};
    c->RSSetViewports(1, &viewport);
    c->PSSetShaderResources(0, 16, textures.slots);
    c->PSSetShader(pixel_shader, nullptr, 0);
    // Without buffers there is no mesh to index, so three vertices are drawn with the flat vertex
    // program and no posed buffer is bound.
    if (!m) {
        c->VSSetShader(d.flat_vertex.get(), nullptr, 0);
        c->Draw(3, 0);
    } else {
        ID3D11ShaderResourceView* posed = m->posed_view.get();
        c->VSSetShaderResources(kPostedSlot, 1, &posed);
        c->VSSetShader(d.main_vertex.get(), nullptr, 0);
        // A partition without fringe has no index buffers of its own, so that case falls through
        // to the full mesh indices below.
        if (partition && partition->fringe_count > 0) {
            // The interior goes first with the constants as already uploaded, so its depth is in
            // place before the fringe is tested against it.
            draw_indices(c, partition->interior.get(), partition->interior_count);
            // The opaque samples of the fringe with depth writes, then the
            // translucent ones over them without.
            set_fringe_pass(d, frame, 1);
            draw_indices(c, partition->fringe.get(), partition->fringe_count);
            set_fringe_pass(d, frame, 2);
            c->OMSetDepthStencilState(d.fringe_depth_state.get(), 0);
            draw_indices(c, partition->fringe.get(), partition->fringe_count);
            // Depth state and pass lane both go back to their normal values, so a later draw does
            // not inherit the fringe settings.
            c->OMSetDepthStencilState(d.depth_state.get(), 0);
            set_fringe_pass(d, frame, 0);
        } else {
            draw_indices(c, m->indices.get(), m->index_count);
        }
    }
    c->OMSetRenderTargets(0, nullptr, nullptr);
    unbind_pixel_textures(c);
}

void resolve_colour(GpuDevice& d) {
    const GpuTargets& t = d.targets;
    // `ResolveSubresource` needs a multisampled source, while `CopyResource` needs equal sample
    // counts, so the single-sample case has to be a plain copy.
    if (t.samples > 1) {
        d.context->ResolveSubresource(t.resolved.get(), 0, t.color.get(), 0,
                                      DXGI_FORMAT_R32G32B32A32_FLOAT);
    } else {
        d.context->CopyResource(t.resolved.get(), t.color.get());
    }
}

}  // namespace korvane
