#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "cpu/lighting.h"
#include "cpu/sampling.h"
#include "detail/image.h"
#include "detail/partial_frame.h"
#include "detail/scratch_pool.h"
#include "geometry/parallel_for.h"
#include "math/portable_math.h"

namespace korvane {

namespace {

// One tap of the blur: its weight, and its position relative to the pixel
// split into whole texels and a fraction (the same for every pixel, since
// pixels sit on whole texels).
struct Tap {
    double weight = 0;
    int64_t offset = 0;
    double fraction = 0;
};

// Taps per side: 6 up to softness 6, then one per pixel of softness, so that
// neighbouring taps are never more than a pixel apart and no step shows in a
// soft shadow; the cap only bounds an absurd softness.
constexpr int kMinTapsPerSide = 6;
constexpr int kMaxTapsPerSide = 1024;

using Taps = std::vector<Tap>;

// A Gaussian over the softness r, normalised: 2n + 1 taps, tap j at j * r / n
// with the weight exp(-0.125 (6 j / n)^2), so the curve and its reach stay
// those of the 13-tap kernel (n = 6) however densely it is sampled.
Taps blur_taps(double r) {
    const int n = static_cast<int>(std::clamp(std::ceil(r), static_cast<double>(kMinTapsPerSide),
                                              static_cast<double>(kMaxTapsPerSide)));
    Taps taps(static_cast<size_t>(2 * n + 1));
    double sum = 0;
    for (int j = -n; j <= n; ++j) {
        Tap& t = taps[static_cast<size_t>(j + n)];
        const double k = 6.0 * j / n;
        t.weight = pm::exp(-0.125 * k * k);
        sum += t.weight;
        const double position = j * r / n;
        // Beyond any image either way; the clamp only keeps the conversion
        // defined for an absurd softness.
        const double whole = std::clamp(std::floor(position), -1e15, 1e15);
        t.offset = static_cast<int64_t>(whole);
        t.fraction = position - whole;
    }
    for (Tap& t : taps) t.weight /= sum;
    return taps;
}

// Blurs values [first, last] of one row of n values from src into dst[0 ..];
// values beyond the row read 0.
void blur_row(const float* src, float* dst, int64_t n, int64_t first, int64_t last,
              const Taps& taps) {
    auto at = [&](int64_t i) -> double { return i >= 0 && i < n ? src[i] : 0.0; };
    for (int64_t i = first; i <= last; ++i) {
        double sum = 0;
        for (const Tap& t : taps) {
            const int64_t k = i + t.offset;
            sum += t.weight * (at(k) * (1.0 - t.fraction) + at(k + 1) * t.fraction);
        }
        dst[i - first] = static_cast<float>(sum);
    }
}

// The pixels holding anything but zero bits, in frame pixels: beyond them
// the frame is clear.
PixelRect drawn_pixels(const PartialFrame& frame) {
    const Image& image = frame.part;
    PixelRect r{frame.width, frame.height, -1, -1};
    for (int32_t y = 0; y < image.height; ++y) {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(image.pixel(0, y));
        for (int32_t x = 0; x < image.width; ++x, p += 4) {
            if ((p[0] | p[1] | p[2] | p[3]) != 0) {
                r.x0 = std::min<int64_t>(r.x0, int64_t{frame.left} + x);
                r.x1 = std::max<int64_t>(r.x1, int64_t{frame.left} + x);
                r.y0 = std::min<int64_t>(r.y0, int64_t{frame.top} + y);
                r.y1 = std::max<int64_t>(r.y1, int64_t{frame.top} + y);
            }
        }
    }
    return r;
}

// Where the blur of what is drawn can be other than zero: a tap at offset o
// reads the pixels o and o + 1 away, so the kernel reaches from -(largest
// offset + 1) to -(smallest offset) around it. Elsewhere every term of the
// sum is zero, and so is the sum.
PixelRect blur_reach(const PixelRect& drawn, const Taps& taps, int32_t w, int32_t h) {
    if (drawn.empty()) return drawn;
    int64_t lo = 0, hi = 0;
    for (const Tap& t : taps) {
        lo = std::min(lo, t.offset);
        hi = std::max(hi, t.offset);
    }
    // Offsets are clamped to +-1e15, so these sums stay in range.
    return {std::max<int64_t>(0, drawn.x0 - hi - 1), std::max<int64_t>(0, drawn.y0 - hi - 1),
            std::min<int64_t>(w - 1, drawn.x1 - lo), std::min<int64_t>(h - 1, drawn.y1 - lo)};
}

// The pixels whose shadow lookup at (x - dx, y - dy) reads a texel of `reach`.
PixelRect shifted(const PixelRect& reach, double dx, double dy, int32_t w, int32_t h) {
    if (reach.empty()) return reach;
    auto bound = [](double v, int32_t size) {
        return static_cast<int64_t>(std::clamp(v, -1.0, static_cast<double>(size)));
    };
    return {std::max<int64_t>(0, bound(std::floor(reach.x0 - 1 + dx), w)),
            std::max<int64_t>(0, bound(std::floor(reach.y0 - 1 + dy), h)),
            std::min<int64_t>(w - 1, bound(std::ceil(reach.x1 + 1 + dx), w)),
            std::min<int64_t>(h - 1, bound(std::ceil(reach.y1 + 1 + dy), h))};
}

// Rows per task of the blur and the composite.
constexpr int64_t kBandRows = 16;

uint64_t bands(const PixelRect& r) {
    return r.empty() ? 0 : static_cast<uint64_t>((r.y1 - r.y0 + kBandRows) / kBandRows);
}

// How far the shadow of what is drawn goes: the blur's taps (none when the
// shadow is hard), the pixels its blurred alpha can be other than zero in,
// and the pixels the composite may change.
struct ShadowReach {
    Taps taps;
    PixelRect blurred;
    PixelRect area;
};

ShadowReach shadow_reach(const PixelRect& drawn, const RenderSettings& s, int32_t w, int32_t h) {
    ShadowReach reach;
    const double r = s.shadow_softness;
    if (r > 0) reach.taps = blur_taps(r);
    reach.blurred = r > 0 ? blur_reach(drawn, reach.taps, w, h) : drawn;
    // A clear pixel whose lookup reads only zeros takes a zero weight and
    // stays as it is; a colour or offset that is not finite reaches them all.
    const double dx = s.shadow_dx, dy = s.shadow_dy;
    if (std::isfinite(dx) && std::isfinite(dy) && std::isfinite(s.shadow_color.r) &&
        std::isfinite(s.shadow_color.g) && std::isfinite(s.shadow_color.b)) {
        reach.area = united(drawn, shifted(reach.blurred, dx, dy, w, h));
    } else {
        reach.area = {0, 0, int64_t{w} - 1, int64_t{h} - 1};
    }
    return reach;
}

}  // namespace

PixelRect drop_shadow_area(const PixelRect& drawn, const RenderSettings& s, int32_t w, int32_t h) {
    if (!(s.drop_shadow > 0)) return drawn;
    return shadow_reach(drawn, s, w, h).area;
}

void drop_shadow(PartialFrame& frame, const RenderSettings& s, const CancelCheck& cancel) {
    if (!(s.drop_shadow > 0) || frame.width == 0 || frame.height == 0) return;
    const int32_t w = frame.width, h = frame.height;
    const size_t row = static_cast<size_t>(w);
    // The host's stop request is polled after every row of the vertical
    // blur that the calling thread finishes; other threads never call it.
    const std::thread::id caller = std::this_thread::get_id();
    const auto poll = [&] {
        if (std::this_thread::get_id() == caller) check_cancel(cancel);
    };
    Image& image = frame.part;
    const PixelRect stored = frame.stored();
    const ShadowReach shadow = shadow_reach(drawn_pixels(frame), s, w, h);
    const Taps& taps = shadow.taps;
    const PixelRect& reach = shadow.blurred;
    const PixelRect& area = shadow.area;
    if (!area.empty() && (area.x0 < stored.x0 || area.y0 < stored.y0 || area.x1 > stored.x1 ||
                          area.y1 > stored.y1)) {
        throw std::logic_error("Drop shadow: the frame does not store all the shadow reaches");
    }

    // The alpha plane, blurred, over the reach of the blur only: beyond it the
    // blur of the whole frame is zero, and the lookup reads zero outside the
    // window, so a frame mostly clear holds a small plane.
    const TexelWindow window =
        reach.empty()
            ? TexelWindow{}
            : TexelWindow{reach.x0, reach.y0, reach.x1 - reach.x0 + 1, reach.y1 - reach.y0 + 1};
    const size_t width = static_cast<size_t>(window.width);
    ScratchVector<float> alpha_plane(width * static_cast<size_t>(window.height));
    std::vector<float>& alpha = *alpha_plane;
    // Alpha of frame pixel (x, y); the caller keeps it inside what is stored.
    auto stored_alpha = [&](int64_t x, int64_t y) {
        return image.pixel(static_cast<int32_t>(x - frame.left),
                           static_cast<int32_t>(y - frame.top))[3];
    };
    if (!taps.empty()) {
        // Horizontally, the rows of the reach into a plane the reach's size
        // (every other row holds only zeros and blurs to zeros).
        ScratchVector<float> horizontal_plane(alpha.size());
        std::vector<float>& horizontal = *horizontal_plane;
        parallel_tasks(bands(reach), [&](uint64_t band, int) {
            // A whole row of the frame, clear beyond what is stored.
            std::vector<float> src(row, 0.0f);
            const int64_t first = reach.y0 + static_cast<int64_t>(band) * kBandRows;
            for (int64_t y = first; y <= std::min(reach.y1, first + kBandRows - 1); ++y) {
                if (y >= stored.y0 && y <= stored.y1) {
                    for (int64_t x = stored.x0; x <= stored.x1; ++x) {
                        src[static_cast<size_t>(x)] = stored_alpha(x, y);
                    }
                }
                blur_row(src.data(), horizontal.data() + static_cast<size_t>(y - reach.y0) * width,
                         w, reach.x0, reach.x1, taps);
            }
        });
        // Vertically into the alpha plane, over the reach; rows beyond it
        // read zero, as the whole frame's blur would have them.
        auto blurred = [&](int64_t x, int64_t y) -> double {
            if (y < reach.y0 || y > reach.y1) return 0.0;
            return horizontal[static_cast<size_t>(y - reach.y0) * width +
                              static_cast<size_t>(x - reach.x0)];
        };
        parallel_tasks(bands(reach), [&](uint64_t band, int) {
            const int64_t first = reach.y0 + static_cast<int64_t>(band) * kBandRows;
            for (int64_t y = first; y <= std::min(reach.y1, first + kBandRows - 1); ++y) {
                float* out = alpha.data() + static_cast<size_t>(y - reach.y0) * width;
                for (int64_t x = reach.x0; x <= reach.x1; ++x) {
                    double sum = 0;
                    for (const Tap& t : taps) {
                        const int64_t k = y + t.offset;
                        sum += t.weight * (blurred(x, k) * (1.0 - t.fraction) +
                                           blurred(x, k + 1) * t.fraction);
                    }
                    out[x - reach.x0] = static_cast<float>(sum);
                }
                poll();
            }
        });
    } else {
        // Unblurred, the plane is the frame's own alpha over what is drawn.
        for (int64_t y = reach.y0; y <= reach.y1; ++y) {
            float* out = alpha.data() + static_cast<size_t>(y - reach.y0) * width;
            for (int64_t x = reach.x0; x <= reach.x1; ++x) out[x - reach.x0] = stored_alpha(x, y);
        }
    }

    // Under the sheet: only the uncovered part of each pixel takes shadow.
    const double dx = s.shadow_dx, dy = s.shadow_dy;
    parallel_tasks(bands(area), [&](uint64_t band, int) {
        const int64_t first = area.y0 + static_cast<int64_t>(band) * kBandRows;
        for (int64_t y = first; y <= std::min(area.y1, first + kBandRows - 1); ++y) {
            for (int64_t x = area.x0; x <= area.x1; ++x) {
                float* p = image.pixel(static_cast<int32_t>(x - frame.left),
                                       static_cast<int32_t>(y - frame.top));
                const double shade = std::clamp(
                    sample_window_or_zero(alpha.data(), window, x - dx, y - dy) * s.drop_shadow,
                    0.0, 1.0);
                const float weight = static_cast<float>((1.0 - p[3]) * shade);
                p[0] += weight * s.shadow_color.r;
                p[1] += weight * s.shadow_color.g;
                p[2] += weight * s.shadow_color.b;
                p[3] += weight;
            }
        }
    });
}

Image drop_shadow(Image image, const RenderSettings& s, const CancelCheck& cancel) {
    PartialFrame frame = whole_frame(std::move(image));
    drop_shadow(frame, s, cancel);
    return std::move(frame.part);
}

}  // namespace korvane
