// Host times derived from the controls for one render.
#pragma once

#include <cstdint>

#include "params/param_snapshot.h"

namespace korvane {

// When the input and content layers are sampled: the stop-motion time when
// Hold Content Frames is on, else the host's current time.
int32_t content_time(const ParamSnapshot& snapshot, const PF_InData& in_data);

// Contour Reference Time (seconds) in host time units: seconds x time scale,
// clamped to the int32 range and rounded to nearest; a non-finite value is 0.
int32_t contour_reference_time(const ParamSnapshot& snapshot, const PF_InData& in_data);

// True when Contour Mode is "Locked Contour".
bool contour_locked(const ParamSnapshot& snapshot);

}  // namespace korvane
