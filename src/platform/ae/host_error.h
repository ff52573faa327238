// A non-zero result of a host callback or suite call travels up as the host's
// own error code, thrown as an integer; only the entry point turns it back
// into a result for the host.
#pragma once

#include "platform/ae/pf_basic.h"

namespace korvane {

[[noreturn]] inline void throw_host_error(PF_Err code) {
    throw static_cast<int>(code);
}

inline void check_host(PF_Err code) {
    if (code != PF_Err_NONE) throw_host_error(code);
}

}  // namespace korvane
