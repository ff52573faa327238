/*
 * Runs parameter setup under different host languages and versions and checks the definitions the
 * host was given. The fixture's `run` sends the command, FakeHost records the definitions in call
 * order, and `of` finds one by its ParamId. The tests compare these records with the effect's own
 * parameter table and with values written out by hand, so a slip in the table itself can show up
 * too. The remaining tests cover a host that refuses a control or lacks the callback, and legacy
 * hosts that need texts in their code page.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/effect_main.h"
#include "params/param_ids.h"
#include "params/param_table.h"
#include "platform/os/os.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

#ifdef _WIN32
// Legacy hosts get texts in the system's ANSI code page, which on the test
// machine is a Western one: ask for the Chinese one, as a Chinese Windows has
// it, before the first text is converted and cached.
[[maybe_unused]] const bool kChineseCodePage = (os::set_legacy_code_page("CP936"), true);
#endif

// Parameter setup under a host speaking `tag`; the definitions as the host
// received them.
class RegisterControls : public ::testing::Test {
protected:
    // Minor version 28 stands for a current host; the legacy test passes 17. The records are
    // cleared first because tests call this more than once, and `of` finds entries by position.
    void run(const char* tag, A_long minor = 28) {
        host_.language_tag = tag;
        host_.in.version_minor = minor;
        host_.registered.clear();
        result_ = host_.call(PF_Cmd_PARAMS_SETUP);
    }
    const test::FakeHost::Registered& of(ParamId id) const {
        // The input layer has host index 0 and is never registered, so host index 1 is at position
        // 0. `at` throws if registration stopped before this control.
        return host_.registered.at(static_cast<std::size_t>(host_index(id) - 1));
    }
    std::string name(ParamId id) const { return of(id).def.name; }

    test::FakeHost host_{{.effect_main = &EffectMain}};
    PF_Err result_ = -1;
};

TEST_F(RegisterControls, AddsEveryEntryInOrderAndCountsTheInputLayer) {
    run("en_US");
    ASSERT_EQ(result_, PF_Err_NONE);
    // One less than kParamCount, which also counts the input layer that the host adds itself.
    ASSERT_EQ(host_.registered.size(), static_cast<std::size_t>(kParamCount - 1));
    EXPECT_EQ(host_.out.num_params, kParamCount);
    for (int index = 1; index < kParamCount; ++index) {
        // The id must match as well as the position, because the two are different numberings: a
        // reordered table would pass a check of the size alone.
        EXPECT_EQ(host_.registered[index - 1].def.id, static_cast<A_long>(param_at(index)))
            << "host index " << index;
    }
    EXPECT_EQ(host_.custom_ui_calls, 1);
    EXPECT_EQ(host_.custom_ui_flags, PF_CustomEFlag_EFFECT);
}

TEST_F(RegisterControls, NamesFollowTheHostLanguage) {
    struct Case {
        ParamId id;
        const char* en;
        const char* zh;
    };
    // Creases count from 0 in the ids and from 1 in the names, so crease_param(4, 8) belongs to
    // "Crease 5". A group takes two ids, its start and its end, so the fifth group starts at 4 * 2
    // = 8.
    const Case cases[] = {
        {pid::kUnfoldProgress, "Unfold Progress", "展开进度"},
        {pid::kLanguage, "Language", "语言"},
        {1000, "Folding", "折叠设置"},
        {pid::kFirstCreaseGroup + 8, "Crease 5", "折痕 5"},
        {crease_param(4, 8), "Crease 5 Seed", "折痕5种子"},
        {pid::kFirstSyncCheckbox + 3, "Sync to First Crease", "同步第一条"},
        {pid::kFirstDeleteButton + 4, "Delete This Crease", "删除此折痕"},
        {pid::kGpuRecovery, "GPU Recovery", "GPU 恢复"},
    };
    for (const char* tag : {"en_US", "zh_CN"}) {
        run(tag);
        ASSERT_EQ(result_, PF_Err_NONE);
        const bool english = tag[0] == 'e';
        for (const Case& c : cases) {
            EXPECT_EQ(name(c.id), english ? c.en : c.zh) << tag << " ParamId " << c.id;
        }
        // The Language popup defaults to the host's language.
        EXPECT_EQ(of(pid::kLanguage).def.u.pd.dephault, english ? 2 : 1);
        // Popup items count from 1, so Chinese is 1 and English 2. This list reads the same in
        // both languages, unlike the one below.
        EXPECT_EQ(of(pid::kLanguage).popup_names, "中文|English");
        EXPECT_EQ(of(pid::kFoldedForm).popup_names,
                  english ? "Auto (Seed)|Square|Near-Round|Irregular|Triangle"
                          : "自动（按种子）|方形|近圆形|不规则|三角形");
        EXPECT_EQ(of(pid::kFoldingSteps).popup_names, "8|10|12");
        EXPECT_EQ(of(pid::kGpuRecovery).label, english ? "Retry GPU" : "重新尝试 GPU");
        EXPECT_EQ(of(crease_param(4, 8)).def.u.sd.dephault, 11);
        for (const auto& r : host_.registered) {
            // strlen counts bytes. At three bytes a character a purely Chinese name can have ten
            // characters at most.
            EXPECT_LE(std::strlen(r.def.name), 31u) << r.def.id;
        }
    }
}

TEST_F(RegisterControls, FlagsFollowTheControlTable) {
    run("en_US");
    ASSERT_EQ(result_, PF_Err_NONE);
    const auto table = param_table();
    for (int index = 1; index <= 355; ++index) {
        // The table includes the input layer at index 0 while the records do not, hence the shift
        // by one between the two lookups.
        const ParamEntry& e = table[index];
        const PF_ParamDef& d = host_.registered[index - 1].def;
        SCOPED_TRACE("ParamId " + std::to_string(e.id));
        // The table's flags and the host's flags are different bits, so both sides are reduced to
        // true or false before they are compared.
        EXPECT_EQ((d.flags & PF_ParamFlag_SUPERVISE) != 0, (e.flags & kFlagSupervise) != 0);
        EXPECT_EQ((d.flags & PF_ParamFlag_CANNOT_TIME_VARY) != 0,
                  (e.flags & kFlagCannotTimeVary) != 0);
        // Follows from the kind of control, not from a table flag: groups start closed and nothing
        // else carries this bit.
        EXPECT_EQ((d.flags & PF_ParamFlag_START_COLLAPSED) != 0, e.kind == ParamKind::GroupStart);
        EXPECT_EQ((d.ui_flags & PF_PUI_DISABLED) != 0, (e.flags & kFlagDisabled) != 0);
        EXPECT_EQ((d.ui_flags & PF_PUI_INVISIBLE) != 0, (e.flags & kFlagHidden) != 0);
        // Picked out by id ahead of the general branch, because the status line has its own size
        // and lets the host erase its background.
        if (e.id == pid::kRenderStatus) {
            EXPECT_EQ(d.ui_flags & (PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL), PF_PUI_CONTROL);
            EXPECT_EQ(d.ui_width, 280);
            EXPECT_EQ(d.ui_height, 24);
        } else if (e.flags & kFlagCustomDrawn) {
            // The mask takes both bits, so a missing DONT_ERASE bit fails here just as an extra
            // one fails for the status line.
            EXPECT_EQ(d.ui_flags & (PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL),
                      PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL);
            EXPECT_EQ(d.ui_width, 150);
            EXPECT_EQ(d.ui_height, 22);
        } else {
            EXPECT_EQ(d.ui_flags & PF_PUI_CONTROL, 0);
        }
    }
    // Spot checks against the list as written.
    const PF_ParamDef& count = of(pid::kCreaseCount).def;
    // The whole words are compared here, so any additional flag would be noticed too.
    EXPECT_EQ(count.flags, PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY);
    EXPECT_EQ(count.ui_flags, PF_PUI_INVISIBLE);
    EXPECT_EQ(of(pid::kAddCrease).def.ui_flags & PF_PUI_DISABLED, 0);
    // Offset 2 is the start of the second crease group. It begins hidden while the first, checked
    // next, is visible.
    EXPECT_NE(of(pid::kFirstCreaseGroup + 2).def.ui_flags & PF_PUI_INVISIBLE, 0);
    EXPECT_EQ(of(pid::kFirstCreaseGroup).def.ui_flags & PF_PUI_INVISIBLE, 0);
}

TEST_F(RegisterControls, KindsCarryTheirRangesAndDefaults) {
    run("en_US");
    ASSERT_EQ(result_, PF_Err_NONE);
    const PF_ParamDef& unfold = of(pid::kUnfoldProgress).def;
    ASSERT_EQ(unfold.param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_EQ(unfold.u.fs_d.dephault, 100);
    // The value is filled in along with the default, so the control does not start at zero.
    EXPECT_EQ(unfold.u.fs_d.value, 100);
    EXPECT_EQ(unfold.u.fs_d.precision, 1);
    EXPECT_EQ(unfold.u.fs_d.display_flags, PF_ValueDisplayFlag_PERCENT);
    // 0.05 has no exact binary form, so this is a comparison with a float's tolerance.
    EXPECT_FLOAT_EQ(unfold.u.fs_d.curve_tolerance, 0.05f);

    const PF_ParamDef& scale = of(pid::kTextureScale).def;
    EXPECT_EQ(scale.u.fs_d.valid_min, 25);
    EXPECT_EQ(scale.u.fs_d.valid_max, 400);
    // The slider ends at 200 while values up to 400 are valid, so the upper half is reached by
    // typing.
    EXPECT_EQ(scale.u.fs_d.slider_max, 200);

    const PF_ParamDef& border = of(pid::kInnerBorderWidth).def;
    EXPECT_EQ(border.u.fs_d.display_flags, PF_ValueDisplayFlag_NONE);

    const PF_ParamDef& form = of(pid::kFoldedForm).def;
    ASSERT_EQ(form.param_type, PF_Param_POPUP);
    EXPECT_EQ(form.u.pd.num_choices, 5);
    EXPECT_EQ(form.u.pd.dephault, 1);
    EXPECT_EQ(of(pid::kShakeStyle).def.u.pd.dephault, 2);

    const PF_ParamDef& start = of(pid::kCreaseStart).def;
    ASSERT_EQ(start.param_type, PF_Param_POINT);
    // Point defaults are percentages of the layer in 16.16 fixed point, not pixels: 25 percent is
    // stored as 1638400.
    EXPECT_EQ(start.u.td.x_dephault, 25 * 65536);
    EXPECT_EQ(start.u.td.y_dephault, 20 * 65536);

    const PF_ParamDef& dot = of(pid::kDotAngle).def;
    ASSERT_EQ(dot.param_type, PF_Param_ANGLE);
    // Degrees in the same fixed-point form, so 45 becomes 2949120.
    EXPECT_EQ(dot.u.ad.dephault, 45 * 65536);

    const PF_ParamDef& ink = of(pid::kDotInkColor).def;
    ASSERT_EQ(ink.param_type, PF_Param_COLOR);
    EXPECT_EQ(ink.u.cd.dephault.alpha, 255);
    EXPECT_EQ(ink.u.cd.dephault.red, 8);
    EXPECT_EQ(ink.u.cd.dephault.green, 6);
    EXPECT_EQ(ink.u.cd.dephault.blue, 5);

    EXPECT_EQ(of(pid::kEdgeAntialiasing).def.u.bd.dephault, 1);
    EXPECT_EQ(of(pid::kFrontContent).def.param_type, PF_Param_LAYER);
    EXPECT_EQ(of(pid::kRenderStatus).def.param_type, PF_Param_NO_DATA);
    EXPECT_EQ(of(pid::kAnimationGroup).def.param_type, PF_Param_GROUP_START);
    EXPECT_EQ(of(pid::kAnimationGroup + 1).def.param_type, PF_Param_GROUP_END);
    // The end of a group is a control of its own with the id after its start, and it carries no
    // name.
    EXPECT_STREQ(of(pid::kAnimationGroup + 1).def.name, "");
}

TEST_F(RegisterControls, AHostErrorStopsRegistration) {
    // The count starts at 0, so calls 0 to 9 succeed and the eleventh fails. That leaves the ten
    // records expected below.
    host_.add_param_fail_at = 10;
    run("en_US");
    EXPECT_EQ(result_, host_.add_param_error);
    EXPECT_EQ(host_.registered.size(), 10u);
    // The parameter count is not reported and the custom interface is not registered when the list
    // is incomplete.
    EXPECT_EQ(host_.out.num_params, 0);
    EXPECT_EQ(host_.custom_ui_calls, 0);

    // The forced failure is switched off so that the second error can come from the missing
    // callback alone.
    host_.add_param_fail_at = -1;
    host_.in.inter.add_param = nullptr;
    run("en_US");
    EXPECT_EQ(result_, PF_Err_INVALID_CALLBACK);
    EXPECT_TRUE(host_.registered.empty());
}

TEST_F(RegisterControls, LegacyHostsGetTextsInTheirCodePage) {
    run("zh_CN", 17);
    ASSERT_EQ(result_, PF_Err_NONE);
    EXPECT_EQ(name(pid::kLanguage), "\xD3\xEF\xD1\xD4");  // 语言 in GB18030
    // ASCII letters are the same bytes in this code page, so just the part after "GPU " differs
    // from the UTF-8 name.
    EXPECT_EQ(name(pid::kGpuRecovery).rfind("GPU ", 0), 0u);
    // The two Chinese characters before the bar take two bytes each, so the rest begins at byte 4.
    // The bar must survive the conversion, since it separates the items.
    EXPECT_EQ(of(pid::kLanguage).popup_names.substr(4), "|English");
    EXPECT_EQ(of(pid::kFoldingSteps).popup_names, "8|10|12");

    // English names pass through the same conversion and must come out unchanged.
    run("en_US", 17);
    EXPECT_EQ(name(pid::kUnfoldProgress), "Unfold Progress");
}

}  // namespace
}  // namespace korvane
