// Events sent to a control area of the effect control window, and the
// simulated desktop that shows the effect's popup menus: the test or tool
// that sends a click decides which item the user picks.
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32

// A Windows effect shows the system's modal popup menu. The user's answer
// comes from a thread timer, which the menu's loop dispatches: it reads the
// menu's items, asks the session's `choose`, and picks the item with the
// keyboard (or closes the menu).
void CALLBACK answer_menu(HWND, UINT, UINT_PTR timer, DWORD) {
    UiSession* s = current_ui_session();
    HWND window = FindWindowW(L"#32768", nullptr);
    if (s == nullptr || window == nullptr || !IsWindowVisible(window)) return;
    KillTimer(nullptr, timer);
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
    ShownMenu shown;
    const int count = menu != nullptr ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        std::u16string wide;
        for (const wchar_t* p = text; *p != 0; ++p) wide.push_back(static_cast<char16_t>(*p));
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        shown.items.push_back(ShownMenu::Item{static_cast<int>(GetMenuItemID(menu, i)),
                                              (state & MF_CHECKED) != 0, to_utf8(wide)});
    }
    POINT at{};
    GetCursorPos(&at);
    shown.x = at.x;
    shown.y = at.y;
    shown.flags = TPM_RETURNCMD | TPM_NONOTIFY;
    const int chosen = s->event->choose ? s->event->choose(shown) : 0;
    int position = -1;
    for (int i = 0; i < count; ++i) {
        if (shown.items[static_cast<std::size_t>(i)].command == chosen && chosen != 0) position = i;
    }
    s->result->menus.push_back(std::move(shown));
    if (position < 0) {
        EndMenu();
        return;
    }
    for (int i = 0; i <= position; ++i) PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
}

// Answers any menu shown while it lives.
class MenuAnswer {
public:
    MenuAnswer() : timer_(SetTimer(nullptr, 0, 20, &answer_menu)) {}
    ~MenuAnswer() {
        if (timer_ != 0) KillTimer(nullptr, timer_);
    }
    MenuAnswer(const MenuAnswer&) = delete;
    MenuAnswer& operator=(const MenuAnswer&) = delete;

private:
    UINT_PTR timer_;
};

#else

// The desktop is ours: TrackPopupMenu above answers at once.
struct MenuAnswer {};

#endif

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
        [[maybe_unused]] const MenuAnswer answer;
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
