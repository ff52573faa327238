#include "render/exr_header_walk.h"

#include <cstdint>
#include <fstream>

#include "platform/os/os.h"

namespace korvane::render {

namespace {

// The header is a list of attributes, each a name and a type name (both
// zero-terminated), a 32-bit little-endian size and that many bytes; an empty
// name ends a header. Multi-part files list headers until an empty one.
constexpr uint32_t kMultiPartFlag = 0x1000;
constexpr std::size_t kLongestName = 255;
constexpr int kMostAttributes = 10000;

bool read_name(std::istream& in, std::string& name) {
    name.clear();
    for (char c; in.get(c);) {
        if (c == '\0') return true;
        if (name.size() == kLongestName) return false;
        name.push_back(c);
    }
    return false;
}

bool read_u32(std::istream& in, uint32_t& value) {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    value = b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    return true;
}

}  // namespace

std::string exr_header_problem(const std::string& path) {
    std::ifstream in(os::native_path(path), std::ios::binary);
    if (!in) return "";  // the library reports the file itself
    in.seekg(0, std::ios::end);
    const std::streamoff file_size = in.tellg();
    in.seekg(0);
    uint32_t magic = 0, version = 0;
    if (!read_u32(in, magic) || !read_u32(in, version)) return "file too short for a header";
    const bool multi_part = (version & kMultiPartFlag) != 0;
    std::string name, type;
    for (int attributes = 0;; ++attributes) {
        if (attributes == kMostAttributes) return "too many header attributes";
        if (!read_name(in, name)) return "header cut short";
        if (name.empty()) {
            // End of a header; a multi-part file ends with an empty header.
            if (!multi_part || in.peek() == '\0') return "";
            continue;
        }
        uint32_t size = 0;
        if (!read_name(in, type) || !read_u32(in, size)) {
            return "header cut short in attribute \"" + name + "\"";
        }
        const std::streamoff at = in.tellg();
        if (static_cast<std::streamoff>(size) > file_size - at) {
            return "header attribute \"" + name + "\" declares " + std::to_string(size) +
                   " bytes, more than the file holds";
        }
        in.seekg(at + static_cast<std::streamoff>(size));
    }
}

}  // namespace korvane::render
