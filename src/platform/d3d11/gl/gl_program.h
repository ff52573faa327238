// Linking translated shaders into OpenGL programs and tying each of their
// resources to the Direct3D register it was declared at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_api.h"
#include "platform/d3d11/gl/shader_package.h"

namespace korvane::d3d11gl {

// One resource of a linked program: the register it reads in its stage and
// the OpenGL binding point (uniform block, storage block, texture unit or
// image unit) the program was told to use for it.
struct Binding {
    ResourceKind kind = ResourceKind::cbuffer;
    ShaderStage stage = ShaderStage::compute;
    int reg = 0;
    int sampler = -1;
    GLuint slot = 0;
};

struct LinkedProgram {
    GLuint program = 0;
    std::vector<Binding> bindings;
};

struct StageShader {
    const ShaderPackage* package = nullptr;
    GLuint shader = 0;
};

// A compiled shader object, or 0 with the compiler's log in `error`.
GLuint compile_shader(const ShaderPackage& package, std::string& error);

// Links the stages into one program and numbers its binding points; false
// with the linker's log in `error`.
bool link_program(const std::vector<StageShader>& stages, LinkedProgram& out, std::string& error);

}  // namespace korvane::d3d11gl
