// MP4 and GIF through ffmpeg, an optional program: found on PATH, run
// directly (no shell), writing to a temporary name that is renamed into
// place only when ffmpeg succeeded.
#pragma once

#include <optional>
#include <string>

namespace korvane::render {

// The ffmpeg program on PATH, if there is one.
std::optional<std::string> find_ffmpeg();

enum class VideoKind { Mp4, Gif };

// .mp4 or .gif by extension (any case); throws ToolError otherwise.
VideoKind video_kind(const std::string& path);

// Encodes the opaque PNG frames 000000.png, 000001.png ... of `frame_folder`
// at `fps` into `path`. Throws ToolError with ffmpeg's last words when it
// fails.
void encode_video(const std::string& ffmpeg, const std::string& frame_folder, int64_t frames,
                  double fps, const std::string& path);

}  // namespace korvane::render
