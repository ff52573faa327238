/*
 * Hands each call to the Win32 function of the same purpose; the flags pass unchanged because the
 * header defines them with the Windows values.
 */
#include <windows.h>

#include "platform/os/popup_menu.h"

namespace korvane::os {

MenuHandle create_popup_menu() {
    return CreatePopupMenu();
}

bool append_menu(MenuHandle menu, unsigned flags, uintptr_t command, const char16_t* text) {
    // wchar_t is 16 bits wide on Windows, so the cast changes the type and not the text.
    return AppendMenuW(static_cast<HMENU>(menu), flags, command,
                       reinterpret_cast<const wchar_t*>(text)) != 0;
}

int track_popup_menu(MenuHandle menu, unsigned flags, int x, int y, WindowHandle owner) {
    // Without kTrackReturnCommand, Windows returns nonzero for success here, not a command.
    return static_cast<int>(TrackPopupMenu(static_cast<HMENU>(menu), flags, x, y, 0,
                                           static_cast<HWND>(owner), nullptr));
}

bool destroy_menu(MenuHandle menu) {
    return DestroyMenu(static_cast<HMENU>(menu)) != 0;
}

bool get_cursor_pos(ScreenPoint* point) {
    POINT p{};
    if (point == nullptr || !GetCursorPos(&p)) return false;
    point->x = p.x;
    point->y = p.y;
    return true;
}

WindowHandle foreground_window() {
    return GetForegroundWindow();
}

WindowHandle desktop_window() {
    return GetDesktopWindow();
}

}  // namespace korvane::os
