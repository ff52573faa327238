/*
 * Pins down the registered control table: its order, ids, group nesting, value ranges, popup
 * items, flags and the repeated block of controls for each extra crease. Expected values are
 * written out as literals or small formulas, so a change in the table shows as a mismatch instead
 * of moving the expectation along. Entries are reached by position through param_table and
 * param_at, or by id through find_param and host_index, and the round-trip test ties the two ways
 * together. Crease slots count from 0, while the names shown count from 1.
 */
#include "params/param_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "params/param_ids.h"

namespace korvane {
namespace {

// Throws on an unknown id, so a wrong id fails the calling test instead of dereferencing null. The
// reference points into the table itself, as find_param returns the address of the entry.
const ParamEntry& entry_of(ParamId id) {
    const ParamEntry* e = find_param(id);
    if (!e) throw std::runtime_error("no control " + std::to_string(id));
    return *e;
}

bool has(const ParamEntry& e, uint32_t flag) {
    return (e.flags & flag) != 0;
}

// Both ends are included: range(266, 281) gives 16 ids. A first above last gives an empty set.
std::set<ParamId> range(ParamId first, ParamId last) {
    std::set<ParamId> ids;
    for (ParamId id = first; id <= last; ++id) ids.insert(id);
    return ids;
}

TEST(ParamTable, HoldsEveryHostParameterWithTheInputLayerFirst) {
    const auto table = param_table();
    // Projects store values by position: the 356 entries of the first list
    // keep their places (checked below), and new controls only append.
    ASSERT_GE(table.size(), 356u);
    // Other tests use kParamCount as their loop bound when they index the table, so it has to
    // equal the real size.
    ASSERT_EQ(static_cast<int>(table.size()), kParamCount);
    EXPECT_EQ(table[0].kind, ParamKind::Layer);
    // The input layer carries no control id, which is why loops over controls start at index 1 or
    // use subspan(1).
    EXPECT_EQ(table[0].id, kNoParam);
}

TEST(ParamTable, HostIndexOfNamedEntries) {
    struct Case {
        ParamId id;
        int index;
    };
    // The crease positions follow from the block sizes. Crease 1 fills 66 to 77, 12 entries: group
    // start, delete button, nine fields, group end. Each later crease adds a sync checkbox and
    // takes 13, so crease 2 fills 78 to 90, and crease 16 starts at 78 + 13 * 14 = 260 and ends at
    // 272.
    const Case cases[] = {
        {pid::kLanguage, 1},
        {pid::kAnimationGroup, 2},
        {pid::kUnfoldProgress, 3},
        {1400, 66},  // Crease 1 group
        {1401, 77},  // its end
        {1402, 78},  // Crease 2 group: the first template entry
        {pid::kFirstDeleteButton + 1, 79},
        {pid::kFirstSyncCheckbox, 80},
        {114, 81},  // Crease 2 Strength
        {1403, 90},
        {1431, 272},  // end of Crease 16, the last template entry
        {pid::kOldCreasesGroupEnd, 273},
        {pid::kRenderStatus, 353},
        {pid::kGpuRecovery, 354},
        {1081, 355},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_index(c.id), c.index) << "ParamId " << c.id;
        EXPECT_EQ(param_at(c.index), c.id) << "index " << c.index;
    }
}

TEST(ParamTable, IdAndHostIndexRoundTripOverTheWholeTable) {
    const auto table = param_table();
    // An id used twice would fail here, because host_index can give only one position for it.
    for (int index = 1; index < kParamCount; ++index) {
        const ParamId id = table[index].id;
        EXPECT_EQ(param_at(index), id);
        EXPECT_EQ(host_index(id), index) << "ParamId " << id;
        // Compares addresses: find_param must hand out the table's own entry.
        EXPECT_EQ(find_param(id), &table[index]);
    }
}

TEST(ParamTable, UnknownIdsAndIndicesAreRejected) {
    // The ids sit in or beside gaps: 282 is a hole among the control ids, 999 lies just under the
    // group markers, which start at 1000, and 1432 follows the end marker of crease 16.
    for (ParamId id : {ParamId{0}, ParamId{282}, pid::kLastControl + 1, ParamId{999}, ParamId{1002},
                       ParamId{1432}, ParamId{0xFFFFFFFFu}}) {
        EXPECT_EQ(host_index(id), -1) << id;
        EXPECT_EQ(find_param(id), nullptr) << id;
    }
    // Index 0 exists in the table, but as the input layer it gives kNoParam, just like the indices
    // outside.
    for (int index : {-1, 0, kParamCount, 100000}) EXPECT_EQ(param_at(index), kNoParam) << index;
}

TEST(ParamTable, EveryControlIdAppearsExactlyOnce) {
    // 282 was never assigned.
    std::vector<int> seen(pid::kLastControl + 1, 0);
    for (const ParamEntry& e : param_table().subspan(1)) {
        if (e.kind == ParamKind::GroupStart || e.kind == ParamKind::GroupEnd) {
            EXPECT_GE(e.id, 1000u);
            // Group markers have their own ids from 1000 up and are left out of the count.
            continue;
        }
        // These two stop the test before an id outside the vector is used as an index.
        ASSERT_GE(e.id, 1u);
        ASSERT_LE(e.id, pid::kLastControl);
        ++seen[e.id];
    }
    for (ParamId id = 1; id <= pid::kLastControl; ++id) {
        EXPECT_EQ(seen[id], id == 282 ? 0 : 1) << "ParamId " << id;
    }
}

// Walks the table with a stack of open groups. A start marker has an even id and its end marker
// the next odd one, so 1400 is pushed and 1401 must find 1400 on top. Groups may nest, but the
// inner one has to close first.
TEST(ParamTable, GroupsNestAndCloseWithTheMarkerAbove) {
    std::vector<ParamId> open;
    for (const ParamEntry& e : param_table().subspan(1)) {
        if (e.kind == ParamKind::GroupStart) {
            EXPECT_EQ(e.id % 2, 0u) << e.id;
            EXPECT_STRNE(e.name_zh, "") << e.id;
            EXPECT_STRNE(e.name_en, "") << e.id;
            open.push_back(e.id);
        } else if (e.kind == ParamKind::GroupEnd) {
            // Calling back() on an empty vector is undefined, so an end without a start must stop
            // the test here.
            ASSERT_FALSE(open.empty()) << "unopened end " << e.id;
            EXPECT_EQ(e.id, open.back() + 1);
            open.pop_back();
        } else {
            // The language popup is the one control allowed outside all groups.
            EXPECT_FALSE(open.empty() && e.id != pid::kLanguage) << "outside any group: " << e.id;
        }
    }
    EXPECT_TRUE(open.empty());
}

// Ranges, defaults and item strings must be usable by the host as registered.
TEST(ParamTable, RangesDefaultsAndItemsAreConsistent) {
    for (const ParamEntry& e : param_table()) {
        SCOPED_TRACE("ParamId " + std::to_string(e.id));
        if (e.kind == ParamKind::FloatSlider || e.kind == ParamKind::Slider) {
            // The slider range lies inside the valid range, so the valid limits may reach further
            // than the slider does. The default only has to be valid and may lie off the slider.
            EXPECT_LE(e.valid_min, e.slider_min);
            EXPECT_LT(e.slider_min, e.slider_max);
            EXPECT_LE(e.slider_max, e.valid_max);
            EXPECT_GE(e.default_value, e.valid_min);
            EXPECT_LE(e.default_value, e.valid_max);
            EXPECT_GE(e.precision, 0);
            EXPECT_LE(e.precision, 3);
        } else {
            EXPECT_FALSE(has(e, kFlagPercent));
        }
        if (e.kind == ParamKind::Popup) {
            // Building a std::string from a null pointer is undefined, so this has to stop the
            // test.
            ASSERT_NE(e.items_zh, nullptr);
            const std::string items = e.items_zh;
            const int bars = static_cast<int>(std::count(items.begin(), items.end(), '|'));
            // Bars separate the items, so two items have one bar. Popup values count from 1, hence
            // a default between 1 and item_count.
            EXPECT_EQ(e.item_count, bars + 1);
            EXPECT_GE(e.default_value, 1);
            EXPECT_LE(e.default_value, e.item_count);
        } else {
            EXPECT_EQ(e.items_zh, nullptr);
        }
        // Compares two booleans: a button must have a label, and an entry of another kind must
        // have none.
        EXPECT_EQ(e.label_zh != nullptr, e.kind == ParamKind::Button);
        EXPECT_EQ(e.default_is_host_language, e.id == pid::kLanguage && e.id != kNoParam);
    }
}

TEST(ParamTable, PopupDefaultsAndItems) {
    struct Case {
        ParamId id;
        int default_item;
        const char* items;
    };
    // The default is a 1-based item number: 3 in "8|10|12" picks 12 folding steps.
    const Case cases[] = {
        {pid::kLanguage, 1, "中文|English"},
        {pid::kFoldedForm, 1, "自动（按种子）|方形|近圆形|不规则|三角形"},
        {pid::kShakeStyle, 2, "平滑|跳动"},
        {pid::kFoldingSteps, 3, "8|10|12"},
        {pid::kMaxConcurrentFolds, 3, "1|2|3"},
        {pid::kPaperLayers, 3, "1|2|3"},
        {pid::kPaperPreset, 1, "自定义|干净白纸|牛皮纸|旧信纸|报纸印刷|做旧海报|毛边手工纸"},
    };
    for (const Case& c : cases) {
        const ParamEntry& e = entry_of(c.id);
        EXPECT_EQ(e.default_value, c.default_item) << c.id;
        EXPECT_STREQ(e.items_zh, c.items) << c.id;
    }
    EXPECT_TRUE(entry_of(pid::kLanguage).default_is_host_language);
}

TEST(ParamTable, ContourReferenceTimeIsAHiddenFixedSecondsValue) {
    const ParamEntry& e = entry_of(pid::kContourReferenceTime);
    EXPECT_EQ(e.kind, ParamKind::FloatSlider);
    EXPECT_TRUE(has(e, kFlagHidden));
    EXPECT_TRUE(has(e, kFlagCannotTimeVary));
    EXPECT_EQ(e.precision, 3);
    // In seconds, 360000 is 100 hours either way, and a precision of 3 shows milliseconds.
    EXPECT_EQ(e.valid_min, -360000);
    EXPECT_EQ(e.valid_max, 360000);
    EXPECT_EQ(e.default_value, 0);
}

TEST(ParamTable, SampledRowsKeepTheirValues) {
    // One row per kind, to catch a builder that drops or swaps a field.
    const ParamEntry& progress = entry_of(pid::kUnfoldProgress);
    EXPECT_EQ(progress.default_value, 100);
    EXPECT_EQ(progress.precision, 1);
    EXPECT_TRUE(has(progress, kFlagPercent));
    // Masks out the percent bit to show that no other flag is set.
    EXPECT_EQ(progress.flags & ~kFlagPercent, 0u);

    const ParamEntry& fiber_width = entry_of(pid::kFiberWidth);
    // Exact comparison needs the table to keep doubles: 0.1 or 0.6 rounded to float would not
    // equal the literal.
    EXPECT_EQ(fiber_width.valid_min, 0.1);
    EXPECT_EQ(fiber_width.valid_max, 3);
    EXPECT_EQ(fiber_width.slider_max, 1.5);
    EXPECT_EQ(fiber_width.precision, 2);
    EXPECT_EQ(fiber_width.default_value, 0.6);
    EXPECT_FALSE(has(fiber_width, kFlagPercent));

    const ParamEntry& master = entry_of(pid::kMasterCreaseIndex);
    EXPECT_EQ(master.kind, ParamKind::Slider);
    EXPECT_EQ(master.valid_min, -1);
    // The upper limit is the last crease slot, 15.
    EXPECT_EQ(master.valid_max, 15);

    const ParamEntry& stain = entry_of(pid::kStainColor);
    EXPECT_EQ(stain.kind, ParamKind::Color);
    EXPECT_EQ(stain.default_rgb[0], 89);
    EXPECT_EQ(stain.default_rgb[1], 61);
    EXPECT_EQ(stain.default_rgb[2], 33);

    EXPECT_EQ(entry_of(pid::kDotAngle).default_value, 45);
    EXPECT_EQ(entry_of(pid::kEdgeAntialiasing).default_value, 1);
    EXPECT_EQ(entry_of(pid::kFocus).default_value, 0);
    EXPECT_EQ(entry_of(pid::kFocusPosition).default_x_pct, 50);
    EXPECT_EQ(entry_of(pid::kTextureSource).kind, ParamKind::Layer);
    EXPECT_EQ(entry_of(pid::kRenderStatus).kind, ParamKind::NoData);
    EXPECT_STREQ(entry_of(pid::kGpuRecovery).label_zh, "重新尝试 GPU");
    EXPECT_STREQ(entry_of(pid::kContourReference).label_zh, "重新读取轮廓");
    EXPECT_STREQ(entry_of(pid::kSmudgeSeed).name_en, "Smudge Seed");
    EXPECT_EQ(entry_of(pid::kSmudgeSeed).default_value, 11);
}

// The flag columns checked against the registration rules, written out here
// independently of the table.
TEST(ParamTable, FlagsFollowTheRegistrationRules) {
    // For custom drawing, hidden and disabled, the loop below compares both ways: a flag that is
    // absent fails, and so does one set on an id outside the set.
    std::set<ParamId> custom = {31, 43, 44, 45, 53, 57, 77, 88, 285, 288, 58, 112, 284};
    for (ParamId id : range(266, 281)) custom.insert(id);
    custom.insert(pid::kRenderStatus);  // drawn by the effect, though not language-dependent

    std::set<ParamId> hidden = {111, 113, 264, 265};
    // Copied before the next two ids are added, so the check that hidden controls cannot vary in
    // time covers just these four.
    const std::set<ParamId> hidden_and_fixed = hidden;
    hidden.insert({pid::kLegacyHoldFrames, pid::kContourReferenceTime});

    std::set<ParamId> disabled = {287, 11,  12,  23, 50, 51, 52, 14, 15, 99, 100, 101,
                                  108, 109, 110, 25, 26, 28, 29, 30, 46, 48, 58,  113};
    // Id ranges with both ends included. The first pair names its type so that the element type of
    // the list can be deduced; the others convert to it.
    for (auto [first, last] : {std::pair<ParamId, ParamId>{61, 66},
                               {68, 76},
                               {84, 88},
                               {90, 97},
                               {103, 106},
                               {18, 21},
                               {32, 37},
                               {41, 44},
                               {114, 263},  // crease slot 1..15 fields and sync checkboxes
                               {266, 281}}) {
        for (ParamId id : range(first, last)) disabled.insert(id);
    }

    for (const ParamEntry& e : param_table().subspan(1)) {
        SCOPED_TRACE("ParamId " + std::to_string(e.id));
        // Slot 0, the first crease, stays visible, while slots 1 to 15 are registered hidden. An
        // id that belongs to no slot gives -1 and is left to the hidden set.
        const bool in_slot = param_slot(e.id) > 0;
        EXPECT_EQ(has(e, kFlagCustomDrawn), custom.count(e.id) == 1);
        EXPECT_EQ(has(e, kFlagHidden), in_slot || hidden.count(e.id) == 1);
        EXPECT_EQ(has(e, kFlagDisabled), disabled.count(e.id) == 1);
        if (hidden_and_fixed.count(e.id)) {
            EXPECT_TRUE(has(e, kFlagCannotTimeVary));
        }
        // Checked one way only: an id outside this range may supervise too, as the strength of the
        // first crease does below.
        if (e.id >= 114 && e.id <= 288) {
            EXPECT_TRUE(has(e, kFlagSupervise));
        }
        if (e.kind == ParamKind::GroupStart || e.kind == ParamKind::GroupEnd) {
            EXPECT_EQ(e.flags & ~kFlagHidden, 0u);
        }
    }
    EXPECT_FALSE(has(entry_of(pid::kAddCrease), kFlagDisabled));
    EXPECT_TRUE(has(entry_of(pid::kOldCreaseStrength), kFlagSupervise));
}

TEST(ParamTable, CreaseSlotTemplateEntriesInOrder) {
    for (int k = 1; k < 16; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k));
        const ParamId slot = static_cast<ParamId>(k);
        // Slots from 1 on fill 13 entries in a row: slot 1 starts at 78, slot 2 at 91.
        const int first = 78 + 13 * (k - 1);
        // For slot 1 this gives 1402, 267, 249, the nine fields 114 to 122, and 1403. From slot to
        // slot the markers advance by 2, the button and the checkbox by 1, and the fields by 9.
        const ParamId expected[13] = {
            1400 + 2 * slot, 266 + slot,     248 + slot,      105 + 9 * slot, 106 + 9 * slot,
            107 + 9 * slot,  108 + 9 * slot, 109 + 9 * slot,  110 + 9 * slot, 111 + 9 * slot,
            112 + 9 * slot,  113 + 9 * slot, 1401 + 2 * slot,
        };
        const ParamKind kinds[13] = {
            ParamKind::GroupStart,  ParamKind::Button,      ParamKind::Checkbox,
            ParamKind::FloatSlider, ParamKind::Point,       ParamKind::Point,
            ParamKind::FloatSlider, ParamKind::FloatSlider, ParamKind::FloatSlider,
            ParamKind::FloatSlider, ParamKind::FloatSlider, ParamKind::Slider,
            ParamKind::GroupEnd,
        };
        for (int i = 0; i < 13; ++i) {
            const ParamEntry& e = param_table()[first + i];
            EXPECT_EQ(e.id, expected[i]) << "entry " << i;
            EXPECT_EQ(e.kind, kinds[i]) << "entry " << i;
            EXPECT_EQ(param_slot(e.id), k) << "entry " << i;
        }
        const ParamEntry& strength = entry_of(crease_param(k, 0));
        EXPECT_EQ(strength.default_value, 70);
        EXPECT_TRUE(has(strength, kFlagPercent));
        EXPECT_EQ(entry_of(crease_param(k, 3)).default_value, 8);
        // Seeds differ from slot to slot, from 8 for slot 1 to 22 for slot 15.
        EXPECT_EQ(entry_of(crease_param(k, 8)).default_value, k + 7);
        EXPECT_EQ(entry_of(crease_param(k, 8)).valid_max, 9999);
        EXPECT_STREQ(entry_of(266 + slot).label_zh, "删除此折痕");
        EXPECT_STREQ(entry_of(248 + slot).name_en, "Sync to First Crease");
        EXPECT_EQ(entry_of(248 + slot).default_value, 0);
    }
}

TEST(ParamTable, CreaseFiveNamesAndSeed) {
    // Slot 4 is shown as crease 5, and its group id is 1400 + 2 * 4. In Chinese the group name has
    // a space before the number, while the control names have none.
    const ParamEntry& group = entry_of(1408);
    EXPECT_STREQ(group.name_en, "Crease 5");
    EXPECT_STREQ(group.name_zh, "折痕 5");
    const ParamEntry& seed = entry_of(crease_param(4, 8));
    EXPECT_STREQ(seed.name_en, "Crease 5 Seed");
    EXPECT_STREQ(seed.name_zh, "折痕5种子");
    EXPECT_EQ(seed.default_value, 11);
    EXPECT_STREQ(entry_of(crease_param(15, 6)).name_en, "Crease 16 Ink Wear");
    EXPECT_STREQ(entry_of(crease_param(15, 6)).name_zh, "折痕16掉墨");
}

TEST(ParamTable, DefaultCreaseLines) {
    struct Case {
        int crease;  // shown number, slot + 1
        double start_x, start_y, end_x, end_y;
    };
    // End points are percentages of the layer size. Crease 16 is looked up as slot 15.
    const Case cases[] = {
        {1, 25, 20, 75, 80},  // the fixed first crease runs diagonally
        {2, 50, 12, 50, 88},  // down the middle
        {3, 12, 50, 88, 50},  // across the middle
        {4, 25, 12, 25, 88}, {5, 12, 25, 88, 25}, {6, 75, 12, 75, 88}, {16, 45, 12, 45, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("crease " + std::to_string(c.crease));
        const ParamEntry& start = entry_of(crease_param(c.crease - 1, 1));
        const ParamEntry& end = entry_of(crease_param(c.crease - 1, 2));
        EXPECT_EQ(start.default_x_pct, c.start_x);
        EXPECT_EQ(start.default_y_pct, c.start_y);
        EXPECT_EQ(end.default_x_pct, c.end_x);
        EXPECT_EQ(end.default_y_pct, c.end_y);
    }
    // The first crease registers with strength 0, whereas slots 1 to 15 register with 70.
    EXPECT_EQ(entry_of(pid::kOldCreaseStrength).default_value, 0);
}

// Fields are numbered 0 to 8 within a slot; 0 is the strength, 1 and 2 are the end points, 3 the
// width, 6 the ink wear and 8 the seed.
TEST(ParamTable, SlotAndCreaseParamRoundTrip) {
    for (int slot = 0; slot < 16; ++slot) {
        const int group_at = host_index(1400 + 2 * static_cast<ParamId>(slot));
        const int end_at = host_index(1401 + 2 * static_cast<ParamId>(slot));
        for (int field = 0; field < 9; ++field) {
            const ParamId id = crease_param(slot, field);
            SCOPED_TRACE("slot " + std::to_string(slot) + " field " + std::to_string(field));
            ASSERT_NE(id, kNoParam);
            EXPECT_EQ(param_slot(id), slot);
            // Every field sits inside its own crease group.
            EXPECT_GT(host_index(id), group_at);
            EXPECT_LT(host_index(id), end_at);
        }
    }
}

// Goes from the table back to the slots, so it also covers the delete buttons, sync checkboxes and
// markers. The bounds are inclusive because the markers themselves belong to the slot.
TEST(ParamTable, EveryEntryOfASlotSitsInsideItsGroup) {
    for (int index = 1; index < kParamCount; ++index) {
        const ParamId id = param_at(index);
        const int slot = param_slot(id);
        if (slot < 0) continue;
        const int group_at = host_index(1400 + 2 * static_cast<ParamId>(slot));
        const int end_at = host_index(1401 + 2 * static_cast<ParamId>(slot));
        EXPECT_GE(index, group_at) << id;
        EXPECT_LE(index, end_at) << id;
    }
}

TEST(ParamTable, SlotOfIdsOnAndAcrossRangeEdges) {
    struct Case {
        ParamId id;
        int slot;
    };
    // The fields of slot 1 are 114 to 122, and 123 opens slot 2. Sync checkboxes begin at slot 1
    // with 249, but delete buttons begin at slot 0 with 266.
    const Case cases[] = {
        {88, -1},   {89, 0},    {97, 0},   {98, -1},   {113, -1}, {114, 1},  {122, 1},
        {123, 2},   {248, 15},  {249, 1},  {263, 15},  {264, -1}, {265, -1}, {266, 0},
        {281, 15},  {282, -1},  {283, -1}, {1399, -1}, {1400, 0}, {1401, 0}, {1402, 1},
        {1431, 15}, {1432, -1}, {0, -1},   {1121, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(param_slot(c.id), c.slot) << c.id;
}

TEST(ParamTable, CreaseParamOutsideTheSlotsIsNone) {
    struct Case {
        int slot, field;
    };
    // The limits have to be checked before any arithmetic: slot 15 with field 9 would come to 105
    // + 135 + 9 = 249, the first sync checkbox, and 9 * (1 << 30) overflows a 32-bit int.
    const Case cases[] = {{-1, 0}, {16, 0}, {0, 9}, {0, -1}, {15, 9}, {-100, 4}, {1 << 30, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(crease_param(c.slot, c.field), kNoParam) << c.slot << "," << c.field;
    }
    EXPECT_EQ(crease_param(0, 0), pid::kOldCreaseStrength);
    EXPECT_EQ(crease_param(0, 8), pid::kOldCreaseSeed);
    EXPECT_EQ(crease_param(1, 0), 114u);
    EXPECT_EQ(crease_param(15, 8), 248u);
}

}  // namespace
}  // namespace korvane
