/*
 * Turns control values into the times at which layers are sampled, and tells whether the contour
 * is locked.
 */
#include "host/render_times.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "params/param_ids.h"

namespace korvane {

int32_t content_time(const ParamSnapshot& snapshot, const PF_InData& in_data) {
    return snapshot.int_value(pid::kHoldContentFrames) != 0 ? snapshot.stop_motion_time()
                                                            : in_data.current_time;
}

int32_t contour_reference_time(const ParamSnapshot& snapshot, const PF_InData& in_data) {
    const double t =
        snapshot.float_value(pid::kContourReferenceTime) * static_cast<double>(in_data.time_scale);
    // Must come before the clamp, which lets a NaN through, and converting that to an integer has
    // no defined result.
    if (!std::isfinite(t)) return 0;
    const double clamped = std::clamp(t, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<int32_t>::max()));
    // At 25 units per second, 1.5 s is 37.5 and becomes 38 under the default rounding mode.
    return static_cast<int32_t>(std::llrint(clamped));
}

bool contour_locked(const ParamSnapshot& snapshot) {
    return snapshot.int_value(pid::kContourMode) == item_of(ContourMode::kLocked);
}

}  // namespace korvane
