/*
 * Renders one project twice, on the CPU and then on the GPU, and measures how far the frames lie
 * apart. run_on writes each run as numbered EXR files; compare_backends then walks the CPU frames,
 * reads the GPU frame of the same number and passes both to frame_difference, which also draws a
 * difference image. The figures go to a text file at the very end, so an exception on the way
 * leaves no new one.
 */
#include "render/compare_backends.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/os/os.h"
#include "render/atomic_file.h"
#include "render/backend_choice.h"
#include "render/frame_pattern.h"
#include "render/image_file.h"
#include "render/tool_error.h"

namespace korvane::render {

namespace fs = std::filesystem;

namespace {

// `name` inside the folder `dir`, both UTF-8.
std::string join(const std::string& dir, const std::string& name) {
    return os::utf8_path(os::native_path(dir) / os::native_path(name));
}

constexpr const char* kFramePattern = "frame_%04d.exr";
constexpr const char* kDiffPattern = "diff_%04d.png";

// Takes the project by value because it overrides the outputs: 32-bit EXR frames, so that small
// differences are not rounded away, and no contact sheet or video. The backend switches live in
// the process's environment, so they are set before the render and the two runs must follow one
// another.
RunReport run_on(Backend backend, Project project, const RunOptions& options,
                 const std::string& folder) {
    fs::create_directories(os::native_path(folder));
    project.frames = join(folder, kFramePattern);
    project.depth = 32;
    project.contact_sheet = "none";
    project.video.clear();
    apply_backend(backend);
    return run_render(project, options);
}

// A negative frame number marks the totals and prints as "all".
std::string figures_line(const FrameDifference& d) {
    char line[160];
    std::snprintf(line, sizeof line, "%-6s max %8.3f  mean %9.5f  share>2/255 %.6f\n",
                  d.frame < 0 ? "all" : std::to_string(d.frame).c_str(), d.max, d.mean, d.share);
    return line;
}

}  // namespace

// Differences are in steps of 1/255, alpha counted like the colours. A single pixel off by 4 in
// one channel gives max 4, mean 4 / 4 channels = 1 and share 1.
FrameDifference frame_difference(const sim::Image& a, const sim::Image& b,
                                 const std::string& diff_path) {
    if (a.width != b.width || a.height != b.height) {
        throw ToolError("frames of different sizes: " + std::to_string(a.width) + "x" +
                        std::to_string(a.height) + " and " + std::to_string(b.width) + "x" +
                        std::to_string(b.height));
    }
    FrameDifference d;
    sim::Image diff(a.width, a.height, {0, 0, 0, 1});
    double sum = 0;
    std::size_t over = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const sim::Rgba& p = a.pixels[i];
        const sim::Rgba& q = b.pixels[i];
        const double e[4] = {std::abs(p.r - q.r) * 255.0, std::abs(p.g - q.g) * 255.0,
                             std::abs(p.b - q.b) * 255.0, std::abs(p.a - q.a) * 255.0};
        const double worst = std::max({e[0], e[1], e[2], e[3]});
        d.max = std::max(d.max, worst);
        sum += e[0] + e[1] + e[2] + e[3];
        // Strictly more: a pixel exactly 2 steps off is not counted.
        if (worst > 2.0) ++over;
        // Eight times brighter than the real difference: 4 steps give a grey of 0.125, and 32 or
        // more give white.
        const float grey = static_cast<float>(std::min(1.0, worst * 8.0 / 255.0));
        diff.pixels[i] = {grey, grey, grey, 1};
    }
    // At least 1, so images without pixels do not divide by zero.
    const double pixels = std::max<double>(1.0, static_cast<double>(a.pixels.size()));
    d.mean = sum / (4.0 * pixels);
    d.share = static_cast<double>(over) / pixels;
    if (!diff_path.empty()) write_png(diff_path, diff, 8);
    return d;
}

CompareReport compare_backends(const Project& project, RunOptions options, const std::string& dir) {
    const std::string cpu_dir = join(dir, "cpu");
    const std::string gpu_dir = join(dir, "gpu");
    const std::string diff_dir = join(dir, "diff");
    CompareReport report;
    const RunReport cpu = run_on(Backend::Cpu, project, options, cpu_dir);
    const RunReport gpu = run_on(Backend::Gpu, project, options, gpu_dir);
    report.cpu_backend = cpu.backend;
    report.gpu_backend = gpu.backend;
    fs::create_directories(os::native_path(diff_dir));

    const auto cpu_frames = find_sequence(join(cpu_dir, kFramePattern));
    std::ostringstream figures;
    figures << "cpu: " << cpu.backend << "\ngpu: " << gpu.backend << "\n";
    report.total.frame = -1;
    for (const auto& [frame, cpu_path] : cpu_frames) {
        const std::string gpu_path = frame_path(join(gpu_dir, kFramePattern), frame);
        FrameDifference d = frame_difference(read_image(cpu_path).image, read_image(gpu_path).image,
                                             frame_path(join(diff_dir, kDiffPattern), frame));
        d.frame = frame;
        report.frames.push_back(d);
        report.total.max = std::max(report.total.max, d.max);
        report.total.mean += d.mean;
        report.total.share += d.share;
        figures << figures_line(d);
    }
    // Mean and share were summed in the loop and become averages over frames here: means of 1 and
    // 3 give 2. The maximum needs no division.
    if (!report.frames.empty()) {
        report.total.mean /= static_cast<double>(report.frames.size());
        report.total.share /= static_cast<double>(report.frames.size());
    }
    figures << figures_line(report.total);
    report.figures = join(dir, "figures.txt");
    AtomicFile file(report.figures);
    const std::string text = figures.str();
    file.write(text.data(), text.size());
    // Without this call the destructor would remove the temporary and figures.txt would not
    // appear.
    file.commit();
    return report;
}

}  // namespace korvane::render
