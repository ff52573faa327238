/*
 * Keeps the names on the control panel in step with the wanted text. The renaming functions first
 * read the name from the control's stream and call update_definition only when it differs, so a
 * panel that is already right causes no update calls. Failures to read a stream or update a
 * control are turned into counts or false and do not leave these functions as StreamFailure.
 */
#include "host/panel_names.h"

#include <cstdio>

#include "detail/suite_handle.h"
#include "host/control_names.h"
#include "host/control_values.h"
#include "host/effect_streams.h"
#include "host/host_text.h"
#include "host/registration.h"
#include "params/param_ids.h"

namespace korvane {

std::string panel_text(const PF_InData& in_data, const std::string& name) {
    // A host that reads UTF-8 names gets them unconverted: converted text
    // would show garbled and never match the stream's name, so every update
    // would rename again.
    const std::string& text = is_legacy_host(in_data) ? to_host_text(name) : name;
    return cut_utf8(text, PF_MAX_EFFECT_PARAM_NAME_LEN);
}

PF_Err update_definition(const PF_InData& in_data, PF_ParamDef* params[], ParamId id,
                         const std::string& name, bool expand) {
    const SuiteHandle<PF_ParamUtilsSuite3> utils(in_data.pica_basicP, kPFParamUtilsSuite,
                                                 kPFParamUtilsSuiteVersion3);
    if (!utils || utils->PF_UpdateParamUI == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The name and flags are changed on a copy, so the caller's `params` entry keeps its own.
    PF_ParamDef copy = control_def(params, id);
    const std::string text = panel_text(in_data, name);
    std::snprintf(copy.name, sizeof copy.name, "%s", text.c_str());
    if (expand) copy.flags &= ~PF_ParamFlag_START_COLLAPSED;
    return utils->PF_UpdateParamUI(in_data.effect_ref, host_index(id), &copy);
}

int rename_if_needed(const EffectStreams& s, PF_ParamDef* params[], ParamId id,
                     const std::string& name) {
    try {
        const StreamRef stream(s.streams.get(), s.new_stream(host_index(id)));
        if (s.name(stream.get()) == utf16_of(name)) return 0;
    } catch (const StreamFailure&) {
        // An unreadable stream counts as one failure and no rename is tried.
        return 1;
    }
    return update_definition(s.in_data, params, id, name) != PF_Err_NONE ? 1 : 0;
}

bool stream_named(const EffectStreams& s, ParamId id, const std::string& name) {
    try {
        const StreamRef stream(s.streams.get(), s.new_stream(host_index(id)));
        // Names that differ only after the first 64 UTF-16 units count as equal.
        return s.name(stream.get()).substr(0, 64) == utf16_of(name).substr(0, 64);
    } catch (const StreamFailure&) {
        return false;
    }
}

int rename_controls(const EffectStreams& s, PF_ParamDef* params[], int code) {
    int errors = 0;
    // Index 0 is the effect's input layer, which has no name to set.
    for (int index = 1; index < kParamCount; ++index) {
        const ParamId id = param_at(index);
        const ParamEntry* entry = find_param(id);
        // Group ends are registered without a name, and controls with a slot number of 0 or more
        // are left alone here.
        if (entry == nullptr || entry->kind == ParamKind::GroupEnd || param_slot(id) >= 0) {
            continue;
        }
        const PF_ParamDef* def = params[index];
        if (def == nullptr) continue;
        const std::string name = localized_name(id, code, def->name);
        try {
            const StreamRef stream(s.streams.get(), s.new_stream(index));
            if (s.name(stream.get()).substr(0, 64) == utf16_of(name).substr(0, 64)) continue;
        } catch (const StreamFailure&) {
            // One failure is counted and the loop goes on, so the remaining controls still get
            // their names.
            ++errors;
            continue;
        }
        if (update_definition(s.in_data, params, id, name) != PF_Err_NONE) ++errors;
    }
    return errors;
}

}  // namespace korvane
