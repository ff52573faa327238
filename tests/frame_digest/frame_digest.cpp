// frame_digest: renders a few frames of a table of looks through the
// simulated host and prints one 64-bit digest per frame, so that two builds
// (Linux, and Windows under wine) can be compared frame by frame without an
// image library. scripts/frame_digests runs both and names any frame that
// differs.
//
//   frame_digest PLUGIN LAYER.pam
//
// LAYER.pam is an 8-bit RGBA PAM image with straight alpha, as written by
// tools/png_to_pam.py (the demo layer). Output: "look frame digest" lines.
// Exit status 0, or 1 with a message on stderr for a bad file or a failed
// render.
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "params/choices.h"
#include "params/param_ids.h"
#include "sim/host.h"

namespace korvane {
namespace {

using sim::Host;
using sim::Id;

// Reads a PAM (P7) image with DEPTH 4, MAXVAL 255, TUPLTYPE RGB_ALPHA, and
// premultiplies it as the host's layers are.
sim::Image read_pam(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string line;
    std::getline(in, line);
    if (line != "P7") throw std::runtime_error(path + " is not a PAM file");
    int width = 0, height = 0, depth = 0, maxval = 0;
    while (std::getline(in, line) && line != "ENDHDR") {
        std::istringstream f(line);
        std::string key;
        f >> key;
        if (key == "WIDTH") f >> width;
        if (key == "HEIGHT") f >> height;
        if (key == "DEPTH") f >> depth;
        if (key == "MAXVAL") f >> maxval;
    }
    if (line != "ENDHDR" || depth != 4 || maxval != 255 || width <= 0 || height <= 0 ||
        width > 16384 || height > 16384) {
        throw std::runtime_error(path + ": not an 8-bit RGBA PAM image of a sane size");
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * height * 4);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        throw std::runtime_error(path + ": the pixels end early");
    }
    sim::Image image(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned char* p = &bytes[4 * i];
        const float a = static_cast<float>(p[3]) / 255.0f;
        image.pixels[i] = {static_cast<float>(p[0]) / 255.0f * a,
                           static_cast<float>(p[1]) / 255.0f * a,
                           static_cast<float>(p[2]) / 255.0f * a, a};
    }
    return image;
}

// FNV-1a over the bits of every channel of every pixel, and the size.
uint64_t digest(const sim::PixelBuffer& buffer) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    };
    mix(static_cast<uint32_t>(buffer.width()));
    mix(static_cast<uint32_t>(buffer.height()));
    const sim::Image image = buffer.to_image();
    for (const sim::Rgba& p : image.pixels) {
        for (float c : {p.r, p.g, p.b, p.a}) mix(std::bit_cast<uint32_t>(c));
    }
    return h;
}

void choose(Host& host, ParamId id, int item) {
    host.set(Id{static_cast<A_long>(id)}, static_cast<double>(item));
}

void preset(Host& host, PaperPreset p) {
    choose(host, pid::kPaperPreset, item_of(p));
    const sim::CommandResult r = host.user_changed_param(Id{pid::kPaperPreset});
    if (r.err != PF_Err_NONE) throw std::runtime_error("the effect refused a preset");
}

struct Look {
    const char* name;
    sim::PixelFormat depth;
    std::function<void(Host&)> set;
};

// The looks cover the paths whose arithmetic reaches the pixels: folding,
// lighting and a tilted view, halftone print, torn edges with fibres, drop
// shadow, the surface marks and wrinkles. Every frame is 32-bit float, so no
// rounding to 8 or 16 bits hides a difference in the last bits.
const Look kLooks[] = {
    {"default", sim::PixelFormat::Float32, [](Host&) {}},
    {"tilted", sim::PixelFormat::Float32,
     [](Host& h) {
         h.set(Id{pid::kHorizontalView}, 25.0);
         h.set(Id{pid::kVerticalView}, -15.0);
     }},
    {"newspaper_halftone", sim::PixelFormat::Float32,
     [](Host& h) {
         preset(h, PaperPreset::kNewspaperPrint);
         choose(h, pid::kPrintMode, item_of(PrintMode::kColour));
     }},
    {"handmade_torn", sim::PixelFormat::Float32,
     [](Host& h) {
         preset(h, PaperPreset::kHandmadeTornPaper);
         h.set(Id{pid::kFiberStrength}, 80.0);
     }},
    {"aged_poster_shadow", sim::PixelFormat::Float32,
     [](Host& h) {
         preset(h, PaperPreset::kAgedPoster);
         h.set(Id{pid::kDropShadowStrength}, 60.0);
     }},
    {"old_letter", sim::PixelFormat::Float32, [](Host& h) { preset(h, PaperPreset::kOldLetter); }},
    {"marks", sim::PixelFormat::Float32,
     [](Host& h) {
         h.set(Id{pid::kWaterStainStrength}, 70.0);
         h.set(Id{pid::kSmudgeStrength}, 60.0);
         h.set(Id{pid::kDustStrength}, 50.0);
         h.set(Id{pid::kOldCreaseStrength}, 80.0);
         choose(h, pid::kFoldedForm, item_of(FoldedForm::kIrregular));
     }},
};

int run(const std::string& plugin, const std::string& layer_path) {
    const sim::Image layer = read_pam(layer_path);
    for (const Look& look : kLooks) {
        sim::HostOptions options;
        options.time_scale = 1;  // one unit a second
        options.check_input_writes = false;
        options.project_depth = look.depth;
        Host host(plugin, options);
        host.set_input(layer);
        look.set(host);
        // Folding up over four seconds: progress 100, 75, 50 and 25.
        host.set_keyframes(Id{pid::kUnfoldProgress}, {{0, 100.0}, {4, 0.0}});
        for (A_long t = 0; t < 4; ++t) {
            sim::RenderRequest req;
            req.time = t;
            req.depth = look.depth;
            req.downsample_x = {1, 1};
            req.downsample_y = {1, 1};
            const sim::RenderResult r = host.smart_render(req);
            if (r.err != PF_Err_NONE || !r.output) {
                std::fprintf(stderr, "frame_digest: %s frame %d failed (error %d): %s\n", look.name,
                             static_cast<int>(t), static_cast<int>(r.err), r.message.c_str());
                return 1;
            }
            std::printf("%s %d %016" PRIx64 "\n", look.name, static_cast<int>(t),
                        digest(*r.output));
        }
    }
    return 0;
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: frame_digest PLUGIN LAYER.pam\n");
        return 2;
    }
    try {
        return korvane::run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame_digest: %s\n", e.what());
        return 1;
    }
}
