/*
 * Forwards menu, cursor and window requests to a table of functions that the host process exports
 * under a named symbol. Menu items are gathered here first and reach the host in one array when
 * track_popup_menu runs, so a menu can be built and destroyed even while no table is found. A
 * missing table or entry gives 0, false or null.
 */
#include <dlfcn.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/ae/pf_desktop.h"
#include "platform/os/popup_menu.h"

namespace korvane::os {

namespace {

// texts[i] belongs to items[i]; append_menu grows both together.
struct Menu {
    std::vector<std::u16string> texts;
    std::vector<PF_DesktopMenuItem> items;
};

// The host process's desktop, looked up on every use: a host may load the
// effect before it sets its desktop up.
const PF_DesktopServices* desktop() {
    void* symbol = dlsym(RTLD_DEFAULT, kPFDesktopServicesSymbol);
    if (symbol == nullptr) return nullptr;
    // The symbol is a function that returns the table, and callers must allow for a null result.
    return reinterpret_cast<PF_DesktopServicesFunc>(symbol)();
}

}  // namespace

MenuHandle create_popup_menu() {
    return new (std::nothrow) Menu;
}

bool append_menu(MenuHandle menu, unsigned flags, uintptr_t command, const char16_t* text) {
    if (menu == nullptr || text == nullptr) return false;
    auto* m = static_cast<Menu*>(menu);
    m->texts.emplace_back(text);
    PF_DesktopMenuItem item{};
    item.command = static_cast<A_u_long>(command);
    item.checked = (flags & kMenuChecked) != 0 ? 1 : 0;
    m->items.push_back(item);
    return true;
}

int track_popup_menu(MenuHandle menu, unsigned flags, int x, int y, WindowHandle owner) {
    const PF_DesktopServices* d = desktop();
    if (menu == nullptr || d == nullptr || d->TrackPopupMenu == nullptr) return 0;
    auto* m = static_cast<Menu*>(menu);
    // The texts may have moved while items were appended; point at them now.
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        // A short string may keep its characters inside the string object, so growth of the vector
        // can move them; a pointer taken in append_menu could dangle.
        m->items[i].text = reinterpret_cast<const uint16_t*>(m->texts[i].c_str());
    }
    const A_long chosen = d->TrackPopupMenu(m->items.data(), static_cast<A_long>(m->items.size()),
                                            flags, x, y, owner);
    // Without kTrackReturnCommand the result is 0 even if an item was chosen.
    return (flags & kTrackReturnCommand) != 0 ? static_cast<int>(chosen) : 0;
}

bool destroy_menu(MenuHandle menu) {
    if (menu == nullptr) return false;
    delete static_cast<Menu*>(menu);
    return true;
}

bool get_cursor_pos(ScreenPoint* point) {
    const PF_DesktopServices* d = desktop();
    A_long x = 0, y = 0;
    // The caller's point is written only on success.
    if (point == nullptr || d == nullptr || d->GetCursorPos == nullptr ||
        d->GetCursorPos(&x, &y) != PF_Err_NONE) {
        return false;
    }
    point->x = x;
    point->y = y;
    return true;
}

WindowHandle foreground_window() {
    const PF_DesktopServices* d = desktop();
    return d != nullptr && d->GetForegroundWindow != nullptr ? d->GetForegroundWindow() : nullptr;
}

WindowHandle desktop_window() {
    const PF_DesktopServices* d = desktop();
    return d != nullptr && d->GetDesktopWindow != nullptr ? d->GetDesktopWindow() : nullptr;
}

}  // namespace korvane::os
