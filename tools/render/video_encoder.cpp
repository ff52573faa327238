#include "render/video_encoder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/os/os.h"
#include "render/text_util.h"
#include "render/tool_error.h"

extern char** environ;

namespace korvane::render {

namespace {

namespace fs = std::filesystem;

std::string last_lines(const std::string& path, std::size_t max_chars) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = trim(s.str());
    if (text.size() > max_chars) text = "..." + text.substr(text.size() - max_chars);
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// Runs `args` with stdout and stderr going to `log`; returns the exit status
// (-1 when the program did not run to an exit).
int run(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw ToolError(args[0] + ": cannot run: " + std::strerror(spawned));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    const std::string ext = lower(fs::path(path).extension().string());
    if (ext == ".mp4") return VideoKind::Mp4;
    if (ext == ".gif") return VideoKind::Gif;
    throw ToolError(path + ": a video must end in .mp4 or .gif");
}

void encode_video(const std::string& ffmpeg, const std::string& frame_folder, int64_t frames,
                  double fps, const std::string& path) {
    const VideoKind kind = video_kind(path);
    const fs::path target(path);
    // The temporary keeps the folder (same file system, so the rename is
    // atomic); the container is named explicitly since its name ends oddly.
    const std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".partial")).string();
    const std::string log = (fs::path(frame_folder) / "ffmpeg.log").string();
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
    const int status = run(args, log);
    std::error_code ignored;
    if (status != 0 || !fs::is_regular_file(temporary, ignored)) {
        fs::remove(temporary, ignored);
        const std::string words = last_lines(log, 300);
        throw ToolError(path + ": ffmpeg failed (exit " + std::to_string(status) + ")" +
                        (words.empty() ? "" : ": " + words));
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, ignored);
        throw ToolError(path + ": cannot write: " + error.message());
    }
}

}  // namespace korvane::render
