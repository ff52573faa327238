/*
 * Maps the exception in flight to a host result by rethrowing it and letting the first matching
 * handler decide. Only ordinary std::exception texts reach show_error, which logs them and fills
 * the host's message; bad_alloc is caught before its base class and stays silent.
 */
#include "host/failure_mapping.h"

#include <cstdio>
#include <exception>
#include <new>

#include "detail/render_context.h"
#include "diag/log.h"

namespace korvane {

namespace {

PF_Err show_error(PF_OutData* out_data, const char* text) noexcept {
    try {
        log_line(text);
    } catch (...) {
        // A broken log must not hide the error from the user.
    }
    if (out_data != nullptr) {
        std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "korvane: %.220s", text);
        out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    }
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

}  // namespace

PF_Err result_of_current_exception(PF_OutData* out_data) noexcept {
    try {
        // Rethrowing with no exception in flight would end the process.
        throw;
    } catch (const Cancelled&) {
        return PF_Interrupt_CANCEL;
    } catch (int code) {
        return code != PF_Err_NONE ? static_cast<PF_Err>(code) : PF_Err_INTERNAL_STRUCT_DAMAGED;
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        return show_error(out_data, e.what());
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace korvane
