// The control panel's reactions: dependent controls greyed out while their
// master control is off, Paper Preset back to "Custom" after a manual edit
// of the look, the buttons (contour reference time, add and delete crease)
// and a crease that stops following the first one.
#pragma once

#include <span>

#include "params/param_entry.h"
#include "platform/ae/pf_host.h"

namespace korvane {

// The controls that start disabled, in the order the panel update walks them.
std::span<const ParamId> dependent_controls();

// Whether the control is enabled for the values in `params`.
bool is_enabled(ParamId id, PF_ParamDef* params[]);

// The update-parameters-UI command: every dependent control's enabled state
// and name, the optional trace line, then the crease visibility pass.
PF_Err update_controls(const PF_InData& in_data, PF_ParamDef* params[]);

// The user changed the control at host index `index` (any control but GPU
// Recovery), or pressed it.
PF_Err on_control_changed(const PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                          int index);

}  // namespace korvane
