// The plug-in library's two exported functions, the only symbols it exports:
// the host calls PluginDataEntryFunction2 once to learn what the effect is and
// then EffectMain for every command.
#pragma once

#include "platform/ae/pf_host.h"

#if defined(_WIN32)
#define KORVANE_EXPORT __declspec(dllexport)
#else
#define KORVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Calls `cb` once with `host_ptr` and the registration data and returns its
// result; PF_Err_INVALID_CALLBACK without a callback.
KORVANE_EXPORT PF_Err PluginDataEntryFunction2(void* host_ptr, PF_PluginDataCB2 cb);

// Runs one host command. `extra` is the command's own record:
//   PF_Cmd_SMART_PRE_RENDER  PF_PreRenderExtra (input, output and cb required)
//   PF_Cmd_SMART_RENDER      PF_SmartRenderExtra (input->pre_render_data is the
//                            plan from pre-render; cb required)
//   PF_Cmd_USER_CHANGED_PARAM PF_UserChangedParamExtra
// and is ignored by the other commands. Never throws: every failure becomes
// a host result (see failure_mapping.h).
KORVANE_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                 PF_ParamDef* params[], PF_LayerDef* output, void* extra);

}  // extern "C"
