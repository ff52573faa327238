// The custom-interface suites: "PF Effect Custom UI Suite" 2 hands out the
// drawing reference of a draw event's window, the "DRAWBOT" suites paint into
// the event's canvas and record every rectangle and string, and "PF AE App
// Suite" 6's redraw requests are recorded. Misuse (drawing outside a draw
// event, a stale object, objects never given back) is a host complaint.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "sim/host_impl.h"

namespace korvane::sim {

namespace {

// Plays the host's half of custom drawing for the session set on the current thread. An effect
// turns the event's context into a drawing reference, gets a supplier and a surface from it, makes
// pens, brushes, fonts and paths with the supplier, and paints with them on the surface. The
// drawing reference, supplier and surface are all the session's own address, so a call can check
// its handle against the running session. Painting changes the canvas and also adds to the
// session's result. The session must be set before the first call and stay alive until it is
// replaced.
thread_local UiSession* t_session = nullptr;

Rgba rgba(const DRAWBOT_ColorRGBA& c) {
    return Rgba{c.red, c.green, c.blue, c.alpha};
}

// The handle is only compared with this thread's session, not followed, so a null or foreign one
// gives null instead of a bad read.
UiSession* session_of(const void* ref) {
    UiSession* s = t_session;
    return s != nullptr && ref == s ? s : nullptr;
}

// Looks the handle up among the live objects by address and reads an object only once it is found,
// so a disposed handle is not followed. A live object of another kind also gives null: a brush
// passed as a pen is refused.
DrawObject* object_of(UiSession& s, DRAWBOT_ObjectRef ref, DrawObject::Kind kind) {
    for (const auto& o : s.objects) {
        if (reinterpret_cast<DRAWBOT_ObjectRef>(o.get()) == ref) {
            return o->kind == kind ? o.get() : nullptr;
        }
    }
    return nullptr;
}

// Pixels whose centres lie inside the rectangle.
void pixel_span(float start, float length, int& first, int& end) {
    // Both edges are rounded separately, so two rectangles with the same edge value meet without
    // gap or overlap. Start 2.4 and length 3.2 give first 2 and end 6, because 5.6 rounds up.
    first = static_cast<int>(std::lround(start));
    end = static_cast<int>(std::lround(start + length));
}

// The end coordinates are exclusive. Clipping to the canvas comes first, so a rectangle partly or
// wholly outside is allowed, and an empty or reversed span paints nothing.
void fill_pixels(Image& canvas, int x0, int y0, int x1, int y1, Rgba color) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, canvas.width);
    y1 = std::min(y1, canvas.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            Rgba& p = canvas.at(x, y);
            // Source-over blending with a colour not yet multiplied by its alpha: red 1.0 at alpha
            // 0.25 over 0.2 gives 0.25 + 0.15 = 0.4.
            const float a = color.a;
            p.r = color.r * a + p.r * (1 - a);
            p.g = color.g * a + p.g * (1 - a);
            p.b = color.b * a + p.b * (1 - a);
            p.a = a + p.a * (1 - a);
        }
    }
}

// The output is cleared before the other checks, so after a failure the caller holds null and not
// an old reference.
PF_Err get_drawing_reference(PF_ContextH context, DRAWBOT_DrawRef* ref) {
    UiSession* s = t_session;
    if (ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *ref = nullptr;
    // The context must be the very one inside this thread's session; its address is the proof that
    // it belongs to the current event.
    if (s == nullptr || context != &s->context) return PF_Err_BAD_CALLBACK_PARAM;
    if (s->event->type != PF_Event_DRAW) {
        s->complaints.push_back("PF_GetDrawingReference outside a draw event");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *ref = reinterpret_cast<DRAWBOT_DrawRef>(s);
    return PF_Err_NONE;
}

PF_Err get_supplier(DRAWBOT_DrawRef ref, DRAWBOT_SupplierRef* supplier) {
    if (supplier == nullptr || session_of(ref) == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *supplier = reinterpret_cast<DRAWBOT_SupplierRef>(ref);
    return PF_Err_NONE;
}

PF_Err get_surface(DRAWBOT_DrawRef ref, DRAWBOT_SurfaceRef* surface) {
    if (surface == nullptr || session_of(ref) == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *surface = reinterpret_cast<DRAWBOT_SurfaceRef>(ref);
    return PF_Err_NONE;
}

// Shared by the calls that make pens, brushes, fonts and paths. The session owns the object, and
// the effect gets its address as the handle.
PF_Err new_object(DRAWBOT_SupplierRef supplier, DrawObject object, DRAWBOT_ObjectRef* out) {
    UiSession* s = session_of(supplier);
    if (out == nullptr || s == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Each object has its own allocation, so handles stay valid when the vector grows or another
    // object is erased.
    s->objects.push_back(std::make_unique<DrawObject>(std::move(object)));
    *out = reinterpret_cast<DRAWBOT_ObjectRef>(s->objects.back().get());
    return PF_Err_NONE;
}

PF_Err new_pen(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, float size,
               DRAWBOT_PenRef* pen) {
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (color == nullptr || !(size > 0)) return PF_Err_BAD_CALLBACK_PARAM;
    return new_object(supplier, DrawObject{DrawObject::Kind::Pen, rgba(*color), size, {}}, pen);
}

PF_Err new_brush(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color,
                 DRAWBOT_BrushRef* brush) {
    if (color == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return new_object(supplier, DrawObject{DrawObject::Kind::Brush, rgba(*color), 0, {}}, brush);
}

PF_Err default_font_size(DRAWBOT_SupplierRef supplier, float* size) {
    if (size == nullptr || session_of(supplier) == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *size = 11.0f;
    return PF_Err_NONE;
}

PF_Err new_default_font(DRAWBOT_SupplierRef supplier, float size, DRAWBOT_FontRef* font) {
    if (!(size > 0)) return PF_Err_BAD_CALLBACK_PARAM;
    return new_object(supplier, DrawObject{DrawObject::Kind::Font, {}, size, {}}, font);
}

PF_Err new_path(DRAWBOT_SupplierRef supplier, DRAWBOT_PathRef* path) {
    return new_object(supplier, DrawObject{DrawObject::Kind::Path, {}, 0, {}}, path);
}

// Works for an object of whatever kind, since only the address is compared. Erasing the entry
// frees the object, so the handle is dead afterwards.
PF_Err dispose_object(DRAWBOT_SupplierRef supplier, DRAWBOT_ObjectRef object) {
    UiSession* s = session_of(supplier);
    if (s == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const auto it = std::find_if(s->objects.begin(), s->objects.end(), [&](const auto& o) {
        return reinterpret_cast<DRAWBOT_ObjectRef>(o.get()) == object;
    });
    // A handle that is not in the list, for instance one already disposed of, is recorded as a
    // complaint as well as returned as an error.
    if (it == s->objects.end()) {
        s->complaints.push_back("DisposeObject of an object the supplier did not make");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    s->objects.erase(it);
    return PF_Err_NONE;
}

PF_Err paint_rect(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA* color,
                  const DRAWBOT_RectF32* rect) {
    UiSession* s = session_of(surface);
    if (s == nullptr || color == nullptr || rect == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The record keeps the rectangle as asked for, before rounding and clipping, so one that lies
    // off the canvas is still recorded.
    s->result->rects.push_back(
        DrawnRect{rect->left, rect->top, rect->width, rect->height, rgba(*color), 0});
    int x0, x1, y0, y1;
    pixel_span(rect->left, rect->width, x0, x1);
    pixel_span(rect->top, rect->height, y0, y1);
    fill_pixels(*s->canvas, x0, y0, x1, y1, rgba(*color));
    return PF_Err_NONE;
}

// Strokes each rectangle of the path as four bands. The bands do not overlap, because a
// translucent pen would blend twice where they did.
PF_Err stroke_path(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen_ref, DRAWBOT_PathRef path_ref) {
    UiSession* s = session_of(surface);
    if (s == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const DrawObject* pen = object_of(*s, pen_ref, DrawObject::Kind::Pen);
    const DrawObject* path = object_of(*s, path_ref, DrawObject::Kind::Path);
    if (pen == nullptr || path == nullptr) {
        s->complaints.push_back("StrokePath without a live pen and path");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // A pen of width w covers w pixels inside each edge.
    const int w = std::max(1, static_cast<int>(std::lround(pen->size)));
    for (const DRAWBOT_RectF32& r : path->rects) {
        s->result->rects.push_back(
            DrawnRect{r.left, r.top, r.width, r.height, pen->color, pen->size});
        int x0, x1, y0, y1;
        pixel_span(r.left, r.width, x0, x1);
        pixel_span(r.top, r.height, y0, y1);
        // A rectangle that rounds to no pixels is recorded but not painted.
        if (x1 <= x0 || y1 <= y0) continue;
        Image& c = *s->canvas;
        fill_pixels(c, x0, y0, x1, std::min(y0 + w, y1), pen->color);
        // The bottom band starts below the top one even in a low rectangle: with rows 0 to 3 and w
        // = 2, the top covers rows 0 and 1, the bottom only row 2, and the side bands are empty.
        fill_pixels(c, x0, std::max(y1 - w, y0 + w), x1, y1, pen->color);
        fill_pixels(c, x0, y0 + w, std::min(x0 + w, x1), y1 - w, pen->color);
        fill_pixels(c, std::max(x1 - w, x0 + w), y0 + w, x1, y1 - w, pen->color);
    }
    return PF_Err_NONE;
}

// Cuts the text first, then measures the cut text, then aligns it, so centring and right alignment
// use the width really drawn.
PF_Err draw_string(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush_ref, DRAWBOT_FontRef font_ref,
                   const DRAWBOT_UTF16Char* text, const DRAWBOT_PointF32* origin,
                   DRAWBOT_TextAlignment alignment, DRAWBOT_TextTruncation truncation,
                   float truncation_width) {
    UiSession* s = session_of(surface);
    if (s == nullptr || text == nullptr || origin == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const DrawObject* brush = object_of(*s, brush_ref, DrawObject::Kind::Brush);
    const DrawObject* font = object_of(*s, font_ref, DrawObject::Kind::Font);
    if (brush == nullptr || font == nullptr) {
        s->complaints.push_back("DrawString without a live brush and font");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    std::u16string wide;
    // The text has no length argument and must end with a zero unit.
    for (const DRAWBOT_UTF16Char* p = text; *p != 0; ++p) wide.push_back(static_cast<char16_t>(*p));
    DrawnText t;
    t.text = to_utf8(wide);
    t.max_width = truncation_width;
    t.truncation = truncation;
    t.size = font->size;
    t.color = brush->color;
    // A negative limit means no cutting, so without truncation the given width is recorded but has
    // no effect.
    const float limit = truncation == kDRAWBOT_TextTruncation_None ? -1.0f : truncation_width;
    t.shown = cut_text(t.text, t.size, limit);
    t.width = text_width(t.shown, t.size);
    t.x = origin->x;
    t.y = origin->y;
    // The origin is the anchor of the alignment. With x = 100 and a width of 40, centred text
    // starts at 80 and right-aligned text at 60.
    if (alignment == kDRAWBOT_TextAlignment_Center) t.x -= t.width / 2;
    if (alignment == kDRAWBOT_TextAlignment_Right) t.x -= t.width;
    // The string is already cut, so no width limit is passed and it cannot be cut a second time.
    draw_text(*s->canvas, t.shown, t.x, t.y, t.size, t.color);
    s->result->texts.push_back(std::move(t));
    return PF_Err_NONE;
}

// Paths are edited without a supplier or surface argument, so the session comes from the thread
// and only the path handle is checked.
PF_Err add_rect(DRAWBOT_PathRef path_ref, const DRAWBOT_RectF32* rect) {
    UiSession* s = t_session;
    if (s == nullptr || rect == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    DrawObject* path = object_of(*s, path_ref, DrawObject::Kind::Path);
    if (path == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    path->rects.push_back(*rect);
    return PF_Err_NONE;
}

// The suite tables are filled by position, so the functions must stand in the order of the
// struct's members. They have static lifetime, so a pointer handed to the effect stays valid.
const PF_EffectCustomUISuite2 kCustomUiSuite = {&get_drawing_reference};
const DRAWBOT_DrawbotSuite1 kDrawSuite = {&get_supplier, &get_surface};
const DRAWBOT_SupplierSuite1 kSupplierSuite = {&new_pen,          &new_brush, &default_font_size,
                                               &new_default_font, &new_path,  &dispose_object};
const DRAWBOT_SurfaceSuite2 kSurfaceSuite = {&paint_rect, &stroke_path, &draw_string};
const DRAWBOT_PathSuite1 kPathSuite = {&add_rect};

}  // namespace

UiSession* current_ui_session() {
    return t_session;
}

// Sets the session for the calling thread only; drawing calls made on another thread do not see
// it. Null ends the session.
void set_current_ui_session(UiSession* session) {
    t_session = session;
}

// Only records the request; nothing is redrawn here. Unlike the drawing reference, it is accepted
// for event types other than draw too.
PF_Err invalidate_rect(PF_ContextH context, const PF_Rect* rect) {
    UiSession* s = t_session;
    if (s == nullptr || context != &s->context) return PF_Err_BAD_CALLBACK_PARAM;
    // A null rectangle stands for the whole control area of the event.
    s->result->redraws.push_back(rect != nullptr ? *rect : s->event->area);
    return PF_Err_NONE;
}

const void* find_drawing_suite(const char* name, int32_t version) {
    struct Entry {
        const char* name;
        int32_t version;
        const void* table;
    };
    static const Entry entries[] = {
        {kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2, &kCustomUiSuite},
        {kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &kDrawSuite},
        {kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, &kSupplierSuite},
        {kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2, &kSurfaceSuite},
        {kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, &kPathSuite},
    };
    for (const Entry& e : entries) {
        // Name and version must both match exactly; another version of a known suite gives null,
        // not the nearest table.
        if (std::strcmp(name, e.name) == 0 && version == e.version) return e.table;
    }
    return nullptr;
}

}  // namespace korvane::sim
