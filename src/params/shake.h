// Manual shake: a deterministic noise per channel that jumps to a new value
// `frequency` times a second ("Jitter") or eases between neighbours ("Smooth").
#pragma once

#include <cstdint>

namespace korvane {

// Value in -1..1 for time `t` in seconds, channel 0 (x), 1 (y) or 2 (rotation).
float shake_noise(double t, double frequency, int32_t seed, int32_t channel, bool smooth);

}  // namespace korvane
