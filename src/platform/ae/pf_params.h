// Parameter (control) definitions and values as the host exchanges them:
// one PF_ParamDef per host index, a kind tag and a union of the kinds' values.
#pragma once

#include "platform/ae/pf_world.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PF_ParamType {
    PF_Param_RESERVED = -1,
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_NO_DATA = 10,
    PF_Param_FLOAT_SLIDER = 11,
    PF_Param_BUTTON = 12,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
} PF_ParamType;

// PF_ParamDef::flags
enum {
    PF_ParamFlag_NONE = 0,
    PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,
    PF_ParamFlag_SUPERVISE = 1 << 6,
    PF_ParamFlag_START_COLLAPSED = 1 << 7,
};

// PF_ParamDef::ui_flags
enum {
    PF_PUI_NONE = 0,
    PF_PUI_CONTROL = 1 << 0,
    PF_PUI_DONT_ERASE_CONTROL = 1 << 2,
    PF_PUI_INVISIBLE = 1 << 4,
    PF_PUI_DISABLED = 1 << 6,
};

// PF_FloatSliderDef::display_flags
enum {
    PF_ValueDisplayFlag_NONE = 0,
    PF_ValueDisplayFlag_PERCENT = 1 << 0,
};

enum { PF_MAX_EFFECT_PARAM_NAME_LEN = 31 };

typedef struct PF_SliderDef {
    PF_ParamValue value;
    PF_ParamValue valid_min, valid_max;
    PF_ParamValue slider_min, slider_max;
    PF_ParamValue dephault;
} PF_SliderDef;

typedef struct PF_FloatSliderDef {
    double value;
    float valid_min, valid_max;
    float slider_min, slider_max;
    double dephault;
    int16_t precision;
    int16_t display_flags;
    float curve_tolerance;
    PF_Boolean exponent_enabled;
} PF_FloatSliderDef;

typedef struct PF_AngleDef {
    PF_Fixed value;  // degrees, 16.16
    PF_Fixed dephault;
} PF_AngleDef;

typedef struct PF_CheckBoxDef {
    PF_ParamValue value;
    PF_ParamValue dephault;
    const char* label;
} PF_CheckBoxDef;

typedef struct PF_ColorDef {
    PF_Pixel value;
    PF_Pixel dephault;
} PF_ColorDef;

// A point's value is in layer pixels (16.16); its default is given as a
// percentage of the layer size (16.16) and the host turns it into pixels.
typedef struct PF_PointDef {
    PF_Fixed x_value, y_value;
    PF_Fixed x_dephault, y_dephault;
    PF_Boolean restrict_bounds;
} PF_PointDef;

// Popup items are one string separated by '|', numbered from 1.
typedef struct PF_PopupDef {
    PF_ParamValue value;
    int16_t num_choices;
    int16_t dephault;
    const char* names;
} PF_PopupDef;

typedef struct PF_ButtonDef {
    PF_ParamValue value;
    const char* label;
} PF_ButtonDef;

typedef struct PF_ParamDef {
    A_long id;  // the effect's permanent identifier (ParamId or group marker)
    PF_ParamType param_type;
    char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    A_long flags;
    A_long ui_flags;
    int16_t ui_width, ui_height;
    union {
        PF_LayerDef ld;
        PF_SliderDef sd;
        PF_FloatSliderDef fs_d;
        PF_AngleDef ad;
        PF_CheckBoxDef bd;
        PF_ColorDef cd;
        PF_PointDef td;
        PF_PopupDef pd;
        PF_ButtonDef button_d;
    } u;
    // Host-private bookkeeping (the simulator marks changed values here).
    A_long change_flags;
} PF_ParamDef;

typedef PF_ParamDef* PF_ParamList[];

// PF_ParamDef::change_flags: set by the effect when it writes a value.
enum { PF_ChangeFlag_CHANGED_VALUE = 1 << 0 };

#ifdef __cplusplus
}
#endif
