// The event command of the effect-drawn controls: what they show, the cursor
// over them and what a click does.
#include <string>

#include "detail/suite_handle.h"
#include "gpu/gpu_state.h"
#include "host/control_names.h"
#include "host/control_panel.h"
#include "host/control_values.h"
#include "host/custom_ui.h"
#include "host/interface_language.h"
#include "host/translation.h"
#include "params/param_ids.h"
#include "params/param_table.h"
#include "platform/ae/host_error.h"

namespace korvane {

namespace {

// The null test comes first, so the event record can be passed on here exactly as the host gave
// it.
bool in_control_area(const PF_EventExtra* event) {
    return event != nullptr && event->effect_win.area == PF_EA_CONTROL;
}

// The Language popup shows the language the panel speaks now, which may be
// ahead of the control's stored value within one command.
int current_item(const PF_InData& in_data, PF_ParamDef* params[], ParamId id) {
    if (id == pid::kLanguage) {
        const LanguageContext c = thread_language_context();
        // The context counts only if a language is set and it belongs to this instance; another
        // instance's language left on the same thread falls through to the stored value.
        if (c.language != 0 && c.instance == in_data.effect_ref) return c.language;
    }
    return static_cast<int>(control_number(params, id));
}

// A popup is labelled with the text of its current item. A button uses its own Chinese label,
// label_zh or else name_zh, as the key that translate() turns into the language `code`.
std::string label_of(const PF_InData& in_data, PF_ParamDef* params[], const ParamEntry& entry,
                     int code) {
    if (entry.kind == ParamKind::Popup) {
        return std::string(
            popup_item_text(entry.id, code, current_item(in_data, params, entry.id)));
    }
    const char* zh = entry.label_zh != nullptr ? entry.label_zh : entry.name_zh;
    return std::string(translate(zh, code));
}

// Opens the popup's items as a menu at the mouse position and waits for the choice. The choice
// comes back as the return value, so it can go straight to apply_choice; a result of 0 leaves the
// control as it was.
PF_Err show_menu(const PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                 const ParamEntry& entry, int index, int code) {
    const int current = current_item(in_data, params, entry.id);
    const os::MenuHandle menu = build_menu(entry.id, code, entry.item_count, current);
    if (menu == nullptr) return PF_Err_NONE;
    os::ScreenPoint at;
    os::get_cursor_pos(&at);
    // The menu is given an owner window even when no window is in the foreground; the desktop then
    // takes that place.
    os::WindowHandle owner = os::foreground_window();
    if (owner == nullptr) owner = os::desktop_window();
    const int chosen = os::track_popup_menu(menu, os::kTrackReturnCommand | os::kTrackNoNotify,
                                            static_cast<int>(at.x), static_cast<int>(at.y), owner);
    // Destroyed before apply_choice runs, so an exception from there cannot leave the menu behind.
    os::destroy_menu(menu);
    return chosen > 0 ? apply_choice(in_data, out_data, params, index, chosen) : PF_Err_NONE;
}

PF_Err click(const PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
             const ParamEntry& entry, int index, int code) {
    if (entry.kind == ParamKind::Popup) {
        return show_menu(in_data, out_data, params, entry, index, code);
    }
    // This button bypasses on_control_changed: resetting the GPU is its whole effect, and the
    // forced rerender makes the host draw the frame again afterwards.
    if (entry.id == pid::kGpuRecovery) {
        reset_gpu();
        out_data.out_flags |= PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI;
        return PF_Err_NONE;
    }
    const PF_Err err = on_control_changed(in_data, out_data, params, index);
    // Set even when on_control_changed returns an error. Popups returned earlier and get no flags
    // from this function.
    out_data.out_flags |= PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI;
    return err;
}

}  // namespace

// The render status is refused by id, whatever its table flags say, because custom_event draws it
// on a path of its own. An id without a table entry is refused too.
bool is_effect_drawn(ParamId id) {
    if (id == pid::kRenderStatus) return false;
    const ParamEntry* entry = find_param(id);
    return entry != nullptr && (entry->flags & kFlagCustomDrawn) != 0 &&
           (entry->kind == ParamKind::Popup || entry->kind == ParamKind::Button);
}

CustomEventResult on_custom_event(const PF_InData& in_data, PF_OutData& out_data,
                                  PF_ParamDef* params[], PF_EventExtra* event) {
    if (params == nullptr || !in_control_area(event)) return {};
    const int index = event->effect_win.index;
    const ParamId id = param_at(index);
    if (!is_effect_drawn(id)) return {};
    // The pointer cannot be null here, since is_effect_drawn has just found the same entry.
    const ParamEntry& entry = *find_param(id);

    // Must come before current_language and label_of: both read the thread's language context,
    // which this scope fills for the instance and restores on return.
    const InterfaceLanguageScope language(in_data, params);
    const bool enabled = is_enabled(id, params);
    const int code = current_language(in_data, params);
    PF_EventExtra& e = *event;
    PF_Err err = PF_Err_NONE;
    switch (e.e_type) {
        case PF_Event_DRAW:
            draw_control(in_data, e, label_of(in_data, params, entry, code),
                         entry.kind == ParamKind::Popup, enabled);
            break;
        case PF_Event_ADJUST_CURSOR:
            e.u.adjust_cursor.set_cursor = enabled ? PF_Cursor_FINGER_POINTER : PF_Cursor_ARROW;
            e.evt_out_flags |= PF_EO_HANDLED_EVENT;
            break;
        case PF_Event_DO_CLICK: {
            // Claimed before the enabled test, so a click on a disabled control is consumed as
            // well and simply does nothing.
            e.evt_out_flags |= PF_EO_HANDLED_EVENT;
            if (enabled) err = click(in_data, out_data, params, entry, index, code);
            e.evt_out_flags |= PF_EO_ALWAYS_UPDATE | PF_EO_UPDATE_NOW;
            if (e.contextH != nullptr) {
                const SuiteHandle<PF_AppSuite6> app(in_data.pica_basicP, kPFAppSuite,
                                                    kPFAppSuiteVersion6);
                if (app && app->PF_InvalidateRect != nullptr) {
                    check_host(app->PF_InvalidateRect(e.contextH, &e.effect_win.current_frame));
                }
            }
            break;
        }
        default:
            break;
    }
    // Event types without a case also count as handled, so custom_event looks no further for a
    // control that is_effect_drawn accepts.
    return CustomEventResult{err, true};
}

// Tries the popups and buttons first; what they leave is either the status line or not ours, and
// the latter returns success without touching the event.
PF_Err custom_event(PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                    PF_EventExtra* event) {
    const CustomEventResult r = on_custom_event(in_data, out_data, params, event);
    if (r.handled) return r.err;
    if (in_control_area(event) && param_at(event->effect_win.index) == pid::kRenderStatus) {
        const InterfaceLanguageScope language(in_data, params);
        return draw_status(in_data, *event, render_status_text(current_language(in_data, params)));
    }
    return PF_Err_NONE;
}

}  // namespace korvane
