// The geometry build on small random alpha images with random fold steps,
// seed, folded form, focus and refinement, then posed at a random progress,
// view and number of concurrent folds. Every build completes (and every
// posed vertex is finite) or fails with one of the build's named texts;
// libFuzzer's -timeout turns a hang into a failure.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "detail/image.h"
#include "geometry/geometry_build.h"
#include "geometry/posing.h"
#include "params/frame_settings.h"

namespace {

using namespace korvane;

bool is_named_failure(std::string_view text) {
    for (std::string_view prefix : {"Fold stage ", "Final curvature: "}) {
        if (text.starts_with(prefix)) return true;
    }
    for (std::string_view name :
         {"Non-manifold crease mesh", "Interior mesh boundary", "Source material area mismatch",
          "Concurrent fold invalid radius", "Crease mesh budget exceeded"}) {
        if (text == name) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int w = in.ConsumeIntegralInRange(1, 32);
    const int h = in.ConsumeIntegralInRange(1, 32);
    FoldSettings fs;
    fs.fold_steps = in.PickValueInArray({8, 10, 12});
    fs.fold_seed = in.ConsumeIntegralInRange(1, 9999);
    fs.folded_form = static_cast<FoldedForm>(in.ConsumeIntegralInRange(0, 4));
    fs.refine_enabled = in.ConsumeBool();
    fs.focus_enabled = in.ConsumeBool();
    fs.focus_x = in.ConsumeFloatingPointInRange(-2.0 * w, 3.0 * w);
    fs.focus_y = in.ConsumeFloatingPointInRange(-2.0 * h, 3.0 * h);
    const int max_concurrent = in.ConsumeIntegralInRange(1, 3);
    const double progress = in.ConsumeFloatingPointInRange(0.0, 100.0);
    const double yaw = in.ConsumeFloatingPointInRange(-1.5, 1.5);
    const double pitch = in.ConsumeFloatingPointInRange(-1.5, 1.5);
    Image source(w, h);
    for (size_t i = 0; i < source.pixel_count(); ++i) {
        source.pixels[4 * i + 3] = in.ConsumeIntegral<uint8_t>() / 255.0f;
    }
    try {
        const auto geometry = build_geometry(source, fs, {});
        for (const PosedVertex& v :
             pose_vertices(*geometry, progress, max_concurrent, yaw, pitch)) {
            for (const Vec3& p : {v.world, v.camera, v.normal, v.tangent}) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
            }
        }
    } catch (const std::runtime_error& e) {
        if (!is_named_failure(e.what())) std::abort();
    }
    return 0;
}
