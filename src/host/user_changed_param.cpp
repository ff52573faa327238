/*
 * Answers two host events, a changed control and a panel refresh. Both open an interface-language
 * scope over the parameters and then delegate to the control panel code; only GPU recovery is
 * handled here.
 */
#include "gpu/gpu_state.h"
#include "host/commands.h"
#include "host/control_panel.h"
#include "host/interface_language.h"
#include "params/param_ids.h"

namespace korvane {

PF_Err user_changed_param(PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                          const PF_UserChangedParamExtra& extra) {
    const InterfaceLanguageScope language(in_data, params);
    const ParamId changed = param_at(extra.param_index);
    if (changed == pid::kGpuRecovery) {
        reset_gpu();
        // OR-ed in, so flags already set in out_data survive.
        out_data.out_flags |= PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI;
        return PF_Err_NONE;
    }
    return on_control_changed(in_data, out_data, params, extra.param_index);
}

PF_Err update_params_ui(PF_InData& in_data, PF_ParamDef* params[]) {
    const InterfaceLanguageScope language(in_data, params);
    return update_controls(in_data, params);
}

}  // namespace korvane
