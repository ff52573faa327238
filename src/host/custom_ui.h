// Controls the effect draws and operates itself: the language-dependent
// popups and buttons, and the Render Status line. The host draws labels fixed
// at registration, so a panel that changes language at run time paints these
// through the host's drawing services and shows its own popup menu.
#pragma once

#include <string>

#include "params/param_entry.h"
#include "platform/ae/pf_interface.h"
#include "platform/os/popup_menu.h"

namespace korvane {

// Drawing colours.
inline constexpr DRAWBOT_ColorRGBA kFaceEnabled{0.24f, 0.25f, 0.27f, 1.0f};
inline constexpr DRAWBOT_ColorRGBA kFaceDisabled{0.16f, 0.17f, 0.18f, 1.0f};
inline constexpr DRAWBOT_ColorRGBA kOutline{0.36f, 0.37f, 0.39f, 1.0f};
inline constexpr DRAWBOT_ColorRGBA kTextEnabled{0.91f, 0.92f, 0.93f, 1.0f};
inline constexpr DRAWBOT_ColorRGBA kTextDisabled{0.46f, 0.47f, 0.49f, 1.0f};
inline constexpr DRAWBOT_ColorRGBA kStatusText{0.75f, 0.78f, 0.80f, 1.0f};
inline constexpr float kControlFontSize = 11.0f;

// The box a control is drawn in: one pixel inside the area, at most 148
// wide, never narrower than one pixel, 20 high.
DRAWBOT_RectF32 control_box(const PF_Rect& area);

// The popups and buttons the effect draws (Render Status is drawn apart).
bool is_effect_drawn(ParamId id);

struct CustomEventResult {
    PF_Err err = PF_Err_NONE;
    bool handled = false;
};

// Draw, cursor and click events of the effect-drawn popups and buttons.
// `event` and `params` may be null (then nothing is handled).
CustomEventResult on_custom_event(const PF_InData& in_data, PF_OutData& out_data,
                                  PF_ParamDef* params[], PF_EventExtra* event);

// Paints an effect-drawn control's face for a draw event: box, outline,
// `label` and, for a popup, the menu mark; greyed when not `enabled`.
void draw_control(const PF_InData& in_data, PF_EventExtra& event, const std::string& label,
                  bool popup, bool enabled);

// Draws `text` as the Render Status line of a draw event.
PF_Err draw_status(const PF_InData& in_data, PF_EventExtra& event, const std::string& text);

// The Render Status text for the GPU path's state now, in language `code`.
std::string render_status_text(int code);

// A popup menu of the control's items in language `code`, the current item
// checked; null when no menu can be made. Folded Form lists its items in the
// order 1, 2, 3, 5, 4; every other popup 1 to `item_count`.
os::MenuHandle build_menu(ParamId id, int code, int item_count, int current);

// The item numbers in menu order.
int menu_item_at(ParamId id, int position);

// Stores item `item` of the popup at host index `index`: in its stream (a
// keyframe at the current time when it is animated), in the parameter, in
// the thread's language for Language, then the panel's reaction. Returns
// 516 when a stream call fails; nothing is stored then.
PF_Err apply_choice(const PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                    int index, int item);

// The event command.
PF_Err custom_event(PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                    PF_EventExtra* event);

}  // namespace korvane
