// Everything one render is made of: layers, composition, controls, outputs.
// The command line fills it in, a project file stores it, and the render
// reads only this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::render {

// One control's setting as the user wrote it (see setting_text.h); checked
// against the control once the plug-in is loaded.
struct ControlSetting {
    std::string control;  // English or Chinese name, or "#<ParamId>"
    std::string value;
    friend bool operator==(const ControlSetting&, const ControlSetting&) = default;
};

struct FrameRange {
    int64_t first = 0;
    int64_t last = 0;
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

struct Project {
    // Layers: a PNG or OpenEXR file, or a numbered sequence ("shot_%04d.png",
    // "shot_####.png"). Empty: no such layer.
    std::string input;
    std::string front;    // Front Content
    std::string back;     // Back Content
    std::string texture;  // Texture Source
    // How the layer files hold alpha: "straight", "premultiplied", or "" for
    // each file's format (PNG straight, OpenEXR premultiplied).
    std::string layer_alpha;

    // Composition. Width and height 0: the input layer's size.
    int width = 0;
    int height = 0;
    double fps = 30;
    std::string duration;  // "4s", "120f"; empty: 4 s, or a sequence's length
    std::optional<FrameRange> range;
    int downsample = 1;  // render at 1/N resolution
    int depth = 8;       // 8, 16 or 32 bits per channel, as the host hands the effect

    // Controls.
    std::string language = "en";  // "en" or "zh": the host's language
    std::string preset;           // a Paper Preset item, applied before the controls
    std::vector<ControlSetting> controls;
    // Crease edits made after the controls, in order: "add", "delete N",
    // "unsync N" (see crease_edits.h).
    std::vector<std::string> creases;

    // Output. Paths are as given; a project file stores them relative to itself.
    std::string frames = "out/frame_%04d.png";
    int png_bits = 0;           // 8 or 16; 0: 8 for an 8-bit render, else 16
    std::string contact_sheet;  // "": contact_sheet.png beside the frames; "none": no sheet
    int contact_frames = 12;    // frames shown on the contact sheet
    std::string video;          // .mp4 or .gif, made with ffmpeg; "": none
    std::string background;     // colour frames are flattened onto; "": keep alpha

    friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace korvane::render
