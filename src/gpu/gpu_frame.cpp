#include "gpu/gpu_frame.h"

namespace korvane {

std::shared_ptr<Image> try_gpu_frame(uint64_t, int32_t, uint64_t, const GpuJob&) {
    // No device on this platform yet: the CPU renders every frame.
    return nullptr;
}

}  // namespace korvane
