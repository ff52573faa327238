// Turns every failure inside a command into the host's result. Inside the
// effect failures are exceptions; only the entry point maps them:
//
//   Cancelled                   517 (PF_Interrupt_CANCEL)
//   an int (a host error code)  that code (0 would read as success: 512)
//   std::bad_alloc              4 (PF_Err_OUT_OF_MEMORY)
//   any other std::exception    its text is logged and shown by the host as
//                               "korvane: <text>" (cut to 220 characters of
//                               text) with PF_OutFlag_DISPLAY_ERROR_MESSAGE;
//                               512
//   anything else               512 (PF_Err_INTERNAL_STRUCT_DAMAGED)
#pragma once

#include "platform/ae/pf_host.h"

namespace korvane {

// The host result of the exception being handled; call only inside a catch
// block. `out_data` may be null (then no message is shown).
PF_Err result_of_current_exception(PF_OutData* out_data) noexcept;

// Runs `command` and returns its result, or the mapped result of whatever it
// throws.
template <typename Command>
PF_Err run_guarded(PF_OutData* out_data, Command&& command) noexcept {
    try {
        return command();
    } catch (...) {
        return result_of_current_exception(out_data);
    }
}

}  // namespace korvane
