// One function per host command; EffectMain checks the records each needs
// and dispatches here. Failures are exceptions (see failure_mapping.h).
#pragma once

#include <string>

#include "platform/ae/pf_host.h"
#include "platform/ae/pf_smart_render.h"

namespace korvane {

// The About box text in language `code`: "korvane v1.1.0" and the credit
// lines, separated by "\r".
std::string about_text(int code);

// Writes the About text into out_data.return_msg, in the Language control's
// language when `params` are given, else in the host's; converted for legacy
// hosts. `in_data` may be null.
PF_Err about(const PF_InData* in_data, PF_OutData& out_data, PF_ParamDef* params[]);

// The line global setup logs.
inline constexpr const char* kGlobalSetupLogLine =
    "global setup v1.1.0 mfr concurrent-cache leased-gpu legacy-host cache34 menu-order "
    "closed-content hinge-only pixel-mesh bilingual";

// Version and flags, a fresh GPU fallback state, the lease limit for this
// host, the log line.
PF_Err global_setup(const PF_InData& in_data, PF_OutData& out_data);

// Empties the geometry and layer image caches and releases idle GPU devices.
PF_Err global_setdown();

// Adds every control of the control table through the host's add_param
// callback (index -1), in the host's language, then sets num_params and
// registers the custom interface for the effect control window. The first
// host error stops and is returned. Pointers inside each definition (popup
// items, labels) stay valid until the library is unloaded.
PF_Err register_controls(PF_InData& in_data, PF_OutData& out_data);

// Clears, then sets, wide time input and non-parameter vary from the
// controls that make the frame depend on other times or on time alone.
PF_Err query_dynamic_flags(PF_InData& in_data, PF_OutData& out_data);

PF_Err smart_pre_render(PF_InData& in_data, PF_PreRenderExtra* extra);
PF_Err smart_render(PF_InData& in_data, PF_SmartRenderExtra* extra);

// params[0] holds the input layer; `output` is the buffer to fill.
PF_Err legacy_render(PF_InData& in_data, PF_ParamDef* params[], PF_LayerDef* output);

// GPU Recovery resets the GPU state and asks for a re-render and a panel
// refresh; every other control goes to the control panel's logic.
PF_Err user_changed_param(PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                          const PF_UserChangedParamExtra& extra);

// The panel's enabled states, names and crease slots, in the instance's language.
PF_Err update_params_ui(PF_InData& in_data, PF_ParamDef* params[]);

}  // namespace korvane
