// The GPU path's entry as the render driver sees it: the fallback state
// decides whether to try, a pooled device renders, and any failure ends in
// the CPU path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "detail/render_context.h"

namespace korvane {

struct Image;
struct Geometry;
struct RenderSettings;
struct FrameInputs;

// GPU timings and adapter of one render; zeros and empty when the CPU rendered.
struct RenderStats {
    double upload_ms = 0;
    double submit_ms = 0;
    double readback_ms = 0;
    std::string adapter;
};

// Everything one frame's GPU attempt needs.
struct GpuJob {
    const RenderSettings* settings = nullptr;
    const FrameInputs* inputs = nullptr;  // content layers, output window, mesh key
    bool flat = false;
    const Image* source = nullptr;
    const RenderContext* context = nullptr;
    RenderStats* stats = nullptr;
    std::shared_ptr<const Geometry> geometry;  // null on the flat path
};

// Set to "off", no frame tries the GPU at all: the renderer's way to render
// on the CPU only, whatever adapter the machine has.
inline constexpr const char* kGpuSwitchVariable = "KORVANE_GPU";

// The rendered frame, or null when the GPU path cannot deliver it (the caller
// then renders on the CPU). Never throws for a GPU failure.
std::shared_ptr<Image> try_gpu_frame(uint64_t now_ms, int32_t aa_samples, uint64_t output_pixels,
                                     const GpuJob& job);

// One attempt at `samples` samples on a leased device; throws on failure.
std::shared_ptr<Image> attempt_gpu_frame(int32_t samples, const GpuJob& job);

}  // namespace korvane
