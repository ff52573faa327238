// What a device and every object it created share: the EGL display and the
// OpenGL context, kept alive until the last of them is gone, and the rule
// that makes that context current on whichever thread calls in.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>

#include "platform/d3d11/d3d11_api.h"
#include "platform/d3d11/gl/gl_api.h"
#include "platform/d3d11/gl/gl_program.h"

namespace korvane::d3d11gl {

class Core {
public:
    Core(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Makes the context current on this thread unless it already is; false
    // when another thread holds it or EGL refuses.
    bool make_current();
    // Releases the context from this thread if it is current here.
    void release_thread();

    // A process-unique number for objects whose address may be reused.
    static uint64_t next_serial();

    EGLDisplay display() const { return display_; }

    // Set when a call could not make the context current (lost, or held by
    // another thread); the device is then removed.
    std::atomic<bool> lost{false};
    // The device object while it exists (for GetDevice), else null.
    std::atomic<ID3D11Device*> device{nullptr};

    // Programs linked from (vertex, pixel) shader serials, made on first draw.
    std::map<std::pair<uint64_t, uint64_t>, LinkedProgram> programs;
    // Deletes the programs a destroyed shader took part in.
    void forget_shader(uint64_t serial);

    // Objects of the context's own, made on first use: framebuffers for draws
    // and clears, the empty vertex array, the sample-averaging programs.
    GLuint draw_framebuffer = 0;
    GLuint clear_framebuffer = 0;
    GLuint vertex_array = 0;
    GLuint resolve_rgba = 0;
    GLuint resolve_red = 0;

private:
    EGLDisplay display_;
    EGLContext context_;
};

}  // namespace korvane::d3d11gl
