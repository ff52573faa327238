// One frame from host buffers and settings to the host's output buffer: the
// spine shared by the smart render and the legacy render command.
#pragma once

#include <memory>

#include "detail/image.h"
#include "params/frame_settings.h"
#include "platform/ae/pf_host.h"

namespace korvane {

// Content layers and the locked contour fetched by the caller; any may be
// empty.
struct FrameImages {
    std::shared_ptr<const Image> contour_ref;
    std::shared_ptr<const Image> front;
    std::shared_ptr<const Image> back;
    std::shared_ptr<const Image> texture;
};

// Renders one frame into `output`. `canvas` places the input buffer in layer
// pixels; `output_rect` is the area to render (width 0: the canvas, and it is
// overwritten with it). Returns 0; failures are exceptions with a short text
// ("AE World Suite unavailable", "Unknown AE pixel format", "Input/output depth
// mismatch", "Unsupported AE pixel format", "Unsupported image format",
// "Locked contour dimensions changed"), host codes or Cancelled.
PF_Err render_frame(PF_InData& host, const PF_EffectWorld* input, PF_EffectWorld* output,
                    const FrameSettings& settings, const CanvasRect& canvas, bool use_origin,
                    CanvasRect& output_rect, const FrameImages& images);

// The pass-through copy: source pixels onto the destination's grid (origins
// honoured when `use_origin`), everything else cleared. Safe when the two
// buffers overlap in memory.
void copy_world(const PF_EffectWorld& source, PF_EffectWorld& destination, int bytes_per_pixel,
                bool use_origin);

}  // namespace korvane
