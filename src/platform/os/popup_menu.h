// Popup menus in the shape of the Windows menu calls: create, append items,
// track (modal, returning the chosen command), destroy; the mouse position
// and the windows that own a menu. On Windows these are the system's calls;
// elsewhere the host process provides the desktop (see pf_desktop.h), and
// without one no menu is shown and nothing is chosen.
#pragma once

#include <cstdint>

namespace korvane::os {

using MenuHandle = void*;
using WindowHandle = void*;

struct ScreenPoint {
    long x = 0;
    long y = 0;
};

// Flags of append_menu and track_popup_menu, with the Windows values.
enum : unsigned {
    kMenuString = 0x0000,
    kMenuChecked = 0x0008,
    kTrackNoNotify = 0x0080,
    kTrackReturnCommand = 0x0100,
};

// Null when no menu can be made.
MenuHandle create_popup_menu();
// Adds an item with command `command` and NUL-terminated UTF-16 `text`.
bool append_menu(MenuHandle menu, unsigned flags, uintptr_t command, const char16_t* text);
// Shows the menu at screen point (x, y) and, with kTrackReturnCommand, returns
// the chosen command or 0 when the menu was dismissed.
int track_popup_menu(MenuHandle menu, unsigned flags, int x, int y, WindowHandle owner);
bool destroy_menu(MenuHandle menu);
bool get_cursor_pos(ScreenPoint* point);
WindowHandle foreground_window();
WindowHandle desktop_window();

}  // namespace korvane::os
