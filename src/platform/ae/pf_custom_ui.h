// The host's custom-interface events: the record the event command carries
// (PF_Cmd_EVENT's extra), the "PF Effect Custom UI Suite" that turns its
// context into a drawing reference, and "PF AE App Suite" 6, which redraws
// part of a window. Our own declarations of the slice the effect uses.
#pragma once

#include "platform/ae/drawbot_suites.h"
#include "platform/ae/pf_suites.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_Point {
    A_long h, v;
} PF_Point;

typedef enum PF_EventType {
    PF_Event_NEW_CONTEXT = 0,
    PF_Event_ACTIVATE = 1,
    PF_Event_DO_CLICK = 2,
    PF_Event_DRAG = 3,
    PF_Event_DRAW = 4,
    PF_Event_DEACTIVATE = 5,
    PF_Event_CLOSE_CONTEXT = 6,
    PF_Event_IDLE = 7,
    PF_Event_ADJUST_CURSOR = 8,
    PF_Event_KEYDOWN = 9,
    PF_Event_MOUSE_EXITED = 10,
} PF_EventType;

typedef enum PF_WindowType {
    PF_Window_COMP = 0,
    PF_Window_LAYER = 1,
    PF_Window_EFFECT = 2,
} PF_WindowType;

// Which part of the effect control window an event falls in.
typedef enum PF_EffectArea {
    PF_EA_NONE = 0,
    PF_EA_PARAM_TITLE = 1,
    PF_EA_CONTROL = 2,
} PF_EffectArea;

// Cursor shapes an adjust-cursor event may ask for. The host draws code 14
// as a pointing hand over something that can be clicked.
enum {
    PF_Cursor_NONE = 0,
    PF_Cursor_CUSTOM = 1,
    PF_Cursor_ARROW = 2,
    PF_Cursor_FINGER_POINTER = 14,
};

// Out flags of an event (PF_EventExtra::evt_out_flags).
enum {
    PF_EO_NONE = 0,
    PF_EO_HANDLED_EVENT = 1 << 0,
    PF_EO_ALWAYS_UPDATE = 1 << 1,
    PF_EO_NEVER_UPDATE = 1 << 2,
    PF_EO_UPDATE_NOW = 1 << 3,
};

// The host's window an event belongs to; only the host reads it.
typedef struct _PF_Context {
    A_u_long magic;
    PF_WindowType w_type;
} PF_Context, *PF_ContextH;

typedef struct PF_DoClickEventInfo {
    A_u_long when;
    PF_Point screen_point;  // the mouse, in screen pixels
    A_long num_clicks;
    A_long modifiers;
} PF_DoClickEventInfo;

typedef struct PF_DrawEventInfo {
    PF_Rect update_rect;
    A_long depth;
} PF_DrawEventInfo;

typedef struct PF_AdjustCursorEventInfo {
    PF_Point screen_point;
    A_long modifiers;
    A_long set_cursor;  // written by the effect: a PF_Cursor_ code
} PF_AdjustCursorEventInfo;

typedef union PF_EventUnion {
    PF_DoClickEventInfo do_click;
    PF_DrawEventInfo draw;
    PF_AdjustCursorEventInfo adjust_cursor;
} PF_EventUnion;

// Where in the effect control window the event happened.
typedef struct PF_EffectWindowInfo {
    PF_ParamIndex index;  // host index of the control
    PF_EffectArea area;
    PF_Rect current_frame;  // the control area, in window pixels
} PF_EffectWindowInfo;

// The extra record of PF_Cmd_EVENT.
typedef struct PF_EventExtra {
    PF_ContextH contextH;  // null for an event outside any window
    PF_EventType e_type;
    PF_EventUnion u;
    PF_EffectWindowInfo effect_win;
    A_long evt_out_flags;
} PF_EventExtra;

#define kPFEffectCustomUISuite "PF Effect Custom UI Suite"
#define kPFEffectCustomUISuiteVersion2 2

typedef struct PF_EffectCustomUISuite2 {
    // The drawing reference of the window behind `context`, valid during a
    // draw event.
    PF_Err (*PF_GetDrawingReference)(PF_ContextH context, DRAWBOT_DrawRef* draw_ref);
} PF_EffectCustomUISuite2;

#define kPFAppSuiteVersion6 6

typedef struct PF_AppSuite6 {
    PF_Err (*PF_AppGetLanguage)(char lang_tag[PF_APP_LANG_TAG_SIZE]);
    // Asks the host to redraw `rect` of the window behind `context` (all of
    // it when `rect` is null).
    PF_Err (*PF_InvalidateRect)(PF_ContextH context, const PF_Rect* rect);
} PF_AppSuite6;

#ifdef __cplusplus
}
#endif
