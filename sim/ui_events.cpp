// Events sent to a control area of the effect control window, and the
// simulated desktop that shows the effect's popup menus: the test or tool
// that sends a click decides which item the user picks.
#include <memory>
#include <string>

#include "platform/ae/pf_desktop.h"
#include "sim/host_impl.h"
#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

int g_desktop_window = 0;

A_long track_popup_menu(const PF_DesktopMenuItem* items, A_long count, A_u_long flags, A_long x,
                        A_long y, void* owner) {
    UiSession* s = current_ui_session();
    if (s == nullptr || (count > 0 && items == nullptr)) return 0;
    ShownMenu menu;
    for (A_long i = 0; i < count; ++i) {
        std::u16string text;
        for (const uint16_t* p = items[i].text; p != nullptr && *p != 0; ++p) {
            text.push_back(static_cast<char16_t>(*p));
        }
        menu.items.push_back(ShownMenu::Item{static_cast<int>(items[i].command),
                                             items[i].checked != 0, to_utf8(text)});
    }
    menu.x = x;
    menu.y = y;
    menu.flags = flags;
    menu.owned_by_desktop = owner == &g_desktop_window;
    const int chosen = s->event->choose ? s->event->choose(menu) : 0;
    s->result->menus.push_back(std::move(menu));
    return chosen;
}

PF_Err get_cursor_pos(A_long* x, A_long* y) {
    UiSession* s = current_ui_session();
    if (s == nullptr || x == nullptr || y == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *x = s->event->mouse_x;
    *y = s->event->mouse_y;
    return PF_Err_NONE;
}

void* foreground_window() {
    UiSession* s = current_ui_session();
    return s != nullptr && s->event->foreground_window ? &s->window : nullptr;
}

void* desktop_window() {
    return &g_desktop_window;
}

const PF_DesktopServices kDesktop = {&track_popup_menu, &get_cursor_pos, &foreground_window,
                                     &desktop_window};

}  // namespace

}  // namespace korvane::sim

// Found by the effect's menu layer by name in the host process (exported with
// the linker option korvane_sim's CMake file adds). A Windows effect calls the
// system's menus instead.
#ifndef _WIN32
extern "C" __attribute__((visibility("default"))) const PF_DesktopServices*
PF_GetDesktopServices() {
    return &korvane::sim::kDesktop;
}
#endif

namespace korvane::sim {

UiEventResult Host::ui_event(const ParamRef& ref, const UiEvent& event) {
    UiEventResult result;
    UiSession session;
    session.event = &event;
    session.result = &result;
    if (event.canvas != nullptr) {
        session.canvas = event.canvas;
    } else {
        result.canvas =
            Image(std::max(event.area.right, 1), std::max(event.area.bottom, 1), event.background);
        session.canvas = &result.canvas;
    }

    PF_EventExtra extra{};
    extra.contextH = event.with_context ? &session.context : nullptr;
    extra.e_type = event.type;
    extra.effect_win.index = index_of(ref);
    extra.effect_win.area = event.where;
    extra.effect_win.current_frame = event.area;
    switch (event.type) {
        case PF_Event_DO_CLICK:
            extra.u.do_click.screen_point = PF_Point{event.mouse_x, event.mouse_y};
            extra.u.do_click.num_clicks = 1;
            break;
        case PF_Event_ADJUST_CURSOR:
            extra.u.adjust_cursor.screen_point = PF_Point{event.mouse_x, event.mouse_y};
            break;
        case PF_Event_DRAW:
            extra.u.draw.update_rect = event.area;
            break;
        default:
            break;
    }

    UiSession* previous = current_ui_session();
    set_current_ui_session(&session);
    CommandResult base;
    try {
        base = command(PF_Cmd_EVENT, &extra, true);
    } catch (...) {
        set_current_ui_session(previous);
        throw;
    }
    set_current_ui_session(previous);

    static_cast<CommandResult&>(result) = std::move(base);
    result.event_flags = extra.evt_out_flags;
    result.cursor = extra.u.adjust_cursor.set_cursor;
    if (event.type != PF_Event_ADJUST_CURSOR) result.cursor = 0;
    for (std::string& c : session.complaints) result.host_errors.push_back(std::move(c));
    if (!session.objects.empty()) {
        result.host_errors.push_back(std::to_string(session.objects.size()) +
                                     " drawing objects not disposed of");
    }
    return result;
}

}  // namespace korvane::sim
