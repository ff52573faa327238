// The host's stream services ("AEGP" suites): an effect instance's controls
// seen as streams with values, keyframes, expressions, names and flags. Our
// own declarations of the slice the effect uses, acquired through the suite
// broker like the PF suites.
#pragma once

#include "platform/ae/pf_suites.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t A_Boolean;
typedef uint16_t A_UTF16Char;
typedef A_long AEGP_PluginID;
typedef A_long AEGP_KeyframeIndex;  // 0 is the first keyframe

typedef struct _AEGP_EffectRefH* AEGP_EffectRefH;
typedef struct _AEGP_StreamRefH* AEGP_StreamRefH;
typedef struct _AEGP_MemHandle* AEGP_MemHandle;
typedef struct _AEGP_AddKeyframesInfoH* AEGP_AddKeyframesInfoH;

typedef enum AEGP_LTimeMode {
    AEGP_LTimeMode_LayerTime = 0,
    AEGP_LTimeMode_CompTime = 1,
} AEGP_LTimeMode;

typedef struct AEGP_TwoDVal {
    double x, y;
} AEGP_TwoDVal;

typedef struct AEGP_ThreeDVal {
    double x, y, z;
} AEGP_ThreeDVal;

// Colour channels 0..1.
typedef struct AEGP_ColorVal {
    double alphaF, redF, greenF, blueF;
} AEGP_ColorVal;

// Sliders, angles (degrees), checkboxes and popups (item number) are one_d;
// points are two_d in layer pixels.
typedef union AEGP_StreamVal2 {
    AEGP_ThreeDVal three_d;
    AEGP_TwoDVal two_d;
    double one_d;
    AEGP_ColorVal color;
} AEGP_StreamVal2;

typedef struct AEGP_StreamValue2 {
    AEGP_StreamRefH streamH;
    AEGP_StreamVal2 val;
} AEGP_StreamValue2;

typedef enum AEGP_KeyframeInterpolationType {
    AEGP_KeyInterp_NONE = 0,
    AEGP_KeyInterp_LINEAR = 1,
    AEGP_KeyInterp_BEZIER = 2,
    AEGP_KeyInterp_HOLD = 3,
} AEGP_KeyframeInterpolationType;

// Temporal ease of one dimension: speed in value units a second, influence
// as the fraction (0..1) of the time to the neighbouring keyframe.
typedef struct AEGP_KeyframeEase {
    double speedF;
    double influenceF;
} AEGP_KeyframeEase;

typedef A_long AEGP_KeyframeFlags;
enum {
    AEGP_KeyframeFlag_NONE = 0,
    AEGP_KeyframeFlag_TEMPORAL_CONTINUOUS = 1 << 0,
    AEGP_KeyframeFlag_TEMPORAL_AUTOBEZIER = 1 << 1,
    AEGP_KeyframeFlag_SPATIAL_CONTINUOUS = 1 << 2,
    AEGP_KeyframeFlag_SPATIAL_AUTOBEZIER = 1 << 3,
    AEGP_KeyframeFlag_ROVING = 1 << 4,
};

typedef A_long AEGP_DynStreamFlags;
enum {
    AEGP_DynStreamFlag_ACTIVE_EYEBALL = 1 << 0,
    AEGP_DynStreamFlag_HIDDEN = 1 << 1,
    AEGP_DynStreamFlag_DISABLED = 1 << 4,
};

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1

typedef struct AEGP_PFInterfaceSuite1 {
    // The effect of the instance `effect_ref` names; disposed through the Effect Suite.
    PF_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                                         AEGP_EffectRefH* effect);
} AEGP_PFInterfaceSuite1;

#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPEffectSuiteVersion4 4

typedef struct AEGP_EffectSuite4 {
    PF_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect);
} AEGP_EffectSuite4;

#define kAEGPUtilitySuite "AEGP Utility Suite"
#define kAEGPUtilitySuiteVersion13 13

typedef struct AEGP_UtilitySuite13 {
    // An identity for the calls made on behalf of `name`.
    PF_Err (*AEGP_RegisterWithAEGP)(void* global_refcon, const char* name,
                                    AEGP_PluginID* plugin_id);
} AEGP_UtilitySuite13;

#define kAEGPMemorySuite "AEGP Memory Suite"
#define kAEGPMemorySuiteVersion1 1

typedef struct AEGP_MemorySuite1 {
    PF_Err (*AEGP_FreeMemHandle)(AEGP_MemHandle mem);
    PF_Err (*AEGP_LockMemHandle)(AEGP_MemHandle mem, void** ptr);
    PF_Err (*AEGP_UnlockMemHandle)(AEGP_MemHandle mem);
    PF_Err (*AEGP_GetMemHandleSize)(AEGP_MemHandle mem, A_u_long* size);
} AEGP_MemorySuite1;

#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion10 10

typedef struct AEGP_StreamSuite10 {
    // The stream of the control at host index `index`; disposed with AEGP_DisposeStream.
    PF_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                                             PF_ParamIndex index, AEGP_StreamRefH* stream);
    PF_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);
    // The stream's name as NUL-terminated UTF-16 in a memory handle the caller frees.
    PF_Err (*AEGP_GetStreamName)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                 A_Boolean force_english, AEGP_MemHandle* name);
    PF_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                     AEGP_LTimeMode time_mode, const A_Time* time,
                                     A_Boolean pre_expression, AEGP_StreamValue2* value);
    PF_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue2* value);
    // The static value of a stream without keyframes.
    PF_Err (*AEGP_SetStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                  AEGP_StreamValue2* value);
    PF_Err (*AEGP_GetExpressionState)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                      A_Boolean* enabled);
    PF_Err (*AEGP_SetExpressionState)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                      A_Boolean enabled);
    // The expression as NUL-terminated UTF-16 in a memory handle the caller frees.
    PF_Err (*AEGP_GetExpression)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                 AEGP_MemHandle* text);
    PF_Err (*AEGP_SetExpression)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                 const A_UTF16Char* text);
} AEGP_StreamSuite10;

#define kAEGPDynamicStreamSuite "AEGP Dynamic Stream Suite"
#define kAEGPDynamicStreamSuiteVersion5 5

typedef struct AEGP_DynamicStreamSuite5 {
    PF_Err (*AEGP_GetDynamicStreamFlags)(AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags);
    PF_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag,
                                        A_Boolean undoable, A_Boolean set);
} AEGP_DynamicStreamSuite5;

#define kAEGPKeyframeSuite "AEGP Keyframe Suite"
#define kAEGPKeyframeSuiteVersion4 4

typedef struct AEGP_KeyframeSuite4 {
    PF_Err (*AEGP_GetStreamNumKFs)(AEGP_StreamRefH stream, A_long* count);
    PF_Err (*AEGP_GetKeyframeTime)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                   AEGP_LTimeMode time_mode, A_Time* time);
    // A keyframe at `time` holding the stream's value there.
    PF_Err (*AEGP_InsertKeyframe)(AEGP_StreamRefH stream, AEGP_LTimeMode time_mode,
                                  const A_Time* time, AEGP_KeyframeIndex* index);
    PF_Err (*AEGP_DeleteKeyframe)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index);
    PF_Err (*AEGP_GetNewKeyframeValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                       AEGP_KeyframeIndex index, AEGP_StreamValue2* value);
    PF_Err (*AEGP_SetKeyframeValue)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                    const AEGP_StreamValue2* value);
    PF_Err (*AEGP_GetStreamTemporalDimensionality)(AEGP_StreamRefH stream, int16_t* dims);
    // Points only: the tangents leaving the keyframe backwards and forwards, in pixels.
    PF_Err (*AEGP_GetNewKeyframeSpatialTangents)(AEGP_PluginID plugin_id, AEGP_StreamRefH stream,
                                                 AEGP_KeyframeIndex index,
                                                 AEGP_StreamValue2* in_tangent,
                                                 AEGP_StreamValue2* out_tangent);
    PF_Err (*AEGP_SetKeyframeSpatialTangents)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                              const AEGP_StreamValue2* in_tangent,
                                              const AEGP_StreamValue2* out_tangent);
    // Dimension `dimension` (0-based, below the temporal dimensionality).
    PF_Err (*AEGP_GetKeyframeTemporalEase)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                           A_long dimension, AEGP_KeyframeEase* in_ease,
                                           AEGP_KeyframeEase* out_ease);
    PF_Err (*AEGP_SetKeyframeTemporalEase)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                           A_long dimension, const AEGP_KeyframeEase* in_ease,
                                           const AEGP_KeyframeEase* out_ease);
    PF_Err (*AEGP_GetKeyframeFlags)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                    AEGP_KeyframeFlags* flags);
    PF_Err (*AEGP_SetKeyframeFlag)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                   AEGP_KeyframeFlags flag, A_Boolean set);
    PF_Err (*AEGP_GetKeyframeInterpolation)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                            AEGP_KeyframeInterpolationType* in_interp,
                                            AEGP_KeyframeInterpolationType* out_interp);
    PF_Err (*AEGP_SetKeyframeInterpolation)(AEGP_StreamRefH stream, AEGP_KeyframeIndex index,
                                            AEGP_KeyframeInterpolationType in_interp,
                                            AEGP_KeyframeInterpolationType out_interp);
    // A batch of keyframes: start, add each time (its index within the
    // batch comes back), set each value, end (adding them, or dropping them
    // when `add` is 0).
    PF_Err (*AEGP_StartAddKeyframes)(AEGP_StreamRefH stream, AEGP_AddKeyframesInfoH* info);
    PF_Err (*AEGP_AddKeyframes)(AEGP_AddKeyframesInfoH info, AEGP_LTimeMode time_mode,
                                const A_Time* time, A_long* index);
    PF_Err (*AEGP_SetAddKeyframe)(AEGP_AddKeyframesInfoH info, A_long index,
                                  const AEGP_StreamValue2* value);
    PF_Err (*AEGP_EndAddKeyframes)(A_Boolean add, AEGP_AddKeyframesInfoH info);
} AEGP_KeyframeSuite4;

#ifdef __cplusplus
}
#endif
