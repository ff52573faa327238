/*
 * Turns the raw bytes of a plug-in resource into a registration record in two passes. The first
 * pass splits the bytes into vendor, key and data and checks only the layout. The second looks the
 * properties up by key and decodes each as a text, a number or a code. The passes share no state,
 * so the list from the first is the whole input of the second. A broken rule in either pass throws
 * and no partial result comes back.
 */
#include "sim/plugin_resource.h"

#include <cstdint>
#include <map>

#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

[[noreturn]] void bad(const std::string& what) {
    throw Error("plug-in resource: " + what);
}

// Reads no bounds itself: the caller must have proved that four bytes exist at `at`. The cast to
// unsigned char keeps a byte such as 0xF0 from being sign-extended over the higher bytes.
uint32_t read32(std::string_view bytes, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A four-character code stored as a little-endian number: letters reversed.
std::string code(std::string_view bytes, std::size_t at) {
    return {bytes[at + 3], bytes[at + 2], bytes[at + 1], bytes[at]};
}

// The first byte is the length and the rest may be padding: a 5, "Hello" and two zero bytes give
// "Hello". A length byte of 0 gives an empty text.
std::string pascal_text(const std::string& key, const std::string& data) {
    if (data.empty() || std::size_t{1} + static_cast<unsigned char>(data[0]) > data.size()) {
        bad(key + " is not a Pascal string");
    }
    return data.substr(1, static_cast<unsigned char>(data[0]));
}

std::string c_text(const std::string& key, const std::string& data) {
    const std::size_t end = data.find('\0');
    if (end == std::string::npos) bad(key + " is not NUL-terminated");
    return data.substr(0, end);
}

uint32_t number(const std::string& key, const std::string& data) {
    if (data.size() != 4) bad(key + " holds " + std::to_string(data.size()) + " bytes, not 4");
    return read32(data, 0);
}

}  // namespace

std::vector<ResourceProperty> parse_plugin_resource(std::string_view bytes) {
    if (bytes.size() < 10) bad("shorter than its header");
    const unsigned marker = static_cast<unsigned char>(bytes[0]) |
                            static_cast<unsigned>(static_cast<unsigned char>(bytes[1])) << 8;
    if (marker != 1 || read32(bytes, 2) != 0) bad("not a Windows property list");
    const uint32_t count = read32(bytes, 6);
    std::vector<ResourceProperty> properties;
    std::size_t at = 10;
    for (uint32_t i = 0; i < count; ++i) {
        // `at` never passes the end, so this subtraction cannot wrap. A count larger than the data
        // allows ends here.
        if (bytes.size() - at < 16) bad("property " + std::to_string(i) + " is cut short");
        const uint32_t length = read32(bytes, at + 12);
        if (length % 4 != 0) bad(code(bytes, at + 4) + " is not padded to 4 bytes");
        // Compared by subtraction, because adding a huge length to `at` could overflow where
        // size_t has 32 bits. The 16 bytes were proved present above.
        if (bytes.size() - at - 16 < length) bad(code(bytes, at + 4) + " runs past the end");
        properties.push_back(
            {code(bytes, at), code(bytes, at + 4), std::string(bytes.substr(at + 16, length))});
        at += 16 + length;
    }
    if (at != bytes.size())
        bad(std::to_string(bytes.size() - at) + " bytes after the last property");
    return properties;
}

PluginInfo plugin_info_from_resource(const std::vector<ResourceProperty>& properties) {
    std::map<std::string, std::string> by_key;
    for (const ResourceProperty& p : properties) {
        if (p.vendor != "8BIM") bad(p.key + " has vendor " + p.vendor);
        if (!by_key.emplace(p.key, p.data).second) bad(p.key + " appears twice");
    }
    // Returns a reference into by_key, which is not changed after the loop above and outlives each
    // use.
    const auto data = [&](const char* key) -> const std::string& {
        const auto it = by_key.find(key);
        if (it == by_key.end()) bad(std::string("no ") + key);
        return it->second;
    };
    PluginInfo info;
    const std::string& kind = data("kind");
    if (kind.size() != 4) bad("kind is not a four-character code");
    info.kind = code(kind, 0);
    info.name = pascal_text("name", data("name"));
    info.category = pascal_text("catg", data("catg"));
    info.entry_point = c_text("8664", data("8664"));
    // The major number is in the upper half: 0x000D0002 gives 13 and 2.
    const uint32_t api = number("eSVR", data("eSVR"));
    info.api_major = static_cast<A_long>(api >> 16);
    info.api_minor = static_cast<A_long>(api & 0xffff);
    info.version = number("eVER", data("eVER"));
    info.out_flags = static_cast<A_long>(number("eGLO", data("eGLO")));
    info.out_flags2 = static_cast<A_long>(number("eGL2", data("eGL2")));
    info.match_name = pascal_text("eMNA", data("eMNA"));
    info.reserved_info = static_cast<A_long>(number("aeRD", data("aeRD")));
    info.support_url = pascal_text("eURL", data("eURL"));
    return info;
}

}  // namespace korvane::sim
