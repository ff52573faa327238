// Many frames on one image, so that a whole render can be looked over at once.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/pixel_buffer.h"

namespace korvane::render {

struct ContactSheetOptions {
    int columns = 0;  // 0: the count that makes the sheet closest to square
    // Every cell fits in cell_width x cell_height (0: as tall as it is wide)
    // whatever the frames' proportions, and is at least min_cell_side on
    // each side, so a long strip of a layer still shows as one.
    int cell_width = 320;
    int cell_height = 0;
    int min_cell_side = 16;
    int gap = 8;                                   // pixels around every cell
    sim::Rgba background{0.16f, 0.16f, 0.16f, 1};  // taken as opaque
    bool labels = true;                            // frame numbers in each cell's corner
};

// The frames, all of one size, row by row in the order given. Each is laid
// over the background (straight alpha), scaled by area average to the
// largest cell of the frame's proportions that fits the cell box (a side cut
// to the box or raised to the least side stretches the frame), and labelled
// with its number in the cell's lower left corner. More columns than frames
// are cut down to the frame count. The sheet is fully opaque. ToolError for
// no frames, frames of different sizes, bad options or a sheet beyond the
// largest image.
sim::Image contact_sheet(const std::vector<std::pair<int64_t, const sim::Image*>>& frames,
                         const ContactSheetOptions& options);

// `count` frame numbers from first to last, evenly spaced and rounded to
// nearest, first and last always among them (only first for a count of 1),
// all of first..last when the range holds fewer than `count`. ToolError for a
// count below 1 or first after last.
std::vector<int64_t> evenly_spaced(int64_t first, int64_t last, int count);

}  // namespace korvane::render
