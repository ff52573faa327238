// How every failing Direct3D call is reported: "<label> (0x<result>)".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvane {

// Names one labelled call that is to fail with E_FAIL whatever the driver
// says, so the failure paths can be driven end to end: "KORVANE_GPU_FAIL" set
// to the call's label (e.g. "Pose shader").
inline constexpr const char* kGpuFailVariable = "KORVANE_GPU_FAIL";

std::string gpu_error_text(const char* label, long result);

// Throws std::runtime_error with gpu_error_text when `result` is a failure,
// or when the label is the one asked to fail.
void check_hr(long result, const char* label);

// How many labelled calls check_hr has seen for `label` in this process, so
// a check can tell what a frame created.
uint64_t gpu_call_count(const std::string& label);

}  // namespace korvane
