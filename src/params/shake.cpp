#include "params/shake.h"

#include <cmath>

namespace korvane {

namespace {

uint32_t mix(uint32_t h) {
    h ^= h >> 16;
    h *= 2146121005u;
    h ^= h >> 15;
    h *= 2221713035u;
    return h;
}

float unit24(uint32_t h) {
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFFFFu) / 16777215.0f;
}

}  // namespace

float shake_noise(double t, double frequency, int32_t seed, int32_t channel, bool smooth) {
    double x = t * frequency;
    if (!std::isfinite(x)) x = 0.0;
    const double k_floor = std::floor(x);
    // Wrap-around of the lattice index is intended: only its low 32 bits feed
    // the hash. Out-of-range values are folded before the conversion.
    const int64_t k64 = static_cast<int64_t>(std::fmod(k_floor, 4294967296.0));
    const uint32_t k = static_cast<uint32_t>(k64);
    double g = 0.0;
    if (smooth) {
        const double r = x - k_floor;
        g = (3.0 - 2.0 * r) * r * r;
    }
    const uint32_t base =
        (static_cast<uint32_t>(channel) * 19349663u) ^ (static_cast<uint32_t>(seed) * 83492791u);
    const uint32_t h0 = base ^ (k * 73856093u);
    const uint32_t h1 = base ^ ((k * 73856093u) + 73856093u);
    const float va = unit24(mix(h0));
    const float vb = unit24(mix(h1));
    return static_cast<float>((va * (1.0 - g) + vb * g) * 2.0 - 1.0);
}

}  // namespace korvane
