// Basic scalar types, error codes, commands and output flags of the host's
// effect interface. Our own declarations, written from what the effect needs;
// plain C so that a real host (or our simulator) can fill them.
#pragma once

#include <math.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PF_Err;
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int32_t PF_Boolean;
typedef int32_t PF_Fixed;  // 16.16 fixed point
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamValue;

enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
    PF_Interrupt_CANCEL = 517,
};

// 16.16 fixed point, the host's form of angles and points. Every conversion
// in the effect and its tools goes through these, so a value read back is the
// one written.
#define PF_FIXED_ONE 65536
#define PF_Fixed_TO_DOUBLE(f) ((double)(f) / PF_FIXED_ONE)
// The largest whole magnitude a PF_Fixed holds; beyond it the int32 overflows.
#define PF_FIXED_LIMIT 32767.0

// The nearest PF_Fixed to v, halves away from zero. The caller keeps |v|
// within PF_FIXED_LIMIT.
static inline PF_Fixed PF_Fixed_FROM_DOUBLE(double v) {
    return (PF_Fixed)lround(v * PF_FIXED_ONE);
}

typedef struct PF_RationalScale {
    A_long num;
    A_u_long den;
} PF_RationalScale;

typedef struct A_Time {
    A_long value;
    A_u_long scale;
} A_Time;

typedef struct PF_Rect {
    int32_t left, top, right, bottom;
} PF_Rect;

typedef PF_Rect PF_LRect;

// Commands the host sends to EffectMain.
typedef enum PF_Cmd {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_GLOBAL_SETDOWN = 2,
    PF_Cmd_PARAMS_SETUP = 3,
    PF_Cmd_SEQUENCE_SETUP = 4,
    PF_Cmd_SEQUENCE_SETDOWN = 5,
    PF_Cmd_FRAME_SETUP = 6,
    PF_Cmd_RENDER = 7,
    PF_Cmd_FRAME_SETDOWN = 8,
    PF_Cmd_USER_CHANGED_PARAM = 9,
    PF_Cmd_UPDATE_PARAMS_UI = 10,
    PF_Cmd_EVENT = 11,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 12,
    PF_Cmd_SMART_PRE_RENDER = 13,
    PF_Cmd_SMART_RENDER = 14,
} PF_Cmd;

// Output flags (PF_OutData::out_flags).
enum {
    PF_OutFlag_NONE = 0,
    PF_OutFlag_WIDE_TIME_INPUT = 1 << 1,
    PF_OutFlag_NON_PARAM_VARY = 1 << 2,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1 << 8,
    PF_OutFlag_CUSTOM_UI = 1 << 15,
    PF_OutFlag_REFRESH_UI = 1 << 11,
    PF_OutFlag_FORCE_RERENDER = 1 << 19,
    PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26,
};

// Output flags 2 (PF_OutData::out_flags2).
enum {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS = 1 << 0,
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 1 << 3,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1 << 10,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1 << 12,
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1 << 27,
};

#ifdef __cplusplus
}
#endif
