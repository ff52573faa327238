// The popup menu of an effect-drawn popup and storing the item chosen in it.
#include <string>

#include "host/control_names.h"
#include "host/control_panel.h"
#include "host/control_values.h"
#include "host/custom_ui.h"
#include "host/effect_streams.h"
#include "host/interface_language.h"
#include "params/param_ids.h"
#include "params/param_table.h"
#include "platform/ae/utf16_text.h"

namespace korvane {

namespace {

// Folded Form's menu keeps the regular shapes together: Triangle (item 5)
// before Irregular (item 4). The stored item numbers stay as registered.
constexpr int kFoldedFormOrder[] = {1, 2, 3, 5, 4};

// The Language popup is answered from the thread's pair while that pair belongs to this instance;
// otherwise, and for other popups, the number in `params` counts.
int current_choice(const PF_InData& in_data, PF_ParamDef* params[], ParamId id) {
    if (id == pid::kLanguage) {
        const LanguageContext c = thread_language_context();
        if (c.language != 0 && c.instance == in_data.effect_ref) return c.language;
    }
    return static_cast<int>(control_number(params, id));
}

// The item into the control's stream: its value, or a keyframe at the
// current time when it is animated. Throws StreamFailure.
void write_stream(const PF_InData& in_data, int index, int item) {
    EffectStreams s(in_data, "Korvane.Language");
    if (!s.available()) throw StreamFailure{"stream suites", PF_Err_BAD_CALLBACK_PARAM};
    s.open();
    const StreamRef stream(s.streams.get(), s.new_stream(index));
    AEGP_StreamValue2 value{};
    value.streamH = stream.get();
    value.val.one_d = item;
    A_long keys = 0;
    // The keyframe count picks the way to write: with no keyframes the stream takes a plain value,
    // otherwise the value has to go into a keyframe.
    check_stream_call("AEGP_GetStreamNumKFs", s.keys->AEGP_GetStreamNumKFs(stream.get(), &keys));
    if (keys == 0) {
        check_stream_call("AEGP_SetStreamValue",
                          s.streams->AEGP_SetStreamValue(s.plugin_id, stream.get(), &value));
        return;
    }
    const A_Time now{in_data.current_time, in_data.time_scale};
    AEGP_KeyframeIndex key = 0;
    // Inserting yields the index of the keyframe at this time, which the next call needs to store
    // the value there.
    check_stream_call(
        "AEGP_InsertKeyframe",
        s.keys->AEGP_InsertKeyframe(stream.get(), AEGP_LTimeMode_LayerTime, &now, &key));
    check_stream_call("AEGP_SetKeyframeValue",
                      s.keys->AEGP_SetKeyframeValue(stream.get(), key, &value));
}

}  // namespace

// Turns a 1-based menu position into the stored item number. For Folded Form, position 4 gives
// item 5 and position 5 gives item 4; the range test keeps other positions out of the array and
// returns them unchanged.
int menu_item_at(ParamId id, int position) {
    if (id == pid::kFoldedForm && position >= 1 && position <= 5) {
        return kFoldedFormOrder[position - 1];
    }
    return position;
}

os::MenuHandle build_menu(ParamId id, int code, int item_count, int current) {
    const os::MenuHandle menu = os::create_popup_menu();
    if (menu == nullptr) return nullptr;
    for (int position = 1; position <= item_count; ++position) {
        const int item = menu_item_at(id, position);
        const std::u16string text = utf16_from_utf8(std::string(popup_item_text(id, code, item)));
        const unsigned flags = os::kMenuString | (item == current ? os::kMenuChecked : 0u);
        // The command id is the stored item number, not the position, so the picked id can be
        // stored without mapping it back.
        os::append_menu(menu, flags, static_cast<uintptr_t>(item), text.c_str());
    }
    return menu;
}

PF_Err apply_choice(const PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                    int index, int item) {
    const ParamId id = param_at(index);
    const ParamEntry* entry = find_param(id);
    if (entry == nullptr || entry->kind != ParamKind::Popup) return PF_Err_NONE;
    // Choosing the current item again ends here, so it adds no keyframe and triggers no update.
    if (item <= 0 || item > entry->item_count || item == current_choice(in_data, params, id)) {
        return PF_Err_NONE;
    }
    // The stream is written first: if that fails, `params` and the thread's language still hold
    // the old choice.
    try {
        write_stream(in_data, index, item);
    } catch (const StreamFailure&) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    set_control_number(params, id, item);
    // Set before on_control_changed, so that code asking for the thread's language during that
    // call gets the new one.
    if (id == pid::kLanguage) set_thread_language(item, in_data.effect_ref);
    const PF_Err err = on_control_changed(in_data, out_data, params, index);
    out_data.out_flags |= PF_OutFlag_REFRESH_UI;
    // A language choice alters the panel's text, so this function asks only for a panel refresh;
    // other popups also request a new render.
    if (id != pid::kLanguage) out_data.out_flags |= PF_OutFlag_FORCE_RERENDER;
    return err;
}

}  // namespace korvane
