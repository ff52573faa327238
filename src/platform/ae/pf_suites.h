// The suite broker and the suites the effect acquires by name and version.
// Every suite is a table of functions returning PF_Err (0 on success).
#pragma once

#include "platform/ae/pf_params.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _PF_ProgressInfo* PF_ProgPtr;  // the host's handle of one effect instance

typedef struct SPBasicSuite {
    // Returns 0 and the suite's function table, or non-zero when the host
    // does not offer that name and version.
    PF_Err (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    PF_Err (*ReleaseSuite)(const char* name, int32_t version);
} SPBasicSuite;

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2

typedef struct PF_WorldSuite2 {
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* format);
} PF_WorldSuite2;

#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3

// Opaque 16-byte token for a parameter's content over a span of time.
typedef struct PF_State {
    uint32_t words[4];
} PF_State;

typedef struct PF_ParamUtilsSuite3 {
    // Replace the definition (name, flags, ...) of the control at `index`.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* def);
    PF_Err (*PF_GetCurrentState)(PF_ProgPtr effect_ref, PF_ParamIndex index, const A_Time* start,
                                 const A_Time* duration, PF_State* state);
    PF_Err (*PF_AreStatesIdentical)(PF_ProgPtr effect_ref, const PF_State* a, const PF_State* b,
                                    PF_Boolean* identical);
} PF_ParamUtilsSuite3;

#define kPFAppSuite "PF AE App Suite"
#define kPFAppSuiteVersion1 1

enum { PF_APP_LANG_TAG_SIZE = 16 };

typedef struct PF_AppSuite1 {
    // The application's interface language as a tag such as "en_US" or
    // "zh_CN", NUL-terminated within PF_APP_LANG_TAG_SIZE bytes.
    PF_Err (*PF_AppGetLanguage)(char lang_tag[PF_APP_LANG_TAG_SIZE]);
} PF_AppSuite1;

#ifdef __cplusplus
}
#endif
