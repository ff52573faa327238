// The output window both CPU renderers fill: its size, with 0 standing for
// the layer's own size.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "detail/frame_inputs.h"
#include "detail/image.h"

namespace korvane {

struct OutputWindow {
    int32_t offset_x = 0, offset_y = 0;  // the output's first pixel, in layer pixels
    int32_t width = 0, height = 0;
};

// Throws std::invalid_argument for a negative output size; a size the image
// type cannot hold is refused when the output is allocated.
inline OutputWindow output_window(const Image& layer, const FrameInputs& inputs) {
    if (inputs.out_width < 0 || inputs.out_height < 0) {
        throw std::invalid_argument("Invalid output size " + std::to_string(inputs.out_width) +
                                    "x" + std::to_string(inputs.out_height));
    }
    return {inputs.out_offset_x, inputs.out_offset_y,
            inputs.out_width == 0 ? layer.width : inputs.out_width,
            inputs.out_height == 0 ? layer.height : inputs.out_height};
}

}  // namespace korvane
