/*
 * Keeps the effect's control panel consistent with its values. on_control_changed first applies
 * the side effects of an edit, such as a deletion bit, a captured time or a preset, by writing
 * into the parameter array. It then calls update_controls when the edit can change what is enabled
 * or shown. That walks the fixed list of dependent controls, asks is_enabled about each, sends
 * state and name to the host, and finishes with sync_visibility. Writes must come before the
 * refresh, because is_enabled reads the same array.
 */
#include "host/control_panel.h"

#include <array>
#include <cstdio>
#include <string>

#include "detail/suite_handle.h"
#include "diag/log.h"
#include "host/control_names.h"
#include "host/control_values.h"
#include "host/crease_slots.h"
#include "host/interface_language.h"
#include "host/panel_names.h"
#include "params/param_ids.h"
#include "params/presets.h"
#include "platform/os/os.h"

namespace korvane {

namespace {

using namespace pid;

// Made of 69 listed ids, ten for each of the 15 slots after the first (a sync checkbox and nine
// fields), 16 delete buttons and the two crease buttons: 69 + 150 + 16 + 2 = 237.
constexpr std::size_t kDependentCount = 237;

constexpr std::array<ParamId, kDependentCount> make_dependents() {
    std::array<ParamId, kDependentCount> out{};
    std::size_t n = 0;
    const auto add = [&](ParamId first, ParamId last) {
        for (ParamId id = first; id <= last; ++id) out[n++] = id;
    };
    for (const ParamId id : {287u, 11u, 12u, 23u, 50u, 51u, 52u, 14u, 15u}) add(id, id);
    add(61, 66);
    add(68, 76);
    add(84, 88);
    add(90, 97);
    add(99, 101);
    add(103, 106);
    add(108, 110);
    add(18, 21);
    for (const ParamId id : {25u, 26u, 28u, 29u, 30u}) add(id, id);
    add(32, 37);
    add(41, 44);
    for (const ParamId id : {46u, 48u, 58u}) add(id, id);
    // Slot 0 has no sync checkbox, so the checkbox for slot k sits at offset k - 1, whereas delete
    // buttons use the slot number itself.
    for (int k = 1; k < kCreaseSlots; ++k) {
        add(kFirstSyncCheckbox + static_cast<ParamId>(k - 1),
            kFirstSyncCheckbox + static_cast<ParamId>(k - 1));
        add(crease_param(k, 0), crease_param(k, kCreaseFieldCount - 1));
    }
    add(kFirstDeleteButton, kFirstDeleteButton + kCreaseSlots - 1);
    add(kAddCrease, kAddCrease);
    add(kRemoveLastCrease, kRemoveLastCrease);
    // Evaluated at compile time, so a list of the wrong length stops the build. Without this check
    // a short list would leave zero ids at the end of the array.
    if (n != kDependentCount) throw "the dependent-control list has another length";
    return out;
}

constexpr std::array<ParamId, kDependentCount> kDependents = make_dependents();

bool positive(PF_ParamDef* params[], ParamId id) {
    return control_number(params, id) > 0;
}

int item(PF_ParamDef* params[], ParamId id) {
    return static_cast<int>(control_number(params, id));
}

// The controls whose change can alter what else is enabled or shown.
bool is_master_control(ParamId id) {
    // A control that is_enabled starts to read as a condition belongs in this list too, or editing
    // it leaves the panel stale.
    constexpr ParamId kMasters[] = {10, 13, 17,  19,  22,  24,  27,  31,  32,  38,  39,
                                    40, 45, 49,  50,  53,  57,  60,  61,  67,  68,  69,
                                    89, 98, 102, 107, 111, 112, 113, 264, 285, 286, 288};
    for (const ParamId m : kMasters) {
        if (m == id) return true;
    }
    const int slot = param_slot(id);
    if (slot < 0 || id >= kFirstMarker) return false;
    // Field 0 of a crease counts because is_enabled greys out most of the slot's other fields
    // while it is not positive.
    return id == crease_param(slot, 0) ||
           (slot >= 1 && id == kFirstSyncCheckbox + static_cast<ParamId>(slot - 1)) ||
           id == kFirstDeleteButton + static_cast<ParamId>(slot);
}

// Controls that shape the look, so editing one leaves any named preset.
bool is_styling_control(ParamId id) {
    if (id == 5 || id == 6 || (id >= 10 && id <= 37)) return true;
    // The two inner ranges are holes: 60 and 90 count as styling, while 55 and 80 do not.
    if (id >= 49 && id <= 111) return !(id >= 53 && id <= 59) && !(id >= 77 && id <= 88);
    return id >= 114 && id <= 265;
}

void capture_contour_time(const PF_InData& in_data, PF_ParamDef* params[]) {
    // Guards the division against a zero or negative scale. With current_time 48 and time_scale 24
    // the stored reference is 2.0 seconds.
    const double scale = in_data.time_scale < 2 ? 1.0 : static_cast<double>(in_data.time_scale);
    set_control_number(params, kContourReferenceTime,
                       static_cast<double>(in_data.current_time) / scale);
}

}  // namespace

std::span<const ParamId> dependent_controls() {
    return kDependents;
}

// Ordinary controls are decided by the switch, crease controls by the slot rules after it, and
// anything else is enabled. Conditions are nested: a control deep in a group needs every master
// above it to be positive, so that 70 to 76 test strength, density and length together. A control
// missing from dependent_controls() is not refreshed by update_controls, whatever this function
// returns for it.
bool is_enabled(ParamId id, PF_ParamDef* params[]) {
    switch (id) {
        case 11:
        case 12:
        case 84:
        case 85:
        case 86:
        case 87:
        case 88:
            return positive(params, kTextureStrength);
        case 14:
        case 15:
            return positive(params, kInnerBorderWidth);
        case 18:
        case 19:
        case 21:
            return positive(params, kDropShadowStrength);
        case 20:
            return positive(params, kDropShadowStrength) && positive(params, kShadowDistance);
        case 23:
            return positive(params, kWrinkleStrength);
        case 25:
        case 26:
            return positive(params, kStainStrength);
        case 28:
        case 29:
            return positive(params, kPrintWearStrength);
        case 30:
            // Shared by stains and print wear, so either one is enough to keep it usable.
            return positive(params, kStainStrength) || positive(params, kPrintWearStrength);
        case 32:
            return item(params, kPrintMode) > 1;
        case 33:
        case 34:
        case 35:
        case 36:
            return item(params, kPrintMode) > 1 && positive(params, kPrintMix);
        case 37:
            // Stricter than 33 to 36: those accept any print mode above item 1, this one only item
            // 2.
            return item(params, kPrintMode) == 2 && positive(params, kPrintMix);
        case 41:
        case 42:
        case 43:
        case 44:
            return positive(params, kHorizontalShake) || positive(params, kVerticalShake) ||
                   positive(params, kRotationAmount);
        case 46:
        case 48:
            return item(params, kAnimationMode) > 1;
        case 50:
            return positive(params, kEdgeDamageStrength);
        case 51:
        case 52:
            return positive(params, kEdgeDamageStrength) && positive(params, kDamageDepth);
        case 58:
            return item(params, kContourMode) == 2;
        case 61:
            return positive(params, kTearStrength);
        case 62:
        case 63:
        case 64:
        case 65:
        case 66:
            return positive(params, kTearStrength) && positive(params, kTearWidth);
        case 68:
            return positive(params, kFiberStrength);
        case 69:
            return positive(params, kFiberStrength) && positive(params, kFiberDensity);
        case 70:
        case 71:
        case 72:
        case 73:
        case 74:
        case 75:
        case 76:
            return positive(params, kFiberStrength) && positive(params, kFiberDensity) &&
                   positive(params, kFiberLength);
        case 90:
        case 91:
        case 92:
        case 93:
        case 94:
        case 95:
        case 96:
        case 97:
            return positive(params, kOldCreaseStrength);
        case 99:
        case 100:
        case 101:
            return positive(params, kWaterStainStrength);
        case 103:
        case 104:
        case 105:
        case 106:
            return positive(params, kSmudgeStrength);
        case 108:
        case 109:
        case 110:
            return positive(params, kDustStrength);
        case 287:
            return control_number(params, kFocus) != 0;
        case 112:
            return live_crease_count(params) < kCreaseSlots;
        case 113:
            return false;
        default:
            break;
    }
    const int k = param_slot(id);
    // Slot 0 skips this block, so its fields reach the final return and stay enabled.
    if (k >= 1 && id >= crease_param(k, 0) && id <= crease_param(k, kCreaseFieldCount - 1)) {
        if (!slot_active(params, k)) return false;
        const int f = static_cast<int>(id - crease_param(k, 0));
        // These two fields stay editable even in a synced crease, which is why they are tested
        // before the sync rule.
        if (f == 1 || f == 2) return true;
        // A synced crease takes the remaining fields from the master, so they are greyed out. The
        // master slot itself is exempt, whatever its own checkbox says.
        if (k != master_slot(params) && slot_synced(params, k)) return false;
        // Field 0 must stay enabled at zero, or the user could not turn the crease back on. With
        // slot 3 active, unsynced and field 0 at 0, only fields 0, 1 and 2 are enabled.
        return f == 0 || positive(params, crease_param(k, 0));
    }
    if (k >= 1 && id == kFirstSyncCheckbox + static_cast<ParamId>(k - 1)) {
        // The master has nothing to follow, so its checkbox is greyed out.
        return slot_active(params, k) && k != master_slot(params);
    }
    if (k >= 0 && id == kFirstDeleteButton + static_cast<ParamId>(k)) return slot_active(params, k);
    return true;
}

PF_Err update_controls(const PF_InData& in_data, PF_ParamDef* params[]) {
    {
        // The enclosing block ends this handle's life before sync_visibility runs.
        const SuiteHandle<PF_ParamUtilsSuite3> utils(in_data.pica_basicP, kPFParamUtilsSuite,
                                                     kPFParamUtilsSuiteVersion3);
        if (!utils || utils->PF_UpdateParamUI == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        const int code = current_language(in_data, params);
        std::array<bool, kDependentCount> enabled{};
        for (std::size_t i = 0; i < kDependents.size(); ++i) {
            const ParamId id = kDependents[i];
            enabled[i] = is_enabled(id, params);
            // Works on a copy, so the disabled bit and the new name reach the host without
            // altering the caller's record. The other ui_flags bits are kept.
            PF_ParamDef copy = control_def(params, id);
            if (enabled[i]) {
                copy.ui_flags &= ~PF_PUI_DISABLED;
            } else {
                copy.ui_flags |= PF_PUI_DISABLED;
            }
            // The copy's current name serves as the fallback for ids without a table name. The
            // result is a separate string, so writing it back over copy.name is sound.
            const std::string name = panel_text(in_data, localized_name(id, code, copy.name));
            std::snprintf(copy.name, sizeof copy.name, "%s", name.c_str());
            const PF_Err err = utils->PF_UpdateParamUI(in_data.effect_ref, host_index(id), &copy);
            // The first host error ends the walk: later controls keep their old state, and the
            // visibility pass is skipped.
            if (err != PF_Err_NONE) return err;
        }
        if (os::env_present("KORVANE_UI_TRACE")) {
            char line[4096];
            int used = std::snprintf(line, sizeof line, "ui_update accepted states=");
            // snprintf returns the length it wanted, so `used` can pass the buffer's size. The
            // loop test stops before the size subtraction below could wrap around.
            for (std::size_t i = 0; i < kDependents.size() && used < static_cast<int>(sizeof line);
                 ++i) {
                used +=
                    std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used),
                                  "%d:%d,", static_cast<int>(kDependents[i]), enabled[i] ? 1 : 0);
            }
            log_line(line);
        }
    }
    return sync_visibility(in_data, params);
}

PF_Err on_control_changed(const PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                          int index) {
    (void)out_data;
    const ParamId id = param_at(index);
    if (id == kLanguage) return update_controls(in_data, params);

    const int slot = param_slot(id);
    if (slot >= 1 && id == kFirstSyncCheckbox + static_cast<ParamId>(slot - 1) &&
        control_number(params, id) == 0) {
        // There is no return after this, so the change still goes through the styling and master
        // tests below.
        detach_snapshot(in_data, params, slot);
    }
    if (id == kAddCrease) {
        // A negative result means that no slot was added. Otherwise the panel is refreshed first
        // and the group of the new slot is then updated with its name; groups are two ids apart,
        // so slot 3 is at offset 6.
        const int added = add_crease(in_data, params);
        if (const PF_Err err = update_controls(in_data, params)) return err;
        if (added >= 0) {
            const ParamId group = kFirstCreaseGroup + static_cast<ParamId>(2 * added);
            const int code = current_language(in_data, params);
            return update_definition(in_data, params, group, localized_name(group, code, ""), true);
        }
        return PF_Err_NONE;
    }
    if (slot >= 0 && id == kFirstDeleteButton + static_cast<ParamId>(slot)) {
        const int bits = static_cast<int>(control_number(params, kCreaseDeletionState));
        // Each set bit marks a deleted slot. Deleting slot 2 with bits 1 stores 1 | 4 = 5 and logs
        // slot 3. A slot past the count or already deleted changes nothing, but the panel is still
        // refreshed.
        if (slot < crease_count(params) && (bits & (1 << slot)) == 0) {
            set_control_number(params, kCreaseDeletionState, bits | (1 << slot));
            // Runs after the bit is stored, so that it and the count in the log line work from the
            // new deletion state.
            update_master(in_data, params);
            char line[100];
            std::snprintf(line, sizeof line, "crease deleted slot=%d remaining=%d", slot + 1,
                          live_crease_count(params));
            log_line(line);
        }
        return update_controls(in_data, params);
    }
    switch (id) {
        case kContourMode:
            // Only a switch to the locked mode captures the current time; the other modes leave
            // the stored reference as it was.
            if (item_of(ContourMode::kLocked) == static_cast<int>(control_number(params, id))) {
                capture_contour_time(in_data, params);
            }
            break;
        case kContourReference:
            capture_contour_time(in_data, params);
            break;
        case kPaperPreset:
            // Having its own case keeps the preset popup away from the styling test below, which
            // would set it straight back to Custom.
            apply_preset(params, static_cast<int>(control_number(params, id)), &in_data);
            break;
        case kCreaseDeletionState:
            update_master(in_data, params);
            return update_controls(in_data, params);
        case kRemoveLastCrease:
            return PF_Err_NONE;
        default:
            if (is_styling_control(id)) {
                set_control_number(params, kPaperPreset, item_of(PaperPreset::kCustom));
            }
            break;
    }
    // Other edits skip the full walk over the dependent controls, since they cannot change any
    // state. The contour reference is refreshed whether or not it is listed as a master.
    if (id != kContourReference && !is_master_control(id)) return PF_Err_NONE;
    return update_controls(in_data, params);
}

}  // namespace korvane
