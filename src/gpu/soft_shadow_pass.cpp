/*
 * Builds the drop shadow with compute shaders: a downsample into a mask, two blur passes between a
 * pair of mask textures, and a composite that is copied to the readback texture. The constants are
 * uploaded again before each dispatch whose postShape differs, and each texture is unbound from
 * its output slot before it is read as an input.
 */
#include "gpu/soft_shadow_pass.h"

#include "gpu/gpu_device.h"
#include "gpu/pose_pass.h"

namespace korvane {

namespace {

constexpr UINT kGroup = 8;
constexpr UINT kPostInput = 6, kBlurInput = 7;
constexpr UINT kBlurOutput = 1, kCompositeOutput = 2;

UINT groups(int32_t n) {
    // Rounds up so that a partial group still covers the last pixels: 9 pixels give (9 + 7) / 8 =
    // 2 groups.
    return (static_cast<UINT>(n) + kGroup - 1) / kGroup;
}

void bind_input(ID3D11DeviceContext* c, UINT slot, ID3D11ShaderResourceView* view) {
    c->CSSetShaderResources(slot, 1, &view);
}

void bind_output(ID3D11DeviceContext* c, UINT slot, ID3D11UnorderedAccessView* view) {
    c->CSSetUnorderedAccessViews(slot, 1, &view, nullptr);
}

}  // namespace

void shadow_mask_size(int32_t width, int32_t height, float softness, int32_t& mask_width,
                      int32_t& mask_height) {
    if (softness < kQuarterMaskSoftness) {
        mask_width = width;
        mask_height = height;
    } else {
        // Rounds up, so 1921 pixels give 1924 / 4 = 481 and the edge columns keep a mask texel.
        mask_width = (width + 3) / 4;
        mask_height = (height + 3) / 4;
    }
}

void run_soft_shadow(GpuDevice& d, Frame& frame, float softness) {
    ID3D11DeviceContext* c = d.context.get();
    GpuTargets& t = d.targets;
    ensure_composite_target(d);
    ID3D11Buffer* constants = d.frame_constants.get();
    c->CSSetConstantBuffers(0, 1, &constants);
    ID3D11SamplerState* border = d.border_sampler.get();
    c->CSSetSamplers(2, 1, &border);
    bind_input(c, kPostInput, t.resolved_view.get());

    int32_t mw = t.width, mh = t.height;
    shadow_mask_size(t.width, t.height, softness, mw, mh);
    frame.postShape = {static_cast<float>(mw), static_cast<float>(mh), 0, 0};
    if (softness > 0) {
        size_shadow_mask(d, mw, mh);
        upload_frame_constants(d, frame);
        bind_output(c, kBlurOutput, t.mask_output[0].get());
        c->CSSetShader(d.shadow_downsample.get(), nullptr, 0);
        c->Dispatch(groups(mw), groups(mh), 1);
        c->CSSetShader(d.shadow_blur.get(), nullptr, 0);
        for (int pass = 0; pass < 2; ++pass) {
            // A into B along x, then B into A along y.
            const int from = pass, to = 1 - pass;
            // Direct3D 11 does not allow a texture to be bound for reading and writing at once.
            // The mask about to be read was the output of the dispatch before, so it must leave
            // the output slot first.
            bind_output(c, kBlurOutput, nullptr);
            frame.postShape.z = static_cast<float>(pass);
            upload_frame_constants(d, frame);
            bind_input(c, kBlurInput, t.mask_view[from].get());
            bind_output(c, kBlurOutput, t.mask_output[to].get());
            c->Dispatch(groups(mw), groups(mh), 1);
            bind_input(c, kBlurInput, nullptr);
        }
        // The second pass ended in mask 0, which is released as output here so that the composite
        // can read it.
        bind_output(c, kBlurOutput, nullptr);
        bind_input(c, kBlurInput, t.mask_view[0].get());
    }
    frame.postShape.z = 0;
    upload_frame_constants(d, frame);
    bind_output(c, kCompositeOutput, t.composite_output.get());
    c->CSSetShader(d.shadow_composite.get(), nullptr, 0);
    c->Dispatch(groups(t.width), groups(t.height), 1);
    bind_output(c, kCompositeOutput, nullptr);
    bind_input(c, kBlurInput, nullptr);
    bind_input(c, kPostInput, nullptr);
    c->CopyResource(t.readback.get(), t.composite.get());
    // The main passes read postShape as zero.
    frame.postShape = {};
}

}  // namespace korvane
