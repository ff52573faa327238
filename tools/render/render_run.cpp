/*
 * Renders a project from start to finish: run_render opens a session, plans and checks the
 * outputs, locks the frame folder, then renders and reports. Rendering threads take frame numbers
 * from a shared counter, run the effect, place its output in the composition and push the picture
 * to a FrameWriter. The writer's callback, write_one, stores the frame file and sets copies aside
 * for the contact sheet and the video, which are made once the frames are done. A failure stops
 * the handing out of frames and is thrown as ToolError after the threads have ended.
 */
#include "render/render_run.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/os/os.h"
#include "render/alpha_convention.h"
#include "render/atomic_file.h"
#include "render/contact_sheet.h"
#include "render/frame_pattern.h"
#include "render/frame_writer.h"
#include "render/image_file.h"
#include "render/job_count.h"
#include "render/output_lock.h"
#include "render/progress_meter.h"
#include "render/render_session.h"
#include "render/text_util.h"
#include "render/tool_error.h"
#include "render/value_text.h"
#include "render/video_encoder.h"

namespace korvane::render {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultBackground = "#292929";

// Gives "." for a bare file name, so callers can join to the result or print it without testing
// for an empty folder.
std::string folder_of(const std::string& path) {
    const fs::path parent = os::native_path(path).parent_path();
    return parent.empty() ? std::string(".") : os::utf8_path(parent);
}

// Fails now, not after an hour of rendering, when a file cannot go there.
void check_writable(const std::string& path) {
    ensure_directory(folder_of(path));
    // The probe is never committed, so a file already at `path` keeps its content.
    AtomicFile probe(path);  // removed again when it goes out of scope
}

sim::Rgba background_colour(const std::string& text) {
    try {
        const sim::Color c = parse_color(text);
        return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
    } catch (const ToolError& e) {
        throw ToolError("background: " + std::string(e.what()));
    }
}

// Expects straight colour, since the multiplication by alpha happens here. With alpha 0.25, a red
// of 1.0 over a background red of 0.2 gives 0.25 + 0.15 = 0.4. Alpha ends at 1, so flattening the
// same picture again changes nothing.
void flatten(sim::Image& image, const sim::Rgba& bg) {
    for (sim::Rgba& p : image.pixels) {
        const float a = p.a, rest = 1.0f - p.a;
        p = {p.r * a + bg.r * rest, p.g * a + bg.g * rest, p.b * a + bg.b * rest, 1.0f};
    }
}

// The composition's picture: the layer centred in it, the effect's output
// (which may reach beyond the layer, e.g. its drop shadow) placed through its
// origin and cut to the composition.
sim::Image composition_frame(const sim::PixelBuffer& output, const Session& s) {
    const PF_RationalScale ratio{1, static_cast<A_u_long>(s.downsample)};
    const int width = sim::scaled_size(s.comp_width, ratio);
    const int height = sim::scaled_size(s.comp_height, ratio);
    // Plain integer division rounds toward zero, so negative values, from a layer larger than the
    // composition, are rounded down by hand: 5 gives 2, -3 gives -((1 + 3) / 2) = -2, and -4 gives
    // -2.
    const auto floor_half = [](int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    const int left = sim::scaled_coordinate(floor_half(s.comp_width - s.layer_width), ratio);
    const int top = sim::scaled_coordinate(floor_half(s.comp_height - s.layer_height), ratio);
    sim::Image image(width, height);
    for (int y = 0; y < height; ++y) {
        // x and y count from the composition's corner, at_layer from the layer's. For a
        // composition 1920 wide and a layer 1000 wide at full resolution, left is 460, so x = 460
        // reads layer column 0 and x = 0 reads column -460.
        for (int x = 0; x < width; ++x) image.at(x, y) = output.at_layer(x - left, y - top);
    }
    return image;
}

// "D3D11 on <adapter>" or "CPU", from the first render line. The adapter
// ends the line, and its name may hold spaces.
std::string backend_in(const std::vector<std::string>& lines) {
    static const std::string key = "render backend=";
    static const std::string adapter_key = " adapter=";
    for (const std::string& line : lines) {
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const std::size_t start = at + key.size();
        // The name runs to the next space. Without one, find returns npos and substr cuts the
        // oversized length to the rest of the line. "render backend=D3D11 adapter=Some Card" ends
        // up as "D3D11 on Some Card".
        std::string backend = line.substr(start, line.find(' ', start) - start);
        const std::size_t adapter = line.rfind(adapter_key);
        if (adapter != std::string::npos && adapter + adapter_key.size() < line.size()) {
            backend += " on " + line.substr(adapter + adapter_key.size());
        }
        return backend;
    }
    return {};
}

// The output settings after checking. An empty contact_sheet or video means that none is made.
// video is set only when ffmpeg was found, which lets run_render dereference ffmpeg whenever a
// scratch folder exists. sheet_frames must be ascending, because write_one looks frames up with a
// binary search.
struct Outputs {
    std::string frames;
    int png_bits = 8;
    std::string contact_sheet;
    std::string video;
    std::optional<std::string> ffmpeg;
    std::optional<sim::Rgba> background;
    std::vector<int64_t> sheet_frames;
};

Outputs plan_outputs(const Project& p, const Session& s, std::vector<std::string>& notes) {
    Outputs o;
    o.frames = p.frames;
    const int64_t count = s.range.last - s.range.first + 1;
    if (o.frames.empty()) throw ToolError("no output frames pattern");
    format_for_path(o.frames);
    if (!has_frame_field(o.frames) && count > 1) {
        throw ToolError(o.frames + ": " + std::to_string(count) +
                        " frames need a frame number in the name (%04d or ####)");
    }
    o.png_bits = p.png_bits != 0 ? p.png_bits : (p.depth == 8 ? 8 : 16);
    if (o.png_bits != 8 && o.png_bits != 16) {
        throw ToolError("PNG bits " + std::to_string(p.png_bits) + " is not 8 or 16");
    }
    if (!p.background.empty()) o.background = background_colour(p.background);
    check_writable(frame_path(o.frames, s.range.first));

    // "none" skips the whole block and leaves sheet_frames empty, so write_one keeps no copies in
    // memory either.
    if (p.contact_sheet != "none") {
        o.contact_sheet =
            p.contact_sheet.empty()
                ? os::utf8_path(os::native_path(folder_of(frame_path(o.frames, s.range.first))) /
                                "contact_sheet.png")
                : p.contact_sheet;
        if (format_for_path(o.contact_sheet) != FileFormat::Png) {
            throw ToolError(o.contact_sheet + ": the contact sheet is a PNG file");
        }
        if (p.contact_frames < 1 || p.contact_frames > 100) {
            throw ToolError("contact sheet frames " + std::to_string(p.contact_frames) +
                            " is outside 1..100");
        }
        check_writable(o.contact_sheet);
        o.sheet_frames = evenly_spaced(s.range.first, s.range.last, p.contact_frames);
    }
    if (!p.video.empty()) {
        video_kind(p.video);
        o.ffmpeg = find_ffmpeg();
        // A missing ffmpeg is a note, not an error. o.video stays empty, so run_render makes no
        // scratch folder and skips the encoding, while frames and contact sheet are made as usual.
        if (o.ffmpeg) {
            check_writable(p.video);
            o.video = p.video;
        } else {
            notes.push_back("ffmpeg is not installed, so no video was made (" + p.video +
                            "); install it with: sudo apt-get install ffmpeg");
        }
    }
    return o;
}

// A private folder for the video's opaque frames, removed afterwards.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& near) {
#ifdef _WIN32
        // No mkdtemp: a random name, taken only when create_directory made
        // it (false when it was there already).
        std::random_device random;
        // A name already taken leaves `error` clear and the loop tries another, up to 100 times. A
        // real error, such as a missing permission, ends it at once. path_ stays empty either way
        // and is tested below.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, ".korvane-video-%08x", random());
            const fs::path candidate = os::native_path(folder_of(near)) / name;
            std::error_code error;
            if (fs::create_directory(candidate, error)) path_ = os::utf8_path(candidate);
            if (error) break;
        }
        if (path_.empty()) {
            throw ToolError(folder_of(near) + ": cannot make a scratch folder for the video");
        }
#else
        std::string pattern = (fs::path(folder_of(near)) / ".korvane-video-XXXXXX").string();
        // mkdtemp creates the folder for this user alone and writes the chosen name over the X's,
        // so `pattern` has to be a writable string.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw ToolError(folder_of(near) + ": cannot make a scratch folder for the video");
        }
        path_ = pattern;
#endif
    }
    ~ScratchFolder() {
        // The error_code overload keeps remove_all from throwing file system errors out of a
        // destructor, which would end the process.
        std::error_code ignored;
        fs::remove_all(os::native_path(path_), ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const {
        return path_;
    }

private:
    std::string path_;
};

// Frames of the output pattern already in the folder outside the range this
// run writes: left by an earlier run, they would mix with this one's unseen.
std::optional<std::string> stale_frames_note(const std::string& pattern, const FrameRange& range) {
    // Frames inside the range are not counted, since this run replaces them. With files 0 to 149
    // present and a range of 0 to 119, the 30 frames from 120 to 149 are reported.
    std::vector<int64_t> outside;
    try {
        for (const auto& [frame, path] : find_sequence(pattern)) {
            if (frame < range.first || frame > range.last) outside.push_back(frame);
        }
    } catch (const ToolError&) {
        return std::nullopt;  // none there yet
    }
    if (outside.empty()) return std::nullopt;
    return folder_of(pattern) + " holds " + std::to_string(outside.size()) + " frame" +
           (outside.size() == 1 ? "" : "s") + " of " + pattern +
           " from an earlier run outside this render's frames " + std::to_string(range.first) +
           "-" + std::to_string(range.last) + " (" + number_runs_text(outside) +
           "); they are left as they are";
}

// The frame count to render at once: -j as given, or from the processors and
// the memory each frame needs.
int frame_jobs(int requested, int64_t frame_bytes, std::vector<std::string>& notes) {
    const std::optional<int64_t> available = available_memory();
    if (requested > 0) {
        // A count the user gave is kept even when memory looks short; it only earns a note. The
        // product is compared as double, which has no integer overflow.
        if (requested > 1 && available &&
            static_cast<double>(requested) * static_cast<double>(frame_bytes) >
                static_cast<double>(*available)) {
            notes.push_back("-j " + std::to_string(requested) + " may need about " +
                            memory_text(requested * frame_bytes) + ", and " +
                            memory_text(*available) + " is available");
        }
        return requested;
    }
    // hardware_concurrency may return 0 when the count is unknown; max keeps it at 1 or more.
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const JobChoice choice = choose_jobs(processors, available, frame_bytes);
    if (choice.limited_by_memory) {
        notes.push_back("rendering " + std::to_string(choice.jobs) + " frame" +
                        (choice.jobs == 1 ? "" : "s") + " at once, not " +
                        std::to_string(processors) + ": each needs about " +
                        memory_text(frame_bytes) + " and " + memory_text(*available) +
                        " is available (-j sets the count)");
    }
    return choice.jobs;
}

}  // namespace

RunReport run_render(const Project& project, const RunOptions& options) {
    if (options.jobs < 0 || options.jobs > 64) {
        throw ToolError("-j " + std::to_string(options.jobs) + " is outside 1..64");
    }
    RunReport report;
    SessionOptions session_options;
    session_options.plugin_path = options.plugin_path;
    Session s = open_session(project, session_options);
    report.notes = s.notes;
    const Outputs out = plan_outputs(project, s, report.notes);
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement. As a
    // local it lasts through the scan for earlier frames, the rendering, the contact sheet and the
    // video.
    const OutputLock folder_lock(folder_of(frame_path(out.frames, s.range.first)));
    if (std::optional<std::string> note = stale_frames_note(out.frames, s.range)) {
        report.notes.push_back(*note);
    }
    const int64_t frame_bytes = frame_memory_estimate(s.layer_width, s.layer_height, s.comp_width,
                                                      s.comp_height, s.downsample);
    const int jobs = frame_jobs(options.jobs, frame_bytes, report.notes);
    report.jobs = jobs;
    std::unique_ptr<ScratchFolder> scratch;
    if (!out.video.empty()) scratch = std::make_unique<ScratchFolder>(out.video);
    const sim::Rgba video_background =
        out.background.value_or(background_colour(kDefaultBackground));
    const bool exr_frames = format_for_path(out.frames) == FileFormat::Exr;

    const int64_t first = s.range.first;
    const int64_t count = s.range.last - first + 1;
    report.frames = count;
    report.first_frame = frame_path(out.frames, first);
    report.last_frame = frame_path(out.frames, s.range.last);
    for (const std::string& note : report.notes) {
        if (!options.quiet)
            std::fprintf(options.messages, "korvane-render: note: %s\n", note.c_str());
    }

    ProgressMeter meter(options.messages, options.terminal, count, options.quiet);
    std::atomic<int64_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards the fields below
    std::string failure;
    std::string backend;
    std::chrono::steady_clock::time_point backend_checked{};
    std::map<int64_t, sim::Image> sheet;

    // The effect names its backend in its log once it has folded a frame.
    // Reading the log is not free, so it is looked at now and then until
    // then, not after every frame.
    const auto backend_so_far = [&]() {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        if (backend.empty() && now - backend_checked > std::chrono::milliseconds(250)) {
            backend_checked = now;
            backend = backend_in(s.host->log_lines());
        }
        return backend;
    };
    const auto write_one = [&](int64_t frame, sim::Image& image) {
        // Frames may arrive out of order, and the map sorts them by number for the sheet. The copy
        // has to be taken before premultiply changes the image in place.
        if (std::binary_search(out.sheet_frames.begin(), out.sheet_frames.end(), frame)) {
            std::lock_guard lock(mutex);
            sheet.emplace(frame, image);
        }
        if (scratch) {
            sim::Image opaque = image;
            flatten(opaque, video_background);
            // Numbered from 0 whatever the range: frames 24 to 47 become 000000.png to 000023.png.
            // Flattening works on a copy because the frame file may have to keep its alpha.
            write_png(scratch->path() + "/" + frame_path("%06d.png", frame - first), opaque, 8);
        }
        // The host's colour is straight; an OpenEXR file holds it premultiplied.
        if (exr_frames) premultiply(image);
        write_image(frame_path(out.frames, frame), image, out.png_bits);
        meter.frame_done(backend_so_far());
    };
    // Frames waiting for the writers: one per render thread keeps both sides
    // busy without holding many frames in memory.
    FrameWriter writer(jobs > 2 ? 2 : 1, static_cast<std::size_t>(jobs), write_one);

    const auto render_one = [&](int64_t frame) {
        sim::RenderRequest request;
        request.time = s.host->frame_time(frame);
        request.depth = s.depth;
        request.downsample_x = request.downsample_y =
            PF_RationalScale{1, static_cast<A_u_long>(s.downsample)};
        request.poison_output = false;
        const sim::RenderResult r = s.host->smart_render(request);
        if (r.err == PF_Err_OUT_OF_MEMORY) {
            throw ToolError(out_of_memory_text(frame, jobs, s.downsample, frame_bytes));
        }
        if (r.err != PF_Err_NONE || !r.output) {
            throw ToolError("frame " + std::to_string(frame) + ": the effect failed (error " +
                            std::to_string(r.err) + ")" +
                            (r.message.empty() ? "" : ": " + r.message));
        }
        sim::Image image = composition_frame(*r.output, s);
        // Done before the push, so a chosen background reaches the frame file, the sheet and the
        // video alike. Alpha is 1 from here on, and the later flattening for the video leaves the
        // colours as they are.
        if (out.background) flatten(image, *out.background);
        // A false result stops the rendering without filling `failure`; the reason is then taken
        // from what writer.finish throws.
        if (!writer.push(frame, std::move(image))) stop.store(true);
    };
    const auto worker = [&]() {
        while (!stop.load()) {
            // fetch_add gives each number to one thread only, so sharing out the work needs no
            // lock. With a count of 10, a thread that draws 10 or more has nothing left to do.
            const int64_t k = next.fetch_add(1);
            if (k >= count) return;
            // An exception leaving a thread's function would end the process, so the handlers turn
            // it into text. The first render failure is kept and later ones are dropped; other
            // threads finish the frame in hand before they see `stop`.
            try {
                render_one(first + k);
            } catch (const std::bad_alloc&) {
                std::lock_guard lock(mutex);
                if (failure.empty())
                    failure = out_of_memory_text(first + k, jobs, s.downsample, frame_bytes);
                stop.store(true);
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                if (failure.empty()) failure = e.what();
                stop.store(true);
            }
        }
    };
    const int threads = static_cast<int>(std::min<int64_t>(jobs, count));
    {
        std::vector<std::jthread> pool;
        // Starts at 1 because the calling thread works too: 4 threads means 3 started here. The
        // block's end joins them, as jthread does on destruction, so nothing is pushed after
        // writer.finish.
        for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
    }
    // A render's failure comes first; a write's shows when no render failed.
    try {
        writer.finish();
    } catch (const std::exception& e) {
        // The rendering threads have been joined by now, so `failure` can be used without the
        // mutex.
        if (failure.empty()) failure = e.what();
    }
    meter.finish();
    report.seconds = meter.seconds();
    report.fps = report.seconds > 0 ? static_cast<double>(count) / report.seconds : 0;

    // Stands before the throw below, so the effect's log is printed for a failed render as well.
    if (options.log) {
        for (const std::string& line : s.host->log_lines()) {
            std::fprintf(options.messages, "effect log: %s\n", line.c_str());
        }
    }
    // A failed render goes no further, so no sheet or video is made from part of the frames. The
    // scratch folder is removed as the stack unwinds.
    if (!failure.empty()) throw ToolError(failure);
    // A short render can end before backend_so_far has seen the line, as it looks no more than
    // once in 250 ms, so the log is read once more here.
    report.backend = backend.empty() ? backend_in(s.host->log_lines()) : backend;
    if (report.backend.empty()) report.backend = "none (frames passed through unchanged)";

    if (!out.contact_sheet.empty()) {
        std::vector<std::pair<int64_t, const sim::Image*>> frames;
        // The pointers stay valid because the map is not changed any more, and walking it gives
        // the frames in ascending order.
        for (const auto& [frame, image] : sheet) frames.emplace_back(frame, &image);
        ContactSheetOptions sheet_options;
        if (out.background) sheet_options.background = *out.background;
        write_png(out.contact_sheet, contact_sheet(frames, sheet_options), 8);
        report.contact_sheet = out.contact_sheet;
    }
    if (scratch) {
        // Encodes the opaque 8-bit copies, not the output frames, which may hold alpha or be
        // OpenEXR files.
        encode_video(*out.ffmpeg, scratch->path(), count, s.rate.fps(), out.video);
        report.video = out.video;
    }
    return report;
}

}  // namespace korvane::render
