/*
 * Publishes the effect's version and flags to the host and sets the GPU state to its starting
 * point; at setdown it empties the geometry and layer image caches and resets the GPU pool.
 */
#include "detail/layer_image_cache.h"
#include "diag/log.h"
#include "geometry/geometry_build.h"
#include "gpu/gpu_state.h"
#include "host/commands.h"
#include "host/registration.h"

namespace korvane {

PF_Err global_setup(const PF_InData& in_data, PF_OutData& out_data) {
    out_data.my_version = kEffectVersion;
    out_data.out_flags = kOutFlags;
    out_data.out_flags2 = kOutFlags2;
    reset_gpu_fallback_state();
    // Older hosts cannot share the adapter between two render threads.
    set_lease_capacity(is_legacy_host(in_data) ? 1 : kMaxGpuLeases);
    log_line(kGlobalSetupLogLine);
    return PF_Err_NONE;
}

PF_Err global_setdown() {
    geometry_cache().clear();
    clear_layer_image_cache();
    reset_gpu_pool();
    return PF_Err_NONE;
}

}  // namespace korvane
