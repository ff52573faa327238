// The effect-drawn popups and buttons and the Render Status line through the
// simulated host: what each draws through the drawing suites, the cursor, a
// click with the popup menu the effect shows and the item the user picks,
// and how a choice is stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/integration_support.h"
#include "params/param_ids.h"
#include "support/scoped_env.h"

namespace korvane::test {
namespace {

using sim::Host;
using sim::Id;
using sim::UiEvent;
using sim::UiEventResult;

// The popups and buttons the effect draws: the host shows their labels as
// the effect paints them, so each must answer a draw event.
const A_long kEffectDrawnPopups[] = {31, 43, 44, 45, 53, 57, 77, 88, 285, 288};
// Only the first delete button is listed; 112 is Add Crease.
const A_long kEffectDrawnButtons[] = {58, 112, 266, 284};

// The expected theme colours. The tests compare them exactly, so a change of shade in the effect
// needs the same change here.
constexpr sim::Rgba kFaceEnabled{0.24f, 0.25f, 0.27f, 1};
constexpr sim::Rgba kFaceDisabled{0.16f, 0.17f, 0.18f, 1};
constexpr sim::Rgba kOutline{0.36f, 0.37f, 0.39f, 1};
constexpr sim::Rgba kTextEnabled{0.91f, 0.92f, 0.93f, 1};
constexpr sim::Rgba kTextDisabled{0.46f, 0.47f, 0.49f, 1};
constexpr sim::Rgba kStatusText{0.75f, 0.78f, 0.80f, 1};

// Leaves the other fields at UiEvent's defaults. Several tests read the default area, mouse
// position and background back from UiEvent{}.
UiEvent event_of(PF_EventType type) {
    UiEvent e;
    e.type = type;
    return e;
}

// A click whose menu picks the item with command `item` (0 dismisses it).
UiEvent click_choosing(int item) {
    UiEvent e = event_of(PF_Event_DO_CLICK);
    // Captures the item by value, because the event outlives this call.
    e.choose = [item](const sim::ShownMenu&) { return item; };
    return e;
}

// Lists the commands in the order the menu shows them, which can differ from their numbers.
std::vector<int> commands(const sim::ShownMenu& menu) {
    std::vector<int> out;
    for (const auto& item : menu.items) out.push_back(item.command);
    return out;
}

class CustomUi : public ::testing::Test {
protected:
    // The language must be known when the host is built, so it comes in as an argument.
    // CustomUiChinese uses this to run the same setup in Chinese.
    explicit CustomUi(const std::string& language = "en_US") : host_(kPlugin, options(language)) {
        host_.set_input(card(64, 48));
        // Runs a panel update before the tests draw, so the controls already have the enabled
        // states the effect gives them.
        host_.update_params_ui();
    }

    // Static because it is called while host_ is still being constructed.
    static sim::HostOptions options(const std::string& language) {
        sim::HostOptions o;
        o.language = language;
        return o;
    }

    // Checks the host's complaints but not err, because its callers also check other outcomes of
    // the event.
    UiEventResult send(A_long id, const UiEvent& e) {
        UiEventResult r = host_.ui_event(Id{id}, e);
        EXPECT_TRUE(r.host_errors.empty()) << id << ": " << joined(r.host_errors);
        return r;
    }

    // The label the control draws now (its first string).
    std::string label(A_long id) {
        const UiEventResult r = send(id, event_of(PF_Event_DRAW));
        EXPECT_EQ(r.err, 0) << id;
        // The label is drawn before the menu mark, so the first string is the label. A control
        // that drew no text gives an empty string, which no expected label matches.
        return r.texts.empty() ? "" : r.texts.front().text;
    }

    Host host_;
};

TEST_F(CustomUi, EveryEffectDrawnControlDrawsItsFace) {
    for (const bool popup : {true, false}) {
        // Both branches build a temporary vector, and binding it to a const reference keeps it
        // alive for the loop.
        const auto& ids = popup ? std::vector<A_long>(std::begin(kEffectDrawnPopups),
                                                      std::end(kEffectDrawnPopups))
                                : std::vector<A_long>(std::begin(kEffectDrawnButtons),
                                                      std::end(kEffectDrawnButtons));
        for (const A_long id : ids) {
            const UiEventResult r = send(id, event_of(PF_Event_DRAW));
            ASSERT_EQ(r.err, 0) << id;
            EXPECT_TRUE(r.event_flags & PF_EO_HANDLED_EVENT) << id;
            // Face, outline, label and for a popup the menu mark.
            ASSERT_EQ(r.rects.size(), 2u) << id;
            // Sizes are asserted before the strings are indexed. A popup has a second string, the
            // menu mark, and a button has only its label.
            ASSERT_EQ(r.texts.size(), popup ? 2u : 1u) << id;
            EXPECT_FALSE(r.texts[0].text.empty()) << id;
            if (popup) {
                EXPECT_EQ(r.texts[1].text, "\xE2\x96\xBE") << id;
            }
        }
    }
}

TEST_F(CustomUi, HostDrawnControlsAndOtherAreasAreLeftToTheHost) {
    // A host-drawn popup, a slider, and an effect-drawn popup's title area.
    struct Case {
        A_long id;
        PF_EffectArea where;
    };
    const Case cases[] = {{pid::kPrintMode, PF_EA_PARAM_TITLE},
                          {pid::kTextureStrength, PF_EA_CONTROL},
                          {pid::kLanguage, PF_EA_NONE}};
    for (const Case& c : cases) {
        UiEvent e = event_of(PF_Event_DRAW);
        e.where = c.where;
        const UiEventResult r = send(c.id, e);
        EXPECT_EQ(r.err, 0) << c.id;
        // Flags of 0 tell the host that the event was not handled, so it draws the control or
        // title itself.
        EXPECT_EQ(r.event_flags, 0) << c.id;
        EXPECT_TRUE(r.rects.empty() && r.texts.empty()) << c.id;
    }
}

TEST_F(CustomUi, BoxGeometryFollowsTheAreaWidth) {
    struct Case {
        int area_width;
        float box_width;
    };
    // Wide areas stop at 148; below 2 pixels of room the box is still 1 wide.
    const Case cases[] = {{150, 148}, {400, 148}, {40, 38}, {3, 1}, {2, 1}, {1, 1}, {0, 1}};
    // The box is 2 narrower than its area, held between 1 and 148: 400 gives 398 and is cut to
    // 148, 40 gives 38, and 0 gives -2 and is raised to 1.
    for (const Case& c : cases) {
        for (const A_long id : {pid::kPaperPreset, pid::kAddCrease}) {
            const bool popup = id == pid::kPaperPreset;
            UiEvent e = event_of(PF_Event_DRAW);
            // The area starts at (10, 30), away from the origin, so a box placed without the
            // area's offset is caught. It is 22 high, which leaves 20 for the box after a 1 pixel
            // margin at the top and bottom.
            e.area = PF_Rect{10, 30, 10 + c.area_width, 52};
            const UiEventResult r = send(id, e);
            ASSERT_EQ(r.err, 0);
            ASSERT_EQ(r.rects.size(), 2u);
            for (const sim::DrawnRect& box : r.rects) {
                EXPECT_EQ(box.left, 11) << c.area_width;
                EXPECT_EQ(box.top, 31) << c.area_width;
                EXPECT_EQ(box.width, c.box_width) << c.area_width;
                EXPECT_EQ(box.height, 20) << c.area_width;
            }
            EXPECT_EQ(r.rects[0].pen, 0);  // painted face, then the outline
            EXPECT_EQ(r.rects[1].pen, 1);
            const sim::DrawnText& text = r.texts.at(0);
            // The text starts 6 to the right of the box's left edge: 11 + 6 = 17.
            EXPECT_EQ(text.x, 17);
            EXPECT_EQ(text.y, 45);
            // A popup gives up 23 of the box's width, which leaves room for the mark, and a button
            // gives up 12. At 148 that leaves 125 and 136. In a box 1 wide the result would be
            // negative, so it stops at 0.
            EXPECT_EQ(text.max_width, std::max(0.0f, c.box_width - (popup ? 23 : 12)));
            EXPECT_EQ(text.truncation, kDRAWBOT_TextTruncation_EndEllipsis);
            EXPECT_EQ(text.size, 11);
            if (popup) {
                const sim::DrawnText& mark = r.texts.at(1);
                // The mark hangs on the box's right edge: with a width of 148 it starts at 11 +
                // 148 - 15 = 144.
                EXPECT_EQ(mark.x, 11 + c.box_width - 15);
                EXPECT_EQ(mark.y, 45);
                EXPECT_EQ(mark.max_width, 12);
            }
        }
    }
}

TEST_F(CustomUi, NarrowAreaPaintsAOnePixelBox) {
    UiEvent e = event_of(PF_Event_DRAW);
    e.area = PF_Rect{0, 0, 1, 22};
    // The first draw runs without a canvas from the test; the second one paints the same event
    // onto a small black canvas whose pixels can be checked.
    e.canvas = nullptr;
    const UiEventResult r = send(pid::kPaperPreset, e);
    ASSERT_EQ(r.err, 0);
    // The canvas is as wide as the area's right edge plus the box's column.
    sim::Image canvas(4, 24, sim::Rgba{0, 0, 0, 1});
    e.canvas = &canvas;
    ASSERT_EQ(send(pid::kPaperPreset, e).err, 0);
    EXPECT_EQ(canvas.at(1, 1), kOutline);
    EXPECT_EQ(canvas.at(1, 20), kOutline);
    EXPECT_EQ(canvas.at(1, 10), kOutline);  // the one column is all outline
    // Columns 0 and 2 must keep the black they started with, so the box covers column 1 and
    // nothing beside it.
    EXPECT_EQ(canvas.at(0, 10), (sim::Rgba{0, 0, 0, 1}));
    EXPECT_EQ(canvas.at(2, 10), (sim::Rgba{0, 0, 0, 1}));
}

TEST_F(CustomUi, FaceAndTextColoursShowWhetherTheControlIsEnabled) {
    // Texture Blend waits for Texture Strength; Paper Preset is always on.
    struct Case {
        A_long id;
        bool enabled;
    };
    // Texture Blend is disabled here because Texture Strength is still at its default.
    const Case cases[] = {{pid::kPaperPreset, true}, {pid::kTextureBlend, false}};
    for (const Case& c : cases) {
        const UiEventResult r = send(c.id, event_of(PF_Event_DRAW));
        ASSERT_EQ(r.err, 0);
        const sim::Image& px = r.canvas;
        const sim::Rgba face = c.enabled ? kFaceEnabled : kFaceDisabled;
        EXPECT_EQ(r.rects.at(0).color, face) << c.id;
        EXPECT_EQ(r.texts.at(0).color, c.enabled ? kTextEnabled : kTextDisabled) << c.id;
        // Outline on the box's edge, face inside it, background outside.
        EXPECT_EQ(px.at(1, 1), kOutline) << c.id;
        // The box covers columns 1 to 148 and rows 1 to 20, so (1, 1) and (148, 20) are opposite
        // corners. Column 149 and row 21 are the first ones outside it.
        EXPECT_EQ(px.at(148, 20), kOutline) << c.id;
        EXPECT_EQ(px.at(100, 4), face) << c.id;
        // Outside the box the host's background must show through unpainted.
        EXPECT_EQ(px.at(149, 10), UiEvent{}.background) << c.id;
        EXPECT_EQ(px.at(1, 21), UiEvent{}.background) << c.id;
    }
}

TEST_F(CustomUi, LabelTextIsDrawnInsideTheBox) {
    // Without real glyphs the host draws boxes in place of letters, and the pixel checks below
    // would say nothing about the text.
    if (!sim::real_glyphs()) GTEST_SKIP() << "the host draws boxes for glyphs without FreeType";
    const UiEventResult r = send(pid::kPaperPreset, event_of(PF_Event_DRAW));
    ASSERT_EQ(r.err, 0);
    // Some pixel of the label's run leans towards the text colour; none of
    // it leaves the box.
    int ink = 0;
    for (int y = 0; y < r.canvas.height; ++y) {
        for (int x = 0; x < r.canvas.width; ++x) {
            const sim::Rgba p = r.canvas.at(x, y);
            // The face's red is 0.24 and the outline's 0.36, so only text can lift a pixel above
            // 0.6. With text at 0.91, that takes a coverage of a little over half.
            if (p.r > 0.6f) {
                ++ink;
                EXPECT_TRUE(x > 1 && x < 148 && y > 1 && y < 20) << x << "," << y;
            }
        }
    }
    // Without this lower bound the test would also pass when no text was drawn at all.
    EXPECT_GT(ink, 10);
}

TEST_F(CustomUi, LongLabelsEndInAnEllipsis) {
    UiEvent e = event_of(PF_Event_DRAW);
    // A 60 wide area gives a 58 wide box and 58 - 12 = 46 for the text, too little for the whole
    // label.
    e.area = PF_Rect{0, 0, 60, 22};
    const UiEventResult r = send(pid::kAddCrease, e);
    ASSERT_EQ(r.err, 0);
    const sim::DrawnText& t = r.texts.at(0);
    EXPECT_EQ(t.text, "Add Crease");
    // Asserted, because the next lines cut the ellipsis off the shown text and need it to be
    // there.
    ASSERT_NE(t.shown, t.text);
    // The ellipsis is one character but three bytes in UTF-8, so the last three bytes are
    // compared.
    EXPECT_EQ(t.shown.substr(t.shown.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(t.width, t.max_width);
    // rfind with position 0 finds a match only at the start, so this checks that the shown text is
    // the beginning of the label.
    EXPECT_EQ(t.text.rfind(t.shown.substr(0, t.shown.size() - 3), 0), 0u);
    // At full width it fits and is drawn whole.
    EXPECT_EQ(send(pid::kAddCrease, event_of(PF_Event_DRAW)).texts.at(0).shown, "Add Crease");
}

TEST_F(CustomUi, CursorShowsWhetherAClickDoesAnything) {
    struct Case {
        A_long id;
        A_long cursor;
    };
    // A disabled control gets the plain arrow, but the event still counts as handled.
    const Case cases[] = {{pid::kPaperPreset, PF_Cursor_FINGER_POINTER},
                          {pid::kAddCrease, PF_Cursor_FINGER_POINTER},
                          {pid::kTextureBlend, PF_Cursor_ARROW}};
    for (const Case& c : cases) {
        const UiEventResult r = send(c.id, event_of(PF_Event_ADJUST_CURSOR));
        EXPECT_EQ(r.cursor, c.cursor) << c.id;
        EXPECT_EQ(r.event_flags, PF_EO_HANDLED_EVENT) << c.id;
    }
}

TEST_F(CustomUi, OtherEventsAreTakenAndDoNothing) {
    for (const PF_EventType type : {PF_Event_DRAG, PF_Event_KEYDOWN, PF_Event_IDLE}) {
        const UiEventResult r = send(pid::kPaperPreset, event_of(type));
        EXPECT_EQ(r.err, 0);
        // The effect reports no error but leaves the handled flag unset, so the host stays free to
        // use the event itself.
        EXPECT_EQ(r.event_flags, 0);
        EXPECT_TRUE(r.rects.empty() && r.menus.empty() && r.changed.empty());
    }
}

TEST_F(CustomUi, ClickOnADisabledPopupShowsNoMenuAndChangesNothing) {
    const double before = host_.number_at(Id{pid::kTextureBlend}, 0);
    // The event would choose item 2 if a menu opened, so an unchanged value shows that the click
    // was stopped before that point.
    const UiEventResult r = send(pid::kTextureBlend, click_choosing(2));
    EXPECT_EQ(r.err, 0);
    EXPECT_TRUE(r.menus.empty());
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(host_.number_at(Id{pid::kTextureBlend}, 0), before);
    // Neither a new render nor a panel refresh may be asked for when nothing was stored.
    EXPECT_EQ(r.out_flags & (PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI), 0);
    // The host still repaints the control.
    EXPECT_EQ(r.event_flags, PF_EO_HANDLED_EVENT | PF_EO_ALWAYS_UPDATE | PF_EO_UPDATE_NOW);
    ASSERT_EQ(r.redraws.size(), 1u);
    // The redraw must reach the right end of the control's area.
    EXPECT_EQ(r.redraws[0].right, UiEvent{}.area.right);
}

TEST_F(CustomUi, FoldedFormMenuKeepsTheRegularShapesTogether) {
    const UiEventResult r = send(pid::kFoldedForm, click_choosing(0));
    ASSERT_EQ(r.menus.size(), 1u);
    const sim::ShownMenu& menu = r.menus[0];
    // The menu shows item 5 before item 4, but each entry keeps its own number as its command.
    // What gets stored is therefore the popup's item and not the position in the menu.
    EXPECT_EQ(commands(menu), (std::vector<int>{1, 2, 3, 5, 4}));
    const std::vector<std::string> items = host_.definition(Id{pid::kFoldedForm}).popup_items();
    for (const auto& item : menu.items) {
        // Looks the text up by command, not by position: the fourth entry has command 5 and must
        // show items[4].
        EXPECT_EQ(item.text, items.at(static_cast<std::size_t>(item.command - 1)));
        // The check mark must sit on the item whose number is the stored value, and on no other.
        EXPECT_EQ(item.checked, item.command == host_.number_at(Id{pid::kFoldedForm}, 0));
    }
#ifndef _WIN32
    // Where and how the menu is tracked is seen on the simulated desktop; the
    // Windows build shows the system's menu at the system's cursor.
    EXPECT_EQ(menu.flags, 0x0100u | 0x0080u);  // return the command, no notifications
    EXPECT_EQ(menu.x, UiEvent{}.mouse_x);
    EXPECT_EQ(menu.y, UiEvent{}.mouse_y);
    // In this default event the plugin's window is in front, and the menu belongs to it. The next
    // test takes that window away and expects the desktop as owner.
    EXPECT_FALSE(menu.owned_by_desktop);
#endif
    // Dismissed: nothing stored.
    EXPECT_TRUE(r.changed.empty());
}

TEST_F(CustomUi, OtherPopupsListTheirItemsInOrder) {
    UiEvent e = click_choosing(0);
    e.foreground_window = false;
    const UiEventResult r = send(pid::kPaperShape, e);
    ASSERT_EQ(r.menus.size(), 1u);
    const std::vector<std::string> items = host_.definition(Id{pid::kPaperShape}).popup_items();
    ASSERT_EQ(r.menus[0].items.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // This popup has no special order, so commands run from 1 in step with the list.
        EXPECT_EQ(r.menus[0].items[i].command, static_cast<int>(i + 1));
        EXPECT_EQ(r.menus[0].items[i].text, items[i]);
    }
#ifndef _WIN32
    EXPECT_TRUE(r.menus[0].owned_by_desktop);
#endif
}

// Paper Preset cannot be animated (the host refuses its keyframes); Folded
// Form is an effect-drawn popup that can, so it shows the keyframe path.
TEST_F(CustomUi, ChoosingTheCurrentItemWritesNothing) {
    host_.set_keyframes(Id{pid::kFoldedForm}, {{0, 5.0}, {30, 2.0}});
    // Counted before the clicks, so writes made during setup do not disturb the comparison at the
    // end.
    const int writes = host_.call_count("AEGP_SetStreamValue");
    // Item 5 is the value of the first keyframe, so the choice equals what is already there. A
    // write would add or replace a keyframe for no change.
    const UiEventResult r = send(pid::kFoldedForm, click_choosing(5));
    EXPECT_EQ(r.err, 0);
    ASSERT_EQ(r.menus.size(), 1u);
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(host_.keyframes(Id{pid::kFoldedForm}).size(), 2u);
    // Nor for a static popup.
    EXPECT_TRUE(send(pid::kPaperPreset, click_choosing(1)).changed.empty());
    EXPECT_EQ(host_.call_count("AEGP_SetStreamValue"), writes);
    EXPECT_EQ(host_.call_count("AEGP_InsertKeyframe"), 0);
}

TEST_F(CustomUi, ChoicesOutsideThePopupChangeNothing) {
    // Paper Shape has two items; a dismissed menu answers 0.
    for (const int item : {0, -1, 3, 99}) {
        const UiEventResult r = send(pid::kPaperShape, click_choosing(item));
        EXPECT_EQ(r.err, 0) << item;
        // The menu did open each time, so it is the answer that is rejected and not the click.
        EXPECT_EQ(r.menus.size(), 1u) << item;
        EXPECT_TRUE(r.changed.empty()) << item;
        EXPECT_EQ(r.out_flags & (PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI), 0) << item;
    }
    EXPECT_EQ(host_.call_count("AEGP_SetStreamValue"), 0);
}

TEST_F(CustomUi, ChoosingAnItemOfAStaticPopupSetsItsValue) {
    const UiEventResult r = send(pid::kPaperShape, click_choosing(2));
    ASSERT_EQ(r.err, 0) << r.message;
    // The stored value is the command itself, counted from 1, so item 2 is the second name in the
    // list.
    EXPECT_EQ(host_.number_at(Id{pid::kPaperShape}, 0), 2);
    // A stream without keyframes must stay that way: the value is set directly and no key is
    // created.
    EXPECT_TRUE(host_.keyframes(Id{pid::kPaperShape}).empty());
    EXPECT_EQ(r.out_flags & (PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI),
              PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI);
    EXPECT_EQ(host_.registrations().back(), "Korvane.Language");
    // The control now draws the chosen item.
    EXPECT_EQ(label(pid::kPaperShape), host_.definition(Id{pid::kPaperShape}).popup_items().at(1));
}

TEST_F(CustomUi, ChoosingAnItemOnAnAnimatedStreamAddsAKeyframeNow) {
    // Both keys hold 1, so the 3 found at time 30 can only come from the new key.
    host_.set_keyframes(Id{pid::kFoldedForm}, {{0, 1.0}, {60, 1.0}});
    host_.set_current_time(30);
    const UiEventResult r = send(pid::kFoldedForm, click_choosing(3));
    ASSERT_EQ(r.err, 0) << r.message;
    const std::vector<sim::Keyframe> keys = host_.keyframes(Id{pid::kFoldedForm});
    ASSERT_EQ(keys.size(), 3u);
    // The new key lands between the two old ones, at the current time, and the values at 0 and 60
    // must not move.
    EXPECT_EQ(keys[1].time, 30);
    EXPECT_EQ(host_.number_at(Id{pid::kFoldedForm}, 30), 3);
    EXPECT_EQ(host_.number_at(Id{pid::kFoldedForm}, 0), 1);
    EXPECT_EQ(host_.number_at(Id{pid::kFoldedForm}, 60), 1);
    EXPECT_EQ(host_.call_count("AEGP_InsertKeyframe"), 1);
}

TEST_F(CustomUi, AFailedStreamWriteKeepsTheValue) {
    host_.fail_call("AEGP_SetStreamValue");
    const double before = host_.number_at(Id{pid::kPaperShape}, 0);
    // Calls the host directly and not through send(), so the host's complaints are not checked in
    // this case.
    const UiEventResult r = host_.ui_event(Id{pid::kPaperShape}, click_choosing(2));
    EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
    // The value must be unchanged, and it must not be reported as changed either.
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(host_.number_at(Id{pid::kPaperShape}, 0), before);
}

TEST_F(CustomUi, MissingDrawingSuiteEndsTheDrawEventWithAnError) {
    for (const char* suite : {"DRAWBOT Surface Suite", "PF Effect Custom UI Suite"}) {
        sim::HostOptions o;
        // The fixture's host has the full set of suites, so each case builds one that lacks a
        // single suite.
        o.missing_suites = {suite};
        Host host(kPlugin, o);
        const UiEventResult r = host.ui_event(Id{pid::kPaperPreset}, event_of(PF_Event_DRAW));
        EXPECT_NE(r.err, 0) << suite;
        // An error must not leave a half-drawn control behind.
        EXPECT_TRUE(r.rects.empty()) << suite;
        EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
    }
}

TEST_F(CustomUi, ButtonsRunTheirActionAndAskForARerender) {
    // Read before the click, because the test checks the difference and not a fixed number.
    const int creases = static_cast<int>(host_.number_at(Id{pid::kCreaseCount}, 0));
    const UiEventResult r = send(pid::kAddCrease, event_of(PF_Event_DO_CLICK));
    ASSERT_EQ(r.err, 0) << r.message;
    EXPECT_EQ(host_.number_at(Id{pid::kCreaseCount}, 0), creases + 1);
    EXPECT_EQ(r.out_flags & (PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI),
              PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI);
    EXPECT_EQ(r.redraws.size(), 1u);
    // Without a window context there is nothing to redraw.
    UiEvent e = event_of(PF_Event_DO_CLICK);
    // The click still runs its action and adds another crease; only the redraw falls away.
    e.with_context = false;
    EXPECT_TRUE(send(pid::kAddCrease, e).redraws.empty());
}

TEST_F(CustomUi, RenderStatusShowsTheGpuStateInTheInstanceLanguage) {
    struct Case {
        int language;
        const char* text;
    };
    const Case cases[] = {{2, "GPU / Waiting for Render"}, {1, "GPU / 等待渲染"}};
    for (const Case& c : cases) {
        // Stored without a notification: the draw event has to read the language itself, not rely
        // on an earlier panel update.
        host_.set(Id{pid::kLanguage}, c.language);
        UiEvent e = event_of(PF_Event_DRAW);
        e.area = PF_Rect{5, 40, 305, 64};
        const UiEventResult r = send(pid::kRenderStatus, e);
        ASSERT_EQ(r.err, 0);
        EXPECT_EQ(r.event_flags, PF_EO_HANDLED_EVENT);
        EXPECT_TRUE(r.rects.empty());  // no face: only the line
        ASSERT_EQ(r.texts.size(), 1u);
        EXPECT_EQ(r.texts[0].text, c.text);
        EXPECT_EQ(r.texts[0].color, kStatusText);
        // The line sits 4 in from the area's left edge (5 + 4 = 9) and 16 below its top (40 + 16 =
        // 56). The width loses 4 on each side: 300 - 8 = 292.
        EXPECT_EQ(r.texts[0].x, 9);
        EXPECT_EQ(r.texts[0].y, 56);
        EXPECT_EQ(r.texts[0].max_width, 292);
        EXPECT_EQ(r.texts[0].size, 11);
        // Only a draw event paints it.
        EXPECT_EQ(send(pid::kRenderStatus, event_of(PF_Event_DO_CLICK)).event_flags, 0);
    }
}

class CustomUiChinese : public CustomUi {
protected:
    // Only the host's language changes; input and first panel update run exactly as in the base
    // fixture.
    CustomUiChinese() : CustomUi("zh_CN") {}
};

TEST_F(CustomUiChinese, MenusListTheItemsInChinese) {
    const UiEventResult r = send(pid::kFoldedForm, click_choosing(0));
    ASSERT_EQ(r.menus.size(), 1u);
    const std::vector<std::string> items = host_.definition(Id{pid::kFoldedForm}).popup_items();
    // Makes sure the host's own list is Chinese. Otherwise the loop below could compare English
    // with English and still pass.
    ASSERT_EQ(items.at(0), "自动（按种子）");
    for (const auto& item : r.menus[0].items) {
        EXPECT_EQ(item.text, items.at(static_cast<std::size_t>(item.command - 1)));
    }
}

TEST_F(CustomUiChinese, SwitchingToEnglishRedrawsEveryControlInEnglishWithoutARerender) {
    ASSERT_EQ(host_.number_at(Id{pid::kLanguage}, 0), 1);
    EXPECT_EQ(label(pid::kAddCrease), "添加折痕");
    const UiEventResult r = send(pid::kLanguage, click_choosing(2));
    ASSERT_EQ(r.err, 0) << r.message;
    EXPECT_EQ(host_.number_at(Id{pid::kLanguage}, 0), 2);
    // The language changes labels and not the picture, so this choice refreshes the panel without
    // a new render, unlike Paper Shape above.
    EXPECT_EQ(r.out_flags & PF_OutFlag_FORCE_RERENDER, 0);
    EXPECT_NE(r.out_flags & PF_OutFlag_REFRESH_UI, 0);

    for (const A_long id : kEffectDrawnPopups) {
        // The host was built in Chinese, so the list in its other language is the English one.
        const std::vector<std::string> english = host_.other_popup_items(Id{id});
        const int item = static_cast<int>(host_.number_at(Id{id}, 0));
        // Popup values count from 1 and the list from 0, hence item - 1.
        EXPECT_EQ(label(id), english.at(static_cast<std::size_t>(item - 1))) << id;
    }
    const std::pair<A_long, const char*> buttons[] = {
        {pid::kContourReference, "Capture Contour"},
        {pid::kAddCrease, "Add Crease"},
        {pid::kFirstDeleteButton, "Delete This Crease"},
        {pid::kGpuRecovery, "Retry GPU"}};
    for (const auto& [id, text] : buttons) EXPECT_EQ(label(id), text) << id;
}

// Takes the host as an argument because the test below builds its own and does not use the
// fixture.
std::string status_line(Host& host) {
    const UiEventResult r = host.ui_event(Id{pid::kRenderStatus}, event_of(PF_Event_DRAW));
    return r.texts.empty() ? "" : r.texts[0].text;
}

TEST(CustomUiGpu, RecoveryFromThePanelResetsTheStateAndAsksForARerender) {
    // Every GPU attempt fails, so the frame leaves the path waiting to retry.
    const ScopedEnv software("KORVANE_D3D11_SOFTWARE", "1");
    // Set before the host is built and kept until the test ends, so the GPU path would fail again
    // on a second render too.
    const ScopedEnv fail("KORVANE_GPU_FAIL", "DXGI factory");
    Host host(kPlugin);
    host.set_input(card(64, 48));
    host.set(Id{pid::kUnfoldProgress}, 60.0);
    EXPECT_EQ(status_line(host), "GPU / Waiting for Render");
    // The render must succeed although the GPU attempt fails: the frame is finished on the CPU, as
    // the status line then says.
    ASSERT_EQ(host.smart_render(sim::RenderRequest{}).err, 0);
    // Asserted, because the click proves nothing unless the state had really left its starting
    // point.
    ASSERT_EQ(status_line(host), "CPU / Automatic Retry Pending");

    const UiEventResult r = host.ui_event(Id{pid::kGpuRecovery}, event_of(PF_Event_DO_CLICK));
    ASSERT_EQ(r.err, 0);
    EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
    EXPECT_EQ(r.out_flags & (PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI),
              PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI);
    // The button only resets the state and does not try the GPU itself. No frame has been rendered
    // since, so the line reads as it did at the start.
    EXPECT_EQ(status_line(host), "GPU / Waiting for Render");
}

}  // namespace
}  // namespace korvane::test
