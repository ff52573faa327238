#include "render/job_count.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace korvane::render {
namespace {

// A folded 8K frame takes about 4.5 GB in flight: the effect's meshes,
// detail maps, coverage samples and output images come to about 140 bytes a
// layer pixel. The tool holds a float copy of the composition frame, one on
// its way to the writer, and the host buffer it came from.
constexpr int64_t kBytesPerLayerPixel = 140;
constexpr int64_t kBytesPerCompPixel = 48;
// Memory left aside for everything not per frame (the plug-in, the host,
// the layers, the contact sheet).
constexpr double kUsableShare = 0.8;

#ifndef _WIN32
std::optional<int64_t> read_number(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max") return std::nullopt;
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
#endif

}  // namespace

int64_t frame_memory_estimate(int layer_width, int layer_height, int comp_width, int comp_height,
                              int downsample) {
    const int64_t scale = int64_t{std::max(downsample, 1)} * std::max(downsample, 1);
    const int64_t layer = int64_t{layer_width} * layer_height / scale;
    const int64_t comp = int64_t{comp_width} * comp_height / scale;
    return layer * kBytesPerLayerPixel + comp * kBytesPerCompPixel;
}

#ifdef _WIN32
std::optional<int64_t> available_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return std::nullopt;
    // Physical memory the system can give without paging.
    return static_cast<int64_t>(status.ullAvailPhys);
}
#else
std::optional<int64_t> available_memory() {
    std::optional<int64_t> available;
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        long long kib = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %lld kB", &kib) == 1) {
            available = int64_t{kib} * 1024;
            break;
        }
    }
    // A container's limit is the one that kills the process.
    const std::optional<int64_t> limit = read_number("/sys/fs/cgroup/memory.max");
    const std::optional<int64_t> used = read_number("/sys/fs/cgroup/memory.current");
    if (limit && used) {
        const int64_t room = std::max<int64_t>(*limit - *used, 0);
        available = available ? std::min(*available, room) : room;
    }
    return available;
}
#endif

JobChoice choose_jobs(int processors, std::optional<int64_t> available, int64_t frame_bytes) {
    JobChoice choice;
    choice.jobs = std::clamp(processors, 1, 64);
    if (!available || frame_bytes <= 0) return choice;
    const auto fit = static_cast<int64_t>(static_cast<double>(*available) * kUsableShare /
                                          static_cast<double>(frame_bytes));
    if (fit < choice.jobs && choice.jobs > 1) {
        choice.jobs = static_cast<int>(std::max<int64_t>(fit, 1));
        choice.limited_by_memory = true;
    }
    return choice;
}

std::string memory_text(int64_t bytes) {
    char text[32];
    if (bytes >= (int64_t{1} << 30)) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1 << 30));
    } else {
        std::snprintf(text, sizeof text, "%lld MB",
                      static_cast<long long>((bytes + (1 << 20) - 1) >> 20));
    }
    return text;
}

std::string out_of_memory_text(int64_t frame, int jobs, int downsample, int64_t frame_bytes) {
    std::ostringstream text;
    text << "frame " << frame << ": memory ran out (each frame in flight needs about "
         << memory_text(frame_bytes) << ", and " << jobs << (jobs == 1 ? " was" : " were")
         << " in flight); try ";
    if (jobs > 1) text << "-j 1, or ";
    text << "--downsample " << std::min(downsample * 2, 16) << " for a smaller render";
    return text.str();
}

}  // namespace korvane::render
