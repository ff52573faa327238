// Reading and writing controls in the parameter array of an interface
// command, by ParamId. A value the effect writes is marked changed so that
// the host stores it.
#pragma once

#include <cmath>
#include <stdexcept>

#include "params/param_table.h"
#include "platform/ae/pf_params.h"

namespace korvane {

// The control's record; std::runtime_error "Control missing" when the array
// does not hold it.
inline PF_ParamDef& control_def(PF_ParamDef* params[], ParamId id) {
    const int index = host_index(id);
    PF_ParamDef* def = params != nullptr && index > 0 ? params[index] : nullptr;
    if (def == nullptr) throw std::runtime_error("Control missing");
    return *def;
}

// A control's number: sliders and float sliders, popups (item), checkboxes
// (0/1), angles (degrees); 0 for other kinds.
inline double number_of(const PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_FLOAT_SLIDER:
            return def.u.fs_d.value;
        case PF_Param_SLIDER:
            return def.u.sd.value;
        case PF_Param_POPUP:
            return def.u.pd.value;
        case PF_Param_CHECKBOX:
            return def.u.bd.value;
        case PF_Param_ANGLE:
            return PF_Fixed_TO_DOUBLE(def.u.ad.value);
        default:
            return 0;
    }
}

inline double control_number(PF_ParamDef* params[], ParamId id) {
    return number_of(control_def(params, id));
}

inline void mark_changed(PF_ParamDef& def) {
    def.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
}

// Writes a number into a control of a numeric kind and marks it changed.
inline void set_number(PF_ParamDef& def, double v) {
    switch (def.param_type) {
        case PF_Param_FLOAT_SLIDER:
            def.u.fs_d.value = v;
            break;
        case PF_Param_SLIDER:
            def.u.sd.value = static_cast<PF_ParamValue>(std::lround(v));
            break;
        case PF_Param_POPUP:
            def.u.pd.value = static_cast<PF_ParamValue>(std::lround(v));
            break;
        case PF_Param_CHECKBOX:
            def.u.bd.value = v != 0 ? 1 : 0;
            break;
        case PF_Param_ANGLE:
            def.u.ad.value = PF_Fixed_FROM_DOUBLE(v);
            break;
        default:
            throw std::runtime_error("Control missing");
    }
    mark_changed(def);
}

inline void set_control_number(PF_ParamDef* params[], ParamId id, double v) {
    set_number(control_def(params, id), v);
}

}  // namespace korvane
