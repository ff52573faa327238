#include "platform/d3d11/shader_source.h"

// The package translated at build time is what the OpenGL layer's
// Create*Shader reads.
HRESULT shader_bytecode(const ShaderSource& source, std::vector<unsigned char>& out,
                        std::string& error) {
    if (source.data == nullptr || source.size == 0) {
        error = std::string("empty shader package: ") + (source.label ? source.label : "?");
        return E_INVALIDARG;
    }
    out.assign(source.data, source.data + source.size);
    error.clear();
    return S_OK;
}
