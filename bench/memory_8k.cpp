// Peak memory of one 7680 x 4320 frame with the full look, rendered by the
// plug-in through the simulated host, set against what the frame may hold:
// the caches' declared byte limits plus the frame's own buffers. A cache
// keeps its newest product whatever its size, so that one frame can always
// be drawn; a product larger than its cache's limit is the frame's own and
// counts with its size. Not a timed benchmark: run it by hand
// (bench/README.md) and read the report.
//
// Usage: memory_8k [WIDTH HEIGHT [PROGRESS]]   (default 7680 4320 60)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "detail/cache_limits.h"
#include "detail/fiber_drawing.h"
#include "detail/surface_map_size.h"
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
    const double progress = argc > 3 ? std::atof(argv[3]) : 60;
    sim::Host host(KORVANE_PLUGIN_PATH);
    host.set_input(card(w, h));
    const struct {
        A_long id;
        double value;
    } look[] = {
        {pid::kUnfoldProgress, progress}, {pid::kHorizontalView, 15},
        {pid::kTearStrength, 60},         {pid::kFiberStrength, 50},
        {pid::kEdgeDamageStrength, 40},   {pid::kWaterStainStrength, 50},
        {pid::kSmudgeStrength, 40},       {pid::kDustStrength, 60},
        {pid::kOldCreaseStrength, 70},    {pid::kPrintMode, 2},
        {pid::kDropShadowStrength, 50},   {pid::kTextureStrength, 40},
        {pid::kWrinkleStrength, 50},      {pid::kStainStrength, 40},
        {pid::kPrintWearStrength, 30},    {pid::kInnerBorderWidth, 12},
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
    const double pixels = static_cast<double>(w) * static_cast<double>(h);
    const double out_pixels = static_cast<double>(result.result_rect.width()) *
                              static_cast<double>(result.result_rect.height());
    std::printf("layer %d x %d, output %d x %d, full look\n", w, h, result.result_rect.width(),
                result.result_rect.height());
    std::printf("resident before the frame %.0f MiB (host and its float layer)\n", before);
    std::printf("peak during the frame %.0f MiB, %.0f MiB above before\n", peak, peak - before);
    std::printf("resident after the frame %.0f MiB (cached products kept)\n", after);

    // This frame's product in each cache, by the byte counts the caches
    // charge; -1 where the products are small beside the cache's limit.
    const int32_t fiber_scale = fiber_resolution_factor(w, h);
    double fiber_chain = 0;
    for (int64_t fw = int64_t{w} * fiber_scale, fh = int64_t{h} * fiber_scale;;
         fw = std::max<int64_t>(1, fw / 2), fh = std::max<int64_t>(1, fh / 2)) {
        fiber_chain += static_cast<double>(fw) * static_cast<double>(fh);
        if (fw == 1 && fh == 1) break;
    }
    const SurfaceMapSize map = surface_map_size(w, h);
    const double map_pixels = static_cast<double>(map.width) * static_cast<double>(map.height);
    const struct {
        const char* name;
        uint64_t limit;
        double product;
    } caches[] = {
        {"geometry", kGeometryCacheLimits.max_bytes, -1},
        {"contour field (4 B per layer pixel)", kContourFieldCacheLimits.max_bytes, 4 * pixels},
        {"damaged contour (mask and field, 8 B)", kDamagedContourCacheLimits.max_bytes, 8 * pixels},
        {"torn edge (atlas 16 B, field 4 B, fibers)", kTornEdgeCacheLimits.max_bytes,
         20 * pixels + fiber_chain},
        {"crease shapes", kCreaseShapeCacheLimits.max_bytes, -1},
        {"surface base maps (32 B per map pixel)", kSurfaceBaseCacheLimits.max_bytes,
         32 * map_pixels},
        {"surface detail maps", kSurfaceDetailCacheLimits.max_bytes, 32 * map_pixels},
        {"grunge maps", kGrungeMapCacheLimits.max_bytes, -1},
    };
    double limits = 0, held = 0;
    std::printf("cache: declared limit / this frame's product, MiB\n");
    for (const auto& c : caches) {
        const double limit = static_cast<double>(c.limit) / kMiBd;
        const double product = c.product / kMiBd;
        if (product < 0) {
            std::printf("  %-42s %6.0f /  small\n", c.name, limit);
        } else {
            std::printf("  %-42s %6.0f / %6.0f%s\n", c.name, limit, product,
                        product > limit ? "  (kept as the newest entry)" : "");
        }
        limits += limit;
        held += std::max(limit, product);
    }
    // The frame's own buffers: the layer and the result as float images (the
    // result stores only what the sheet and its shadow can reach, at most the
    // whole output), the host's 8-bit input and output buffers, and the drop
    // shadow's two alpha planes, at most the output's size each.
    const double frame = (16.0 * pixels + 16.0 * out_pixels + 4.0 * pixels + 4.0 * out_pixels +
                          2 * 4.0 * out_pixels) /
                         kMiBd;
    std::printf("frame buffers at most %.0f MiB\n", frame);
    std::printf("caches' declared limits + frame buffers = %.0f MiB: %s\n", limits + frame,
                peak - before <= limits + frame ? "within" : "over");
    std::printf("with the larger products counted: %.0f MiB\n", held + frame);
    std::printf("%s\n", peak - before <= held + frame ? "within the budget" : "OVER THE BUDGET");
    return 0;
}
