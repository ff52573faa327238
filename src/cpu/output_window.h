// The output window both CPU renderers fill: its size, with 0 standing for
// the layer's own size.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "detail/image.h"
#include "params/frame_settings.h"

namespace korvane {

struct OutputWindow {
    int32_t offset_x = 0, offset_y = 0;  // the output's first pixel, in layer pixels
    int32_t width = 0, height = 0;
};

// Throws std::invalid_argument for a negative output size; a size the image
// type cannot hold is refused when the output is allocated.
inline OutputWindow output_window(const Image& layer, const RenderSettings& s) {
    if (s.out_width < 0 || s.out_height < 0) {
        throw std::invalid_argument("Invalid output size " + std::to_string(s.out_width) + "x" +
                                    std::to_string(s.out_height));
    }
    return {s.out_offset_x, s.out_offset_y, s.out_width == 0 ? layer.width : s.out_width,
            s.out_height == 0 ? layer.height : s.out_height};
}

}  // namespace korvane
