#include "gpu/gpu_error.h"

#include <cstdio>

namespace korvane {

std::string gpu_error_text(const char* label, long result) {
    char text[300];
    std::snprintf(text, sizeof text, "%s (0x%08x)", label,
                  static_cast<unsigned>(static_cast<uint32_t>(result)));
    return text;
}

}  // namespace korvane
