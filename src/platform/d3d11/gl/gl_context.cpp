/*
 * Implements the Direct3D 11 device context on top of OpenGL. The setters only record what is
 * bound; a draw then makes the context current, finds or links the program for the bound shader
 * pair, attaches the targets, binds the resources that program reads and sets the whole
 * fixed-function state before issuing the call. Because of this, the clears, copies and resolves
 * in between may change OpenGL state without restoring all of it. Resources with an OpenGL name
 * live on the GPU and those with name 0 only in their CPU memory, and the copy and map paths
 * choose their route by that.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/d3d11/gl/gl_device.h"

namespace korvane::d3d11gl {

namespace {

// Slots past the end of the array are left out: start 14 with count 4 on 16 slots sets only 14 and
// 15. A null item array empties the range instead of being read.
template <class Slots, class T>
void set_slots(Slots& slots, UINT start, UINT count, T* const* items) {
    for (UINT i = 0; i < count && start + i < slots.size(); ++i) {
        slots[start + i] = items != nullptr ? items[i] : nullptr;
    }
}

GLenum blend_factor(D3D11_BLEND blend) {
    switch (blend) {
        case D3D11_BLEND_ZERO:
            return GL_ZERO;
        case D3D11_BLEND_ONE:
            return GL_ONE;
        case D3D11_BLEND_SRC_COLOR:
            return GL_SRC_COLOR;
        case D3D11_BLEND_INV_SRC_COLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case D3D11_BLEND_SRC_ALPHA:
            return GL_SRC_ALPHA;
        case D3D11_BLEND_INV_SRC_ALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3D11_BLEND_DEST_ALPHA:
            return GL_DST_ALPHA;
        case D3D11_BLEND_INV_DEST_ALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3D11_BLEND_DEST_COLOR:
            return GL_DST_COLOR;
        case D3D11_BLEND_INV_DEST_COLOR:
            return GL_ONE_MINUS_DST_COLOR;
        default:
            return GL_ONE;
    }
}

GLenum blend_op(D3D11_BLEND_OP op) {
    switch (op) {
        case D3D11_BLEND_OP_SUBTRACT:
            return GL_FUNC_SUBTRACT;
        case D3D11_BLEND_OP_REV_SUBTRACT:
            return GL_FUNC_REVERSE_SUBTRACT;
        case D3D11_BLEND_OP_MIN:
            return GL_MIN;
        case D3D11_BLEND_OP_MAX:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// Topologies not listed here, among them the UNDEFINED that ClearState sets, are drawn as triangle
// lists.
GLenum topology(D3D11_PRIMITIVE_TOPOLOGY t) {
    switch (t) {
        case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
            return GL_POINTS;
        case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
            return GL_LINES;
        case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
            return GL_LINE_STRIP;
        case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
            return GL_TRIANGLE_STRIP;
        default:
            return GL_TRIANGLES;
    }
}

// Averages the samples of each pixel in groups of 8 by 8. The dispatch rounds the group count up,
// so invocations beyond the edge of the target have to return early. FORMAT is a placeholder,
// since GLSL wants the image format written out in the source.
const char* const kResolveSource = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2DMS source;
layout(binding = 0, FORMAT) writeonly uniform image2D target;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(target);
    if (p.x >= size.x || p.y >= size.y) return;
    int n = textureSamples(source);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < n; ++i) sum += texelFetch(source, p, i);
    imageStore(target, p, sum / float(n));
}
)";

GLuint resolve_program(const char* format) {
    std::string source = kResolveSource;
    // Replaces the six letters of the placeholder, so "r32f" gives layout(binding = 0, r32f). The
    // search must find it, so the word has to stay in the shader text.
    source.replace(source.find("FORMAT"), 6, format);
    ShaderPackage package;
    package.glsl = source;
    std::string error;
    const GLuint shader = compile_shader(package, error);
    if (shader == 0) return 0;
    LinkedProgram linked;
    const bool ok = link_program({{&package, shader}}, linked, error);
    // The shader object is no longer needed once linking has been tried, whether it worked or not;
    // a linked program keeps its own executable.
    glDeleteShader(shader);
    return ok ? linked.program : 0;
}

}  // namespace

Core& Context::core() const {
    return *device_.core();
}

HRESULT Context::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == __uuidof(ID3D11DeviceContext) || riid == __uuidof(ID3D11DeviceChild) ||
        riid == __uuidof(IUnknown)) {
        *object = static_cast<ID3D11DeviceContext*>(this);
        // Counts as a reference on the device, because AddRef and Release are passed on to it. The
        // context has no count of its own and lives as long as its device.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Context::AddRef() {
    return device_.AddRef();
}
ULONG Context::Release() {
    return device_.Release();
}

// Hands out a counted reference, which the caller has to release.
void Context::GetDevice(ID3D11Device** device) {
    device_.AddRef();
    *device = &device_;
}

// Like the other setters, this makes no OpenGL call and needs no current context; bind_resources
// reads the slots at the next draw or dispatch.
void Context::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    set_slots(stage(ShaderStage::vertex).constants, start, count, buffers);
}
void Context::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    set_slots(stage(ShaderStage::pixel).constants, start, count, buffers);
}
void Context::CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    set_slots(stage(ShaderStage::compute).constants, start, count, buffers);
}
void Context::VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    set_slots(stage(ShaderStage::vertex).resources, start, count, views);
}
void Context::PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    set_slots(stage(ShaderStage::pixel).resources, start, count, views);
}
void Context::CSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    set_slots(stage(ShaderStage::compute).resources, start, count, views);
}
void Context::VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    set_slots(stage(ShaderStage::vertex).samplers, start, count, samplers);
}
void Context::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    set_slots(stage(ShaderStage::pixel).samplers, start, count, samplers);
}
void Context::CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    set_slots(stage(ShaderStage::compute).samplers, start, count, samplers);
}
void Context::CSSetUnorderedAccessViews(UINT start, UINT count,
                                        ID3D11UnorderedAccessView* const* views, const UINT*) {
    set_slots(uavs_, start, count, views);
}
void Context::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
    vertex_shader_ = shader;
}
void Context::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
    pixel_shader_ = shader;
}
void Context::CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT) {
    compute_shader_ = shader;
}
void Context::IASetInputLayout(ID3D11InputLayout*) {}
void Context::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    index_buffer_ = buffer;
    index_format_ = format;
    index_offset_ = offset;
}
void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) {
    topology_ = t;
}
void Context::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                 ID3D11DepthStencilView* depth) {
    // A call replaces the whole set of targets, not just the first few: binding one view after
    // three leaves slots 1 and 2 empty.
    for (auto& target : targets_) target = nullptr;
    set_slots(targets_, 0, count, views);
    depth_target_ = depth;
}
void Context::OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sample_mask) {
    blend_ = state;
    if (factor != nullptr) {
        std::copy_n(factor, 4, blend_factor_.begin());
    } else {
        // In Direct3D a null factor stands for all ones.
        blend_factor_ = {1, 1, 1, 1};
    }
    sample_mask_ = sample_mask;
}
void Context::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT) {
    depth_state_ = state;
}
void Context::RSSetState(ID3D11RasterizerState* state) {
    rasterizer_ = state;
}
void Context::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    // Only the first viewport is kept. A count of zero or a null array removes it, and draws then
    // cover no pixels.
    have_viewport_ = count > 0 && viewports != nullptr;
    if (have_viewport_) viewport_ = viewports[0];
}

// Resets the recorded bindings to Direct3D's defaults without touching OpenGL; the next draw
// carries the change over. A field added to the recorded state needs its reset here too.
void Context::ClearState() {
    for (auto& s : stages_) s = StageBindings{};
    for (auto& u : uavs_) u = nullptr;
    vertex_shader_ = nullptr;
    pixel_shader_ = nullptr;
    compute_shader_ = nullptr;
    index_buffer_ = nullptr;
    index_format_ = DXGI_FORMAT_UNKNOWN;
    index_offset_ = 0;
    topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    for (auto& t : targets_) t = nullptr;
    depth_target_ = nullptr;
    blend_ = nullptr;
    blend_factor_ = {1, 1, 1, 1};
    sample_mask_ = D3D11_DEFAULT_SAMPLE_MASK;
    depth_state_ = nullptr;
    rasterizer_ = nullptr;
    have_viewport_ = false;
}

void Context::Flush() {
    if (core().make_current()) glFlush();
}

// Ties each resource the program reads to what the stage has bound at its
// register; an empty slot binds nothing (reads give zeros, as in Direct3D).
void Context::bind_resources(const LinkedProgram& program) {
    // In each binding, reg is the Direct3D register that indexes the recorded slots, while slot is
    // the OpenGL binding point the program was linked with. The two need not be equal.
    for (const Binding& b : program.bindings) {
        StageBindings& s = stage(b.stage);
        switch (b.kind) {
            case ResourceKind::cbuffer: {
                // The static casts here rely on the bound objects having been created by this
                // layer, since nothing checks their type.
                auto* buffer = static_cast<Buffer*>(s.constants[b.reg].get());
                glBindBufferBase(GL_UNIFORM_BUFFER, b.slot, buffer ? buffer->name : 0);
                break;
            }
            case ResourceKind::buffer: {
                auto* view = static_cast<ShaderResourceView*>(s.resources[b.reg].get());
                if (view != nullptr && view->target.buffer != nullptr) {
                    // Binds only the part of the buffer the view covers, so element 0 in the
                    // shader is the first element of the view and not of the buffer.
                    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, b.slot, view->target.buffer->name,
                                      view->offset, view->size);
                } else {
                    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b.slot, 0);
                }
                break;
            }
            case ResourceKind::rwbuffer: {
                auto* view = static_cast<UnorderedAccessView*>(uavs_[b.reg].get());
                if (view != nullptr && view->target.buffer != nullptr) {
                    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, b.slot, view->target.buffer->name,
                                      view->offset, view->size);
                } else {
                    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b.slot, 0);
                }
                break;
            }
            case ResourceKind::texture: {
                auto* view = static_cast<ShaderResourceView*>(s.resources[b.reg].get());
                glBindTextureUnit(b.slot, view != nullptr ? view->texture : 0);
                // A negative sampler index means that the program reads the texture without one.
                // Sampler 0 is then bound, which also removes whatever an earlier draw left on the
                // unit.
                auto* sampler = b.sampler >= 0
                                    ? static_cast<SamplerState*>(s.samplers[b.sampler].get())
                                    : nullptr;
                glBindSampler(b.slot, sampler != nullptr ? sampler->sampler : 0);
                break;
            }
            case ResourceKind::rwtexture: {
                auto* view = static_cast<UnorderedAccessView*>(uavs_[b.reg].get());
                if (view != nullptr && view->target.texture != nullptr) {
                    glBindImageTexture(b.slot, view->target.texture->name,
                                       static_cast<GLint>(view->desc.Texture2D.MipSlice), GL_FALSE,
                                       0, GL_READ_WRITE, view->image_format);
                } else {
                    // The image name 0 unbinds the unit, but the call still wants a valid format,
                    // so one is passed that nothing will use.
                    glBindImageTexture(b.slot, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
                }
                break;
            }
        }
    }
}

// Rebuilds the attachments of the shared draw framebuffer from the recorded targets. Empty slots
// are detached explicitly, or textures from the previous draw would stay attached. Returns false
// when the result is not complete, and the draw is then skipped.
bool Context::bind_framebuffer() {
    const GLuint fbo = core().draw_framebuffer;
    GLenum buffers[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    GLsizei count = 0;
    for (UINT i = 0; i < targets_.size(); ++i) {
        auto* view = static_cast<RenderTargetView*>(targets_[i].get());
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + i;
        glNamedFramebufferTexture(fbo, attachment, view ? view->target.texture->name : 0,
                                  view ? view->level : 0);
        // The position in this array is the shader's output number, so gaps must be kept: with
        // targets 0 and 2 bound it holds attachment 0, GL_NONE, attachment 2, and count is 3.
        buffers[i] = view != nullptr ? attachment : GL_NONE;
        if (view != nullptr) count = static_cast<GLsizei>(i + 1);
    }
    auto* depth = static_cast<DepthStencilView*>(depth_target_.get());
    glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, depth ? depth->target.texture->name : 0,
                              depth ? depth->level : 0);
    // With no colour target the draw buffer is turned off, which leaves a depth-only pass.
    if (count > 0) {
        glNamedFramebufferDrawBuffers(fbo, count, buffers);
    } else {
        glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    return glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// The fixed-function state of Direct3D: what is bound, or its defaults.
void Context::apply_pipeline_state() {
    // Starts from the defaults; a bound state object overwrites the whole description, so the code
    // below never asks whether there is one. The depth and blend parts work the same way.
    D3D11_RASTERIZER_DESC r{
        D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
    if (rasterizer_) static_cast<RasterizerState*>(rasterizer_.get())->GetDesc(&r);
    glPolygonMode(GL_FRONT_AND_BACK, r.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    if (r.CullMode == D3D11_CULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(r.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    // With the upper-left clip origin OpenGL sees the picture as Direct3D
    // does, so a triangle clockwise on screen is clockwise here too.
    glFrontFace(r.FrontCounterClockwise ? GL_CCW : GL_CW);
    // The two switches have opposite senses: turning on OpenGL's depth clamp is what turns off
    // clipping at the near and far planes.
    if (r.DepthClipEnable) {
        glDisable(GL_DEPTH_CLAMP);
    } else {
        glEnable(GL_DEPTH_CLAMP);
    }
    glDisable(GL_SCISSOR_TEST);
    if (r.DepthBias != 0 || r.SlopeScaledDepthBias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // The clamp needs OpenGL 4.6; the bias itself is what matters here.
        glPolygonOffset(r.SlopeScaledDepthBias, static_cast<float>(r.DepthBias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    D3D11_DEPTH_STENCIL_DESC d{};
    d.DepthEnable = TRUE;
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    d.DepthFunc = D3D11_COMPARISON_LESS;
    if (depth_state_) static_cast<DepthStencilState*>(depth_state_.get())->GetDesc(&d);
    // Without a depth target there is nothing to compare with, so the test is switched off even if
    // the state asks for it.
    if (d.DepthEnable && depth_target_) {
        glEnable(GL_DEPTH_TEST);
        // Both APIs list the eight comparisons in the same order, so an offset is enough: LESS is
        // 2 and NEVER is 1, which gives GL_NEVER + 1, or GL_LESS.
        glDepthFunc(GL_NEVER + static_cast<GLenum>(d.DepthFunc) - D3D11_COMPARISON_NEVER);
        glDepthMask(d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    glDisable(GL_STENCIL_TEST);

    D3D11_BLEND_DESC b{};
    // All eight entries get the defaults, because zeroed ones would hold a write mask of 0 and
    // block every colour write.
    for (auto& t : b.RenderTarget) {
        t = {FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
             D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    }
    if (blend_) static_cast<BlendState*>(blend_.get())->GetDesc(&b);
    for (GLuint i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        // Unless independent blending is on, entry 0 rules all targets and the other entries are
        // ignored.
        const auto& t = b.RenderTarget[b.IndependentBlendEnable ? i : 0];
        if (t.BlendEnable) {
            glEnablei(GL_BLEND, i);
            glBlendFuncSeparatei(i, blend_factor(t.SrcBlend), blend_factor(t.DestBlend),
                                 blend_factor(t.SrcBlendAlpha), blend_factor(t.DestBlendAlpha));
            glBlendEquationSeparatei(i, blend_op(t.BlendOp), blend_op(t.BlendOpAlpha));
        } else {
            glDisablei(GL_BLEND, i);
        }
        // The mask bits are 1 for red, 2 for green, 4 for blue and 8 for alpha, so a mask of 7
        // writes the colour and keeps the alpha. This is set for blended and unblended targets
        // alike.
        glColorMaski(i, (t.RenderTargetWriteMask & 1) != 0, (t.RenderTargetWriteMask & 2) != 0,
                     (t.RenderTargetWriteMask & 4) != 0, (t.RenderTargetWriteMask & 8) != 0);
    }
    glBlendColor(blend_factor_[0], blend_factor_[1], blend_factor_[2], blend_factor_[3]);
    if (b.AlphaToCoverageEnable) {
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    } else {
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
    // Left on for every draw, since the default mask has all bits set and so removes no samples.
    glEnable(GL_SAMPLE_MASK);
    glSampleMaski(0, sample_mask_);

    if (have_viewport_) {
        glViewportIndexedf(0, viewport_.TopLeftX, viewport_.TopLeftY, viewport_.Width,
                           viewport_.Height);
        glDepthRangeIndexed(0, viewport_.MinDepth, viewport_.MaxDepth);
    } else {
        // Direct3D draws nothing without a viewport.
        glViewportIndexedf(0, 0, 0, 0, 0);
    }
}

// Gives the linked program for the bound vertex and pixel shaders, linking each pair only the
// first time it is drawn. Needs a current context. Null means no vertex shader is bound, while a
// program of 0 means the pair did not link.
const LinkedProgram* Context::draw_program() {
    auto* vs = static_cast<VertexShader*>(vertex_shader_.get());
    auto* ps = static_cast<PixelShader*>(pixel_shader_.get());
    if (vs == nullptr) return nullptr;
    // A pixel serial of 0 stands for drawing without a pixel shader, so no real pixel shader may
    // carry that number.
    const auto key = std::make_pair(vs->serial, ps != nullptr ? ps->serial : 0);
    auto found = core().programs.find(key);
    if (found != core().programs.end()) return &found->second;
    std::vector<StageShader> stages{{&vs->package, vs->shader}};
    if (ps != nullptr) stages.push_back({&ps->package, ps->shader});
    LinkedProgram linked;
    std::string error;
    // A pair that does not link draws nothing, as an invalid pipeline does.
    if (!link_program(stages, linked, error)) linked.program = 0;
    // Failures are stored too, so a pair that does not link costs one attempt and not one per
    // draw.
    return &core().programs.emplace(key, std::move(linked)).first->second;
}

// The context has to be current before anything else, as finding the program may already compile
// and link. The checks come before any pipeline state is set, so a draw that cannot happen ends
// early.
void Context::Draw(UINT vertex_count, UINT start_vertex) {
    if (vertex_count == 0 || !core().make_current()) return;
    const LinkedProgram* program = draw_program();
    if (program == nullptr || program->program == 0 || !bind_framebuffer()) return;
    glUseProgram(program->program);
    bind_resources(*program);
    apply_pipeline_state();
    // A core profile refuses to draw without a vertex array object, even if it feeds no
    // attributes.
    glBindVertexArray(core().vertex_array);
    glDrawArrays(topology(topology_), static_cast<GLint>(start_vertex),
                 static_cast<GLsizei>(vertex_count));
}

void Context::DrawIndexed(UINT index_count, UINT start_index, INT base_vertex) {
    if (index_count == 0 || !core().make_current()) return;
    auto* indices = static_cast<Buffer*>(index_buffer_.get());
    if (indices == nullptr || indices->name == 0) return;
    const bool wide = index_format_ == DXGI_FORMAT_R32_UINT;
    // Index buffers hold 16-bit or 32-bit values; with another format, such as the UNKNOWN left by
    // ClearState, nothing is drawn.
    if (!wide && index_format_ != DXGI_FORMAT_R16_UINT) return;
    const LinkedProgram* program = draw_program();
    if (program == nullptr || program->program == 0 || !bind_framebuffer()) return;
    glUseProgram(program->program);
    bind_resources(*program);
    apply_pipeline_state();
    glBindVertexArray(core().vertex_array);
    // The index buffer belongs to the vertex array object's state, so it is attached to that
    // object before each indexed draw.
    glVertexArrayElementBuffer(core().vertex_array, indices->name);
    // OpenGL takes a byte offset into the index buffer, passed as a pointer. With an offset of 12,
    // start index 6 and 16-bit indices it is 12 + 6 * 2 = 24.
    const size_t offset = index_offset_ + size_t{start_index} * (wide ? 4 : 2);
    glDrawElementsBaseVertex(topology(topology_), static_cast<GLsizei>(index_count),
                             wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(offset), base_vertex);
}

void Context::Dispatch(UINT x, UINT y, UINT z) {
    auto* cs = static_cast<ComputeShader*>(compute_shader_.get());
    if (cs == nullptr || x == 0 || y == 0 || z == 0 || !core().make_current()) return;
    // A compute shader stands alone and carries its own linked program, so the pair cache used for
    // draws is not involved.
    glUseProgram(cs->linked.program);
    bind_resources(cs->linked);
    glDispatchCompute(x, y, z);
    // Direct3D orders a dispatch's writes before every later read; OpenGL
    // needs to be told.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// Gives out pointers into the resource's CPU memory and never maps an OpenGL object. Writes to a
// dynamic buffer therefore reach the GPU only through Unmap. The result is zeroed first and again
// on a refused mode, so a failed call leaves no usable pointer behind.
HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP map_type, UINT,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (mapped != nullptr) *mapped = D3D11_MAPPED_SUBRESOURCE{};
    if (resource == nullptr || mapped == nullptr) return E_INVALIDARG;
    // Staging memory needs no context, but what was copied into it does.
    if (!core().make_current() || core().lost) return DXGI_ERROR_DEVICE_REMOVED;
    UINT cpu = 0;
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
    if (auto* buffer = dynamic_cast<Buffer*>(resource)) {
        cpu = buffer->desc.CPUAccessFlags;
        usage = buffer->desc.Usage;
        // Buffers have a single subresource, and one without CPU memory cannot be mapped.
        if (subresource != 0 || buffer->cpu.empty()) return E_INVALIDARG;
        mapped->pData = buffer->cpu.data();
        mapped->RowPitch = buffer->desc.ByteWidth;
        mapped->DepthPitch = buffer->desc.ByteWidth;
    } else if (auto* texture = dynamic_cast<Texture2D*>(resource)) {
        cpu = texture->desc.CPUAccessFlags;
        usage = texture->desc.Usage;
        if (usage != D3D11_USAGE_STAGING || subresource >= texture->desc.MipLevels) {
            return E_INVALIDARG;
        }
        // The mip levels share one block of memory; offsets says where each begins and pitches how
        // many bytes each of its rows takes.
        mapped->pData = texture->cpu.data() + texture->offsets[subresource];
        mapped->RowPitch = texture->pitches[subresource];
        mapped->DepthPitch = texture->pitches[subresource] * texture->level_height(subresource);
    } else {
        return E_INVALIDARG;
    }
    const bool reads = map_type == D3D11_MAP_READ || map_type == D3D11_MAP_READ_WRITE;
    const bool writes = map_type != D3D11_MAP_READ;
    // Covers both modes meant for dynamic resources. They return the same memory with its earlier
    // contents, so nothing is really discarded.
    const bool discard =
        map_type == D3D11_MAP_WRITE_DISCARD || map_type == D3D11_MAP_WRITE_NO_OVERWRITE;
    // Besides the access flags, the mode must fit the usage in both directions: a plain MAP_WRITE
    // on a dynamic buffer fails, and so does MAP_WRITE_DISCARD on a staging one.
    if ((reads && (cpu & D3D11_CPU_ACCESS_READ) == 0) ||
        (writes && (cpu & D3D11_CPU_ACCESS_WRITE) == 0) ||
        (discard != (usage == D3D11_USAGE_DYNAMIC))) {
        *mapped = D3D11_MAPPED_SUBRESOURCE{};
        return E_INVALIDARG;
    }
    return S_OK;
}

void Context::Unmap(ID3D11Resource* resource, UINT) {
    // Dynamic buffers reach the GPU when unmapped; staging memory is the
    // resource itself.
    auto* buffer = dynamic_cast<Buffer*>(resource);
    // Sends the whole buffer, however little was changed, because the written range is not known
    // here.
    if (buffer != nullptr && buffer->desc.Usage == D3D11_USAGE_DYNAMIC && buffer->name != 0 &&
        core().make_current()) {
        glNamedBufferSubData(buffer->name, 0, buffer->desc.ByteWidth, buffer->cpu.data());
    }
}

// Copies between two buffers or two textures of the same size; a mixed or mismatched pair is
// ignored without an error. A name of 0 on either side picks a GPU copy, a readback, an upload or
// a plain memory copy.
void Context::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
    if (destination == nullptr || source == nullptr || destination == source ||
        !core().make_current()) {
        return;
    }
    auto* db = dynamic_cast<Buffer*>(destination);
    auto* sb = dynamic_cast<Buffer*>(source);
    if (db != nullptr && sb != nullptr) {
        const UINT size = db->desc.ByteWidth;
        if (size != sb->desc.ByteWidth || db->desc.Usage == D3D11_USAGE_IMMUTABLE) return;
        if (db->name != 0 && sb->name != 0) {
            glCopyNamedBufferSubData(sb->name, db->name, 0, 0, size);
        } else if (db->name == 0 && sb->name != 0) {
            // The readback happens here and not in Map: the call waits for the GPU to finish
            // writing the source, and the staging memory is up to date when it returns.
            glGetNamedBufferSubData(sb->name, 0, size, db->cpu.data());
        } else if (db->name != 0) {
            glNamedBufferSubData(db->name, 0, size, sb->cpu.data());
        } else {
            std::memcpy(db->cpu.data(), sb->cpu.data(), size);
        }
        return;
    }
    auto* dt = dynamic_cast<Texture2D*>(destination);
    auto* st = dynamic_cast<Texture2D*>(source);
    if (dt == nullptr || st == nullptr || dt->desc.Usage == D3D11_USAGE_IMMUTABLE) return;
    const D3D11_TEXTURE2D_DESC& a = dt->desc;
    const D3D11_TEXTURE2D_DESC& b = st->desc;
    // Formats need only agree in bytes per texel, so the bits are carried over unchanged and not
    // converted.
    if (a.Width != b.Width || a.Height != b.Height || a.MipLevels != b.MipLevels ||
        a.SampleDesc.Count != b.SampleDesc.Count || dt->format.bytes != st->format.bytes) {
        return;
    }
    // Rows in CPU memory are placed by pitch alone, so OpenGL's default rounding of rows to four
    // bytes is turned off.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (UINT level = 0; level < a.MipLevels; ++level) {
        const auto w = static_cast<GLsizei>(dt->level_width(level));
        const auto h = static_cast<GLsizei>(dt->level_height(level));
        const auto l = static_cast<GLint>(level);
        if (dt->name != 0 && st->name != 0) {
            glCopyImageSubData(st->name, st->target(), l, 0, 0, 0, dt->name, dt->target(), l, 0, 0,
                               0, w, h, 1);
        } else if (dt->name == 0 && st->name != 0) {
            const UINT pitch = dt->pitches[level];
            // OpenGL counts row length in texels, not bytes: a pitch of 256 with 4-byte texels
            // gives 64.
            glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / st->format.bytes));
            const size_t size = size_t{pitch} * static_cast<size_t>(h);
            glGetTextureImage(st->name, l, st->format.format, st->format.type,
                              static_cast<GLsizei>(size), dt->cpu.data() + dt->offsets[level]);
            // Pixel store settings outlast the call, so the row length goes back to 0, which means
            // tightly packed rows, before other transfers run.
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        } else if (dt->name != 0) {
            const UINT pitch = st->pitches[level];
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / dt->format.bytes));
            glTextureSubImage2D(dt->name, l, 0, 0, w, h, dt->format.format, dt->format.type,
                                st->cpu.data() + st->offsets[level]);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else {
            // The destination's pitch is used for both sides, so this relies on the two textures
            // laying out their rows alike.
            std::memcpy(dt->cpu.data() + dt->offsets[level], st->cpu.data() + st->offsets[level],
                        size_t{dt->pitches[level]} * static_cast<size_t>(h));
        }
    }
}

void Context::UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                const void* data, UINT row_pitch, UINT) {
    if (destination == nullptr || data == nullptr || !core().make_current()) return;
    if (auto* buffer = dynamic_cast<Buffer*>(destination)) {
        // Immutable resources keep their contents, and so do ranges outside.
        if (buffer->desc.Usage != D3D11_USAGE_DEFAULT || subresource != 0) return;
        // For buffers a box counts bytes, and only its left and right edges matter; without one
        // the whole buffer is replaced.
        UINT begin = 0, end = buffer->desc.ByteWidth;
        if (box != nullptr) {
            begin = box->left;
            end = box->right;
        }
        // Also catches a box whose edges are swapped, for which end - begin would wrap round to a
        // huge size.
        if (begin >= end || end > buffer->desc.ByteWidth) return;
        glNamedBufferSubData(buffer->name, begin, end - begin, data);
        return;
    }
    auto* texture = dynamic_cast<Texture2D*>(destination);
    if (texture == nullptr || texture->desc.Usage != D3D11_USAGE_DEFAULT ||
        texture->multisampled() || subresource >= texture->desc.MipLevels) {
        return;
    }
    const UINT level = subresource;
    UINT x = 0, y = 0, w = texture->level_width(level), h = texture->level_height(level);
    if (box != nullptr) {
        // A box that is empty or reaches past this mip level is refused whole, not clipped to fit.
        if (box->left >= box->right || box->top >= box->bottom || box->right > w ||
            box->bottom > h) {
            return;
        }
        x = box->left;
        y = box->top;
        w = box->right - box->left;
        h = box->bottom - box->top;
    }
    // A shorter pitch would make rows overlap in the source data. The depth pitch is not looked
    // at, since one 2D level is a single slice.
    if (row_pitch < w * texture->format.bytes) return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row length can only state whole texels. A pitch of 256 with 4-byte texels goes in one call,
    // but with 12-byte texels 4 bytes are left over, and the rows are sent singly.
    if (row_pitch % texture->format.bytes == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pitch / texture->format.bytes));
        glTextureSubImage2D(texture->name, static_cast<GLint>(level), static_cast<GLint>(x),
                            static_cast<GLint>(y), static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                            texture->format.format, texture->format.type, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        for (UINT row = 0; row < h; ++row) {
            glTextureSubImage2D(texture->name, static_cast<GLint>(level), static_cast<GLint>(x),
                                static_cast<GLint>(y + row), static_cast<GLsizei>(w), 1,
                                texture->format.format, texture->format.type,
                                static_cast<const unsigned char*>(data) + size_t{row} * row_pitch);
        }
    }
}

// Uses a framebuffer of its own, so the attachments prepared for drawing stay as they are and the
// view need not be bound as a target.
void Context::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
    auto* rtv = static_cast<RenderTargetView*>(view);
    if (rtv == nullptr || color == nullptr || !core().make_current()) return;
    const GLuint fbo = core().clear_framebuffer;
    // Leaves the colour texture as the only attachment, so its size and sample count need not
    // match anything else.
    glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, 0, 0);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, rtv->target.texture->name, rtv->level);
    glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
    // Clears ignore the write mask and scissor in Direct3D.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearNamedFramebufferfv(fbo, GL_COLOR, 0, color);
    // Detached again because an attachment would keep the texture's storage alive after its owner
    // deletes it.
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, 0, 0);
}

void Context::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8) {
    auto* dsv = static_cast<DepthStencilView*>(view);
    // Only depth is cleared: the stencil value is not taken, and a call that asks for stencil
    // alone does nothing.
    if (dsv == nullptr || (flags & D3D11_CLEAR_DEPTH) == 0 || !core().make_current()) return;
    const GLuint fbo = core().clear_framebuffer;
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, dsv->target.texture->name, dsv->level);
    // The depth mask also applies to clears, and an earlier draw may have left it off. The next
    // draw sets its own mask, so it is not restored.
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
    glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, 0, 0);
}

// Turns a multisampled texture into a single-sampled one with a compute shader. Both must have the
// same width and height, and only subresource 0 is handled; other requests return without any
// change.
void Context::ResolveSubresource(ID3D11Resource* destination, UINT destination_subresource,
                                 ID3D11Resource* source, UINT source_subresource,
                                 DXGI_FORMAT format) {
    auto* dt = dynamic_cast<Texture2D*>(destination);
    auto* st = dynamic_cast<Texture2D*>(source);
    if (dt == nullptr || st == nullptr || !st->multisampled() || dt->multisampled() ||
        dt->name == 0 || destination_subresource != 0 || source_subresource != 0 ||
        dt->desc.Width != st->desc.Width || dt->desc.Height != st->desc.Height ||
        !core().make_current()) {
        return;
    }
    GlFormat gl_format;
    // The requested format and both textures must agree on one internal format, as the shader is
    // built for exactly that image format.
    if (!texture_format(format, false, gl_format) || gl_format.internal != dt->format.internal ||
        gl_format.internal != st->format.internal) {
        return;
    }
    // Direct3D averages the samples; a blit may resolve some other way, so
    // the average is taken here.
    GLuint* program = nullptr;
    const char* image_format = nullptr;
    if (gl_format.internal == GL_RGBA32F) {
        program = &core().resolve_rgba;
        image_format = "rgba32f";
    } else if (gl_format.internal == GL_R32F) {
        program = &core().resolve_red;
        image_format = "r32f";
    } else {
        return;
    }
    // Built on first use and kept in the shared core. A failed build leaves 0 behind, so the next
    // resolve tries again.
    if (*program == 0) *program = resolve_program(image_format);
    if (*program == 0) return;
    glUseProgram(*program);
    // Texture unit 0 and image unit 0 are the bindings written into kResolveSource and have to
    // change together with it.
    glBindTextureUnit(0, st->name);
    glBindSampler(0, 0);
    glBindImageTexture(0, dt->name, 0, GL_FALSE, 0, GL_WRITE_ONLY, gl_format.internal);
    // Rounds up so that the last columns and rows are covered: a width of 100 gives 107 / 8 = 13
    // groups, or 104 columns, and the shader skips the 4 beyond the edge.
    glDispatchCompute((dt->desc.Width + 7) / 8, (dt->desc.Height + 7) / 8, 1);
    // Image writes are not ordered by themselves, so without this a later draw or copy could still
    // see the old contents of the target.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

}  // namespace korvane::d3d11gl
