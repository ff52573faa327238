// Names on the control panel: handing a control's definition to the host
// with a new name, and renaming controls whose stream shows another name.
#pragma once

#include <string>

#include "params/param_entry.h"
#include "platform/ae/pf_host.h"

namespace korvane {

class EffectStreams;

// A name as a control definition carries it: converted to the host's code
// page on legacy hosts, cut to 31 bytes without splitting a character.
std::string panel_text(const PF_InData& in_data, const std::string& name);

// Hands a copy of the control's definition, named `name` (as panel_text), to the
// update-parameter-UI call. 516 without "PF Param Utils Suite" 3; otherwise the host's result.
PF_Err update_definition(const PF_InData& in_data, PF_ParamDef* params[], ParamId id,
                         const std::string& name, bool expand = false);

// Renames the control when its stream's name is not `name`; returns the
// number of failed calls (0 or 1).
int rename_if_needed(const EffectStreams& s, PF_ParamDef* params[], ParamId id,
                     const std::string& name);

// Whether the control's stream carries `name` (compared over 64 UTF-16
// characters); false when the stream cannot be read.
bool stream_named(const EffectStreams& s, ParamId id, const std::string& name);

// Every control and group start outside the crease slots gets its name in
// language `code`; returns the number of failures.
int rename_controls(const EffectStreams& s, PF_ParamDef* params[], int code);

}  // namespace korvane
