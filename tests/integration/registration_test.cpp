// Loading the plug-in: registration, global setup, the control list in both
// languages, legacy hosts and the About box.
#include <gtest/gtest.h>

#include "integration/integration_support.h"

namespace korvane::test {
namespace {

using sim::Host;
using sim::HostOptions;
using sim::Id;
using sim::Index;

// The default minor version, 28, is the one the registration test expects the effect to report.
// Passing a lower one, such as 17, gives a host that calls itself legacy.
HostOptions with_language(const char* tag, A_long minor = 28) {
    HostOptions o;
    o.language = tag;
    o.api_minor = minor;
    return o;
}

TEST(Registration, RegistersTheEffectAndReportsItsVersionAndFlags) {
    Host host(kPlugin);
    const sim::PluginInfo& info = host.plugin_info();
    EXPECT_EQ(info.name, "korvane");
    EXPECT_EQ(info.match_name, "Korvane.Native");
    EXPECT_EQ(info.category, "Tessaro");
    EXPECT_EQ(info.entry_point, "EffectMain");
    EXPECT_EQ(info.kind, "eFKT");
    EXPECT_EQ(info.api_major, 13);
    EXPECT_EQ(info.api_minor, 28);
    EXPECT_EQ(info.reserved_info, 8);
    EXPECT_EQ(host.registration_calls(), 1);

    const sim::CommandResult& setup = host.global_setup_result();
    EXPECT_EQ(setup.err, 0);
    // ALegacyHostGetsTheSameControlList expects this same literal, so a new version value has to
    // be changed in both tests.
    EXPECT_EQ(setup.version, 0x88622u);
    EXPECT_EQ(setup.out_flags, 0x06008006);
    EXPECT_EQ(setup.out_flags2, 0x08001409);
    EXPECT_TRUE(setup.host_errors.empty()) << joined(setup.host_errors);
    EXPECT_EQ(info.version, setup.version) << "registration and global setup agree";
    // Comparing whole vectors demands exactly one such line with exactly this text, so a second
    // global setup, or a token added or moved, fails here.
    EXPECT_EQ(log_lines_starting(host, "global setup"),
              std::vector<std::string>{
                  "global setup v1.1.0 mfr concurrent-cache leased-gpu legacy-host cache34 "
                  "menu-order closed-content hinge-only pixel-mesh bilingual"});
}

TEST(Registration, RegistersEveryControlWithNamesInTheHostsLanguage) {
    // One row per host language. The strings are compared exactly: the Chinese group name has a
    // space before the 5 and the Chinese seed name has none.
    struct Case {
        const char* tag;
        const char* unfold;
        const char* crease5_group;
        const char* crease5_seed;
        const char* folded_form_item4;
    };
    const Case cases[] = {
        {"en_US", "Unfold Progress", "Crease 5", "Crease 5 Seed", "Irregular"},
        {"zh_CN", "展开进度", "折痕 5", "折痕5种子", "不规则"},
    };
    for (const Case& c : cases) {
        Host host(kPlugin, with_language(c.tag));
        const sim::CommandResult& setup = host.params_setup_result();
        EXPECT_EQ(setup.err, 0) << c.tag;
        EXPECT_EQ(setup.num_params, kParamCount) << c.tag;
        EXPECT_TRUE(setup.host_errors.empty()) << joined(setup.host_errors);
        EXPECT_EQ(host.param_count(), kParamCount);
        EXPECT_EQ(host.custom_ui_flags(), PF_CustomEFlag_EFFECT);

        // Index is a position in the control list and Id the number a control carries wherever it
        // stands. Both are pinned here, so moving or renumbering Unfold Progress fails.
        EXPECT_EQ(host.definition(Index{3}).name(), c.unfold) << c.tag;
        EXPECT_EQ(host.definition(Index{3}).id(), pid::kUnfoldProgress);
        EXPECT_EQ(host.definition(Id{1408}).name(), c.crease5_group) << c.tag;
        EXPECT_EQ(host.definition(Id{1408}).type(), PF_Param_GROUP_START);
        const sim::ParamDefinition seed = host.definition(Id{149});
        EXPECT_EQ(seed.name(), c.crease5_seed) << c.tag;
        EXPECT_EQ(seed.def().u.sd.dephault, 11);
        // The list counts from 0, so at(3) is the fourth item.
        EXPECT_EQ(host.definition(Id{288}).popup_items().at(3), c.folded_form_item4) << c.tag;
        // The group end of Old Creases & Cracks closes the crease template.
        EXPECT_EQ(host.index_of(Id{1121}), 273);
        // These fixed positions shift as soon as a control is inserted or removed before them.
        EXPECT_EQ(host.index_of(Id{284}), 354);

        // Either language names the same control, whichever the host speaks.
        EXPECT_EQ(host.index_of("Unfold Progress"), 3);
        EXPECT_EQ(host.index_of("展开进度"), 3);
        EXPECT_EQ(host.index_of("Crease 5 Seed"), host.index_of(Id{149}));
    }
}

TEST(Registration, ControlDefaultsFollowTheControlTable) {
    Host host(kPlugin);
    // The input has to be set before Crease Start is read, because its default is a share of the
    // layer: on 200 x 100 the expected (50, 20) is 25 % of the width and 20 % of the height.
    host.set_input(card(200, 100));
    EXPECT_EQ(host.number_at("Unfold Progress", 0), 100.0);
    EXPECT_EQ(host.number_at("Folding Steps", 0), 3.0);
    EXPECT_EQ(host.number_at("Folded Form", 0), 1.0);
    EXPECT_EQ(host.number_at("Shake Style", 0), 2.0);
    EXPECT_EQ(host.number_at("Shadow Direction", 0), 45.0);
    EXPECT_EQ(host.color_at("Paper Back Color", 0), (sim::Color{240, 240, 240, 255}));
    // Points default to percentages of the layer, held in pixels.
    EXPECT_EQ(host.point_at("Crease Start", 0), (sim::Point{50, 20}));
    EXPECT_EQ(host.number_at("Language", 0), 2.0) << "an English host's panel starts in English";
    const sim::ParamDefinition time = host.definition("Contour Reference Time");
    // This control is kept out of the panel and cannot be keyframed, but it is still registered
    // and can be looked up by name.
    EXPECT_TRUE(time.flags() & PF_ParamFlag_CANNOT_TIME_VARY);
    EXPECT_TRUE(time.ui_flags() & PF_PUI_INVISIBLE);
    EXPECT_EQ(time.def().u.fs_d.precision, 3);
}

// Minor version 17 takes the legacy branch of the host. The count, a position and an id are
// spot-checked against the values the current host gives.
TEST(Registration, ALegacyHostGetsTheSameControlList) {
    Host host(kPlugin, with_language("en_US", 17));
    EXPECT_TRUE(host.legacy());
    EXPECT_EQ(host.params_setup_result().num_params, kParamCount);
    EXPECT_EQ(host.definition(Index{3}).name(), "Unfold Progress");
    EXPECT_EQ(host.definition(Id{1408}).name(), "Crease 5");
    EXPECT_EQ(log_lines_starting(host, "global setup").size(), 1u);
    EXPECT_EQ(host.global_setup_result().version, 0x88622u);
}

TEST(Registration, AboutTextFollowsTheLanguageControlOrTheHost) {
    Host english(kPlugin, with_language("en_US"));
    Host chinese(kPlugin, with_language("zh_CN"));
    const std::string en = english.about().message;
    const std::string zh = chinese.about().message;
    for (const std::string& text : {en, zh}) {
        // The 15 characters are the 14 of the name and version plus the carriage return that ends
        // the first line.
        EXPECT_EQ(text.substr(0, 15), "korvane v1.1.0\r") << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "lines are separated by \\r only";
    }
    EXPECT_NE(en, zh);
    EXPECT_EQ(english.about(false).message, en) << "without parameters: the host's language";
    EXPECT_EQ(chinese.about(false).message, zh);
    // The Language control decides when parameters are given.
    english.set("Language", 1.0);
    // The two settings are crossed on purpose: item 1 gives the Chinese text on the English host
    // and item 2 the English text on the Chinese host. Had the host's language still decided, both
    // comparisons below would fail.
    chinese.set("Language", 2.0);
    EXPECT_EQ(english.about().message, zh);
    EXPECT_EQ(chinese.about().message, en);
}

}  // namespace
}  // namespace korvane::test
