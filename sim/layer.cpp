/*
 * Builds layers from a still image, a frame list or a frame function, hands out their frames, and
 * resamples an image into a clipped host buffer. The factories check name and size up front;
 * stills and lists keep their frames behind shared pointers, so callers share pixels instead of
 * copying them. Generated frames are made and checked on each request. make_layer_buffer works on
 * a single image, takes its extent before clipping from scaled_size and then maps each buffer
 * pixel back to a source pixel.
 */
#include "sim/layer.h"

#include <algorithm>

#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

std::string size_text(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

void check_size(const std::string& name, int w, int h) {
    if (w < 1 || h < 1) {
        throw Error("layer '" + name + "' is " + size_text(w, h) +
                    "; a layer has at least 1x1 pixels");
    }
}

// Compares in 64 bits because num is signed and den unsigned. Ratios above 1 are refused as well,
// so nothing here enlarges a layer.
void check_ratio(PF_RationalScale r, const char* axis) {
    if (r.num <= 0 || r.den == 0 || static_cast<int64_t>(r.num) > static_cast<int64_t>(r.den)) {
        throw Error(std::string("downsample ratio ") + axis + " = " + std::to_string(r.num) + "/" +
                    std::to_string(r.den) + " is not in (0, 1]");
    }
}

}  // namespace

Layer Layer::still(std::string name, Image image) {
    if (name.empty()) throw Error("a layer needs a name");
    check_image(image, "layer '" + name + "'");
    check_size(name, image.width, image.height);
    Layer l;
    l.name_ = std::move(name);
    l.width_ = image.width;
    l.height_ = image.height;
    l.still_ = true;
    l.frames_.push_back(std::make_shared<const Image>(std::move(image)));
    return l;
}

Layer Layer::sequence(std::string name, std::vector<Image> frames) {
    if (name.empty()) throw Error("a layer needs a name");
    if (frames.empty()) throw Error("layer '" + name + "' needs at least one frame");
    Layer l;
    l.name_ = std::move(name);
    l.width_ = frames.front().width;
    l.height_ = frames.front().height;
    check_size(l.name_, l.width_, l.height_);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string what = "layer '" + l.name_ + "' frame " + std::to_string(i);
        check_image(frames[i], what);
        if (frames[i].width != l.width_ || frames[i].height != l.height_) {
            throw Error(what + " is " + size_text(frames[i].width, frames[i].height) +
                        ", unlike frame 0 (" + size_text(l.width_, l.height_) + ")");
        }
        // Moving empties frames[i], frame 0 included, so later frames are compared with the size
        // saved in the layer, not with frames.front().
        l.frames_.push_back(std::make_shared<const Image>(std::move(frames[i])));
    }
    return l;
}

Layer Layer::generated(std::string name, int width, int height, FrameFunction frames) {
    if (name.empty()) throw Error("a layer needs a name");
    if (!frames) throw Error("layer '" + name + "' needs a frame function");
    Image probe(width, height);  // validates the size
    check_size(name, width, height);
    Layer l;
    l.name_ = std::move(name);
    l.width_ = width;
    l.height_ = height;
    l.make_ = std::move(frames);
    return l;
}

int64_t Layer::content_frame(int64_t frame) const {
    if (make_) return frame;
    if (still_) return 0;
    // With 5 frames, index -3 shows frame 0 and index 9 shows frame 4.
    return std::clamp<int64_t>(frame, 0, static_cast<int64_t>(frames_.size()) - 1);
}

std::shared_ptr<const Image> Layer::frame(int64_t index) const {
    if (make_) {
        const std::string what = "layer '" + name_ + "' frame " + std::to_string(index);
        std::shared_ptr<Image> image;
        try {
            image = std::make_shared<Image>(make_(index));
        } catch (const Error&) {
            // An Error from the frame function passes unchanged; other standard exceptions become
            // an Error that names the layer and frame.
            throw;
        } catch (const std::exception& e) {
            throw Error(what + ": the frame function failed: " + e.what());
        }
        check_image(*image, what);
        if (image->width != width_ || image->height != height_) {
            throw Error(what + " came back " + size_text(image->width, image->height) +
                        " from its frame function; the layer is " + size_text(width_, height_));
        }
        return image;
    }
    // The index is in range for stills and lists alike, since sequence refuses an empty list.
    return frames_[static_cast<std::size_t>(content_frame(index))];
}

int scaled_size(int size, PF_RationalScale r) {
    check_ratio(r, "");
    const int64_t n = static_cast<int64_t>(size) * r.num;
    // Adding den - 1 before dividing rounds up, so a partly covered last pixel counts: 5 at 1/2
    // gives (5 + 1) / 2 = 3.
    return static_cast<int>((n + static_cast<int64_t>(r.den) - 1) / static_cast<int64_t>(r.den));
}

int scaled_coordinate(int v, PF_RationalScale r) {
    check_ratio(r, "");
    const int64_t n = static_cast<int64_t>(v) * r.num;
    const int64_t d = static_cast<int64_t>(r.den);
    // Integer division truncates toward zero, so a negative value is negated and rounded up to
    // reach the floor: -3 at 1/2 gives -((3 + 1) / 2) = -2.
    return static_cast<int>(n >= 0 ? n / d : -((-n + d - 1) / d));
}

PixelBuffer make_layer_buffer(const Image& image, PixelFormat format, PF_RationalScale ds_x,
                              PF_RationalScale ds_y, int origin_x, int origin_y,
                              const LayerRect& clip, BufferLayout layout) {
    // Checked here first so that the error names the axis; scaled_size passes an empty one.
    check_ratio(ds_x, "x");
    check_ratio(ds_y, "y");
    const int w = scaled_size(image.width, ds_x), h = scaled_size(image.height, ds_y);
    LayerRect area{origin_x, origin_y, origin_x + w, origin_y + h};
    area.left = std::max(area.left, clip.left);
    area.top = std::max(area.top, clip.top);
    area.right = std::min(area.right, clip.right);
    area.bottom = std::min(area.bottom, clip.bottom);
    // An image wholly outside the clip leaves crossed edges, so this must come before width() and
    // height() are used.
    if (area.empty()) return PixelBuffer(format, 0, 0, area.left, area.top, layout);

    PixelBuffer buffer(format, area.width(), area.height(), area.left, area.top, layout);
    for (int y = 0; y < area.height(); ++y) {
        // Downsampled pixel (dx, dy) samples the full-size pixel at its top-left.
        const int dy = area.top + y - origin_y;
        const int sy =
            std::min<int64_t>(image.height - 1, static_cast<int64_t>(dy) * ds_y.den / ds_y.num);
        for (int x = 0; x < area.width(); ++x) {
            // With origin 10 and a clip starting at 11, buffer x 0 is layer pixel dx 1, which at
            // ratio 1/2 samples sx 2.
            const int dx = area.left + x - origin_x;
            const int sx =
                std::min<int64_t>(image.width - 1, static_cast<int64_t>(dx) * ds_x.den / ds_x.num);
            buffer.set(x, y, image.at(sx, sy));
        }
    }
    return buffer;
}

}  // namespace korvane::sim
