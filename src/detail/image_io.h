// Conversion between host pixel buffers (PF_EffectWorld, alpha/red/green/blue
// per pixel, rows `rowbytes` apart) and Images, in the host's three depths.
//
// Reading gives straight colour: colour divided by the clamped alpha, never
// clamped itself, and alpha clamped to [0, 1]; a non-finite value reads as 0.
// Writing covers every pixel of the buffer, with (0, 0, 0, 0) where the image
// does not reach; integer depths clamp to [0, 1] and round halves away from
// zero, float is stored unclamped.
//
// `use_origin` says whether the buffer's origin_x/origin_y shift its pixels
// into layer coordinates (true for smart-render buffers, false for the legacy
// render). A buffer with a negative size, no pixel memory for a non-empty
// size, or rows shorter than its width raises std::runtime_error
// "Invalid host pixel buffer".
#pragma once

#include <cstdint>
#include <optional>

#include "detail/image.h"
#include "platform/ae/pf_host.h"
#include "platform/ae/pf_world.h"

namespace korvane {

// The host depths: 8 bits ("argb", full scale 255), 16 bits ("ae16", full
// scale 32768) and 32-bit float ("ae32", 1.0 and unbounded).
enum class PixelDepth { k8, k16, kFloat };

// The depth of a host pixel format code, or nothing for any other code.
std::optional<PixelDepth> pixel_depth_of(PF_PixelFormat format);

// A canvas.width x canvas.height Image of the buffer's pixels; image pixels no
// buffer pixel covers stay (0, 0, 0, 0).
Image image_from_world_8(const PF_EffectWorld& world, const CanvasRect& canvas, bool use_origin);
Image image_from_world_16(const PF_EffectWorld& world, const CanvasRect& canvas, bool use_origin);
Image image_from_world_float(const PF_EffectWorld& world, const CanvasRect& canvas,
                             bool use_origin);
Image image_from_world(const PF_EffectWorld& world, PixelDepth depth, const CanvasRect& canvas,
                       bool use_origin);

// Overwrites every pixel of the buffer with `image` placed at (canvas.x,
// canvas.y); the image's own width and height bound it. With `unpremultiply`
// colour is divided by alpha first (and zeroed where alpha <= 1e-8).
void world_from_image_8(PF_EffectWorld& world, const Image& image, const CanvasRect& canvas,
                        bool use_origin, bool unpremultiply);
void world_from_image_16(PF_EffectWorld& world, const Image& image, const CanvasRect& canvas,
                         bool use_origin, bool unpremultiply);
void world_from_image_float(PF_EffectWorld& world, const Image& image, const CanvasRect& canvas,
                            bool use_origin, bool unpremultiply);
void world_from_image(PF_EffectWorld& world, PixelDepth depth, const Image& image,
                      const CanvasRect& canvas, bool use_origin, bool unpremultiply);

// Reads a content layer's buffer of whatever depth the host gives, asking the
// host's "PF World Suite" for the format. An absent buffer (null, or without
// pixel memory) gives a transparent canvas-sized Image without calling the
// host. Raises std::runtime_error "AE World Suite unavailable", "Unknown AE
// pixel format" (the host's format query failed) or "Unsupported material
// depth" (a format other than the three above).
Image read_layer_image(const PF_InData& in_data, const PF_EffectWorld* world,
                       const CanvasRect& canvas, bool use_origin);

}  // namespace korvane
