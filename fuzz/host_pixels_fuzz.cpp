// Host pixel conversion with hostile buffer records: any size, row bytes
// (also negative and too short), origin, depth, null data and canvas. The
// harness allocates exactly the memory the record describes (|rowbytes| ×
// height, rows running upwards for negative rowbytes), so AddressSanitizer
// catches any read or write outside it. The conversion must either refuse
// with "Invalid host pixel buffer" / "Invalid image" or stay inside.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "detail/image.h"
#include "detail/image_io.h"

namespace {

using namespace korvane;

// Records describing more memory than this are skipped: the harness could not
// back them, and a conversion may rightly touch all of it.
constexpr uint64_t kMaxBufferBytes = 1u << 20;

bool is_refusal(const std::exception& e) {
    const std::string text = e.what();
    return text == "Invalid host pixel buffer" || text.starts_with("Invalid image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const PixelDepth depth =
        in.PickValueInArray({PixelDepth::k8, PixelDepth::k16, PixelDepth::kFloat});
    PF_EffectWorld world{};
    world.width = in.ConsumeIntegralInRange<A_long>(-4, 300);
    world.height = in.ConsumeIntegralInRange<A_long>(-4, 300);
    world.rowbytes = in.ConsumeIntegralInRange<A_long>(-5000, 5000);
    if (in.ConsumeBool()) world.rowbytes = in.ConsumeIntegral<A_long>();
    world.origin_x = in.ConsumeIntegral<A_long>();
    world.origin_y = in.ConsumeIntegral<A_long>();
    if (in.ConsumeBool()) {
        world.origin_x %= 400;
        world.origin_y %= 400;
    }
    const bool null_data = in.ConsumeProbability<float>() < 0.1f;
    const bool use_origin = in.ConsumeBool();
    const bool unpremultiply = in.ConsumeBool();
    CanvasRect canvas;
    canvas.x = in.ConsumeIntegralInRange<int32_t>(-500, 500);
    canvas.y = in.ConsumeIntegralInRange<int32_t>(-500, 500);
    canvas.width = in.ConsumeIntegralInRange<int32_t>(-2, 300);
    canvas.height = in.ConsumeIntegralInRange<int32_t>(-2, 300);

    const uint64_t stride = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(world.rowbytes)));
    const uint64_t rows = world.height > 0 ? static_cast<uint64_t>(world.height) : 0;
    if (stride * rows > kMaxBufferBytes) return 0;
    std::vector<uint8_t> memory(static_cast<size_t>(stride * rows));
    const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
    for (size_t i = 0; i < memory.size() && !bytes.empty(); ++i)
        memory[i] = bytes[i % bytes.size()];
    uint8_t* top = memory.data();
    if (world.rowbytes < 0 && rows > 0) top += (rows - 1) * stride;
    world.data = null_data || memory.empty() ? nullptr : top;

    try {
        const Image read = image_from_world(world, depth, canvas, use_origin);
        if (read.width != canvas.width || read.height != canvas.height) std::abort();
        world_from_image(world, depth, read, canvas, use_origin, unpremultiply);
    } catch (const std::runtime_error& e) {
        if (!is_refusal(e)) std::abort();
    } catch (const std::invalid_argument& e) {
        if (!is_refusal(e)) std::abort();
    }
    return 0;
}
