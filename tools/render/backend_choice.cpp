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

void apply_backend(Backend backend) {
    switch (backend) {
        case Backend::Auto:
            // The effect's own rule, with whatever switches the caller set.
            break;
        case Backend::Gpu:
            unsetenv(kGpuSwitch);
            setenv(kSoftwareAdapter, "1", 1);
            break;
        case Backend::Cpu:
            setenv(kGpuSwitch, "off", 1);
            unsetenv(kSoftwareAdapter);
            break;
    }
}

}  // namespace korvane::render
