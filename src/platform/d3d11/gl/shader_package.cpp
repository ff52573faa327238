/*
 * Parses the text form of a shader package into its stage, resource list and GLSL source. After
 * the header line, each line adds one fact until the marker line, behind which the rest of the
 * data is taken verbatim as source. The result is built in a local package and moved to the caller
 * only once complete, so a failed parse leaves `out` untouched.
 */
#include "platform/d3d11/gl/shader_package.h"

#include <sstream>

namespace korvane::d3d11gl {

namespace {

constexpr int kMaxRegister = 127;

bool read_register(std::istringstream& in, int low, int& out) {
    in >> out;
    // Missing, non-numeric or overflowing text sets the fail bit, so it is refused just like a
    // number outside `low` to 127.
    return !in.fail() && out >= low && out <= kMaxRegister;
}

}  // namespace

bool parse_shader_package(const void* data, size_t size, ShaderPackage& out, std::string& error) {
    if (data == nullptr || size == 0) {
        error = "no shader package";
        return false;
    }
    const std::string text(static_cast<const char*>(data), size);
    size_t pos = 0;
    // Accepts a last line without a newline. `pos` may then end up one past the end of the text,
    // so later uses compare it with the size first.
    auto next_line = [&](std::string& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line = text.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string line;
    if (!next_line(line) || line != "korvane-glsl 1") {
        error = "not a korvane GLSL shader package";
        return false;
    }
    ShaderPackage package;
    bool have_stage = false;
    while (next_line(line)) {
        if (line == "glsl") {
            // Each break leads to the shared error after the loop, which also covers running out
            // of lines before the marker.
            if (!have_stage) break;
            package.glsl = pos < text.size() ? text.substr(pos) : std::string();
            if (package.glsl.empty()) break;
            out = std::move(package);
            return true;
        }
        std::istringstream in(line);
        std::string word;
        in >> word;
        ShaderResource resource;
        bool ok = true;
        if (word == "stage") {
            std::string stage;
            in >> stage;
            if (stage == "compute") {
                package.stage = ShaderStage::compute;
            } else if (stage == "vertex") {
                package.stage = ShaderStage::vertex;
            } else if (stage == "pixel") {
                package.stage = ShaderStage::pixel;
            } else {
                ok = false;
            }
            // A stage line adds no resource, hence the continue; a bad one falls through to the
            // line error below.
            have_stage = ok;
            if (ok) continue;
        } else if (word == "cbuffer") {
            resource.kind = ResourceKind::cbuffer;
            // Registers 0 to 13 pass; 14 is refused although the general limit is higher.
            ok = read_register(in, 0, resource.reg) && resource.reg < 14;
        } else if (word == "buffer") {
            resource.kind = ResourceKind::buffer;
            ok = read_register(in, 0, resource.reg);
        } else if (word == "rwbuffer") {
            resource.kind = ResourceKind::rwbuffer;
            ok = read_register(in, 0, resource.reg) && resource.reg < 8;
        } else if (word == "texture") {
            resource.kind = ResourceKind::texture;
            // "texture 3 -1 name" is accepted as a texture without a sampler, while "texture 3 16
            // name" fails.
            ok = read_register(in, 0, resource.reg) && read_register(in, -1, resource.sampler) &&
                 resource.sampler < 16;
        } else if (word == "rwtexture") {
            resource.kind = ResourceKind::rwtexture;
            ok = read_register(in, 0, resource.reg) && resource.reg < 8;
        } else {
            // Blank lines end up here too, so the part before the marker cannot contain any.
            ok = false;
        }
        if (ok) {
            in >> resource.name;
            ok = !resource.name.empty();
        }
        if (!ok) {
            error = "bad shader package line: " + line;
            return false;
        }
        package.resources.push_back(std::move(resource));
    }
    error = "shader package without stage or GLSL";
    return false;
}

}  // namespace korvane::d3d11gl
