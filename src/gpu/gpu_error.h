// How every failing Direct3D call is reported: "<label> (0x<result>)".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvane {

std::string gpu_error_text(const char* label, long result);

// Throws std::runtime_error with gpu_error_text when `result` is a failure.
inline void check_hr(long result, const char* label) {
    if (result < 0) throw std::runtime_error(gpu_error_text(label, result));
}

}  // namespace korvane
