// What the render driver hands a renderer for one frame besides the
// settings: the content layers it fetched and the output window and mesh key
// it computed. The settings stay the control values as read; nothing a frame
// derives is written back into them.
#pragma once

#include <cstdint>
#include <memory>

namespace korvane {

struct Image;

struct FrameInputs {
    // Front Content (or, for the photo placement, the layer as it came in),
    // Back Content and Texture Source; null when not set.
    std::shared_ptr<const Image> front_image, back_image, texture_image;
    // Output rectangle relative to the canvas; width 0 means the input size.
    int32_t out_offset_x = 0, out_offset_y = 0, out_width = 0, out_height = 0;
    uint64_t mesh_key = 0;  // the geometry's cache key; 0 on the flat path
    // Threads the frame may draw on, the caller's included; 0: as many as the
    // effect's shared budget gives. The picture does not depend on it.
    int render_threads = 0;
};

}  // namespace korvane
