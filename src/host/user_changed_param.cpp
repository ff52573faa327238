#include <stdexcept>

#include "gpu/gpu_state.h"
#include "host/commands.h"
#include "host/interface_language.h"
#include "params/param_ids.h"
#include "params/presets.h"

namespace korvane {

PF_Err user_changed_param(PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                          const PF_UserChangedParamExtra& extra) {
    const InterfaceLanguageScope language(in_data, params);
    const ParamId changed = param_at(extra.param_index);
    if (changed == pid::kGpuRecovery) {
        reset_gpu();
        out_data.out_flags |= PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI;
        return PF_Err_NONE;
    }
    if (changed == pid::kPaperPreset) {
        const PF_ParamDef* preset =
            params != nullptr ? params[host_index(pid::kPaperPreset)] : nullptr;
        if (preset == nullptr || preset->param_type != PF_Param_POPUP) {
            throw std::runtime_error("Preset control missing");
        }
        apply_preset(params, preset->u.pd.value, &in_data);
    }
    return PF_Err_NONE;
}

}  // namespace korvane
