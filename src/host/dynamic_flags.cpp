#include "host/commands.h"
#include "host/host_checkouts.h"
#include "host/render_times.h"
#include "params/param_ids.h"
#include "params/param_snapshot.h"

namespace korvane {

PF_Err query_dynamic_flags(PF_InData& in_data, PF_OutData& out_data) {
    require_param_callbacks(in_data);
    const ParamSnapshot snapshot(in_data);
    out_data.out_flags &= ~(PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_NON_PARAM_VARY);
    // Manual shake moves the frame with time alone.
    if (snapshot.float_value(pid::kHorizontalShake) > 0 ||
        snapshot.float_value(pid::kVerticalShake) > 0 ||
        snapshot.float_value(pid::kRotationAmount) > 0) {
        out_data.out_flags |= PF_OutFlag_NON_PARAM_VARY;
    }
    // A locked contour and held content read the layer at other times.
    if (contour_locked(snapshot) ||
        (snapshot.int_value(pid::kHoldContentFrames) != 0 &&
         snapshot.int_value(pid::kAnimationMode) == item_of(AnimationMode::kStopMotion))) {
        out_data.out_flags |= PF_OutFlag_WIDE_TIME_INPUT;
    }
    return PF_Err_NONE;
}

}  // namespace korvane
