// Shader programs embedded in the binary by korvane_embed_shaders (cmake/):
// HLSL source on Windows, compiled when a device is created; elsewhere a
// package of GLSL and its register bindings translated at build time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d11/d3d11_api.h"

enum class ShaderStage { compute, vertex, pixel };

struct ShaderSource {
    const char* label;
    ShaderStage stage;
    const char* entry;
    const unsigned char* data;
    size_t size;
};

// Every program embedded in this binary, and one by label (null when absent).
// Defined by the file korvane_embed_shaders generates for the binary.
const ShaderSource* shader_sources(size_t* count);
const ShaderSource* find_shader_source(std::string_view label);

// What Create*Shader takes for `source`: Shader Model 5.0 bytecode compiled
// by D3DCompile on Windows (d3dcompiler_47.dll, loaded on first use), the
// embedded package as it is elsewhere. On failure `error` says why.
HRESULT shader_bytecode(const ShaderSource& source, std::vector<unsigned char>& out,
                        std::string& error);
