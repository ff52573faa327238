// The host's side of the effect's custom-drawn controls: an event sent to one
// control area (draw, cursor, click), what the effect drew there through the
// drawing suites, the popup menus it showed on the simulated desktop and the
// redraws it asked for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ae/pf_custom_ui.h"
#include "sim/pixel_buffer.h"

namespace korvane::sim {

// A popup menu the effect showed, items in the order it appended them.
struct ShownMenu {
    struct Item {
        int command = 0;
        bool checked = false;
        std::string text;  // UTF-8
    };
    std::vector<Item> items;
    int x = 0, y = 0;  // screen position asked for
    unsigned flags = 0;
    bool owned_by_desktop = false;  // no foreground window owned it
};

// One DrawString call: the text asked for and the text the host drew after
// cutting it to the truncation width.
struct DrawnText {
    std::string text, shown;  // UTF-8
    float x = 0, y = 0;       // start of the baseline
    float max_width = 0;      // the truncation width
    int truncation = 0;       // DRAWBOT_TextTruncation
    float size = 0;           // font size
    float width = 0;          // advance of `shown`
    Rgba color;
};

struct DrawnRect {
    float left = 0, top = 0, width = 0, height = 0;
    Rgba color;
    float pen = 0;  // stroke width; 0 for a painted rectangle
};

struct UiEvent {
    PF_EventType type = PF_Event_DRAW;
    // The control area, in canvas (window) pixels.
    PF_Rect area{0, 0, 150, 22};
    PF_EffectArea where = PF_EA_CONTROL;
    // The mouse in screen pixels: the click or cursor point, and where the
    // desktop reports the cursor.
    int mouse_x = 20, mouse_y = 10;
    // Events outside any window carry no context; the effect cannot draw or
    // ask for a redraw then.
    bool with_context = true;
    // Whether a window has the user's focus (otherwise the desktop owns menus).
    bool foreground_window = true;
    // The user's pick in a popup menu the effect shows: the command of the
    // chosen item, 0 to dismiss it. Unset: every menu is dismissed.
    std::function<int(const ShownMenu&)> choose;
    // Draw into this image (a whole panel); null: a fresh canvas the size of
    // the area's right and bottom edges, filled with `background`.
    Image* canvas = nullptr;
    Rgba background{0.13f, 0.13f, 0.14f, 1.0f};
};

// True when the host draws real glyphs (FreeType with the Debian fonts);
// otherwise each character is a box of its measured advance.
bool real_glyphs();

// The host's own text drawing (the names and values of the controls it
// draws), the same as the drawing suites use: `utf8` with its baseline
// starting at (x, y), cut with an end ellipsis beyond `max_width` (no limit
// when negative). Returns the advance drawn.
float draw_text(Image& canvas, const std::string& utf8, float x, float y, float size, Rgba color,
                float max_width = -1);
// The advance of `utf8` at `size`.
float text_width(const std::string& utf8, float size);

}  // namespace korvane::sim
