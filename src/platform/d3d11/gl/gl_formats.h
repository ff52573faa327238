// How each DXGI format the layer supports is stored in OpenGL.
#pragma once

#include <cstdint>

#include "platform/d3d11/d3d11_api.h"
#include "platform/d3d11/gl/gl_api.h"

namespace korvane::d3d11gl {

struct GlFormat {
    GLenum internal = 0;  // sized internal format
    GLenum format = 0;    // pixel transfer format
    GLenum type = 0;      // pixel transfer type
    uint32_t bytes = 0;   // bytes per texel
    bool depth = false;
};

// The storage of a texture created with `format`; R32_TYPELESS becomes a
// depth texture when it is bound for depth. False for formats not supported.
bool texture_format(DXGI_FORMAT format, bool depth_binding, GlFormat& out);

// True when a view of `view` format may look at a texture created with
// `texture` format (the same format, or a typed member of a typeless one).
bool view_format_fits(DXGI_FORMAT texture, DXGI_FORMAT view);

}  // namespace korvane::d3d11gl
