// Painting through the host's drawing services: the box, label and menu mark
// of an effect-drawn control, and the Render Status line.
#include <algorithm>
#include <string>

#include "detail/suite_handle.h"
#include "host/custom_ui.h"
#include "platform/ae/host_error.h"
#include "platform/ae/utf16_text.h"

namespace korvane {

namespace {

constexpr float kBoxMaxWidth = 148.0f;
constexpr float kBoxHeight = 20.0f;
constexpr float kLabelInset = 6.0f;
// Text is placed by its baseline, so this is the distance from the top of the box to the foot of
// the letters, not to their top.
constexpr float kLabelBaseline = 14.0f;
constexpr float kPopupTextRoom = 23.0f;   // inset, mark and gap
constexpr float kButtonTextRoom = 12.0f;  // inset on both sides
constexpr float kMarkFromRight = 15.0f;
constexpr float kMarkWidth = 12.0f;
constexpr float kStatusInset = 4.0f;
constexpr float kStatusBaseline = 16.0f;
constexpr const char* kMenuMark = "\xE2\x96\xBE";  // ▾

// The host's drawing services for one draw event. A suite the host does not
// give is a host error that ends the event; so is any failing drawing call.
class Painter {
public:
    Painter(const PF_InData& in_data, const PF_EventExtra& event)
        : ui_(in_data.pica_basicP, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2),
          draw_(in_data.pica_basicP, kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1),
          supplier_suite_(in_data.pica_basicP, kDRAWBOT_SupplierSuite,
                          kDRAWBOT_SupplierSuite_Version1),
          surface_suite_(in_data.pica_basicP, kDRAWBOT_SurfaceSuite,
                         kDRAWBOT_SurfaceSuite_Version2),
          path_suite_(in_data.pica_basicP, kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1) {
        // All five suites are tested before the first one is used. The drawing reference is needed
        // only to reach the supplier, which makes pens and fonts, and the surface, which is
        // painted on.
        if (!ui_ || !draw_ || !supplier_suite_ || !surface_suite_ || !path_suite_) {
            throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
        }
        DRAWBOT_DrawRef ref = nullptr;
        check_host(ui_->PF_GetDrawingReference(event.contextH, &ref));
        check_host(draw_->GetSupplier(ref, &supplier_));
        check_host(draw_->GetSurface(ref, &surface_));
    }

    void fill(const DRAWBOT_RectF32& rect, const DRAWBOT_ColorRGBA& colour) {
        check_host(surface_suite_->PaintRect(surface_, &colour, &rect));
    }

    void outline(const DRAWBOT_RectF32& rect, const DRAWBOT_ColorRGBA& colour) {
        // Declared before the call that fills it, so if that call fails the reference is still
        // null and there is nothing to dispose of.
        Object pen(*this);
        check_host(supplier_suite_->NewPen(supplier_, &colour, 1.0f, &pen.ref));
        Object path(*this);
        check_host(supplier_suite_->NewPath(supplier_, &path.ref));
        check_host(path_suite_->AddRect(path.ref, &rect));
        check_host(surface_suite_->StrokePath(surface_, pen.ref, path.ref));
    }

    // Left-aligned UTF-8 text on the baseline at (x, y), cut with an end
    // ellipsis beyond `max_width`.
    void text(const std::string& utf8, const DRAWBOT_ColorRGBA& colour, float x, float y,
              float max_width) {
        Object brush(*this);
        check_host(supplier_suite_->NewBrush(supplier_, &colour, &brush.ref));
        Object font(*this);
        check_host(supplier_suite_->NewDefaultFont(supplier_, kControlFontSize, &font.ref));
        // Held in a local until the drawing call returns, since the call reads the characters
        // through a pointer into it.
        const std::u16string wide = utf16_from_utf8(utf8);
        const DRAWBOT_PointF32 origin{x, y};
        check_host(surface_suite_->DrawString(
            surface_, brush.ref, font.ref, reinterpret_cast<const DRAWBOT_UTF16Char*>(wide.c_str()),
            &origin, kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextTruncation_EndEllipsis,
            std::max(0.0f, max_width)));
    }

private:
    // A pen, brush, font or path, given back on every way out.
    struct Object {
        // Keeps a reference to the painter and disposes through its supplier, so an Object must
        // not outlive the Painter.
        explicit Object(Painter& p) : painter(p) {}
        ~Object() {
            if (ref != nullptr) painter.supplier_suite_->DisposeObject(painter.supplier_, ref);
        }
        // Two copies would dispose of the same host object twice.
        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;
        Painter& painter;
        DRAWBOT_ObjectRef ref = nullptr;
    };

    SuiteHandle<PF_EffectCustomUISuite2> ui_;
    SuiteHandle<DRAWBOT_DrawbotSuite1> draw_;
    SuiteHandle<DRAWBOT_SupplierSuite1> supplier_suite_;
    SuiteHandle<DRAWBOT_SurfaceSuite2> surface_suite_;
    SuiteHandle<DRAWBOT_PathSuite1> path_suite_;
    // Borrowed from the host for the length of the event; the Painter does not dispose of them.
    DRAWBOT_SupplierRef supplier_ = nullptr;
    DRAWBOT_SurfaceRef surface_ = nullptr;
};

}  // namespace

// An area 200 wide gives a box of 148, one of 100 gives 98, and one of 3 or less gives 1. The
// area's height is not consulted, so the box is 20 high even where the area is shorter.
DRAWBOT_RectF32 control_box(const PF_Rect& area) {
    const float area_width = static_cast<float>(area.right - area.left);
    float width = std::min(area_width - 2.0f, kBoxMaxWidth);
    if (width < 2.0f) width = 1.0f;
    return DRAWBOT_RectF32{static_cast<float>(area.left) + 1.0f,
                           static_cast<float>(area.top) + 1.0f, width, kBoxHeight};
}

void draw_control(const PF_InData& in_data, PF_EventExtra& event, const std::string& label,
                  bool popup, bool enabled) {
    Painter paint(in_data, event);
    const DRAWBOT_RectF32 box = control_box(event.effect_win.current_frame);
    // Painted from back to front: the face would cover the outline and the label if it came later.
    paint.fill(box, enabled ? kFaceEnabled : kFaceDisabled);
    paint.outline(box, kOutline);
    const DRAWBOT_ColorRGBA& ink = enabled ? kTextEnabled : kTextDisabled;
    const float room = popup ? kPopupTextRoom : kButtonTextRoom;
    // In a popup box 148 wide the label may take 125, from 6 to 131, and the menu mark starts at
    // 133, so a long label is cut before it reaches the mark. In a very narrow box the room turns
    // negative, which Painter::text raises to 0.
    paint.text(label, ink, box.left + kLabelInset, box.top + kLabelBaseline, box.width - room);
    if (popup) {
        paint.text(kMenuMark, ink, box.left + box.width - kMarkFromRight, box.top + kLabelBaseline,
                   kMarkWidth);
    }
    // Reached only when every drawing call succeeded, because a failing one throws; the event is
    // then not reported as handled.
    event.evt_out_flags |= PF_EO_HANDLED_EVENT;
}

PF_Err draw_status(const PF_InData& in_data, PF_EventExtra& event, const std::string& text) {
    // Other events pass through without the handled flag being set.
    if (event.e_type != PF_Event_DRAW) return PF_Err_NONE;
    Painter paint(in_data, event);
    const PF_Rect& area = event.effect_win.current_frame;
    // The inset is taken off on both sides, so an area 200 wide leaves 192 for the text before it
    // is cut with an ellipsis.
    paint.text(text, kStatusText, static_cast<float>(area.left) + kStatusInset,
               static_cast<float>(area.top) + kStatusBaseline,
               static_cast<float>(area.right - area.left) - 2.0f * kStatusInset);
    event.evt_out_flags |= PF_EO_HANDLED_EVENT;
    return PF_Err_NONE;
}

}  // namespace korvane
