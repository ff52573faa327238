// Our CPU renderer beside Mesa's llvmpipe, a mature software rasterizer,
// drawing the same posed mesh in one run: the default look of a 1920 x 1080
// frame at Unfold Progress 50, head-on. The benchmark poses the mesh as the
// renderer does and hands it to OpenGL (through EGL, with no display):
//
// - a light-space depth pass into a 768 x 768 depth texture, casters cut by
//   the layer's alpha, as our shadow pass;
// - the sheet into a 4-sample RGBA32F target with a depth buffer, shaded per
//   sample: bilinear content lookup, coverage cut, normal, the fold light and
//   a nine-tap shadow test with a receiver bias, premultiplied "over";
// - the resolve to one sample and the readback of the float frame.
//
// Both are timed by the process CPU time of every thread (llvmpipe runs its
// own threads) beside the clock. Ratio = ours / llvmpipe, CPU time.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/cpu/photo_layer.h"
#include "cpu/lighting.h"
#include "cpu/renderers.h"
#include "cpu/stage_clock.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "geometry/posing.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

// The layer, the GL targets, the viewport, the blit and the readback take their size from these
// two. The coverage check in BM_Llvmpipe walks both frames with one index, so they must stay the
// same size.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Scene {
    Image layer;
    std::shared_ptr<const Geometry> geometry;
    RenderSettings settings;
};

// Built on the first call, which both benchmarks make before their timed loops, and then shared,
// so both draw the same layer, geometry and settings.
const Scene& scene() {
    static const Scene s = [] {
        Scene out;
        out.layer = test::photo_layer(kWidth, kHeight);
        out.geometry =
            get_geometry(geometry_key(out.layer, FoldSettings{}), out.layer, FoldSettings{}, {});
        out.settings.unfold_progress = 50;
        return out;
    }();
    return s;
}

// The posed mesh as the renderer sees it: per vertex the screen position
// (pixels), camera depth, content uv, normal, light-space position and the
// shadow map's texel position.
struct ExportedMesh {
    // Floats 0-1 hold the screen position, 2 the camera depth, 3-4 the uv, 5-7 the normal, 8-10
    // the light-space position and 11-12 the shadow texel. The sizes array in GlScene and the
    // shaders' layout locations must follow this order.
    std::vector<float> vertices;  // 13 floats per vertex, see kAttributes
    std::vector<uint32_t> indices;
    // The smallest and largest camera depth and light depth over the vertices. GlScene widens them
    // a little and the vertex shaders map them to clip depth.
    float depth_lo = 0, depth_hi = 1, light_lo = 0, light_hi = 1;
};
constexpr int kFloatsPerVertex = 13;

// Poses the mesh on the CPU and flattens each vertex into one interleaved record. Records keep the
// order of the posed vertices, because the geometry's indices are copied unchanged and must still
// point at the right ones.
ExportedMesh export_mesh(const Scene& sc) {
    const Geometry& g = *sc.geometry;
    const RenderSettings& s = sc.settings;
    const std::vector<PosedVertex> posed =
        pose_vertices(g, s.unfold_progress, s.max_concurrent_folds, s.view_yaw, s.view_pitch);
    const Light light = make_light(s.view_yaw, s.view_pitch);
    ExportedMesh m;
    m.indices = g.indices;
    // The ranges start inside out, so the first vertex sets both ends.
    m.depth_lo = m.light_lo = 1e30f;
    m.depth_hi = m.light_hi = -1e30f;
    for (const PosedVertex& p : posed) {
        // Dot products with the light's axes give the position in light space; lz grows towards
        // the light.
        const double lx = dot(p.world, light.u), ly = dot(p.world, light.v);
        const double lz = dot(p.world, light.world);
        // Camera x and y become pixels by dividing by the scale and adding the origin, with y
        // negated because pixel rows grow downwards. The last two values place the light's axis at
        // the middle of the shadow map: lx = 0 gives texel 384 of 768, and lx at half the extent
        // gives 768.
        const float v[kFloatsPerVertex] = {
            static_cast<float>(p.camera.x / g.scale + g.origin_x),
            static_cast<float>(g.origin_y - p.camera.y / g.scale),
            static_cast<float>(p.camera.z),
            static_cast<float>(p.u),
            static_cast<float>(p.v),
            static_cast<float>(p.normal.x),
            static_cast<float>(p.normal.y),
            static_cast<float>(p.normal.z),
            static_cast<float>(lx),
            static_cast<float>(ly),
            static_cast<float>(lz),
            static_cast<float>((lx / kShadowMapExtent + 0.5) * kShadowMapSize),
            static_cast<float>((0.5 - ly / kShadowMapExtent) * kShadowMapSize)};
        m.vertices.insert(m.vertices.end(), v, v + kFloatsPerVertex);
        m.depth_lo = std::min(m.depth_lo, v[2]);
        m.depth_hi = std::max(m.depth_hi, v[2]);
        m.light_lo = std::min(m.light_lo, v[10]);
        m.light_hi = std::max(m.light_hi, v[10]);
    }
    return m;
}

const char* kShadowVertex = R"(#version 450 core
layout(location = 0) in vec2 screen;
layout(location = 1) in float depth;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec3 normal;
layout(location = 4) in vec3 lightPos;
layout(location = 5) in vec2 shadowTexel;
uniform vec2 lightRange;
out vec2 vUv;
void main() {
    vUv = uv;
    // Nearest to the light (largest lz) gets the smallest depth.
    float z = 1.0 - 2.0 * (lightPos.z - lightRange.x) / (lightRange.y - lightRange.x);
    gl_Position = vec4(shadowTexel / 384.0 - 1.0, z * 0.999, 1.0);
}
)";

// The uv is scaled into the content rectangle in texels, then divided by the texture size for the
// lookup. The alpha cut must equal the one in kMainFragment, or holes in the sheet would cast
// shadows: an alpha of 1/255 (0.0039) is dropped and 2/255 (0.0078) is kept.
const char* kShadowFragment = R"(#version 450 core
in vec2 vUv;
uniform sampler2D content;
uniform vec4 contentRect;
void main() {
    vec2 c = vUv * contentRect.zw + contentRect.xy;
    if (texture(content, c / vec2(textureSize(content, 0))).a < 0.006) discard;
}
)";

// Row 0 of the screen goes to the top of clip space, and the largest camera depth gets the
// smallest z, so it wins the depth test. The light depth in vLight.z uses the formula of
// kShadowVertex but without the 0.999, a difference of at most 0.001 that the fragment shader's
// tolerance of 0.002 covers.
const char* kMainVertex = R"(#version 450 core
layout(location = 0) in vec2 screen;
layout(location = 1) in float depth;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec3 normal;
layout(location = 4) in vec3 lightPos;
layout(location = 5) in vec2 shadowTexel;
uniform vec2 depthRange;
uniform vec2 lightRange;
uniform vec2 frameSize;
sample out vec2 vUv;
sample out vec3 vNormal;
sample out vec3 vLight;
void main() {
    vUv = uv;
    vNormal = normal;
    vLight = vec3(shadowTexel, 1.0 - 2.0 * (lightPos.z - lightRange.x) / (lightRange.y - lightRange.x));
    float z = 1.0 - 2.0 * (depth - depthRange.x) / (depthRange.y - depthRange.x);
    gl_Position = vec4(screen.x / frameSize.x * 2.0 - 1.0, 1.0 - screen.y / frameSize.y * 2.0,
                       z * 0.999, 1.0);
}
)";

// The normal is turned towards the viewer, so both sides of the sheet are lit by one rule. Each of
// the nine taps compares the light depth with a stored one, brought back from 0..1 to -1..1; 767
// is the last texel of the map. With 6 taps lit the shadow factor is 0.4 + 0.6 * 6 / 9 = 0.8, and
// with w = 0.5 the light is 0.8 * 0.74 = 0.592. Colour leaves multiplied by alpha, as the blend
// function in draw() expects.
const char* kMainFragment = R"(#version 450 core
sample in vec2 vUv;
sample in vec3 vNormal;
sample in vec3 vLight;
uniform sampler2D content;
uniform sampler2D shadowMap;
uniform vec4 contentRect;
uniform vec3 lightView;
uniform vec2 slopes;
out vec4 colour;
void main() {
    vec2 c = vUv * contentRect.zw + contentRect.xy;
    vec4 t = texture(content, c / vec2(textureSize(content, 0)));
    if (t.a < 0.006) discard;
    vec3 n = normalize(vNormal);
    if (n.z < 0.0) n = -n;
    int lit = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            ivec2 at = clamp(ivec2(vLight.xy) + ivec2(dx, dy), ivec2(0), ivec2(767));
            float bias = clamp((at.x + 0.5 - vLight.x) * slopes.x + (at.y + 0.5 - vLight.y) * slopes.y,
                               -0.4, 0.4);
            float stored = texelFetch(shadowMap, at, 0).r * 2.0 - 1.0;
            if (vLight.z + bias * 0.001 <= stored + 0.002) ++lit;
        }
    }
    float shadow = mix(0.4, 1.0, float(lit) / 9.0);
    float w = max(0.0, dot(n, lightView));
    float light = shadow * (0.52 * w + 0.48);
    colour = vec4(t.rgb * light * t.a, t.a);
}
)";

// Needs a current context. A failed compile raises an exception carrying the driver's log, cut to
// the buffer's size.
GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        throw std::runtime_error(std::string("shader: ") + log);
    }
    return shader;
}

// Attribute locations are fixed in the shader text, so nothing has to be bound before linking.
GLuint program(const char* vertex, const char* fragment) {
    const GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, fragment));
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        throw std::runtime_error(std::string("program: ") + log);
    }
    return p;
}

// An OpenGL 4.5 core context on Mesa's software rasterizer, with no surface.
class GlContext {
public:
    GlContext() {
        // This is an extension entry point, so it is looked up at run time and may be absent.
        auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_display == nullptr) throw std::runtime_error("no eglGetPlatformDisplayEXT");
        display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr))
            throw std::runtime_error("no surfaceless EGL display");
        // Must come before the context is created: EGL's default API is OpenGL ES.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                            EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config;
        EGLint count = 0;
        // The call can succeed and still match nothing, hence the separate test of the count.
        if (!eglChooseConfig(display_, config_attributes, &config, 1, &count) || count == 0)
            throw std::runtime_error("no EGL config");
        const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                             4,
                                             EGL_CONTEXT_MINOR_VERSION,
                                             5,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
        if (context_ == EGL_NO_CONTEXT) throw std::runtime_error("no OpenGL 4.5 context");
        // With no surface there is no default framebuffer to draw into, so all drawing has to go
        // to framebuffer objects.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
    ~GlContext() {
        // The context is released first, because destroying one that is still current is put off
        // until it no longer is.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

// Everything the GL frame needs, made once.
struct GlScene {
    // These names belong to the context that was current when they were made, so a GlScene must be
    // built after its GlContext and not used beyond it.
    GLuint shadow_program = 0, main_program = 0;
    GLuint vao = 0, vbo = 0, ibo = 0, content = 0;
    GLuint shadow_fbo = 0, shadow_depth = 0;
    GLuint msaa_fbo = 0, msaa_colour = 0, msaa_depth = 0;
    GLuint resolve_fbo = 0, resolve_colour = 0;
    GLsizei index_count = 0;
    std::vector<float> readback;

    explicit GlScene(const Scene& sc, const ExportedMesh& m) {
        shadow_program = program(kShadowVertex, kShadowFragment);
        main_program = program(kMainVertex, kMainFragment);
        glGenVertexArrays(1, &vao);
        // Bound before the buffers, because the vertex array records the index buffer binding and
        // the attribute pointers. That lets draw() bind the vertex array alone.
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.vertices.size() * sizeof(float)),
                     m.vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(m.indices.size() * sizeof(uint32_t)), m.indices.data(),
                     GL_STATIC_DRAW);
        index_count = static_cast<GLsizei>(m.indices.size());
        // Components per attribute, by location. The running offsets are 0, 2, 3, 5, 8 and 11, and
        // the sizes add up to kFloatsPerVertex.
        const int sizes[] = {2, 1, 2, 3, 3, 2};
        int offset = 0;
        for (GLuint a = 0; a < 6; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, kFloatsPerVertex * sizeof(float),
                                  reinterpret_cast<const void*>(offset * sizeof(float)));
            offset += sizes[a];
        }

        glGenTextures(1, &content);
        glBindTexture(GL_TEXTURE_2D, content);
        // The first row of the layer lands at texture coordinate 0, so content coordinates count
        // rows in the order the layer stores them.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, sc.layer.width, sc.layer.height, 0, GL_RGBA,
                     GL_FLOAT, sc.layer.pixels.data());
        // The default minifying filter wants mipmaps, and without them the texture would be
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // The default border colour is transparent black, so lookups beyond the layer's edge fade
        // to alpha 0 and the cut discards them.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);

        glGenTextures(1, &shadow_depth);
        glBindTexture(GL_TEXTURE_2D, shadow_depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, kShadowMapSize, kShadowMapSize, 0,
                     GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &shadow_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_depth, 0);
        // This framebuffer has depth only, so colour output is switched off.
        glDrawBuffer(GL_NONE);

        glGenRenderbuffers(1, &msaa_colour);
        glBindRenderbuffer(GL_RENDERBUFFER, msaa_colour);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA32F, kWidth, kHeight);
        glGenRenderbuffers(1, &msaa_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, msaa_depth);
        // Depth needs the same sample count as colour, or the framebuffer is incomplete.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT32F, kWidth,
                                         kHeight);
        glGenFramebuffers(1, &msaa_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  msaa_colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaa_depth);
        // The check looks at the framebuffer bound now, so it has to stay ahead of the resolve
        // target's binding.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("4-sample float target incomplete");

        glGenRenderbuffers(1, &resolve_colour);
        glBindRenderbuffer(GL_RENDERBUFFER, resolve_colour);
        // glReadPixels cannot read a multisampled framebuffer, so the samples are first resolved
        // into this single-sample one.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, kWidth, kHeight);
        glGenFramebuffers(1, &resolve_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, resolve_fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  resolve_colour);
        // 1920 * 1080 * 4 = 8,294,400 floats, allocated here so that draw() does not pay for it.
        readback.resize(static_cast<size_t>(kWidth) * kHeight * 4);

        const Geometry& g = *sc.geometry;
        const Light light = make_light(sc.settings.view_yaw, sc.settings.view_pitch);
        // Uniforms are stored per program and glUniform acts on the one in use, so shared values
        // are set in each. They stay set, and draw() never touches them.
        for (const GLuint p : {shadow_program, main_program}) {
            glUseProgram(p);
            glUniform1i(glGetUniformLocation(p, "content"), 0);
            glUniform4f(glGetUniformLocation(p, "contentRect"), static_cast<float>(g.content_x),
                        static_cast<float>(g.content_y), static_cast<float>(g.content_width),
                        static_cast<float>(g.content_height));
            // Both programs need the same range, because the main pass compares its light depth
            // with the stored one. The margin also keeps the divisor above zero for a flat mesh:
            // with both ends at 0 the range is -0.01 to 0.01.
            glUniform2f(glGetUniformLocation(p, "lightRange"), m.light_lo - 0.01f,
                        m.light_hi + 0.01f);
        }
        glUseProgram(main_program);
        // Samplers take a texture unit's index: the content sits on unit 0 and the shadow map on
        // unit 1, as draw() binds them.
        glUniform1i(glGetUniformLocation(main_program, "shadowMap"), 1);
        glUniform2f(glGetUniformLocation(main_program, "depthRange"), m.depth_lo - 0.01f,
                    m.depth_hi + 0.01f);
        glUniform2f(glGetUniformLocation(main_program, "frameSize"), kWidth, kHeight);
        glUniform3f(glGetUniformLocation(main_program, "lightView"),
                    static_cast<float>(light.view.x), static_cast<float>(light.view.y),
                    static_cast<float>(light.view.z));
        // One pair serves the whole mesh. For a point inside the map a tap's centre is at most 1.5
        // texels away on each axis, so the bias stays within 0.03.
        glUniform2f(glGetUniformLocation(main_program, "slopes"), 0.01f, 0.01f);
    }

    void draw() {
        // The previous call left unit 1 active; without this the content would be bound there.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, content);
        glBindVertexArray(vao);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);

        // Light-space depth, casters cut by alpha.
        glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
        glViewport(0, 0, kShadowMapSize, kShadowMapSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        // The sheet pass of the previous call left blending and sample shading on, so both are
        // switched off for the depth pass.
        glDisable(GL_BLEND);
        glDisable(GL_SAMPLE_SHADING);
        glUseProgram(shadow_program);
        glDrawElements(GL_TRIANGLES, index_count, GL_UNSIGNED_INT, nullptr);

        // The sheet, four samples, each shaded.
        glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo);
        glViewport(0, 0, kWidth, kHeight);
        // Pixels the sheet misses must keep alpha 0, since the coverage check adds up alpha.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_SAMPLE_SHADING);
        glMinSampleShading(1.0f);
        glEnable(GL_BLEND);
        // The source is not weighted by alpha here because the shader has already multiplied it
        // in.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // The map is bound for reading only once its own pass has been issued.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadow_depth);
        glUseProgram(main_program);
        glDrawElements(GL_TRIANGLES, index_count, GL_UNSIGNED_INT, nullptr);

        // Resolve and read back.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_fbo);
        // Copying from four samples to one does the resolve; the two rectangles must have the same
        // size for that.
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolve_fbo);
        // Waits for the drawing and copies into the vector. Rows arrive bottom first, which does
        // not matter to a sum over the frame.
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, readback.data());
    }
};

void BM_Ours(benchmark::State& state) {
    const Scene& sc = scene();
    render_folded_sheet(sc.layer, *sc.geometry, sc.settings, {}, {});  // maps into the caches
    // The renderer is given the geometry, so posing falls inside this time, whereas the GL side
    // draws vertices that export_mesh posed before its loop.
    for (auto _ : state) {
        Image out = render_folded_sheet(sc.layer, *sc.geometry, sc.settings, {}, {});
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void BM_Llvmpipe(benchmark::State& state) {
    const Scene& sc = scene();
    // Static, so the mesh is exported once even if the library calls this function again.
    static const ExportedMesh mesh = export_mesh(sc);
    // Declared before the GL scene, which needs a current context in its constructor.
    GlContext context;
    GlScene gl(sc, mesh);
    // Records which OpenGL renderer really drew the frames.
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    gl.draw();  // shader variants compiled outside the timing
    glFinish();
    // Both must draw the same sheet, or the comparison says nothing: the
    // share of the frame each covers.
    const Image ours = render_folded_sheet(sc.layer, *sc.geometry, sc.settings, {}, {});
    double covered_ours = 0, covered_gl = 0;
    // Starts at 3 and steps by 4 to visit just the alpha values; soft edges count as fractions of
    // a pixel.
    for (size_t i = 3; i < gl.readback.size(); i += 4) {
        covered_ours += ours.pixels[i];
        covered_gl += gl.readback[i];
    }
    const double frame = static_cast<double>(kWidth) * kHeight;
    state.counters["covered_ours"] = covered_ours / frame;
    state.counters["covered_gl"] = covered_gl / frame;
    // Allows a difference of 5 percent of our coverage: if ours adds up to 800,000 pixels, the
    // other may be off by 40,000. Written as a negated <= so that a NaN fails too.
    if (!(std::abs(covered_gl - covered_ours) <= 0.05 * covered_ours)) {
        // There is no return here: once the state is marked as skipped, the loop below runs no
        // iterations.
        state.SkipWithError("llvmpipe's frame does not cover what ours does");
    }
    for (auto _ : state) {
        gl.draw();
        glFinish();
        benchmark::DoNotOptimize(gl.readback.data());
    }
    // OpenGL keeps an error until it is asked for, so this also catches one raised during setup or
    // the untimed draw.
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL error");
}

// Both benchmarks run a fixed five iterations, so their averages cover the same number of frames.
BENCHMARK(BM_Ours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);
BENCHMARK(BM_Llvmpipe)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
