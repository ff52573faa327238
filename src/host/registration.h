// What the effect tells the host about itself: the registration data handed
// to the host's register callback and the version and flags global setup
// reports. The same values stand in the plug-in's resource description.
#pragma once

#include "platform/ae/pf_host.h"

namespace korvane {

// 1.1.0, release stage, build 34.
inline constexpr A_u_long kEffectVersion = 0x88622;

// Wide time input, non-parameter vary, custom UI, deep colour aware, send
// update-params-UI.
inline constexpr A_long kOutFlags = PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_NON_PARAM_VARY |
                                    PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE |
                                    PF_OutFlag_SEND_UPDATE_PARAMS_UI;
// Query dynamic flags, group starts collapsed, smart render, float colour,
// threaded rendering.
inline constexpr A_long kOutFlags2 =
    PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS | PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG |
    PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING;

static_assert(kOutFlags == 0x06008006);
static_assert(kOutFlags2 == 0x08001409);

// The registration record: name "korvane", match name "Korvane.Native",
// category "Tessaro", entry "EffectMain", kind "eFKT", API 13.28.
const PF_PluginInfo& registration_info();

// Hosts speaking effect API 13.17 or older: one GPU lease, texts in the
// system's legacy code page.
bool is_legacy_host(const PF_InData& in_data);

}  // namespace korvane
