// The per-call host record (PF_InData), the output record (PF_OutData), the
// host's callbacks and the two exported entry points.
#pragma once

#include "platform/ae/pf_suites.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_InteractCallbacks {
    // Check a control or layer out at a time; layers give a pixel buffer in
    // param->u.ld, controls their value. Every checkout is checked in again.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                             A_long time_step, A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    // Registration: index -1 appends at the end of the list.
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def);
    // Non-zero when the host wants the render to stop.
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
    // Registers the effect's custom interface for the given areas.
    PF_Err (*register_custom_ui)(PF_ProgPtr effect_ref, A_long custom_flags);
} PF_InteractCallbacks;

enum { PF_CustomEFlag_EFFECT = 1 << 1 };

typedef struct PF_InData {
    PF_InteractCallbacks inter;
    const SPBasicSuite* pica_basicP;
    PF_ProgPtr effect_ref;
    A_long version_major;  // effect API version the host speaks
    A_long version_minor;
    A_long current_time;
    A_long time_step;
    A_u_long time_scale;
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    A_long width;  // input layer size at full resolution
    A_long height;
} PF_InData;

enum { PF_MAX_RETURN_MSG_LEN = 256 };

typedef struct PF_OutData {
    A_u_long my_version;
    A_long out_flags;
    A_long out_flags2;
    A_long num_params;
    char return_msg[PF_MAX_RETURN_MSG_LEN];
} PF_OutData;

// Extra record of PF_Cmd_USER_CHANGED_PARAM: the host index of the control
// the user changed.
typedef struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
} PF_UserChangedParamExtra;

typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

// Registration data handed to the host's register callback.
typedef struct PF_PluginInfo {
    const char* name;
    const char* match_name;
    const char* category;
    const char* entry_point;
    const char* kind;
    A_long api_version_major;
    A_long api_version_minor;
    A_long reserved_info;
    const char* support_url;
    A_u_long version;  // the same values global setup reports
    A_long out_flags;
    A_long out_flags2;
} PF_PluginInfo;

typedef PF_Err (*PF_PluginDataCB2)(void* host_ptr, const PF_PluginInfo* info);

// The registration export: calls `cb` once with `host_ptr` and the effect's
// registration data and returns what `cb` returns.
typedef PF_Err (*PF_PluginDataEntryFunc2)(void* host_ptr, PF_PluginDataCB2 cb);

#ifdef __cplusplus
}
#endif
