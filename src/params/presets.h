// The six named paper looks of the Paper Preset popup. Choosing one writes a
// fixed set of control values at once, like a user edit at the current time;
// nothing else about a preset is stored.
#pragma once

#include "params/choices.h"
#include "platform/ae/pf_host.h"

namespace korvane {

// Writes preset `item` (the Paper Preset popup's item number) into `params` (the host's parameter
// array by host index) and sets PF_ChangeFlag_CHANGED_VALUE on every value written, so that the
// host stores it. Points are given as fractions of the layer and written in pixels of `in_data`'s
// layer size (800 x 520 when `in_data` is null). "Custom" and any item that is not a look write
// nothing. Every control the preset writes must be present with its registered kind; otherwise
// nothing is written and std::runtime_error "Preset control missing" is thrown.
void apply_preset(PF_ParamDef* params[], int item, const PF_InData* in_data);

}  // namespace korvane
