// Layers the host holds: the effect's input and the layers its layer
// controls point to. A layer is a sequence of frames of one size: a still
// image (the same at every time), a list of frames (the last one holds past
// the end), or a callable that makes the frame of a given index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/pixel_buffer.h"

namespace korvane::sim {

using FrameFunction = std::function<Image(int64_t frame)>;

class Layer {
public:
    // Throw Error for an empty name, an inconsistent image, frames of
    // different sizes or an impossible size.
    static Layer still(std::string name, Image image);
    static Layer sequence(std::string name, std::vector<Image> frames);
    static Layer generated(std::string name, int width, int height, FrameFunction frames);

    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool is_still() const { return still_; }

    // Where the layer's pixel (0, 0) lies in layer coordinates when the host
    // hands it out in smart rendering (as if an effect before this one had
    // moved or grown it). Legacy checkouts ignore it, as hosts do.
    int origin_x = 0;
    int origin_y = 0;

    // The frame whose pixels a frame index shows: 0 for a still, the index
    // clamped to the list, the index itself for a callable.
    int64_t content_frame(int64_t frame) const;

    // The frame of index `frame` (negative indices give the first frame of a
    // list). Throws Error when a callable's image is inconsistent or of
    // another size than the layer's.
    std::shared_ptr<const Image> frame(int64_t frame) const;

private:
    Layer() = default;

    std::string name_;
    int width_ = 0;
    int height_ = 0;
    bool still_ = false;
    std::vector<std::shared_ptr<const Image>> frames_;
    FrameFunction make_;
};

// ceil(size · num / den): a layer dimension at a downsample ratio.
int scaled_size(int size, PF_RationalScale ratio);
// floor(v · num / den): a layer coordinate at a downsample ratio.
int scaled_coordinate(int v, PF_RationalScale ratio);

// A host buffer of `image` at the downsample ratios (nearest sample), placed
// with its pixel (0, 0) at (origin_x, origin_y) in downsampled layer pixels
// and cut to `clip` (in the same coordinates). Throws Error for a ratio that
// is not positive.
PixelBuffer make_layer_buffer(const Image& image, PixelFormat format, PF_RationalScale ds_x,
                              PF_RationalScale ds_y, int origin_x, int origin_y,
                              const LayerRect& clip, BufferLayout layout);

}  // namespace korvane::sim
