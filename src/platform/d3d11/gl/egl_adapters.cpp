/*
 * Finds the EGL displays that can run OpenGL 4.5 core and records what their drivers say about
 * themselves. The search goes from EGL devices to Mesa's surfaceless platform to the default
 * display, and a later step runs only when the earlier ones found nothing. Each candidate is
 * tested by making a short-lived context current on it, reading the driver's strings and limits,
 * and then putting back the caller's context. The resulting list is built on first use and shared
 * for the rest of the process, so its displays are left initialized.
 */
#include "platform/d3d11/gl/egl_adapters.h"

#include <cstdlib>
#include <cstring>

namespace korvane::d3d11gl {

namespace {

// Matches whole names in a space-separated list, where a plain substring search would also accept
// a longer name. A null list, which EGL returns when a query fails, counts as empty.
bool has_extension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        // Searching for EGL_EXT_platform in "EGL_EXT_platform_device" finds the text, but an
        // underscore follows it, so the search goes on behind that hit.
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == '\0' || p[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// Core profiles have no single extension string, so the names are asked for one by one. A context
// must be current.
bool has_gl_extension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
        if (ext != nullptr && std::strcmp(ext, name) == 0) return true;
    }
    return false;
}

// Video memory in bytes where the driver says, else 0.
size_t dedicated_memory() {
    constexpr GLenum kNvxDedicatedKb = 0x9047;    // GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX
    constexpr GLenum kAtiTextureFreeKb = 0x87FC;  // GL_TEXTURE_FREE_MEMORY_ATI
    // Four entries because the ATI query writes four integers. In both queries the first one is
    // the figure in kilobytes that is used here.
    GLint values[4] = {0, 0, 0, 0};
    if (has_gl_extension("GL_NVX_gpu_memory_info")) {
        glGetIntegerv(kNvxDedicatedKb, values);
    } else if (has_gl_extension("GL_ATI_meminfo")) {
        glGetIntegerv(kAtiTextureFreeKb, values);
    }
    // Drains errors left by the queries so that they do not turn up at some later, unrelated
    // glGetError.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Widened before multiplying: 8388608 KB becomes 8589934592 bytes, which would not fit in a
    // GLint.
    return values[0] > 0 ? static_cast<size_t>(values[0]) * 1024 : 0;
}

unsigned vendor_id(const std::string& vendor) {
    if (vendor.find("NVIDIA") != std::string::npos) return 0x10de;
    if (vendor.find("AMD") != std::string::npos || vendor.find("ATI") != std::string::npos) {
        return 0x1002;
    }
    if (vendor.find("Intel") != std::string::npos) return 0x8086;
    return 0;
}

// Fills `adapter` from a context on `display`; false when the display cannot
// give OpenGL 4.5 core.
bool probe(EGLDisplay display, EglAdapter& adapter) {
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
    EGLContext context = create_gl_context(display);
    if (context == EGL_NO_CONTEXT) return false;
    // The caller may have its own context current on this thread, so it is remembered here and put
    // back below.
    EGLContext previous = eglGetCurrentContext();
    EGLDisplay previous_display = eglGetCurrentDisplay();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface read = eglGetCurrentSurface(EGL_READ);
    bool ok = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    if (ok) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
        GLint gl_major = 0, gl_minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &gl_major);
        glGetIntegerv(GL_MINOR_VERSION, &gl_minor);
        ok = renderer != nullptr && (gl_major > 4 || (gl_major == 4 && gl_minor >= 5));
        if (ok) {
            adapter.display = display;
            adapter.renderer = renderer;
            adapter.vendor_id = vendor_id(vendor != nullptr ? vendor : "");
            // Asks the driver, so it has to run while the temporary context is still current.
            adapter.dedicated_memory = dedicated_memory();
            adapter.software = is_software_renderer(adapter.renderer);
        }
    }
    if (previous != EGL_NO_CONTEXT) {
        eglMakeCurrent(previous_display, draw, read, previous);
    } else {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // Comes after the switch away, since EGL puts off destroying a context that is still current.
    // The display is not terminated, because the adapter record goes on using it.
    eglDestroyContext(display, context);
    return ok;
}

std::vector<EglAdapter> probe_all() {
    std::vector<EglAdapter> adapters;
    // Without a display this asks for the client extensions, which say which platforms can be
    // opened at all.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    auto query_devices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (get_display != nullptr && query_devices != nullptr &&
        has_extension(client, "EGL_EXT_platform_device")) {
        // Room for 16 devices; EGL writes no more than that and sets the count to the number
        // written.
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (query_devices(16, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                EglAdapter adapter;
                if (probe(get_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr), adapter)) {
                    adapters.push_back(adapter);
                }
            }
        }
    }
    if (adapters.empty() && get_display != nullptr &&
        has_extension(client, "EGL_MESA_platform_surfaceless")) {
        EglAdapter adapter;
        if (probe(get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr),
                  adapter)) {
            adapters.push_back(adapter);
        }
    }
    if (adapters.empty()) {
        EglAdapter adapter;
        EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display != EGL_NO_DISPLAY) {
            // A display's extension string can be read only once it is initialized. The second
            // eglInitialize inside probe is allowed by EGL and changes nothing.
            EGLint major = 0, minor = 0;
            if (eglInitialize(display, &major, &minor) &&
                has_extension(eglQueryString(display, EGL_EXTENSIONS),
                              "EGL_KHR_surfaceless_context") &&
                probe(display, adapter)) {
                adapters.push_back(adapter);
            }
        }
    }
    return adapters;
}

}  // namespace

EGLContext create_gl_context(EGLDisplay display) {
    // The bound API is per-thread state and decides what eglCreateContext makes; EGL's default is
    // OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs < 1) {
        // Surfaceless displays may offer no config; the context needs none.
        config = nullptr;
    }
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         4,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         5,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
}

bool is_software_renderer(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "lavapipe", "swrast"}) {
        if (renderer.find(name) != std::string::npos) return true;
    }
    return false;
}

bool software_accepted() {
    const char* value = std::getenv("KORVANE_D3D11_SOFTWARE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The static local is initialized once even when several threads arrive together. An empty result
// is kept as well, so a failed search is not repeated.
const std::vector<EglAdapter>& egl_adapters() {
    static const std::vector<EglAdapter> adapters = probe_all();
    return adapters;
}

}  // namespace korvane::d3d11gl
