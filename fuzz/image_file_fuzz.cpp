// korvane-render's image reader on arbitrary file contents: every input is
// either a clean ToolError or an image within the reader's limits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/alpha_convention.h"
#include "render/image_file.h"
#include "render/tool_error.h"

namespace {

// One scratch file per process; the reader opens files by name, so each
// input is written there first.
const std::string& scratch_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/korvane-fuzz-image-" +
               std::to_string(getpid());
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvane::render;
    const std::string& path = scratch_path();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    try {
        const LoadedImage loaded = read_image(path);
        const auto& img = loaded.image;
        if (img.width < 0 || img.height < 0 || img.width > kMaxImageSide ||
            img.height > kMaxImageSide ||
            static_cast<int64_t>(img.width) * img.height > kMaxImagePixels ||
            img.pixels.size() != static_cast<size_t>(img.width) * img.height) {
            std::abort();
        }
        if (loaded.format == FileFormat::Png && loaded.bits != 8 && loaded.bits != 16) std::abort();
        // The header alone gives the size the whole read found.
        if (read_image_size(path) != std::make_pair(img.width, img.height)) std::abort();
        // Whatever the file holds (NaN, infinities, negative alpha), the alpha
        // conversions take it.
        korvane::sim::Image copy = img;
        unpremultiply(copy);
        premultiply(copy);
    } catch (const ToolError&) {
    }
    return 0;
}
