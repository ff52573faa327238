#include "render/backend_choice.h"

#include <cstdlib>

#include "render/tool_error.h"

namespace korvane::render {

namespace {

// The effect's switches (gpu/gpu_frame.h and the Direct3D layer's adapter
// enumeration).
constexpr const char* kGpuSwitch = "KORVANE_GPU";
constexpr const char* kSoftwareAdapter = "KORVANE_D3D11_SOFTWARE";

}  // namespace

Backend parse_backend(const std::string& text) {
    if (text == "auto") return Backend::Auto;
    if (text == "gpu") return Backend::Gpu;
    if (text == "cpu") return Backend::Cpu;
    throw ToolError("--backend must be auto, gpu or cpu, not '" + text + "'");
}

namespace {

#ifdef _WIN32
// An empty value removes the variable.
void set_env(const char* name, const char* value) {
    ::_putenv_s(name, value);
}
void unset_env(const char* name) {
    ::_putenv_s(name, "");
}
#else
void set_env(const char* name, const char* value) {
    ::setenv(name, value, 1);
}
void unset_env(const char* name) {
    ::unsetenv(name);
}
#endif

}  // namespace

void apply_backend(Backend backend) {
    switch (backend) {
        case Backend::Auto:
            // The effect's own rule, with whatever switches the caller set.
            break;
        case Backend::Gpu:
            unset_env(kGpuSwitch);
            set_env(kSoftwareAdapter, "1");
            break;
        case Backend::Cpu:
            set_env(kGpuSwitch, "off");
            unset_env(kSoftwareAdapter);
            break;
    }
}

}  // namespace korvane::render
