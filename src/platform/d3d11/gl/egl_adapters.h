// The OpenGL renderers this machine offers through EGL without a window, one
// per EGL device (or the surfaceless display when devices cannot be listed),
// each able to give an OpenGL 4.5 core context.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_api.h"

namespace korvane::d3d11gl {

struct EglAdapter {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string renderer;  // GL_RENDERER
    unsigned vendor_id = 0;
    size_t dedicated_memory = 0;
    bool software = false;  // a Mesa software rasterizer
};

// Probed once per process; empty when there is no EGL or no OpenGL 4.5.
const std::vector<EglAdapter>& egl_adapters();

// A new OpenGL 4.5 core context on `display`, or EGL_NO_CONTEXT.
EGLContext create_gl_context(EGLDisplay display);

// True for renderer strings of Mesa's software rasterizers.
bool is_software_renderer(const std::string& renderer);

// Whether KORVANE_D3D11_SOFTWARE=1 asks to take software renderers as
// hardware adapters.
bool software_accepted();

}  // namespace korvane::d3d11gl
