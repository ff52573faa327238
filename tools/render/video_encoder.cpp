#include "render/video_encoder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/os/os.h"
#include "render/atomic_file.h"
#include "render/child_process.h"
#include "render/text_util.h"
#include "render/tool_error.h"

namespace korvane::render {

namespace {

namespace fs = std::filesystem;

std::string last_lines(const std::string& path, std::size_t max_chars) {
    std::ifstream in(os::native_path(path));
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = trim(s.str());
    if (text.size() > max_chars) text = "..." + text.substr(text.size() - max_chars);
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

std::optional<std::string> find_ffmpeg() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
#ifdef _WIN32
    // Windows separates PATH entries with ';', may quote one that holds a
    // ';', and runs a program by its ".exe" file; there is no execute bit.
    for (std::string dir : split(path, ';')) {
        if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') {
            dir = dir.substr(1, dir.size() - 2);
        }
        if (dir.empty()) continue;
        const char last = dir.back();
        const std::string candidate =
            dir + (last == '\\' || last == '/' ? "" : "\\") + "ffmpeg.exe";
        std::error_code error;
        if (fs::is_regular_file(os::native_path(candidate), error)) return candidate;
    }
#else
    for (const std::string& dir : split(path, ':')) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/ffmpeg";
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
#endif
    return std::nullopt;
}

VideoKind video_kind(const std::string& path) {
    const std::string ext = lower(os::utf8_path(os::native_path(path).extension()));
    if (ext == ".mp4") return VideoKind::Mp4;
    if (ext == ".gif") return VideoKind::Gif;
    throw ToolError(path + ": a video must end in .mp4 or .gif");
}

void encode_video(const std::string& ffmpeg, const std::string& frame_folder, int64_t frames,
                  double fps, const std::string& path) {
    const VideoKind kind = video_kind(path);
    const fs::path target = os::native_path(path);
    // The temporary keeps the folder (same file system, so the rename is
    // atomic); the container is named explicitly since its name ends oddly.
    const std::string temporary = os::utf8_path(
        target.parent_path() /
        os::native_path(std::string(".").append(os::utf8_path(target.filename())) + ".partial"));
    const std::string log = os::utf8_path(os::native_path(frame_folder) / "ffmpeg.log");
    // ffmpeg reads the whole input name as a pattern: a '%' in the folder's
    // name must be doubled to stay itself.
    std::string frame_pattern;
    for (const char c : frame_folder) {
        frame_pattern += c == '%' ? std::string("%%") : std::string(1, c);
    }
    frame_pattern += "/%06d.png";
    std::vector<std::string> args = {
        ffmpeg,        "-hide_banner",   "-loglevel",           "error", "-y",
        "-framerate",  number_text(fps), "-start_number",       "0",     "-i",
        frame_pattern, "-frames:v",      std::to_string(frames)};
    if (kind == VideoKind::Mp4) {
        // Even sizes and 4:2:0 chroma: what players expect of an MP4.
        for (const char* a : {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt",
                              "yuv420p", "-crf", "18", "-movflags", "+faststart", "-f", "mp4"}) {
            args.emplace_back(a);
        }
    } else {
        // One palette made from the whole clip keeps the paper's tones smooth.
        for (const char* a :
             {"-vf", "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse", "-loop", "0",
              "-f", "gif"}) {
            args.emplace_back(a);
        }
    }
    args.push_back(temporary);
    const int status = run_child(ChildRun{args, log, log, {}, {}});
    std::error_code ignored;
    if (status != 0 || !fs::is_regular_file(os::native_path(temporary), ignored)) {
        fs::remove(os::native_path(temporary), ignored);
        const std::string words = last_lines(log, 300);
        throw ToolError(path + ": ffmpeg failed (exit " + std::to_string(status) + ")" +
                        (words.empty() ? "" : ": " + words));
    }
    if (const int error = replace_file(temporary, path); error != 0) {
        fs::remove(os::native_path(temporary), ignored);
        throw ToolError(path + ": cannot write: " + std::strerror(error));
    }
}

}  // namespace korvane::render
