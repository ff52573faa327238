/*
 * Checks how a parameter definition stores its strings, validates values, supplies defaults,
 * writes to and reads from host records, and blends between two keyframes. Small builders each
 * make a definition of one kind with known limits, and the tests feed these to check,
 * default_value, write, read and interpolate. Values travel as one variant type, so a test picks
 * the alternative it expects with std::get and fails if another kind comes back. The eased cases
 * compare results with figures worked by hand.
 */
#include "sim/param_definition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sim/sim_error.h"

namespace korvane::sim {
namespace {

ParamDefinition float_slider() {
    PF_ParamDef d{};
    d.param_type = PF_Param_FLOAT_SLIDER;
    std::strcpy(d.name, "Amount");
    d.u.fs_d.valid_min = -10;
    d.u.fs_d.valid_max = 10;
    d.u.fs_d.dephault = 2.5;
    return ParamDefinition(d);
}

ParamDefinition slider() {
    PF_ParamDef d{};
    d.param_type = PF_Param_SLIDER;
    d.u.sd.valid_min = 1;
    d.u.sd.valid_max = 9;
    d.u.sd.dephault = 3;
    return ParamDefinition(d);
}

ParamDefinition popup() {
    PF_ParamDef d{};
    d.param_type = PF_Param_POPUP;
    d.u.pd.num_choices = 3;
    d.u.pd.dephault = 2;
    char items[] = "One|Two|Three";
    d.u.pd.names = items;
    ParamDefinition def(d);
    // The count stops one short of the array size, so the terminating zero survives. A definition
    // that had kept the pointer would show a run of x instead of its three items.
    std::memset(items, 'x', sizeof items - 1);  // the effect's buffer may change
    return def;
}

ParamDefinition point() {
    PF_ParamDef d{};
    d.param_type = PF_Param_POINT;
    // Point defaults are percentages of the layer size in 16.16 fixed point: 25 and 50 on a 200 by
    // 80 layer give (50, 40).
    d.u.td.x_dephault = 25 * PF_FIXED_ONE;
    d.u.td.y_dephault = 50 * PF_FIXED_ONE;
    return ParamDefinition(d);
}

ParamDefinition color() {
    PF_ParamDef d{};
    d.param_type = PF_Param_COLOR;
    // PF_Pixel lists alpha first, while Color lists it last, so this default reads back as {10,
    // 20, 30, 255}.
    d.u.cd.dephault = PF_Pixel{255, 10, 20, 30};
    return ParamDefinition(d);
}

ParamDefinition checkbox() {
    PF_ParamDef d{};
    d.param_type = PF_Param_CHECKBOX;
    return ParamDefinition(d);
}

ParamDefinition group_start() {
    PF_ParamDef d{};
    d.param_type = PF_Param_GROUP_START;
    return ParamDefinition(d);
}

TEST(ParamDefinition, KeepsItsOwnCopyOfTheStrings) {
    const ParamDefinition p = popup();
    ASSERT_EQ(p.popup_items(), (std::vector<std::string>{"One", "Two", "Three"}));
    const ParamDefinition copy = p;
    EXPECT_STREQ(copy.def().u.pd.names, "One|Two|Three");
    // The text must match but the address must differ. A copy that shared the pointer would depend
    // on the lifetime of the original.
    EXPECT_NE(copy.def().u.pd.names, p.def().u.pd.names);
}

struct CheckCase {
    const char* what;
    ParamDefinition def;
    Value value;
    bool accepted;
};

TEST(ParamDefinition, ValuesMustSuitKindAndRange) {
    // NaN needs its own case because every ordered comparison with it is false, so a test for
    // "below minimum or above maximum" would let it through. Popup choices count from one, which
    // makes 3 the last of three items. A signed 16.16 number stays below 32768, so 40000 can't be
    // stored.
    const CheckCase cases[] = {
        {"float in range", float_slider(), 9.5, true},
        {"float above range", float_slider(), 10.5, false},
        {"float NaN", float_slider(), std::nan(""), false},
        {"float given a point", float_slider(), Point{1, 2}, false},
        {"slider whole", slider(), 9.0, true},
        {"slider fraction", slider(), 2.5, false},
        {"slider below", slider(), 0.0, false},
        {"popup item", popup(), 3.0, true},
        {"popup past the end", popup(), 4.0, false},
        {"checkbox on", checkbox(), 1.0, true},
        {"checkbox 2", checkbox(), 2.0, false},
        {"point", point(), Point{-5, 1e4}, true},
        {"point beyond 16.16", point(), Point{40000, 0}, false},
        {"colour", color(), Color{1, 2, 3, 4}, true},
        {"colour given a number", color(), 1.0, false},
        {"group holds nothing", group_start(), 0.0, false},
    };
    for (const CheckCase& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(c.def.check(c.value, c.what)) << c.what;
        } else {
            EXPECT_THROW(c.def.check(c.value, c.what), Error) << c.what;
        }
    }
}

TEST(ParamDefinition, DefaultsComeFromTheDefinitionAndPointsFromTheLayerSize) {
    EXPECT_EQ(std::get<double>(float_slider().default_value(0, 0)), 2.5);
    EXPECT_EQ(std::get<double>(popup().default_value(0, 0)), 2.0);
    EXPECT_EQ(std::get<Color>(color().default_value(0, 0)), (Color{10, 20, 30, 255}));
    EXPECT_EQ(std::get<Point>(point().default_value(200, 80)), (Point{50, 40}));
}

TEST(ParamDefinition, WritesAndReadsRecordsInFixedPoint) {
    const ParamDefinition p = point();
    // The record starts as a copy of the definition's own, and write then fills in the value
    // fields.
    PF_ParamDef r = p.def();
    // The last two arguments scale x and y before conversion: 10.5 * 0.5 is 5.25 and -4 * 0.25 is
    // -1. Reading returns these scaled numbers and doesn't undo the scale.
    p.write(r, Point{10.5, -4}, 0.5, 0.25);
    EXPECT_EQ(r.u.td.x_value, static_cast<PF_Fixed>(5.25 * 65536));
    EXPECT_EQ(r.u.td.y_value, -PF_FIXED_ONE);
    EXPECT_EQ(std::get<Point>(p.read(r)), (Point{5.25, -1}));

    PF_ParamDef a{};
    a.param_type = PF_Param_ANGLE;
    const ParamDefinition angle(a);
    angle.write(a, 45.5);
    EXPECT_EQ(a.u.ad.value, static_cast<PF_Fixed>(45.5 * 65536));
}

TEST(ParamDefinition, InterpolationIsLinearHeldOrStepped) {
    const Keyframe a{0, 0.0, Interp::Linear}, b{10, 10.0, Interp::Linear};
    EXPECT_DOUBLE_EQ(std::get<double>(interpolate(float_slider(), a, b, 2.5)), 2.5);
    Keyframe held = a;
    held.interp = Interp::Hold;
    // Just before the second key the held segment still gives the first value.
    EXPECT_DOUBLE_EQ(std::get<double>(interpolate(float_slider(), held, b, 9.9)), 0.0);
    // Integer sliders round; popups never blend.
    const Keyframe s1{0, 1.0}, s2{10, 9.0};
    // Three tenths of the way from 1 to 9 is 3.4, which rounds to 3. The popup is nine tenths of
    // the way to its next key and still gives the first choice.
    EXPECT_DOUBLE_EQ(std::get<double>(interpolate(slider(), s1, s2, 3)), 3.0);
    const Keyframe p1{0, 1.0}, p2{10, 3.0};
    EXPECT_DOUBLE_EQ(std::get<double>(interpolate(popup(), p1, p2, 9)), 1.0);
    const Keyframe c1{0, Color{0, 100, 200, 255}}, c2{4, Color{100, 100, 0, 255}};
    // A quarter of the way, red goes from 0 to 25, green stays at 100 and blue falls from 200 to
    // 150; the channels blend separately.
    EXPECT_EQ(std::get<Color>(interpolate(color(), c1, c2, 1)), (Color{25, 100, 150, 255}));
    const Keyframe q1{0, Point{0, 0}}, q2{4, Point{8, -4}};
    EXPECT_EQ(std::get<Point>(interpolate(point(), q1, q2, 1)), (Point{2, -1}));
}

// Eased segments follow a Bézier of time and progress; the values are
// worked by hand (influence 1/3 keeps time linear in the curve parameter s,
// so progress is a polynomial in s = u).
TEST(ParamDefinition, EasedSegmentsFollowTheirSpeedsAndInfluences) {
    // An Ease holds a speed and then an influence, so this one is at rest with influence 1/3.
    const Ease still{0, 1.0 / 3.0};
    struct Case {
        const char* what;
        Interp out, in;
        Ease ease_out, ease_in;
        double seconds_per_unit, t, expected;
    };
    // With keys at 0 and 10 and values 0 to 10, t = 2.5 means s = 0.25, and smoothstep gives
    // 0.1875 - 0.03125 = 0.15625, hence 1.5625. At s = 0.5, leaving at rest gives 0.5 - 0.125 =
    // 0.375, hence 3.75. Arriving at rest is the mirror image, 10 - 3.75 = 6.25.
    const Case cases[] = {
        // Both sides at rest: smoothstep 3s² − 2s³.
        {"both eased to rest, a quarter in", Interp::Eased, Interp::Eased, still, still, 1, 2.5,
         1.5625},
        {"both eased to rest, half way", Interp::Eased, Interp::Eased, still, still, 1, 5, 5},
        // Leaving at rest, arriving linearly: 2s² − s³.
        {"eased out only", Interp::Eased, Interp::Linear, still, {}, 1, 5, 3.75},
        {"arriving eased only", Interp::Linear, Interp::Eased, {}, still, 1, 5, 6.25},
        // A speed equal to the mean speed is a straight line; speeds are per
        // second, so 30 units a second at 30 host units a second is 1 per unit.
        {"mean speed", Interp::Eased, Interp::Eased, {1, 1.0 / 3}, {1, 1.0 / 3}, 1, 2.5, 2.5},
        {"mean speed at 30 units a second",
         Interp::Eased,
         Interp::Eased,
         {30, 1.0 / 3},
         {30, 1.0 / 3},
         1.0 / 30,
         2.5,
         2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Keyframe a{0, 0.0, c.out}, b{10, 10.0};
        // A segment is shaped by the outgoing side of its earlier key and the incoming side of its
        // later key, so the two settings go on different keyframes.
        a.ease_out = c.ease_out;
        b.in_interp = c.in;
        b.ease_in = c.ease_in;
        EXPECT_NEAR(std::get<double>(interpolate(float_slider(), a, b, c.t, c.seconds_per_unit)),
                    c.expected, 1e-9);
    }
    // A point eases along its path.
    Keyframe q1{0, Point{0, 0}, Interp::Eased}, q2{4, Point{8, -4}};
    q1.ease_out = still;
    q2.in_interp = Interp::Eased;
    q2.ease_in = still;
    const Point p = std::get<Point>(interpolate(point(), q1, q2, 1));
    // Both axes share one progress value, the smoothstep result at a quarter, so the eased point
    // stays on the straight line between the keys.
    EXPECT_NEAR(p.x, 8 * 0.15625, 1e-9);
    EXPECT_NEAR(p.y, -4 * 0.15625, 1e-9);
}

}  // namespace
}  // namespace korvane::sim
