// Reading the plug-in resource the way the host does, from hand-made bytes.
#include "sim/plugin_resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_error.h"

namespace korvane::sim {
namespace {

// Stores the low byte first, so 0x88622 becomes 22 86 08 00.
void put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Codes are written last letter first, as a little-endian number stores them.
std::string reversed(std::string code) {
    return {code.rbegin(), code.rend()};
}

// One property before encoding. The key and vendor are held in reading order; resource() reverses
// them and works out the length field from the padded data.
struct Property {
    std::string key;
    std::string data;  // padded by the builder
    std::string vendor = "8BIM";
};

// The length takes one byte, so text may have at most 255 letters. An empty text still gives one
// zero byte, which resource() pads to four.
std::string pascal(const std::string& text) {
    return std::string(1, static_cast<char>(text.size())) + text;
}

std::string word(uint32_t value) {
    std::string out;
    put32(out, value);
    return out;
}

std::string resource(const std::vector<Property>& properties) {
    // The braces make two characters, 1 and 0. With the zero word and the property count after
    // them the header is 10 bytes long, the offset the malformed cases below count from.
    std::string out = {1, 0};
    put32(out, 0);
    put32(out, static_cast<uint32_t>(properties.size()));
    for (const Property& p : properties) {
        // Padding a copy first makes the length written below include it: "EffectMain" with its
        // terminator is 11 bytes and is stored as 12.
        std::string data = p.data;
        while (data.size() % 4 != 0) data.push_back('\0');
        out += reversed(p.vendor) + reversed(p.key);
        put32(out, 0);
        put32(out, static_cast<uint32_t>(data.size()));
        out += data;
    }
    return out;
}

// The tests pick properties by position (1 is the name, 3 the entry point, 10 aeRD), so a new one
// belongs at the end.
std::vector<Property> registration() {
    return {
        {"kind", reversed("eFKT")},  {"name", pascal("korvane")},
        {"catg", pascal("Tessaro")}, {"8664", std::string("EffectMain") + '\0'},
        {"ePVR", word(0x00020000)},  {"eSVR", word((13u << 16) | 28u)},
        {"eVER", word(0x88622)},     {"eGLO", word(0x06008006)},
        {"eGL2", word(0x08001409)},  {"eMNA", pascal("Korvane.Native")},
        {"aeRD", word(8)},           {"eURL", pascal("")},
    };
}

TEST(PluginResource, ReadsTheRegistrationData) {
    const std::vector<ResourceProperty> properties =
        parse_plugin_resource(resource(registration()));
    ASSERT_EQ(properties.size(), 12u);
    EXPECT_EQ(properties[0].vendor, "8BIM");
    EXPECT_EQ(properties[0].key, "kind");
    EXPECT_EQ(properties[3].data, std::string("EffectMain\0\0", 12)) << "padded to 4 bytes";

    const PluginInfo info = plugin_info_from_resource(properties);
    EXPECT_EQ(info.kind, "eFKT");
    EXPECT_EQ(info.name, "korvane");
    EXPECT_EQ(info.category, "Tessaro");
    EXPECT_EQ(info.entry_point, "EffectMain");
    EXPECT_EQ(info.api_major, 13);
    EXPECT_EQ(info.api_minor, 28);
    EXPECT_EQ(info.version, 0x88622u);
    EXPECT_EQ(info.out_flags, 0x06008006);
    EXPECT_EQ(info.out_flags2, 0x08001409);
    EXPECT_EQ(info.match_name, "Korvane.Native");
    EXPECT_EQ(info.reserved_info, 8);
    EXPECT_EQ(info.support_url, "");
}

TEST(PluginResource, MalformedBytesAreAnErrorNeverARead) {
    const std::string good = resource(registration());
    std::string unpadded = resource({{"kind", reversed("eFKT")}});
    // Past the 10-byte header come vendor, key and a zero word, 12 bytes, so this is the low byte
    // of the first length. It drops from 4 to 3 while the data keeps its 4 bytes.
    unpadded[10 + 12] = 3;  // the length of kind's data
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // The cuts follow the layout: 9 bytes is one short of the header, 10 + 8 stops after the first
    // vendor and key, and dropping 2 bytes leaves the last property half of its 4 data bytes.
    const Case cases[] = {
        {"no header", good.substr(0, 9), "shorter than its header"},
        {"the Mac form", std::string(1, '\0') + good.substr(1), "not a Windows property list"},
        {"cut in a property", good.substr(0, good.size() - 2), "runs past the end"},
        {"cut between properties", good.substr(0, 10 + 8), "cut short"},
        {"trailing bytes", good + "xx", "2 bytes after the last property"},
        {"length not padded", unpadded, "kind is not padded"},
    };
    for (const Case& c : cases) {
        try {
            parse_plugin_resource(c.bytes);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& e) {
            // A fragment is enough, so the message may gain context without breaking the test. An
            // exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

TEST(PluginResource, EveryRegistrationFieldMustBeThereOnce) {
    // Runs both stages, so the throws expected below may come from either the parser or the field
    // lookup.
    const auto info_of = [](const std::vector<Property>& properties) {
        return plugin_info_from_resource(parse_plugin_resource(resource(properties)));
    };
    std::vector<Property> missing = registration();
    missing.erase(missing.begin() + 10);  // aeRD
    EXPECT_THROW(info_of(missing), Error);

    std::vector<Property> twice = registration();
    twice.push_back({"name", pascal("other")});
    EXPECT_THROW(info_of(twice), Error);

    std::vector<Property> vendor = registration();
    vendor[1].vendor = "ABCD";
    EXPECT_THROW(info_of(vendor), Error);

    std::vector<Property> long_text = registration();
    long_text[1].data = std::string(1, '\x20') + "korvane";  // claims 32 letters
    EXPECT_THROW(info_of(long_text), Error);

    std::vector<Property> unterminated = registration();
    // Eight letters already fill two words, so the builder adds no zero byte that could pass for a
    // terminator.
    unterminated[3].data = "EffectMa";
    EXPECT_THROW(info_of(unterminated), Error);
}

}  // namespace
}  // namespace korvane::sim
