/*
 * Translates DXGI formats into OpenGL storage and transfer formats, and decides which formats a
 * view of a texture may use. Both functions are plain switches with no state. They have to agree:
 * a typeless format accepted by the first needs its typed members listed in the second, or no
 * typed view of it can pass.
 */
#include "platform/d3d11/gl/gl_formats.h"

namespace korvane::d3d11gl {

// On false, `out` is left as it was, so the caller has to test the result before using it.
bool texture_format(DXGI_FORMAT format, bool depth_binding, GlFormat& out) {
    switch (format) {
        case DXGI_FORMAT_R32G32B32A32_TYPELESS:
        case DXGI_FORMAT_R32G32B32A32_FLOAT:
            out = {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false};
            return true;
        // Integer textures need an _INTEGER transfer format; OpenGL rejects a plain GL_RGBA
        // transfer for them.
        case DXGI_FORMAT_R32G32B32A32_UINT:
            out = {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16, false};
            return true;
        case DXGI_FORMAT_R8G8B8A8_UNORM:
            out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false};
            return true;
        case DXGI_FORMAT_R32_TYPELESS:
            // This is the one format for which depth_binding changes the result.
            if (depth_binding) {
                out = {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, true};
            } else {
                out = {GL_R32F, GL_RED, GL_FLOAT, 4, false};
            }
            return true;
        case DXGI_FORMAT_D32_FLOAT:
            out = {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, true};
            return true;
        case DXGI_FORMAT_R32_FLOAT:
            out = {GL_R32F, GL_RED, GL_FLOAT, 4, false};
            return true;
        case DXGI_FORMAT_R32_UINT:
            out = {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, false};
            return true;
        case DXGI_FORMAT_R8_UNORM:
            out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false};
            return true;
        default:
            return false;
    }
}

bool view_format_fits(DXGI_FORMAT texture, DXGI_FORMAT view) {
    // Equal formats pass even when texture_format does not support them.
    if (view == texture) return true;
    switch (texture) {
        case DXGI_FORMAT_R32_TYPELESS:
            return view == DXGI_FORMAT_R32_FLOAT || view == DXGI_FORMAT_D32_FLOAT ||
                   view == DXGI_FORMAT_R32_UINT;
        case DXGI_FORMAT_R32G32B32A32_TYPELESS:
            return view == DXGI_FORMAT_R32G32B32A32_FLOAT || view == DXGI_FORMAT_R32G32B32A32_UINT;
        default:
            return false;
    }
}

}  // namespace korvane::d3d11gl
