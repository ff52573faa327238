// Crease slots through the simulated host: adding, deleting and moving
// creases with their streams (values, keyframes with everything they carry,
// expressions), followers of the first crease, the failures of a copy, and
// the renders around a deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/integration_support.h"

namespace korvane::test {
namespace {

using sim::Host;
using sim::Id;
using sim::Interp;
using sim::Keyframe;

// Size of the input layer. Expected points are fractions of it: 25 % across is 16 and 20 % down is
// 9.6.
constexpr int kW = 64, kH = 48;

// Slots and fields both count from 0, while names and log lines count creases from 1. The tests
// below use field 0 as the strength, 1 and 2 as the line's ends, 3 as the width and 8 as the seed.
Id field(int slot, int f) {
    return Id{static_cast<A_long>(crease_param(slot, f))};
}
// Slot 0 has no sync checkbox, so the ids start at slot 1 and the slot passed in must be at least
// 1.
Id sync_of(int slot) {
    return Id{static_cast<A_long>(pid::kFirstSyncCheckbox + slot - 1)};
}
Id delete_of(int slot) {
    return Id{static_cast<A_long>(pid::kFirstDeleteButton + slot)};
}
// Returns the plain id, not an Id, because it is used to look up panel rows. Group ids lie two
// apart.
A_long group_of(int slot) {
    return static_cast<A_long>(pid::kFirstCreaseGroup + 2 * slot);
}

const sim::PanelEntry& row(const std::vector<sim::PanelEntry>& panel, A_long id) {
    for (const sim::PanelEntry& e : panel) {
        if (e.id == id) return e;
    }
    throw std::runtime_error("no panel row for " + std::to_string(id));
}

// Compares with no tolerance. The layer rects come first, so buffers that differ in position count
// as different before a pixel is read.
bool same_pixels(const sim::PixelBuffer& a, const sim::PixelBuffer& b) {
    if (a.layer_rect() != b.layer_rect()) return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!(a.get(x, y) == b.get(x, y))) return false;
        }
    }
    return true;
}

// Strength keyframes with eased and hold segments, flags and eases that a
// move must carry over unchanged.
std::vector<Keyframe> animated_strength() {
    // The two sides of each segment agree: the first key leaves Eased and the second arrives
    // Eased, then the second leaves on Hold and the third arrives on Hold.
    return {
        Keyframe{
            .time = 0, .value = 20.0, .interp = Interp::Eased, .ease_out = {30, 0.5}, .flags = 1},
        Keyframe{.time = 15,
                 .value = 90.0,
                 .interp = Interp::Hold,
                 .in_interp = Interp::Eased,
                 .ease_in = {-10, 0.25}},
        Keyframe{.time = 30, .value = 55.0, .in_interp = Interp::Hold, .flags = 16},
    };
}

// A start point moving along a curved path.
std::vector<Keyframe> animated_start() {
    // Only the tangents facing the one segment between the keys are set, the first key's outgoing
    // and the second key's incoming.
    return {
        Keyframe{.time = 0, .value = sim::Point{10, 30}, .tangent_out = {6, -4}, .flags = 4},
        Keyframe{.time = 30, .value = sim::Point{40, 20}, .tangent_in = {-5, 3}},
    };
}

class CreaseSlots : public ::testing::Test {
protected:
    CreaseSlots() : host_(kPlugin) {
        host_.set_input(card(kW, kH));
        host_.set(Id{pid::kUnfoldProgress}, 100.0);
    }

    // Checks the host's complaints but not the command's error; callers test err themselves.
    sim::CommandResult press(Id id) {
        const sim::CommandResult r = host_.user_changed_param(id);
        EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
        return r;
    }
    // A user edit: the host stores the value, then tells the effect.
    sim::CommandResult edit(Id id, double value) {
        host_.set(id, value);
        return press(id);
    }
    // A failed ASSERT leaves only this helper and the calling test goes on, so a test that depends
    // on the number of creases should check it afterwards.
    void add_creases(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(press(Id{pid::kAddCrease}).err, 0);
    }
    // Renders one frame for each time, in the order given. A frame without output is skipped,
    // which would shift the later ones, so callers check the size before they index.
    std::vector<sim::PixelBuffer> frames(std::initializer_list<A_long> times) {
        std::vector<sim::PixelBuffer> out;
        for (const A_long t : times) {
            sim::RenderRequest request;
            request.time = t;
            sim::RenderResult r = host_.smart_render(request);
            EXPECT_EQ(r.err, 0) << r.message;
            EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
            if (r.output) out.push_back(*r.output);
        }
        return out;
    }

    Host host_;
};

TEST_F(CreaseSlots, DeletingTheMiddleCreaseMovesTheNextOneDownWithItsAnimation) {
    // One crease exists from the start, so two more make three, in slots 0, 1 and 2.
    add_creases(2);
    ASSERT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 3.0);
    // Stops slot 2 from following the first crease, so its own strength, width and expression are
    // what has to survive the move.
    host_.set(sync_of(2), 0.0);
    host_.set_keyframes(field(2, 0), animated_strength());
    host_.set_keyframes(field(2, 1), animated_start());
    host_.set(field(2, 3), 17.5);
    host_.set_expression(field(2, 7), "wiggle(2, 10)", true);
    // Slot 1 gets an expression and, on field 4, keyframes of its own, so anything left over from
    // the deleted crease would show up after the move.
    host_.set_expression(field(1, 7), "time * 3", true);
    host_.set_keyframes(field(1, 4), {{0, 10.0}, {30, 20.0}});
    host_.clear_log();

    const sim::CommandResult r = press(delete_of(1));
    ASSERT_EQ(r.err, 0) << r.message;

    // Compares whole keyframes: times, values, interpolation, eases and flags.
    EXPECT_EQ(host_.keyframes(field(1, 0)), animated_strength());
    EXPECT_EQ(host_.keyframes(field(1, 1)), animated_start());
    EXPECT_EQ(host_.number_at(field(1, 3), 0), 17.5);
    // The moved slot's own streams replace what slot 1 had.
    EXPECT_TRUE(host_.keyframes(field(1, 4)).empty());
    EXPECT_EQ(host_.expression(field(1, 7)), "wiggle(2, 10)");
    EXPECT_TRUE(host_.expression_enabled(field(1, 7)));
    // The sync state moves with the crease. Slot 1 was a follower before the deletion and now
    // holds the unsynced state of old slot 2.
    EXPECT_EQ(host_.number_at(sync_of(1), 0), 0.0);
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 2.0);
    // This value is a bit mask with bit n set for a deleted slot n. It is back at 0 because the
    // gap was closed by moving slot 2 down.
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseDeletionState}, 0), 0.0);
    EXPECT_EQ(host_.number_at(Id{pid::kMasterCreaseIndex}, 0), 0.0);

    const std::vector<sim::PanelEntry> panel = host_.panel();
    EXPECT_EQ(row(panel, group_of(0)).name, "Crease 1");
    EXPECT_EQ(row(panel, group_of(1)).name, "Crease 2");
    // The number in a name comes from the crease's place: the crease that was Crease 3 is now
    // Crease 2.
    EXPECT_EQ(row(panel, static_cast<A_long>(crease_param(1, 8))).name, "Crease 2 Seed");
    EXPECT_TRUE(row(panel, group_of(1)).visible);
    // The copy's source slot is no longer live, so both its group and its fields must be hidden.
    EXPECT_FALSE(row(panel, group_of(2)).visible);
    EXPECT_FALSE(row(panel, static_cast<A_long>(crease_param(2, 1))).visible);

    const std::string log = joined(host_.log_lines());
    // The log counts from 1, so slot=2 is slot index 1. The copy line reports nine fields, which
    // are indexes 0 to 8.
    EXPECT_NE(log.find("crease deleted slot=2 remaining=2"), std::string::npos) << log;
    EXPECT_NE(log.find("crease copied from=3 to=2 fields=9"), std::string::npos) << log;
    // Each handle taken from the host during the copy must have been given back.
    EXPECT_EQ(host_.open_handles(), 0);
}

TEST_F(CreaseSlots, RendersAroundADeletionAgreeWhereTheCreaseIsTheSame) {
    add_creases(2);
    // The unsynced crease with moving strength and start point makes a lost or changed keyframe
    // visible in the rendered frames.
    host_.set(sync_of(2), 0.0);
    host_.set_keyframes(field(2, 0), animated_strength());
    host_.set_keyframes(field(2, 1), animated_start());
    host_.set(field(2, 5), 80.0);
    // Slot 1 deleted as a saved project may hold it; the effect has not
    // closed the gap yet.
    host_.set(Id{pid::kCreaseDeletionState}, 2.0);
    // The times cover the strength keys at 0, 15 and 30 and one point inside each segment. At this
    // moment slot 1 is marked deleted (mask 2 = bit 1) and the crease still sits in slot 2.
    const std::vector<sim::PixelBuffer> before = frames({0, 7, 15, 22, 30});

    // Reporting a change of the deletion state makes the effect close the gap. The same crease now
    // sits in slot 1, so the frames must not change.
    ASSERT_EQ(press(Id{pid::kCreaseDeletionState}).err, 0);
    ASSERT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 2.0);
    ASSERT_EQ(host_.keyframes(field(1, 0)), animated_strength());
    const std::vector<sim::PixelBuffer> after = frames({0, 7, 15, 22, 30});

    // Both sizes are checked first because the loop indexes the two vectors side by side.
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(after.size(), 5u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(same_pixels(before[i], after[i])) << "frame " << i;
    }
    // The crease does change over time, so the comparison has something to see.
    EXPECT_FALSE(same_pixels(before[0], before[2]));
}

TEST_F(CreaseSlots, DeletingEveryCreaseThenAddingOneStartsOver) {
    ASSERT_EQ(press(delete_of(0)).err, 0);
    // The count stays at 1 when the last crease goes. The mask value 1 (bit 0) records that slot 0
    // is deleted, and the master index is -1 because no crease is left to follow.
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 1.0);
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseDeletionState}, 0), 1.0);
    EXPECT_EQ(host_.number_at(Id{pid::kMasterCreaseIndex}, 0), -1.0);
    EXPECT_FALSE(row(host_.panel(), group_of(0)).visible);

    // Leaves animation on the dead slot on purpose: adding a crease has to clear it and write the
    // default, not bring the old stream back.
    host_.set_keyframes(field(0, 0), animated_strength());
    ASSERT_EQ(press(Id{pid::kAddCrease}).err, 0);
    EXPECT_TRUE(host_.keyframes(field(0, 0)).empty());
    EXPECT_EQ(host_.number_at(field(0, 0), 0), 70.0);
    // (25 %, 20 %) to (75 %, 80 %), to the host's 16.16 precision.
    const sim::Point start = host_.point_at(field(0, 1), 0);
    const sim::Point end = host_.point_at(field(0, 2), 0);
    // On the 64 x 48 layer, 0.25 * 64 = 16 and 0.20 * 48 = 9.6, then 0.75 * 64 = 48 and 0.80 * 48
    // = 38.4.
    EXPECT_NEAR(start.x, 16, 1.0 / 65536);
    EXPECT_NEAR(start.y, 9.6, 1.0 / 65536);
    EXPECT_NEAR(end.x, 48, 1.0 / 65536);
    EXPECT_NEAR(end.y, 38.4, 1.0 / 65536);
    // The default seed is the slot plus 7, so slot 0 gets 7.
    EXPECT_EQ(host_.number_at(field(0, 8), 0), 7.0);
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseDeletionState}, 0), 0.0);
    EXPECT_EQ(host_.number_at(Id{pid::kMasterCreaseIndex}, 0), 0.0);
    EXPECT_TRUE(row(host_.panel(), group_of(0)).visible);
}

TEST_F(CreaseSlots, AddedCreasesTakeTheirDefaultLinesSeedsAndFollowTheFirst) {
    // The cases build on each other: each press fills the next free slot, so their order has to
    // match the slot numbers.
    struct Case {
        int slot;
        double x0, y0, x1, y1;  // fractions of the layer
    };
    const Case cases[] = {
        {1, 0.50, 0.12, 0.50, 0.88},  // down the middle
        {2, 0.12, 0.50, 0.88, 0.50},  // across the middle
        {3, 0.25, 0.12, 0.25, 0.88},
        {4, 0.12, 0.25, 0.88, 0.25},
    };
    // Starts from a named preset so that the move to Custom, checked after the loop, can be seen.
    host_.set(Id{pid::kPaperPreset}, double{item_of(PaperPreset::kKraftPaper)});
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        ASSERT_EQ(press(Id{pid::kAddCrease}).err, 0);
        const sim::Point start = host_.point_at(field(c.slot, 1), 0);
        const sim::Point end = host_.point_at(field(c.slot, 2), 0);
        // For slot 1 the line runs from (32, 5.76) to (32, 42.24).
        EXPECT_NEAR(start.x, c.x0 * kW, 1e-4);
        EXPECT_NEAR(start.y, c.y0 * kH, 1e-4);
        EXPECT_NEAR(end.x, c.x1 * kW, 1e-4);
        EXPECT_NEAR(end.y, c.y1 * kH, 1e-4);
        EXPECT_EQ(host_.number_at(field(c.slot, 8), 0), c.slot + 7.0);
        EXPECT_EQ(host_.number_at(field(c.slot, 0), 0), 70.0);
        // A new crease follows the first one from the start.
        EXPECT_EQ(host_.number_at(sync_of(c.slot), 0), 1.0);
        EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), c.slot + 1.0);
    }
    EXPECT_EQ(host_.number_at(Id{pid::kPaperPreset}, 0), double{item_of(PaperPreset::kCustom)});
    // The new crease's group opens.
    EXPECT_FALSE(row(host_.panel(), group_of(4)).collapsed);
    // Slot 5 holds no crease, so its group must not have been opened along with slot 4's.
    EXPECT_TRUE(row(host_.panel(), group_of(5)).collapsed);
}

TEST_F(CreaseSlots, AFollowerThatStopsFollowingKeepsItsLookAndLosesItsStyleKeyframes) {
    add_creases(1);
    // Gives the master a strength that changes over time. Halfway, at time 30, it is 60 + (100 -
    // 60) * 30 / 60 = 80.
    host_.set_keyframes(field(0, 0), {{0, 60.0}, {60, 100.0}});
    host_.set(field(0, 3), 12.0);
    host_.set(field(0, 8), 321.0);
    // The follower gets style keyframes and an expression of its own. They have no say while it is
    // synced and must not take over once it stops following.
    host_.set_keyframes(field(1, 0), {{0, 5.0}, {60, 10.0}});
    host_.set_keyframes(field(1, 1), animated_start());
    host_.set_expression(field(1, 4), "value * 2", true);
    host_.set_current_time(30);
    // Taken before the checkbox is cleared, as the look to be kept.
    const std::vector<sim::PixelBuffer> synced = frames({30});
    ASSERT_FALSE(row(host_.panel(), static_cast<A_long>(crease_param(1, 0))).visible);
    host_.clear_log();

    ASSERT_EQ(edit(sync_of(1), 0.0).err, 0);

    EXPECT_TRUE(host_.keyframes(field(1, 0)).empty());
    // Strength, width and seed are the master's values at the current time, written as plain
    // values in place of the follower's 5 to 10 animation.
    EXPECT_EQ(host_.number_at(field(1, 0), 30), 80.0);
    EXPECT_EQ(host_.number_at(field(1, 3), 30), 12.0);
    EXPECT_EQ(host_.number_at(field(1, 8), 30), 321.0);
    // The expression on field 4 must be switched off, or it would override the value just stored.
    EXPECT_FALSE(host_.expression_enabled(field(1, 4)));
    // The line is not part of the style.
    EXPECT_EQ(host_.keyframes(field(1, 1)), animated_start());
    EXPECT_TRUE(row(host_.panel(), static_cast<A_long>(crease_param(1, 0))).visible);
    const std::vector<std::string> lines = log_lines_starting(host_, "crease detach snapshot");
    ASSERT_EQ(lines.size(), 1u);
    // Seven fields are the nine of a crease less the two ends of its line. The slot counts from 1
    // here too.
    EXPECT_EQ(lines[0], "crease detach snapshot slot=2 time=30/30 fields=7");
    const std::vector<sim::PixelBuffer> detached = frames({30});
    ASSERT_EQ(synced.size(), 1u);
    ASSERT_EQ(detached.size(), 1u);
    // The pictures are compared only at time 30. The snapshot is constant while the master's
    // strength goes on changing, so other times may differ.
    EXPECT_TRUE(same_pixels(synced[0], detached[0]));
}

TEST_F(CreaseSlots, DeletingTheMasterLeavesItsFollowersWithItsStyle) {
    add_creases(2);
    host_.set(field(0, 0), 66.0);
    host_.set(field(0, 4), 12.0);
    host_.set(field(0, 8), 500.0);
    // The lines are read before the deletion, because afterwards each crease sits one slot lower.
    const sim::Point line1 = host_.point_at(field(1, 1), 0);
    const sim::Point line2 = host_.point_at(field(2, 1), 0);

    // Slot 0 is the crease the other two follow. Its style has to be written into them before it
    // disappears, or they would fall back to their own stored values.
    ASSERT_EQ(press(delete_of(0)).err, 0);

    EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), 2.0);
    for (int slot : {0, 1}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(host_.number_at(field(slot, 0), 0), 66.0);
        EXPECT_EQ(host_.number_at(field(slot, 4), 0), 12.0);
        EXPECT_EQ(host_.number_at(field(slot, 8), 0), 500.0);
    }
    // Old slot 1 is now slot 0 and old slot 2 is now slot 1, each with its own line unchanged.
    EXPECT_EQ(host_.point_at(field(0, 1), 0), line1);
    EXPECT_EQ(host_.point_at(field(1, 1), 0), line2);
    // Slot 1 no longer follows, so its style fields show up in the panel again.
    EXPECT_EQ(host_.number_at(sync_of(1), 0), 0.0);
    EXPECT_TRUE(row(host_.panel(), static_cast<A_long>(crease_param(1, 0))).visible);
}

// Every host call of a copy, made to fail in turn: the command ends with 516
// and says where, nothing is left checked out, and the next render works.
TEST_F(CreaseSlots, AFailingHostCallDuringACopyEndsWith516AndTheNextRenderWorks) {
    struct Case {
        const char* phase;
        // The field the copy is working on when the call fails, or -1 for calls made before the
        // first field.
        int field;
    };
    // The effect asks for its copying identity on the first copy after the
    // library loads, which is the first case's.
    const Case cases[] = {
        {"AEGP_RegisterWithAEGP", -1},
        {"AEGP_GetNewEffectForEffect", -1},
        {"AEGP_GetNewEffectStreamByIndex", 0},
        {"AEGP_GetNewStreamValue", 0},
        {"AEGP_GetStreamTemporalDimensionality", 0},
        {"AEGP_GetStreamNumKFs", 0},
        {"AEGP_GetKeyframeTime", 0},
        {"AEGP_GetNewKeyframeValue", 0},
        {"AEGP_GetKeyframeInterpolation", 0},
        {"AEGP_GetKeyframeTemporalEase", 0},
        {"AEGP_GetNewKeyframeSpatialTangents", 1},
        {"AEGP_GetKeyframeFlags", 0},
        {"AEGP_GetExpressionState", 0},
        {"AEGP_GetExpression", 0},
        {"AEGP_SetExpressionState", 0},
        {"AEGP_DeleteKeyframe", 0},
        {"AEGP_SetStreamValue", 0},
        {"AEGP_StartAddKeyframes", 0},
        {"AEGP_AddKeyframes", 0},
        {"AEGP_SetAddKeyframe", 0},
        {"AEGP_EndAddKeyframes", 0},
        {"AEGP_SetKeyframeInterpolation", 0},
        {"AEGP_SetKeyframeTemporalEase", 0},
        {"AEGP_SetKeyframeSpatialTangents", 1},
        {"AEGP_SetKeyframeFlag", 0},
        {"AEGP_SetExpression", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        // A new host for each case keeps one failure's leftovers out of the next.
        Host host(kPlugin);
        host.set_input(card(kW, kH));
        host.set(Id{pid::kUnfoldProgress}, 100.0);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(host.user_changed_param(Id{pid::kAddCrease}).err, 0);
        // Slot 2 is given eased, hold and curved keyframes plus an expression, so the calls that
        // read and write each of these are reached. The tangent calls fail at field 1, because
        // field 0 is a plain number without tangents.
        host.set_keyframes(field(2, 0), animated_strength());
        host.set_keyframes(field(2, 1), animated_start());
        // The target slot needs keyframes of its own, or the copy would have none to delete and
        // AEGP_DeleteKeyframe would not be reached.
        host.set_keyframes(field(1, 0), {{0, 1.0}, {30, 2.0}});
        host.set_expression(field(2, 0), "value", true);
        host.clear_log();

        // The 77 is a recognisable code that has to come back in the log line, while the command
        // itself reports PF_Err_BAD_CALLBACK_PARAM.
        host.fail_call(c.phase, 77);
        const sim::CommandResult r = host.user_changed_param(delete_of(1));
        // Must come before the render and the panel update below, which are expected to work
        // again.
        host.clear_failures();
        EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
        const std::vector<std::string> lines = log_lines_starting(host, "crease copy failed");
        ASSERT_EQ(lines.size(), 1u) << joined(host.log_lines());
        EXPECT_EQ(lines[0], "crease copy failed from=3 to=2 field=" + std::to_string(c.field) +
                                " phase=" + c.phase + " error=77");
        // Even a copy that stops halfway must give back the handles it had taken by then.
        EXPECT_EQ(host.open_handles(), 0);

        sim::RenderRequest request;
        request.time = 10;
        const sim::RenderResult render = host.smart_render(request);
        EXPECT_EQ(render.err, 0) << render.message;
        EXPECT_TRUE(render.host_errors.empty()) << joined(render.host_errors);
        EXPECT_EQ(host.update_params_ui().err, 0);
    }
}

// Without any one of the host's stream services the panel still updates (the
// crease pass does nothing), while adding a crease says 516 and changes nothing.
TEST(CreaseSlotsWithoutStreams, AddingSays516AndThePanelStillUpdates) {
    const char* suites[] = {
        "AEGP PF Interface Suite", "AEGP Stream Suite",  "AEGP Keyframe Suite",
        "AEGP Effect Suite",       "AEGP Utility Suite", "AEGP Dynamic Stream Suite",
        "AEGP Memory Suite",
    };
    // One suite is removed at a time, so each has to be checked for on its own.
    for (const char* suite : suites) {
        SCOPED_TRACE(suite);
        sim::HostOptions options;
        options.missing_suites = {suite};
        Host host(kPlugin, options);
        host.set_input(card(kW, kH));
        const sim::CommandResult update = host.update_params_ui();
        EXPECT_EQ(update.err, 0);
        EXPECT_TRUE(update.host_errors.empty()) << joined(update.host_errors);
        const sim::CommandResult add = host.user_changed_param(Id{pid::kAddCrease});
        EXPECT_EQ(add.err, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_TRUE(add.changed.empty());
        // The count is still the 1 of a fresh host: the command gave up before it stored anything.
        EXPECT_EQ(host.number_at(Id{pid::kCreaseCount}, 0), 1.0);
        EXPECT_EQ(host.open_handles(), 0);
    }
}

}  // namespace
}  // namespace korvane::test
