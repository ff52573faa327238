#include "platform/d3d11/gl/gl_core.h"

namespace korvane::d3d11gl {

Core::~Core() {
    if (make_current()) {
        for (auto& entry : programs) glDeleteProgram(entry.second.program);
        const GLuint framebuffers[] = {draw_framebuffer, clear_framebuffer};
        glDeleteFramebuffers(2, framebuffers);
        glDeleteVertexArrays(1, &vertex_array);
        glDeleteProgram(resolve_rgba);
        glDeleteProgram(resolve_red);
    }
    if (eglGetCurrentContext() == context_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // A context still current on another thread is destroyed when that
    // thread lets go of it.
    eglDestroyContext(display_, context_);
}

bool Core::make_current() {
    if (eglGetCurrentContext() == context_) return true;
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return true;
    // Lost, or still held by a thread that did not let go: either way the
    // calls of this caller did nothing, and what the device holds can no
    // longer be trusted.
    lost = true;
    return false;
}

void Core::release_thread() {
    if (eglGetCurrentContext() == context_) {
        glFlush();
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

void Core::forget_shader(uint64_t serial) {
    for (auto it = programs.begin(); it != programs.end();) {
        if (it->first.first == serial || it->first.second == serial) {
            if (make_current()) glDeleteProgram(it->second.program);
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

uint64_t Core::next_serial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

}  // namespace korvane::d3d11gl
