/*
 * Compiles packaged GLSL into shader objects and links them into a program whose resources each
 * get a binding point. Compiling comes first: the caller passes the resulting shader objects to
 * the linking step along with their packages, since the packages hold the resource names looked up
 * in the linked program. The result pairs each Direct3D register with its OpenGL slot. Both steps
 * delete the object they created when they fail and report the reason through `error`.
 */
#include "platform/d3d11/gl/gl_program.h"

#include <set>
#include <utility>

namespace korvane::d3d11gl {

namespace {

GLenum shader_type(ShaderStage stage) {
    switch (stage) {
        case ShaderStage::compute:
            return GL_COMPUTE_SHADER;
        case ShaderStage::vertex:
            return GL_VERTEX_SHADER;
        case ShaderStage::pixel:
            return GL_FRAGMENT_SHADER;
    }
    return GL_COMPUTE_SHADER;
}

std::string shader_log(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating null and is 0 when there is no log, so that case
    // returns an empty string without a second call.
    std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
    return log;
}

std::string program_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
    return log;
}

}  // namespace

GLuint compile_shader(const ShaderPackage& package, std::string& error) {
    GLuint shader = glCreateShader(shader_type(package.stage));
    if (shader == 0) {
        error = "glCreateShader failed";
        return 0;
    }
    const char* text = package.glsl.c_str();
    const auto length = static_cast<GLint>(package.glsl.size());
    // Passing the length makes GL take exactly that many characters rather than look for a
    // terminator.
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        // The log has to be read before the shader is deleted, as it belongs to the object.
        error = "GLSL compile failed: " + shader_log(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool link_program(const std::vector<StageShader>& stages, LinkedProgram& out, std::string& error) {
    GLuint program = glCreateProgram();
    if (program == 0) {
        error = "glCreateProgram failed";
        return false;
    }
    for (const StageShader& stage : stages) glAttachShader(program, stage.shader);
    glLinkProgram(program);
    // A linked program keeps its executable without its shaders. Detaching before the status check
    // covers success and failure alike; the shader objects themselves are not deleted here and
    // stay with the caller.
    for (const StageShader& stage : stages) glDetachShader(program, stage.shader);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        error = "GLSL link failed: " + program_log(program);
        glDeleteProgram(program);
        return false;
    }
    // Binding points are numbered per kind in order of appearance; a name
    // both stages declare is one resource of the program, bound once.
    LinkedProgram linked;
    linked.program = program;
    GLuint uniform_blocks = 0, storage_blocks = 0, texture_units = 0, image_units = 0;
    std::set<std::pair<int, std::string>> seen;
    for (const StageShader& stage : stages) {
        for (const ShaderResource& resource : stage.package->resources) {
            // The key is kind and name, so the same name under two kinds counts as two resources.
            // For a shared one, the stage and register recorded are those of the first stage in
            // `stages` that declares it.
            if (!seen.insert({static_cast<int>(resource.kind), resource.name}).second) continue;
            Binding binding;
            binding.kind = resource.kind;
            binding.stage = stage.package->stage;
            binding.reg = resource.reg;
            binding.sampler = resource.sampler;
            const char* name = resource.name.c_str();
            switch (resource.kind) {
                case ResourceKind::cbuffer: {
                    GLuint index = glGetUniformBlockIndex(program, name);
                    // The linker may drop a block no stage uses. Skipping it before the counter
                    // moves keeps slots dense: with blocks A, B and C where B is dropped, A gets 0
                    // and C gets 1, and B has no entry in `bindings`.
                    if (index == GL_INVALID_INDEX) continue;
                    binding.slot = uniform_blocks++;
                    glUniformBlockBinding(program, index, binding.slot);
                    break;
                }
                case ResourceKind::buffer:
                case ResourceKind::rwbuffer: {
                    GLuint index =
                        glGetProgramResourceIndex(program, GL_SHADER_STORAGE_BLOCK, name);
                    if (index == GL_INVALID_INDEX) continue;
                    binding.slot = storage_blocks++;
                    glShaderStorageBlockBinding(program, index, binding.slot);
                    break;
                }
                case ResourceKind::texture:
                case ResourceKind::rwtexture: {
                    GLint location = glGetUniformLocation(program, name);
                    if (location < 0) continue;
                    // Textures and images count separately: a texture, an rwtexture and another
                    // texture get unit 0, image unit 0 and unit 1.
                    GLuint& counter =
                        resource.kind == ResourceKind::texture ? texture_units : image_units;
                    binding.slot = counter++;
                    // Sets the uniform on the named program directly, so the program need not be
                    // current.
                    glProgramUniform1i(program, location, static_cast<GLint>(binding.slot));
                    break;
                }
            }
            linked.bindings.push_back(binding);
        }
    }
    // `out` changes only on success, and from here the caller owns the program object.
    out = std::move(linked);
    return true;
}

}  // namespace korvane::d3d11gl
