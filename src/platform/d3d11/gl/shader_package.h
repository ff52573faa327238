// The "bytecode" the OpenGL layer's Create*Shader takes: GLSL 4.50 translated
// from HLSL at build time (cmake/shader_package.cmake), with the Direct3D
// register each of its resources was declared at. Text:
//
//   korvane-glsl 1
//   stage compute|vertex|pixel
//   cbuffer <b register> <block name>
//   buffer <t register> <block name>          (StructuredBuffer)
//   rwbuffer <u register> <block name>        (RWStructuredBuffer)
//   texture <t register> <s register or -1> <sampler uniform name>
//   rwtexture <u register> <image uniform name>
//   glsl
//   <GLSL source to the end>
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/d3d11/shader_source.h"

namespace korvane::d3d11gl {

enum class ResourceKind { cbuffer, buffer, rwbuffer, texture, rwtexture };

struct ShaderResource {
    ResourceKind kind = ResourceKind::cbuffer;
    int reg = 0;
    int sampler = -1;  // textures only: the sampler register, -1 for loads
    std::string name;
};

struct ShaderPackage {
    ShaderStage stage = ShaderStage::compute;
    std::vector<ShaderResource> resources;
    std::string glsl;
};

// False with the reason in `error` for anything that is not a whole package.
bool parse_shader_package(const void* data, size_t size, ShaderPackage& out, std::string& error);

}  // namespace korvane::d3d11gl
