/*
 * Runs one frame on a pooled GPU device. try_gpu_frame hands the fallback state a callback, which
 * may run twice with different sample counts; each run sizes the frame, leases a device for the
 * estimated bytes and renders.
 */
#include "gpu/gpu_frame.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "gpu/frame_renderer.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_state.h"
#include "gpu/lease_estimate.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

uint64_t pixels_of(const Image* image) {
    // Widened before multiplying, since 65536 x 65536 no longer fits in 32 bits.
    return image ? static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height) : 0;
}

}  // namespace

std::shared_ptr<Image> attempt_gpu_frame(int32_t samples, const GpuJob& job) {
    // A copy, so that one attempt's sample count does not leak into the job, which a second
    // attempt reads again.
    RenderSettings settings = *job.settings;
    settings.aa_samples = samples;
    const FrameInputs& inputs = *job.inputs;
    const Image& layer = *job.source;
    const int32_t width = inputs.out_width > 0 ? inputs.out_width : layer.width;
    // Tests out_width, not out_height, so both dimensions come from the same source.
    const int32_t height = inputs.out_width > 0 ? inputs.out_height : layer.height;
    const Geometry* geometry = job.flat ? nullptr : job.geometry.get();

    LeaseSizes sizes;
    sizes.layer_pixels = pixels_of(&layer);
    sizes.output_pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    sizes.samples = samples;
    sizes.face_image_pixels = pixels_of(inputs.front_image.get()) +
                              pixels_of(inputs.back_image.get()) +
                              pixels_of(inputs.texture_image.get());
    if (geometry) {
        sizes.vertices = geometry->positions.size();
        sizes.indices = geometry->indices.size();
    }
    const CancelCheck& cancel = job.context->cancel;
    // The lease's destructor gives the slot back, also when rendering throws, so the device must
    // not be used beyond this scope.
    DeviceLease lease =
        gpu_pool().lease(lease_bytes_needed(sizes), geometry, width, height, cancel);
    // Valid because the pool's factory in gpu_pool() makes nothing but GpuDevice objects.
    GpuDevice& device = static_cast<GpuDevice&>(lease.device());
    // Leasing may have waited or created a device, so cancellation is polled again before
    // rendering.
    check_cancel(cancel);

    RenderStats scratch;
    Image frame = render_gpu_frame(device, layer, job.flat ? nullptr : job.geometry, settings,
                                   inputs, cancel, job.stats ? *job.stats : scratch);
    return std::make_shared<Image>(std::move(frame));
}

std::shared_ptr<Image> try_gpu_frame(uint64_t now_ms, int32_t aa_samples, uint64_t output_pixels,
                                     const GpuJob& job) {
    // ASCII name and value: the narrow environment serves on every system.
    const char* gpu_switch = std::getenv(kGpuSwitchVariable);
    if (gpu_switch && std::strcmp(gpu_switch, "off") == 0) return nullptr;
    return gpu_fallback().try_frame(now_ms, aa_samples, output_pixels, [&](int32_t samples) {
        return attempt_gpu_frame(samples, job);
    });
}

}  // namespace korvane
