// The two functions the plug-in library exports. Everything else is hidden.
#include "host/effect_main.h"

#include "host/commands.h"
#include "host/custom_ui.h"
#include "host/failure_mapping.h"
#include "host/registration.h"
#include "platform/ae/host_error.h"

namespace korvane {

namespace {

// A record the command cannot work without; its absence is the host's fault.
template <typename T>
T& required(T* record) {
    // Throwing lets the check sit inside an argument list: the command is then never entered, and
    // run_guarded in EffectMain turns the exception into the host's result.
    if (record == nullptr) throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
    return *record;
}

// Commands that take references get them through required(). Arguments passed as plain pointers go
// on unchecked, null included; on_custom_event, for one, tests its params and event itself. The
// type of `extra` depends on `cmd` alone, so each cast must match the record the host sends with
// that command.
PF_Err dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return about(in_data, required(out_data), params);
        case PF_Cmd_GLOBAL_SETUP:
            return global_setup(required(in_data), required(out_data));
        case PF_Cmd_GLOBAL_SETDOWN:
            return global_setdown();
        case PF_Cmd_PARAMS_SETUP:
            return register_controls(required(in_data), required(out_data));
        case PF_Cmd_RENDER:
            return legacy_render(required(in_data), params, output);
        case PF_Cmd_USER_CHANGED_PARAM:
            return user_changed_param(required(in_data), required(out_data), params,
                                      required(static_cast<PF_UserChangedParamExtra*>(extra)));
        case PF_Cmd_UPDATE_PARAMS_UI:
            return update_params_ui(required(in_data), params);
        case PF_Cmd_EVENT:
            return custom_event(required(in_data), required(out_data), params,
                                static_cast<PF_EventExtra*>(extra));
        case PF_Cmd_QUERY_DYNAMIC_FLAGS:
            return query_dynamic_flags(required(in_data), required(out_data));
        case PF_Cmd_SMART_PRE_RENDER:
            return smart_pre_render(required(in_data), static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return smart_render(required(in_data), static_cast<PF_SmartRenderExtra*>(extra));
        default:
            // A command without a case is reported as success, so the host carries on as if it had
            // been handled.
            return PF_Err_NONE;
    }
}

}  // namespace

}  // namespace korvane

extern "C" {

// Runs outside run_guarded, and the callback's result goes back to the host unchanged.
PF_Err PluginDataEntryFunction2(void* host_ptr, PF_PluginDataCB2 cb) {
    if (cb == nullptr) return PF_Err_INVALID_CALLBACK;
    return cb(host_ptr, &korvane::registration_info());
}

// The one place where exceptions stop: none may cross the C interface into the host, so
// everything, including the checks in dispatch, runs inside run_guarded.
PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                  PF_LayerDef* output, void* extra) {
    return korvane::run_guarded(
        out_data, [&] { return korvane::dispatch(cmd, in_data, out_data, params, output, extra); });
}

}  // extern "C"
