// The plug-in resource the host lists effects from before it runs any of
// their code: on Windows the "PiPL" resource number 16000 of the DLL.
//
// Layout (little-endian): a 16-bit 1, a 32-bit 0, a 32-bit property count,
// then per property a vendor code and a key code (four characters each,
// stored last letter first), a 32-bit 0, a 32-bit data length (a multiple of
// 4) and the data. Texts are Pascal strings, the entry point a C string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/host.h"

namespace korvane::sim {

inline constexpr const char* kPluginResourceType = "PiPL";
inline constexpr int kPluginResourceNumber = 16000;

struct ResourceProperty {
    std::string vendor, key;  // as read: "8BIM", "kind"
    std::string data;         // with its padding
};

// The properties in their order; Error "plug-in resource: ..." when the bytes
// do not follow the layout.
std::vector<ResourceProperty> parse_plugin_resource(std::string_view bytes);

// The registration data the properties carry, in the record the register
// callback fills: kind, name, catg, 8664 (the Windows x64 entry point), eSVR,
// eVER, eGLO, eGL2, eMNA, aeRD, eURL. Error when one is missing or repeated.
PluginInfo plugin_info_from_resource(const std::vector<ResourceProperty>& properties);

}  // namespace korvane::sim
