#include "gpu/gpu_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvane {

namespace {

constexpr long kInjectedFailure = static_cast<long>(static_cast<int32_t>(0x80004005u));

}  // namespace

std::string gpu_error_text(const char* label, long result) {
    char text[300];
    std::snprintf(text, sizeof text, "%s (0x%08x)", label,
                  static_cast<unsigned>(static_cast<uint32_t>(result)));
    return text;
}

void check_hr(long result, const char* label) {
    if (result >= 0) {
        // Labels are ASCII, so the narrow environment serves on every system.
        const char* failing = std::getenv(kGpuFailVariable);
        if (!failing || std::strcmp(failing, label) != 0) return;
        result = kInjectedFailure;
    }
    throw std::runtime_error(gpu_error_text(label, result));
}

}  // namespace korvane
