#include "host/registration.h"

namespace korvane {

const PF_PluginInfo& registration_info() {
    static const PF_PluginInfo info = {
        /*name=*/"korvane",
        /*match_name=*/"Korvane.Native",
        /*category=*/"Tessaro",
        /*entry_point=*/"EffectMain",
        /*kind=*/"eFKT",
        /*api_version_major=*/13,
        /*api_version_minor=*/28,
        /*reserved_info=*/8,
        /*support_url=*/"",
        /*version=*/kEffectVersion,
        /*out_flags=*/kOutFlags,
        /*out_flags2=*/kOutFlags2,
    };
    return info;
}

bool is_legacy_host(const PF_InData& in_data) {
    return in_data.version_major == 13 && in_data.version_minor <= 17;
}

}  // namespace korvane
