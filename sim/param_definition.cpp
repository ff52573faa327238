/*
 * Keeps an effect's parameter definition in a copy that owns its strings, and converts, checks and
 * interpolates the values that go with it. Values travel as a Value variant: double for the number
 * kinds, Point, Color or LayerRef for the others. The stored param_type decides which union member
 * default_value, read and write touch, so a PF_ParamDef passed in must be of the same kind. check
 * does the strict validation, while write trusts its input and falls back quietly on a mismatch.
 * Keyframe blending at the end uses interpolates to decide which kinds may move between keys.
 */
#include "sim/param_definition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

// Kinds whose value is held as a double. Both has_value and check rely on this list, so a kind
// missing here, such as the fixed slider, counts as holding no value unless has_value names it.
bool is_number_kind(PF_ParamType t) {
    switch (t) {
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_SLIDER:
        case PF_Param_ANGLE:
        case PF_Param_CHECKBOX:
        case PF_Param_POPUP:
        case PF_Param_BUTTON:
            return true;
        default:
            return false;
    }
}

}  // namespace

ParamDefinition::ParamDefinition() {
    // This type falls into the default branch of the switches below, so a default-constructed
    // definition holds no value and check refuses whatever it is given.
    def_.param_type = PF_Param_RESERVED;
}

ParamDefinition::ParamDefinition(const PF_ParamDef& def) : def_(def) {
    // Forces a terminator in the last byte, so a name that fills the whole array is cut instead of
    // running on.
    def_.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
    def_.change_flags = 0;
    switch (def_.param_type) {
        case PF_Param_POPUP:
            // The text belongs to the caller, so it is copied. The flag keeps a null pointer
            // distinct from an empty string.
            has_items_ = def.u.pd.names != nullptr;
            if (has_items_) items_ = def.u.pd.names;
            break;
        case PF_Param_CHECKBOX:
            has_label_ = def.u.bd.label != nullptr;
            if (has_label_) label_ = def.u.bd.label;
            break;
        case PF_Param_BUTTON:
            has_label_ = def.u.button_d.label != nullptr;
            if (has_label_) label_ = def.u.button_d.label;
            break;
        case PF_Param_LAYER:
            // The definition describes the control; pixels come per checkout.
            std::memset(&def_.u.ld, 0, sizeof def_.u.ld);
            break;
        default:
            break;
    }
    // Until this call def_ still holds the caller's string pointers; it must follow the copies
    // above.
    repoint();
}

ParamDefinition::ParamDefinition(const ParamDefinition& other)
    : def_(other.def_),
      items_(other.items_),
      label_(other.label_),
      has_items_(other.has_items_),
      has_label_(other.has_label_) {
    // The copied def_ points into the other object's strings, which may change or die first, so
    // the pointers are moved to this object's own.
    repoint();
}

ParamDefinition& ParamDefinition::operator=(const ParamDefinition& other) {
    if (this != &other) {
        def_ = other.def_;
        items_ = other.items_;
        label_ = other.label_;
        has_items_ = other.has_items_;
        has_label_ = other.has_label_;
        repoint();
    }
    return *this;
}

// Aims the C string pointers in def_ at the owned strings, or at null where the source had null.
// It has to run after each change to def_ as a whole, items_ or label_, because assigning a string
// can move its buffer.
void ParamDefinition::repoint() {
    switch (def_.param_type) {
        case PF_Param_POPUP:
            def_.u.pd.names = has_items_ ? items_.c_str() : nullptr;
            break;
        case PF_Param_CHECKBOX:
            def_.u.bd.label = has_label_ ? label_.c_str() : nullptr;
            break;
        case PF_Param_BUTTON:
            def_.u.button_d.label = has_label_ ? label_.c_str() : nullptr;
            break;
        default:
            break;
    }
}

std::string ParamDefinition::name() const {
    // The length is bounded by the array, so reading stays inside it even without a terminator.
    return std::string(def_.name, strnlen(def_.name, sizeof def_.name));
}

const char* ParamDefinition::kind_name() const {
    switch (def_.param_type) {
        case PF_Param_LAYER:
            return "layer";
        case PF_Param_SLIDER:
            return "slider";
        case PF_Param_FIX_SLIDER:
            return "fixed slider";
        case PF_Param_ANGLE:
            return "angle";
        case PF_Param_CHECKBOX:
            return "checkbox";
        case PF_Param_COLOR:
            return "colour";
        case PF_Param_POINT:
            return "point";
        case PF_Param_POPUP:
            return "popup";
        case PF_Param_NO_DATA:
            return "display without data";
        case PF_Param_FLOAT_SLIDER:
            return "float slider";
        case PF_Param_BUTTON:
            return "button";
        case PF_Param_GROUP_START:
            return "group start";
        case PF_Param_GROUP_END:
            return "group end";
        default:
            return "unknown kind";
    }
}

std::vector<std::string> ParamDefinition::popup_items() const {
    std::vector<std::string> items;
    if (def_.param_type != PF_Param_POPUP || !has_items_) return items;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = items_.find('|', start);
        // At the last item bar is npos, and the oversized count makes substr take the rest. "A||B"
        // yields three items with an empty one in the middle, so positions still match the choice
        // numbers, where item 0 is value 1.
        items.push_back(items_.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return items;
}

int ParamDefinition::popup_count() const {
    // Comes from the declared number of choices, not from splitting the names; check uses the same
    // number as its upper limit.
    return def_.param_type == PF_Param_POPUP ? def_.u.pd.num_choices : 0;
}

bool ParamDefinition::has_value() const {
    return is_number_kind(def_.param_type) || def_.param_type == PF_Param_POINT ||
           def_.param_type == PF_Param_COLOR || def_.param_type == PF_Param_LAYER;
}

// Kinds not listed here keep the earlier key's value until the next key. A kind added here also
// needs a case in interpolate, whose default returns the earlier value.
bool ParamDefinition::interpolates() const {
    switch (def_.param_type) {
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_SLIDER:
        case PF_Param_ANGLE:
        case PF_Param_COLOR:
        case PF_Param_POINT:
            return true;
        default:
            return false;
    }
}

// Takes over just the name, flags and UI fields. Type, ranges, defaults and the owned popup and
// label strings stay as they were, so no repoint is needed.
void ParamDefinition::update_ui(const PF_ParamDef& from) {
    std::memcpy(def_.name, from.name, sizeof def_.name);
    def_.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
    def_.flags = from.flags;
    def_.ui_flags = from.ui_flags;
    def_.ui_width = from.ui_width;
    def_.ui_height = from.ui_height;
}

Value ParamDefinition::default_value(int layer_width, int layer_height) const {
    const PF_ParamDef& d = def_;
    switch (d.param_type) {
        case PF_Param_FLOAT_SLIDER:
            return d.u.fs_d.dephault;
        case PF_Param_SLIDER:
            return static_cast<double>(d.u.sd.dephault);
        case PF_Param_ANGLE:
            // Angles are stored as 16.16 fixed point: 5898240 / 65536 = 90 degrees.
            return PF_Fixed_TO_DOUBLE(d.u.ad.dephault);
        case PF_Param_CHECKBOX:
            return d.u.bd.dephault != 0 ? 1.0 : 0.0;
        case PF_Param_POPUP:
            return static_cast<double>(d.u.pd.dephault);
        case PF_Param_BUTTON:
            return 0.0;
        case PF_Param_COLOR: {
            const PF_Pixel& p = d.u.cd.dephault;
            return Color{p.red, p.green, p.blue, p.alpha};
        }
        case PF_Param_POINT:
            // Point defaults are percentages of the layer, so 50 on a layer 1920 wide gives x =
            // 960.
            return Point{PF_Fixed_TO_DOUBLE(d.u.td.x_dephault) / 100.0 * layer_width,
                         PF_Fixed_TO_DOUBLE(d.u.td.y_dephault) / 100.0 * layer_height};
        case PF_Param_LAYER:
            return LayerRef{};
        default:
            return 0.0;
    }
}

// Tests run from general to specific: whether the kind holds a value, then the variant type, then
// finiteness, then the range. The first failure throws an Error naming the parameter, and nothing
// is changed.
void ParamDefinition::check(const Value& value, const std::string& what) const {
    const PF_ParamType t = def_.param_type;
    const std::string where = what + " (" + kind_name() + " '" + name() + "')";
    if (!has_value()) throw Error(where + " holds no value; " + describe(value) + " cannot be set");

    if (is_number_kind(t)) {
        const double* v = std::get_if<double>(&value);
        if (v == nullptr) throw Error(where + " takes a number, not " + describe(value));
        // Comparisons with NaN are false, so NaN would slip through the range tests below if it
        // were not stopped here.
        if (!std::isfinite(*v)) throw Error(where + ": " + describe(value) + " is not finite");
        // Both limits are included: with 1..3, the values 1 and 3 pass while 2.5 and 4 throw.
        const auto whole = [&](double lo, double hi) {
            if (*v != std::floor(*v) || *v < lo || *v > hi) {
                throw Error(where + ": " + describe(value) + " is not a whole number in " +
                            number_text(lo) + ".." + number_text(hi));
            }
        };
        switch (t) {
            case PF_Param_FLOAT_SLIDER:
                if (*v < def_.u.fs_d.valid_min || *v > def_.u.fs_d.valid_max) {
                    throw Error(where + ": " + describe(value) + " lies outside the valid range " +
                                number_text(def_.u.fs_d.valid_min) + ".." +
                                number_text(def_.u.fs_d.valid_max));
                }
                break;
            case PF_Param_SLIDER:
                whole(def_.u.sd.valid_min, def_.u.sd.valid_max);
                break;
            case PF_Param_POPUP:
                // Popup choices count from 1, so 0 is refused.
                whole(1, def_.u.pd.num_choices);
                break;
            case PF_Param_CHECKBOX:
            case PF_Param_BUTTON:
                whole(0, 1);
                break;
            case PF_Param_ANGLE:
                if (std::fabs(*v) > PF_FIXED_LIMIT) {
                    throw Error(where + ": " + describe(value) + " does not fit in 16.16 degrees");
                }
                break;
            default:
                break;
        }
        return;
    }
    switch (t) {
        case PF_Param_POINT: {
            const Point* p = std::get_if<Point>(&value);
            if (p == nullptr) throw Error(where + " takes a point, not " + describe(value));
            // Each coordinate is tested on its own against the 16.16 limit; a point outside the
            // layer is accepted.
            if (!std::isfinite(p->x) || !std::isfinite(p->y) || std::fabs(p->x) > PF_FIXED_LIMIT ||
                std::fabs(p->y) > PF_FIXED_LIMIT) {
                throw Error(where + ": " + describe(value) + " does not fit in 16.16 pixels");
            }
            return;
        }
        case PF_Param_COLOR:
            if (std::get_if<Color>(&value) == nullptr) {
                throw Error(where + " takes a colour, not " + describe(value));
            }
            return;
        case PF_Param_LAYER:
            // Only the variant type is tested; whether the reference names an existing layer is
            // not decided here.
            if (std::get_if<LayerRef>(&value) == nullptr) {
                throw Error(where + " takes a layer, not " + describe(value));
            }
            return;
        default:
            return;
    }
}

// Takes the current value out of r, choosing the union member by this definition's kind and not by
// r's own type field. Layers, and kinds without a value, give an empty LayerRef.
Value ParamDefinition::read(const PF_ParamDef& r) const {
    switch (def_.param_type) {
        case PF_Param_FLOAT_SLIDER:
            return r.u.fs_d.value;
        case PF_Param_SLIDER:
            return static_cast<double>(r.u.sd.value);
        case PF_Param_ANGLE:
            return PF_Fixed_TO_DOUBLE(r.u.ad.value);
        case PF_Param_CHECKBOX:
            return r.u.bd.value != 0 ? 1.0 : 0.0;
        case PF_Param_POPUP:
            return static_cast<double>(r.u.pd.value);
        case PF_Param_BUTTON:
            return static_cast<double>(r.u.button_d.value);
        case PF_Param_COLOR: {
            const PF_Pixel& p = r.u.cd.value;
            // Color lists red, green, blue, alpha while PF_Pixel starts with alpha, so the
            // channels are passed by name.
            return Color{p.red, p.green, p.blue, p.alpha};
        }
        case PF_Param_POINT:
            return Point{PF_Fixed_TO_DOUBLE(r.u.td.x_value), PF_Fixed_TO_DOUBLE(r.u.td.y_value)};
        default:
            return LayerRef{};
    }
}

// Stores value in r without validating it, so check belongs before this call. sx and sy scale
// points only. Since read does not undo the scale, reading r back after a scaled write gives the
// scaled point.
void ParamDefinition::write(PF_ParamDef& r, const Value& value, double sx, double sy) const {
    const double* n = std::get_if<double>(&value);
    // A number kind given something other than a double is written as 0, whereas a mismatched
    // colour or point leaves r untouched.
    const double number = n != nullptr ? *n : 0.0;
    switch (def_.param_type) {
        case PF_Param_FLOAT_SLIDER:
            r.u.fs_d.value = number;
            break;
        case PF_Param_SLIDER:
            // lround rounds halves away from zero, where a plain cast would turn 2.9999 into 2.
            r.u.sd.value = static_cast<PF_ParamValue>(std::lround(number));
            break;
        case PF_Param_ANGLE:
            r.u.ad.value = PF_Fixed_FROM_DOUBLE(number);
            break;
        case PF_Param_CHECKBOX:
            r.u.bd.value = number != 0 ? 1 : 0;
            break;
        case PF_Param_POPUP:
            r.u.pd.value = static_cast<PF_ParamValue>(std::lround(number));
            break;
        case PF_Param_BUTTON:
            r.u.button_d.value = static_cast<PF_ParamValue>(std::lround(number));
            break;
        case PF_Param_COLOR:
            if (const Color* c = std::get_if<Color>(&value)) {
                r.u.cd.value = PF_Pixel{c->a, c->r, c->g, c->b};
            }
            break;
        case PF_Param_POINT:
            if (const Point* p = std::get_if<Point>(&value)) {
                // With sx = 0.5, x = 100 becomes 50 pixels, stored as 50 * 65536 = 3276800.
                r.u.td.x_value = PF_Fixed_FROM_DOUBLE(p->x * sx);
                r.u.td.y_value = PF_Fixed_FROM_DOUBLE(p->y * sy);
            }
            break;
        default:
            break;
    }
}

namespace {

// How far apart two values of one kind are (along the path for points and
// colours), for normalising ease speeds.
double value_distance(const Value& a, const Value& b) {
    // The first value's type selects the branch, and std::get throws if the second holds another
    // type, so both must be of one kind.
    if (const double* x = std::get_if<double>(&a)) return std::abs(std::get<double>(b) - *x);
    if (const Point* p = std::get_if<Point>(&a)) {
        const Point& q = std::get<Point>(b);
        return std::hypot(q.x - p->x, q.y - p->y);
    }
    if (const Color* p = std::get_if<Color>(&a)) {
        const Color& q = std::get<Color>(b);
        const double dr = q.r - p->r, dg = q.g - p->g, db = q.b - p->b, da = q.a - p->a;
        return std::sqrt(dr * dr + dg * dg + db * db + da * da);
    }
    return 0.0;
}

// Progress 0..1 along an eased segment at time fraction u: a cubic Bézier
// in (time, progress) whose inner control points sit at each ease's
// influence and slope. A side that is not eased acts as a linear one.
double eased_fraction(const Keyframe& a, const Keyframe& b, double u, double seconds,
                      double distance) {
    const auto slope = [&](const Ease& e) {
        // Turns a speed in value units per second into progress per time fraction: 50 per second
        // over 2 seconds across a distance of 100 is 50 * 2 / 100 = 1, the linear slope. Equal
        // values or an empty duration give 0 rather than a division by zero.
        return distance > 0 && seconds > 0 ? e.speed * seconds / distance : 0.0;
    };
    const bool out_eased = a.interp == Interp::Eased;
    const bool in_eased = b.in_interp == Interp::Eased;
    // Clamping keeps x1 and x2 within 0..1, so time never runs backwards along the curve, which
    // the bisection below depends on. A side that is not eased gets influence 1/3 and slope 1,
    // which puts its control point on the straight line.
    const double io = out_eased ? std::clamp(a.ease_out.influence, 0.0, 1.0) : 1.0 / 3.0;
    const double ii = in_eased ? std::clamp(b.ease_in.influence, 0.0, 1.0) : 1.0 / 3.0;
    const double so = out_eased ? slope(a.ease_out) : 1.0;
    const double si = in_eased ? slope(b.ease_in) : 1.0;
    // Two eases of influence 0.5 and speed 0 give x1 = x2 = 0.5, y1 = 0 and y2 = 1. At s = 0.25
    // time is about 0.297 but progress only about 0.156, a slow start.
    const double x1 = io, y1 = io * so, x2 = 1.0 - ii, y2 = 1.0 - ii * si;
    const auto bez = [](double p1, double p2, double s) {
        const double r = 1.0 - s;
        // The end points are fixed at 0 and 1, so the first Bézier term vanishes and the last is
        // just s cubed.
        return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
    };
    double lo = 0, hi = 1;
    // Solves time(s) = u by halving. Sixty rounds shrink the interval to 2^-60, finer than a
    // double resolves near 1.
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (bez(x1, x2, mid) < u ? lo : hi) = mid;
    }
    return bez(y1, y2, 0.5 * (lo + hi));
}

}  // namespace

Value interpolate(const ParamDefinition& def, const Keyframe& a, const Keyframe& b, double t,
                  double seconds_per_unit) {
    // Also catches keys at equal or reversed times, so the division below has a positive divisor.
    if (a.interp == Interp::Hold || !def.interpolates() || b.time <= a.time) return a.value;
    // For keys at 10 and 20, t = 15 gives 0.5. Nothing clamps f here, so t should lie between the
    // two keys; outside them a linear segment extrapolates.
    double f = (t - a.time) / static_cast<double>(b.time - a.time);
    // One eased side is enough to take the curve. Ease speeds are per second, so the segment
    // length is converted from time units first.
    if (a.interp == Interp::Eased || b.in_interp == Interp::Eased) {
        f = eased_fraction(a, b, f, static_cast<double>(b.time - a.time) * seconds_per_unit,
                           value_distance(a.value, b.value));
    }
    const auto mix = [f](double x, double y) { return x + (y - x) * f; };
    switch (def.type()) {
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_ANGLE:
            return mix(std::get<double>(a.value), std::get<double>(b.value));
        case PF_Param_SLIDER:
            // Rounded because check accepts only whole numbers for this kind: halfway from 2 to 5
            // is 3.5, which becomes 4.
            return std::round(mix(std::get<double>(a.value), std::get<double>(b.value)));
        case PF_Param_POINT: {
            const Point& p = std::get<Point>(a.value);
            const Point& q = std::get<Point>(b.value);
            return Point{mix(p.x, q.x), mix(p.y, q.y)};
        }
        case PF_Param_COLOR: {
            const Color& p = std::get<Color>(a.value);
            const Color& q = std::get<Color>(b.value);
            const auto channel = [&](uint8_t x, uint8_t y) {
                // Rounds to the nearest level instead of truncating: halfway from 10 to 21 is
                // 15.5, which becomes 16.
                return static_cast<uint8_t>(std::lround(mix(x, y)));
            };
            return Color{channel(p.r, q.r), channel(p.g, q.g), channel(p.b, q.b),
                         channel(p.a, q.a)};
        }
        default:
            return a.value;
    }
}

}  // namespace korvane::sim
