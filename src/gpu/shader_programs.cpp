/*
 * Looks up an embedded shader by label and returns its bytecode, turning a missing source
 * (reported as E_FAIL) or a failed result into an exception that carries the label.
 */
#include "gpu/shader_programs.h"

#include <stdexcept>
#include <string>

#include "gpu/gpu_error.h"
#include "platform/d3d11/shader_source.h"

namespace korvane {

std::vector<unsigned char> shader_program_code(const char* label) {
    const ShaderSource* source = find_shader_source(label);
    if (!source) throw std::runtime_error(gpu_error_text(label, E_FAIL));
    std::vector<unsigned char> code;
    std::string error;
    const HRESULT hr = shader_bytecode(*source, code, error);
    if (FAILED(hr)) throw std::runtime_error(gpu_error_text(label, hr));
    return code;
}

}  // namespace korvane
