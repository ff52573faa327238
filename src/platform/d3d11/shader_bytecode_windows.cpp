/*
 * Compiles embedded HLSL source to bytecode with the system's D3DCompile, looked up at run time.
 * The stage selects the target profile, and the compiler's blobs are copied into standard
 * containers and released before returning. `out` is written only on success.
 */
#include <d3dcompiler.h>

#include <mutex>

#include "platform/d3d11/shader_source.h"

namespace {

using CompileFn = HRESULT(WINAPI*)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude*,
                                   LPCSTR, LPCSTR, UINT, UINT, ID3DBlob**, ID3DBlob**);

// The compiler DLL is loaded on first use rather than imported, so that the
// plug-in loads on systems without it and only the GPU path fails.
CompileFn compiler() {
    static std::once_flag once;
    static CompileFn fn = nullptr;
    // Runs once per process, with concurrent callers waiting for it. A failed load is remembered
    // and not tried again, and the module stays loaded because `fn` points into it.
    std::call_once(once, [] {
        HMODULE module = LoadLibraryW(L"d3dcompiler_47.dll");
        if (module != nullptr) {
            fn = reinterpret_cast<CompileFn>(
                reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")));
        }
    });
    return fn;
}

const char* profile(ShaderStage stage) {
    switch (stage) {
        case ShaderStage::compute:
            return "cs_5_0";
        case ShaderStage::vertex:
            return "vs_5_0";
        case ShaderStage::pixel:
            return "ps_5_0";
    }
    return "cs_5_0";
}

}  // namespace

HRESULT shader_bytecode(const ShaderSource& source, std::vector<unsigned char>& out,
                        std::string& error) {
    CompileFn compile = compiler();
    if (compile == nullptr) {
        error = "d3dcompiler_47.dll or its D3DCompile is missing";
        return E_FAIL;
    }
    ID3DBlob* code = nullptr;
    ID3DBlob* messages = nullptr;
    HRESULT hr =
        compile(source.data, source.size, source.label, nullptr, nullptr, source.entry,
                profile(source.stage), D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
    error.clear();
    // The compiler can return messages on success as well, so `error` may hold warnings alongside
    // S_OK. The text is copied before its blob is released.
    if (messages != nullptr) {
        const char* text = static_cast<const char*>(messages->GetBufferPointer());
        error.assign(text, text + messages->GetBufferSize());
        messages->Release();
    }
    if (FAILED(hr) || code == nullptr) {
        if (code != nullptr) code->Release();
        if (error.empty()) error = "D3DCompile failed";
        // A success code without a code blob must still read as a failure, so it becomes E_FAIL.
        return FAILED(hr) ? hr : E_FAIL;
    }
    const auto* bytes = static_cast<const unsigned char*>(code->GetBufferPointer());
    out.assign(bytes, bytes + code->GetBufferSize());
    code->Release();
    return S_OK;
}
