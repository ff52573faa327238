// A photo-like test layer cut out along an irregular, soft outline: sky,
// sun, a hill with grain, and a red block with hard edges, inside a wobbly
// ellipse whose alpha ramps over a few pixels, with a soft hole. Drawn in
// fractions of its size, so every size shows the same picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "detail/image.h"

namespace korvane::test {

// A value in [0, 1) per pixel, the same on every run.
inline double pixel_noise(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (h & 0xFFFFFFu) / 16777216.0;
}

inline double smoothstep01(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// `feather` is the width in pixels over which alpha rises from 0 to 1.
inline Image photo_layer(int32_t w, int32_t h, double feather = 2.5) {
    Image img(w, h);
    const double cx = 0.5 * w, cy = 0.5 * h;
    const double ra = 0.42 * w, rb = 0.42 * h;
    const double small = std::min(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double nx = px / w, ny = py / h;
            // Outline: an ellipse whose radius wobbles with the angle.
            const double ex = (px - cx) / ra, ey = (py - cy) / rb;
            const double theta = std::atan2(ey, ex);
            const double wobble = 1.0 + 0.10 * std::sin(3 * theta + 0.4) +
                                  0.06 * std::sin(5 * theta + 1.3) +
                                  0.035 * std::sin(11 * theta + 2.1) + 0.02 * std::sin(23 * theta);
            const double local = ra * rb / std::hypot(rb * std::cos(theta), ra * std::sin(theta));
            const double inside = (wobble - std::hypot(ex, ey)) * local;  // pixels, roughly
            double alpha = smoothstep01(inside / feather + 0.5);
            const double hole = std::hypot(px - 0.62 * w, py - 0.40 * h) - 0.06 * small;
            alpha *= smoothstep01(hole / feather + 0.5);

            const double horizon =
                0.55 + 0.06 * std::sin(6.2832 * 1.5 * nx + 0.7) + 0.02 * std::sin(6.2832 * 7 * nx);
            double r, g, b;
            if (ny < horizon) {
                const double t = ny / horizon;
                r = 0.30 + 0.50 * t;
                g = 0.50 + 0.38 * t;
                b = 0.85 + 0.08 * t;
                const double sun = std::hypot(px - 0.28 * w, py - 0.28 * h) / (0.07 * small);
                const double glow = 1.0 - smoothstep01((sun - 1.0) / 0.6);
                r += (1.00 - r) * glow;
                g += (0.85 - g) * glow;
                b += (0.40 - b) * glow;
            } else {
                const double grain = pixel_noise(x, y) - 0.5;
                const double rows = 0.5 + 0.5 * std::sin(6.2832 * 9 * (ny - horizon) + 3 * nx);
                r = 0.22 + 0.10 * rows + 0.08 * grain;
                g = 0.42 + 0.12 * rows + 0.10 * grain;
                b = 0.16 + 0.04 * rows + 0.05 * grain;
            }
            if (nx > 0.60 && nx < 0.72 && ny > 0.45 && ny < 0.62) {
                r = 0.72, g = 0.14, b = 0.11;
                if (ny < 0.50) r = 0.45, g = 0.30, b = 0.25;  // the roof
            }
            float* p = img.pixel(x, y);
            p[0] = static_cast<float>(r);
            p[1] = static_cast<float>(g);
            p[2] = static_cast<float>(b);
            p[3] = static_cast<float>(alpha);
        }
    }
    return img;
}

}  // namespace korvane::test
