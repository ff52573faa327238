// Peak memory of one 7680 x 4320 frame with the full look, rendered by the
// plug-in through the simulated host, set against what the frame may hold:
// the caches' declared byte limits plus the frame's own buffers. Not a timed
// benchmark: run it by hand (bench/README.md) and read the report.
//
// Usage: memory_8k [WIDTH HEIGHT]   (default 7680 4320)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "detail/cache_limits.h"
#include "params/param_ids.h"
#include "sim/host.h"

namespace {

using namespace korvane;

// A VmHWM- or VmRSS-style line of /proc/self/status, in MiB.
double status_mib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
    }
    return 0;
}

// Resets the peak so that the frame's own peak can be read.
void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

sim::Image card(int w, int h) {
    sim::Image img(w, h);
    const int margin = w / 40;
    for (int y = margin; y < h - margin; ++y) {
        for (int x = margin; x < w - margin; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(w);
            const float v = static_cast<float>(y) / static_cast<float>(h);
            img.at(x, y) = {0.3f + 0.6f * u, 0.2f + 0.5f * v, 0.8f - 0.5f * u, 1.0f};
        }
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    const int w = argc > 2 ? std::atoi(argv[1]) : 7680;
    const int h = argc > 2 ? std::atoi(argv[2]) : 4320;
    sim::Host host(KORVANE_PLUGIN_PATH);
    host.set_input(card(w, h));
    const struct {
        A_long id;
        double value;
    } look[] = {
        {pid::kUnfoldProgress, 60},     {pid::kHorizontalView, 15},
        {pid::kTearStrength, 60},       {pid::kFiberStrength, 50},
        {pid::kEdgeDamageStrength, 40}, {pid::kWaterStainStrength, 50},
        {pid::kSmudgeStrength, 40},     {pid::kDustStrength, 60},
        {pid::kOldCreaseStrength, 70},  {pid::kPrintMode, 2},
        {pid::kDropShadowStrength, 50}, {pid::kTextureStrength, 40},
        {pid::kWrinkleStrength, 50},    {pid::kStainStrength, 40},
        {pid::kPrintWearStrength, 30},  {pid::kInnerBorderWidth, 12},
    };
    for (const auto& control : look) host.set(sim::Id{control.id}, control.value);

    const double before = status_mib("VmRSS");
    reset_peak();
    sim::RenderRequest request;
    const sim::RenderResult result = host.smart_render(request);
    const double peak = status_mib("VmHWM");
    const double after = status_mib("VmRSS");
    if (result.err != 0) {
        std::printf("render failed: error %d %s\n", static_cast<int>(result.err),
                    result.message.c_str());
        return 1;
    }

    constexpr double kMiBd = 1024.0 * 1024.0;
    const double limits =
        static_cast<double>(kGeometryCacheLimits.max_bytes + kContourFieldCacheLimits.max_bytes +
                            kDamagedContourCacheLimits.max_bytes + kTornEdgeCacheLimits.max_bytes +
                            kCreaseShapeCacheLimits.max_bytes + kSurfaceBaseCacheLimits.max_bytes +
                            kSurfaceDetailCacheLimits.max_bytes + kGrungeMapCacheLimits.max_bytes) /
        kMiBd;
    const double pixels = static_cast<double>(w) * static_cast<double>(h);
    const double out_pixels = static_cast<double>(result.result_rect.width()) *
                              static_cast<double>(result.result_rect.height());
    // The frame's own buffers: the layer and the result as float images, the
    // host's 8-bit input and output buffers.
    const double frame =
        (16.0 * pixels + 16.0 * out_pixels + 4.0 * pixels + 4.0 * out_pixels) / kMiBd;
    std::printf("layer %d x %d, output %d x %d, full look\n", w, h, result.result_rect.width(),
                result.result_rect.height());
    std::printf("resident before the frame %.0f MiB (host and its float layer)\n", before);
    std::printf("peak during the frame %.0f MiB, %.0f MiB above before\n", peak, peak - before);
    std::printf("resident after the frame %.0f MiB (cached products kept)\n", after);
    std::printf("caches' declared limits %.0f MiB + frame buffers %.0f MiB = %.0f MiB\n", limits,
                frame, limits + frame);
    std::printf("%s\n", peak - before <= limits + frame ? "within the budget" : "OVER THE BUDGET");
    return 0;
}
