// How many frames to render at once: as many as there are processors, but no
// more than the memory available holds, since each frame in flight carries
// the effect's working images for the whole layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane::render {

// Bytes one frame in flight takes, roughly: the effect's working images
// scale with the layer's pixels at the render's resolution, the tool's own
// copies with the composition's.
int64_t frame_memory_estimate(int layer_width, int layer_height, int comp_width, int comp_height,
                              int downsample);

// Memory the system can still give this process (the kernel's estimate, cut
// to a control group's limit when one applies); nullopt when unknown.
std::optional<int64_t> available_memory();

struct JobChoice {
    int jobs = 1;
    bool limited_by_memory = false;  // fewer than the processors, to fit memory
};

// The processor count (1..64), lowered so that `jobs` frames fit in most of
// the available memory; at least 1.
JobChoice choose_jobs(int processors, std::optional<int64_t> available, int64_t frame_bytes);

// "1.5 GB", "820 MB".
std::string memory_text(int64_t bytes);

// What to say when a frame ran out of memory: what happened and what to try.
std::string out_of_memory_text(int64_t frame, int jobs, int downsample, int64_t frame_bytes);

}  // namespace korvane::render
