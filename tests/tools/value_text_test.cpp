// Control values as text, read against the control's kind and range: the
// forms each kind accepts, and the messages for values it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "render/tool_error.h"
#include "render/value_text.h"

namespace korvane::render {
namespace {

// Builds a definition without a host. The struct starts zeroed and fill sets just the fields its
// kind needs, before the definition is made from it. Since fill is a plain function pointer, the
// lambdas passed in cannot capture.
sim::ParamDefinition make(PF_ParamType type, void (*fill)(PF_ParamDef&)) {
    PF_ParamDef d{};
    d.param_type = type;
    std::strcpy(d.name, "Test Control");
    fill(d);
    return sim::ParamDefinition(d);
}

// Holds one definition per kind of control, and the two ways to run parse_value on them: read
// returns the value, refusal the message.
class ValueText : public ::testing::Test {
protected:
    // The 200 by 100 layer is what percentages in points refer to. The context keeps a pointer to
    // the definition, which therefore has to outlive the call.
    sim::Value read(const sim::ParamDefinition& def, const std::string& text) {
        ValueContext c;
        c.definition = &def;
        c.other_items = other_items_;
        c.layer_width = 200;
        c.layer_height = 100;
        // Stands for the lookup of layers by name. It knows just "front", and its ToolError for
        // other names is expected to reach the caller of parse_value.
        c.layer_named = [](const std::string& name) {
            if (name == "front") return sim::LayerRef{2};
            throw ToolError("no layer is named '" + name + "'");
        };
        return parse_value(text, c);
    }
    // Returns text in both outcomes, so that when a bad value is accepted, the failed comparison
    // shows what it was read as.
    std::string refusal(const sim::ParamDefinition& def, const std::string& text) {
        try {
            const sim::Value v = read(def, text);
            return "accepted as " + sim::describe(v);
        } catch (const ToolError& e) {
            return e.what();
        }
    }

    const sim::ParamDefinition float_slider_ = make(PF_Param_FLOAT_SLIDER, [](PF_ParamDef& d) {
        d.u.fs_d.valid_min = 0;
        d.u.fs_d.valid_max = 100;
    });
    const sim::ParamDefinition slider_ = make(PF_Param_SLIDER, [](PF_ParamDef& d) {
        d.u.sd.valid_min = 1;
        d.u.sd.valid_max = 9999;
    });
    // Items are separated by '|', and num_choices has to agree with their number.
    const sim::ParamDefinition popup_ = make(PF_Param_POPUP, [](PF_ParamDef& d) {
        d.u.pd.num_choices = 3;
        d.u.pd.names = "Automatic|Square|Irregular";
    });
    // The items are numbers themselves, which shows whether an item's text and its position are
    // kept apart: "8" is item 1, while "#2" is the item 10.
    const sim::ParamDefinition steps_ = make(PF_Param_POPUP, [](PF_ParamDef& d) {
        d.u.pd.num_choices = 3;
        d.u.pd.names = "8|10|12";
    });
    const sim::ParamDefinition checkbox_ = make(PF_Param_CHECKBOX, [](PF_ParamDef&) {});
    const sim::ParamDefinition color_ = make(PF_Param_COLOR, [](PF_ParamDef&) {});
    const sim::ParamDefinition point_ = make(PF_Param_POINT, [](PF_ParamDef&) {});
    const sim::ParamDefinition angle_ = make(PF_Param_ANGLE, [](PF_ParamDef&) {});
    const sim::ParamDefinition layer_ = make(PF_Param_LAYER, [](PF_ParamDef&) {});
    const sim::ParamDefinition button_ = make(PF_Param_BUTTON, [](PF_ParamDef&) {});
    // Second names for the popup's items, in the same order, so the third one selects 3 just as
    // "Irregular" does.
    std::vector<std::string> other_items_ = {"自动", "方形", "不规则"};
};

// Popup values count from 1. In the short colour form each digit is doubled, so #0Af is 00, AA,
// FF, or 0, 170, 255, and alpha is 255 throughout. For points, -10% of the width 200 is -20, while
// a plain 8 stays 8, so the two forms can be mixed.
TEST_F(ValueText, EachKindReadsItsForms) {
    const struct Case {
        const sim::ParamDefinition* def;
        std::string text;
        sim::Value value;
    } cases[] = {
        {&float_slider_, "42.5", 42.5},
        {&float_slider_, "0", 0.0},
        {&float_slider_, "100", 100.0},
        {&slider_, "9999", 9999.0},
        {&popup_, "irregular", 3.0},
        {&popup_, " Square ", 2.0},
        {&popup_, "不规则", 3.0},
        {&popup_, "#1", 1.0},
        {&popup_, "# 3", 3.0},
        {&steps_, "8", 1.0},
        {&steps_, "12", 3.0},
        {&steps_, "#2", 2.0},
        {&checkbox_, "on", 1.0},
        {&checkbox_, "No", 0.0},
        {&checkbox_, "1", 1.0},
        {&color_, "#ff8800", sim::Color{255, 136, 0, 255}},
        {&color_, "#0Af", sim::Color{0, 170, 255, 255}},
        {&color_, "12, 34, 56", sim::Color{12, 34, 56, 255}},
        {&point_, "10.5,-4", sim::Point{10.5, -4}},
        {&point_, "50%,25%", sim::Point{100, 25}},
        {&point_, "-10%, 8", sim::Point{-20, 8}},
        {&angle_, "-720", -720.0},
        {&layer_, "front", sim::LayerRef{2}},
        {&layer_, "none", sim::LayerRef{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(*c.def, c.text), c.value) << c.text;
    }
}

// The limits themselves are valid, as 0 and 100 are read above, so the refused values lie beyond
// them. A colour such as #ff88 has neither three nor six digits. A suggestion can come from either
// set of item names: '方形' is found among other_items_.
TEST_F(ValueText, RefusalsSayWhatIsWrong) {
    const struct Case {
        const sim::ParamDefinition* def;
        std::string text, says;
    } cases[] = {
        {&float_slider_, "150", "150 is outside the range 0..100"},
        {&float_slider_, "-0.5", "outside the range"},
        {&float_slider_, "fifty", "'fifty' is not a number"},
        {&float_slider_, "nan", "not a number"},
        {&float_slider_, "50%", "not a number"},
        {&slider_, "0", "0 is outside the range 1..9999"},
        {&slider_, "2.5", "2.5 is not a whole number"},
        {&popup_, "Round", "'Round' is not one of its items (Automatic, Square, Irregular;"},
        {&popup_, "#4",
         "'#4' is not an item's position (Automatic, Square, Irregular; or an item's "
         "position, #1..#3)"},
        // A bare number is never a position: "2" is neither the item "2" nor
        // the second item, and the error lists the items.
        {&steps_, "2", "'2' is not one of its items (8, 10, 12; or an item's position, #1..#3)"},
        {&steps_, "9", "'9' is not one of its items (8, 10, 12;"},
        {&popup_, "1", "'1' is not one of its items"},
        {&popup_, "Irregulr", "#1..#3); did you mean 'Irregular'?"},
        {&popup_, "方型", "did you mean '方形'?"},
        {&checkbox_, "maybe", "'maybe' is not on or off"},
        {&color_, "#ff88", "is not a colour"},
        {&color_, "256,0,0", "is not a colour"},
        {&color_, "red", "is not a colour"},
        {&point_, "10", "is not a point"},
        {&point_, "40000,0", "beyond the host's limit"},
        {&angle_, "1e6", "beyond the host's limit"},
        {&layer_, "back", "no layer is named 'back'"},
        {&button_, "1", "button"},
    };
    for (const Case& c : cases) {
        const std::string why = refusal(*c.def, c.text);
        // Only a fragment is compared, so the rest of a message may change without touching this
        // table. An accepted value fails too, since its text contains none of the fragments.
        EXPECT_NE(why.find(c.says), std::string::npos) << c.text << ": " << why;
    }
}

// The value is compared after reading back, not the text, so value_text may choose any form that
// parse_value accepts. For popups that rules out a bare position: 3.0 on steps_ must not become
// "3", which is refused, but something like "12" or "#3".
TEST_F(ValueText, WrittenValuesReadBack) {
    const struct Case {
        const sim::ParamDefinition* def;
        sim::Value value;
    } cases[] = {
        {&float_slider_, 12.25},
        {&popup_, 2.0},
        {&steps_, 3.0},
        {&checkbox_, 1.0},
        {&color_, sim::Color{1, 2, 250, 255}},
        {&point_, sim::Point{-3.5, 1e-3}},
    };
    for (const Case& c : cases) {
        const std::string text = value_text(c.value, *c.def);
        EXPECT_EQ(read(*c.def, text), c.value) << text;
    }
}

}  // namespace
}  // namespace korvane::render
