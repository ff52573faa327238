// The control panel through the simulated host: which controls are greyed
// out, Paper Preset falling back to "Custom", the buttons, the trace of an
// update, and the panel's names in both languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/integration_support.h"
#include "params/param_table.h"

namespace korvane::test {
namespace {

using sim::Host;
using sim::Id;

// Searches by id and returns a reference into the caller's vector, so that vector has to outlive
// the result. An id without a row throws, which fails the test instead of letting it read some
// other row.
const sim::PanelEntry& row(const std::vector<sim::PanelEntry>& panel, A_long id) {
    for (const sim::PanelEntry& e : panel) {
        if (e.id == id) return e;
    }
    throw std::runtime_error("no panel row for " + std::to_string(id));
}

class ControlPanel : public ::testing::Test {
protected:
    ControlPanel() : host_(kPlugin) { host_.set_input(card(64, 48)); }

    // Stores the value before sending the notification, so the effect already finds the new value
    // when it is told of the change. A bare host_.set() skips the notification.
    sim::CommandResult edit(A_long id, double value) {
        host_.set(Id{id}, value);
        return press(id);
    }
    // Checks the command's error and the host's own complaints on each press. These are EXPECT
    // checks because ASSERT cannot be used in a function that returns a value, so a failed press
    // is reported and the test runs on.
    sim::CommandResult press(A_long id) {
        const sim::CommandResult r = host_.user_changed_param(Id{id});
        EXPECT_EQ(r.err, 0) << r.message;
        EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
        return r;
    }
    // Takes a new panel snapshot on each call. The temporary vector lives until the end of the
    // return expression, long enough for the bool to be copied out of the row.
    bool enabled(A_long id) const { return row(host_.panel(), id).enabled; }

    Host host_;
};

TEST_F(ControlPanel, TextureStrengthEnablesItsSevenControls) {
    // Runs one panel update with Texture Strength at its default, so the disabled states checked
    // next were set by the effect.
    ASSERT_EQ(host_.update_params_ui().err, 0);
    const A_long texture[] = {11, 12, 84, 85, 86, 87, 88};
    for (const A_long id : texture) EXPECT_FALSE(enabled(id)) << id;
    edit(pid::kTextureStrength, 10);
    for (const A_long id : texture) EXPECT_TRUE(enabled(id)) << id;
    // Wrinkle Scale must stay off, which shows that Texture Strength enables its own group and not
    // the neighbouring controls too.
    EXPECT_FALSE(enabled(pid::kWrinkleScale));
}

TEST_F(ControlPanel, HalftoneControlsFollowPrintModeAndMix) {
    // Modes are item numbers counted from 1. The mix control needs a mode other than Off, the four
    // dot controls also need a mix above 0, and the ink colour needs mode 2 on top of that.
    struct Case {
        int mode;
        double mix;
        bool mix_on, dots_on, ink_on;
    };
    const Case cases[] = {
        {1, 100, false, false, false},  // Off
        {2, 100, true, true, true},     // B&W Halftone
        {3, 100, true, true, false},    // Color Halftone
        {3, 0, true, false, false},    {2, 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " mix " + std::to_string(c.mix));
        // The mix is stored without a notification; the mode edit that follows triggers the
        // update, which then sees both new values together.
        host_.set(Id{pid::kPrintMix}, c.mix);
        edit(pid::kPrintMode, c.mode);
        EXPECT_EQ(enabled(pid::kPrintMix), c.mix_on);
        for (const A_long id : {33, 34, 35, 36}) EXPECT_EQ(enabled(id), c.dots_on) << id;
        EXPECT_EQ(enabled(pid::kDotInkColor), c.ink_on);
    }
}

TEST_F(ControlPanel, EditingTheLookLeavesTheNamedPreset) {
    struct Case {
        const char* control;
        bool leaves_preset;
    };
    const Case cases[] = {
        {"Dust Color", true},       {"Old Crease Width", true}, {"Texture Strength", true},
        {"Unfold Progress", false}, {"Photo Opacity", false},   {"Contour Mode", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Puts the named preset back for each case, since an earlier case may have left it on
        // Custom.
        host_.set(Id{pid::kPaperPreset}, double{item_of(PaperPreset::kAgedPoster)});
        const int index = host_.index_of(c.control);
        // Only the notification is sent and the control's value stays as it was: the report of an
        // edit is enough to leave the preset.
        host_.user_changed_param(sim::Index{index});
        // Compares two bools, so a case with false fails if the preset did move to Custom.
        EXPECT_EQ(host_.number_at(Id{pid::kPaperPreset}, 0) == item_of(PaperPreset::kCustom),
                  c.leaves_preset);
    }
}

TEST_F(ControlPanel, DeletingADeletedCreaseOnlyRefreshesThePanel) {
    // Drops what earlier calls recorded, so the updates and log lines checked below come from this
    // press alone.
    host_.clear_ui_updates();
    host_.clear_log();
    // A fresh host has one live crease, in slot 0. The button for slot 3 therefore belongs to a
    // crease that does not exist.
    const sim::CommandResult r = press(pid::kFirstDeleteButton + 3);
    EXPECT_TRUE(r.changed.empty());
    EXPECT_FALSE(host_.ui_updates().empty());
    EXPECT_TRUE(log_lines_starting(host_, "crease deleted").empty());
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 1.0);
}

TEST_F(ControlPanel, SixteenLiveCreasesDisableAddCrease) {
    // The count starts at 1, so 14 presses give 15 creases and Add Crease is still enabled. The
    // next press makes 16, the limit, and disables it.
    for (int i = 0; i < 14; ++i) press(pid::kAddCrease);
    EXPECT_TRUE(enabled(pid::kAddCrease));
    press(pid::kAddCrease);
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 16.0);
    EXPECT_FALSE(enabled(pid::kAddCrease));
    // A press that reaches the effect anyway adds nothing.
    const sim::CommandResult r = press(pid::kAddCrease);
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 16.0);
    EXPECT_TRUE(r.changed.empty());
}

TEST_F(ControlPanel, ASyncedCreaseShowsAndEnablesOnlyItsLine) {
    press(pid::kAddCrease);
    // Kept in a named vector because the references returned by row() point into it.
    const std::vector<sim::PanelEntry> panel = host_.panel();
    for (int f = 0; f < kCreaseFieldCount; ++f) {
        const sim::PanelEntry& e = row(panel, static_cast<A_long>(crease_param(1, f)));
        // Fields 1 and 2 are the start and end points. The line stays the crease's own while it
        // follows the first one, so these two fields remain editable.
        const bool line = f == 1 || f == 2;
        EXPECT_EQ(e.visible, line) << "field " << f;
        EXPECT_EQ(e.enabled, line) << "field " << f;
    }
    // The checkbox ids begin with slot 1, so the first one belongs to the crease just added.
    const sim::PanelEntry& sync = row(panel, pid::kFirstSyncCheckbox);
    EXPECT_TRUE(sync.visible);
    EXPECT_TRUE(sync.enabled);
    // The first crease is the master: it has no checkbox to show.
    EXPECT_TRUE(row(panel, static_cast<A_long>(crease_param(0, 0))).visible);
}

TEST_F(ControlPanel, ContourReferenceStoresTheCurrentTime) {
    host_.set_current_time(45);  // 1.5 s at 30 units a second
    // Switching to Locked is itself enough to capture the time: 45 / 30 = 1.5 s.
    edit(pid::kContourMode, item_of(ContourMode::kLocked));
    EXPECT_EQ(host_.number_at(Id{pid::kContourReferenceTime}, 45), 1.5);
    EXPECT_TRUE(enabled(pid::kContourReference));
    host_.set_current_time(90);
    // Pressing the button captures again at the new time, 90 / 30 = 3 s, and overwrites the 1.5
    // stored before.
    press(pid::kContourReference);
    EXPECT_EQ(host_.number_at(Id{pid::kContourReferenceTime}, 90), 3.0);
}

TEST_F(ControlPanel, TheTraceLineListsEveryDependentControlInOrder) {
    const ScopedEnv trace("KORVANE_UI_TRACE", "");
    // Every master control off: only Add Crease and the first crease's delete
    // button are enabled.
    for (const A_long id : {38, 39, 40}) host_.set(Id{id}, 0.0);
    host_.set(Id{pid::kFocus}, 0.0);
    // Leaves only the coming update in the log, which must then hold exactly one trace line.
    host_.clear_log();
    ASSERT_EQ(host_.update_params_ui().err, 0);

    // The ids are listed in the order the trace writes them, which is not ascending. The whole
    // line is compared as one string, so a control that moves within the order fails the test too.
    std::vector<A_long> order = {287, 11, 12, 23, 50, 51, 52, 14, 15};
    // Appends the ids from a to b, both ends included.
    const auto range = [&](A_long a, A_long b) {
        for (A_long id = a; id <= b; ++id) order.push_back(id);
    };
    range(61, 66);
    range(68, 76);
    range(84, 88);
    range(90, 97);
    range(99, 101);
    range(103, 106);
    range(108, 110);
    range(18, 21);
    for (const A_long id : {25, 26, 28, 29, 30}) order.push_back(id);
    range(32, 37);
    range(41, 44);
    for (const A_long id : {46, 48, 58}) order.push_back(id);
    // Each later crease gives one id from 249 up and then a block of nine. For k = 1 that is 249
    // and 114 to 122; for k = 15 it is 263 and 240 to 248.
    for (A_long k = 1; k <= 15; ++k) {
        order.push_back(248 + k);
        range(105 + 9 * k, 113 + 9 * k);
    }
    range(266, 281);
    order.push_back(112);
    order.push_back(113);
    std::string expected = "ui_update accepted states=";
    for (const A_long id : order) {
        // Writes id:state pairs with a comma after each, the last one included. Only 112 and 266
        // carry a 1.
        expected += std::to_string(id) + ":" + (id == 112 || id == 266 ? "1" : "0") + ",";
    }
    const std::vector<std::string> lines = log_lines_starting(host_, "ui_update accepted");
    // Must stop here on a mismatch, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], expected);
}

// Builds its own host, since the suite has to be missing from the moment the host is created. The
// 516 in the name is PF_Err_BAD_CALLBACK_PARAM.
TEST(ControlPanelWithoutParamUtils, UpdatingThePanelSays516) {
    sim::HostOptions options;
    options.missing_suites = {"PF Param Utils Suite"};
    Host host(kPlugin, options);
    host.set_input(card(64, 48));
    EXPECT_EQ(host.update_params_ui().err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(host.ui_updates().empty());
}

TEST_F(ControlPanel, WithoutTheTraceVariableNoTraceIsWritten) {
    ASSERT_EQ(host_.update_params_ui().err, 0);
    // Searches for the shorter prefix, so a trace line with another word after ui_update would be
    // found as well.
    EXPECT_TRUE(log_lines_starting(host_, "ui_update").empty());
}

// Switching Language renames every control outside the crease slots, and
// the live creases keep consecutive numbers, in either language.
TEST_F(ControlPanel, ThePanelSpeaksTheChosenLanguage) {
    press(pid::kAddCrease);
    press(pid::kAddCrease);
    press(pid::kAddCrease);
    press(pid::kFirstDeleteButton + 1);  // creases 1, 3, 4 remain, shown as 1, 2, 3
    struct Case {
        int language;
        bool english;
    };
    // Goes back to Chinese at the end, so the switch is tested in both directions on one instance.
    for (const Case c : {Case{1, false}, Case{2, true}, Case{1, false}}) {
        SCOPED_TRACE(c.english ? "English" : "Chinese");
        edit(pid::kLanguage, c.language);
        const std::vector<sim::PanelEntry> panel = host_.panel();
        for (const sim::PanelEntry& e : panel) {
            const ParamId id = static_cast<ParamId>(e.id);
            // Crease slot controls carry a number in their names, so the table's fixed names do
            // not apply; some of them are checked after this loop.
            if (param_slot(id) >= 0) continue;
            const ParamEntry* entry = find_param(id);
            ASSERT_NE(entry, nullptr) << e.id;
            EXPECT_EQ(e.name, c.english ? entry->name_en : entry->name_zh) << e.id;
        }
        for (int slot = 0; slot < 3; ++slot) {
            const std::string n = std::to_string(slot + 1);
            // Group ids lie two apart, hence 2 * slot. The Chinese group name has a space before
            // the number, while the field names below have none.
            EXPECT_EQ(row(panel, static_cast<A_long>(pid::kFirstCreaseGroup + 2 * slot)).name,
                      c.english ? "Crease " + n : "折痕 " + n);
        }
        EXPECT_EQ(row(panel, static_cast<A_long>(crease_param(2, 8))).name,
                  c.english ? "Crease 3 Seed" : "折痕3种子");
        EXPECT_EQ(row(panel, static_cast<A_long>(crease_param(1, 3))).name,
                  c.english ? "Crease 2 Width" : "折痕2宽度");
    }
}

}  // namespace
}  // namespace korvane::test
