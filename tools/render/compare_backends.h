// Renders a project's frames on the CPU and on the GPU (any adapter, software
// ones included) and compares them frame by frame: a difference image per
// frame and the figures (largest and mean channel difference, share of
// pixels with a channel off by more than 2/255).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/project.h"
#include "render/render_run.h"
#include "sim/pixel_buffer.h"

namespace korvane::render {

struct FrameDifference {
    int64_t frame = 0;
    double max = 0;    // largest channel difference, in 1/255
    double mean = 0;   // mean channel difference, in 1/255
    double share = 0;  // pixels with a channel off by more than 2/255, of all
};

struct CompareReport {
    std::string cpu_backend, gpu_backend;  // as the effect reported them
    std::vector<FrameDifference> frames;
    FrameDifference total;  // largest max, mean of means and shares; frame -1
    std::string figures;    // the figures file
};

// Of two premultiplied frames of one size; writes the difference image
// (largest channel difference per pixel, times 8, as grey) to `diff_path`
// unless it is empty. ToolError when the sizes differ.
FrameDifference frame_difference(const sim::Image& a, const sim::Image& b,
                                 const std::string& diff_path);

// Frames go to DIR/cpu/, DIR/gpu/ (32-bit OpenEXR), DIR/diff/ (PNG), the
// figures to DIR/figures.txt. No contact sheet or video is made.
CompareReport compare_backends(const Project& project, RunOptions options, const std::string& dir);

}  // namespace korvane::render
