// The desktop services a popup menu needs where the system has none the
// effect can call (our Linux stand-in for the Windows menu calls): the host
// process exports one table under kPFDesktopServicesSymbol, and the effect's
// menu layer finds it at run time. Without it no menu can be shown.
#pragma once

#include "platform/ae/pf_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPFDesktopServicesSymbol "PF_GetDesktopServices"

// One menu item as the effect appended it.
typedef struct PF_DesktopMenuItem {
    A_u_long command;      // returned when the user picks it
    A_long checked;        // shown with a check mark
    const uint16_t* text;  // NUL-terminated UTF-16, valid during the call
} PF_DesktopMenuItem;

typedef struct PF_DesktopServices {
    // Shows a popup menu at screen point (x, y), owned by `owner`, and
    // returns the chosen item's command, or 0 when the menu was dismissed.
    A_long (*TrackPopupMenu)(const PF_DesktopMenuItem* items, A_long count, A_u_long flags,
                             A_long x, A_long y, void* owner);
    // The mouse position in screen pixels; 0 when it is known.
    PF_Err (*GetCursorPos)(A_long* x, A_long* y);
    // The window with the user's focus, or null.
    void* (*GetForegroundWindow)(void);
    void* (*GetDesktopWindow)(void);
} PF_DesktopServices;

// The symbol's type: a function returning the table.
typedef const PF_DesktopServices* (*PF_DesktopServicesFunc)(void);

#ifdef __cplusplus
}
#endif
