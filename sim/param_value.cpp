/*
 * Words control values and control references for messages. Both describe functions test the
 * variant's alternatives in turn and leave the last one to the final line, so an alternative added
 * to either variant needs its own test before that line.
 */
#include "sim/param_value.h"

#include <sstream>

namespace korvane::sim {

// Default float notation drops trailing zeros and turns to an exponent from 1e10 up: 0.5 gives
// "0.5", 10000000000 gives "1e+10".
std::string number_text(double v) {
    std::ostringstream s;
    s.precision(10);
    s << v;
    return s.str();
}

std::string describe(const Value& value) {
    if (const double* d = std::get_if<double>(&value)) return "the number " + number_text(*d);
    if (const Point* p = std::get_if<Point>(&value)) {
        return "the point (" + number_text(p->x) + ", " + number_text(p->y) + ")";
    }
    if (const Color* c = std::get_if<Color>(&value)) {
        return "the colour (" + std::to_string(c->r) + ", " + std::to_string(c->g) + ", " +
               std::to_string(c->b) + ", " + std::to_string(c->a) + ")";
    }
    const LayerRef& l = std::get<LayerRef>(value);
    return l.none() ? std::string("no layer") : "layer " + std::to_string(l.id);
}

std::string ParamRef::describe() const {
    if (const Index* i = index()) return "host index " + std::to_string(i->value);
    if (const Id* d = id()) return "ParamId " + std::to_string(d->value);
    return "control '" + *name() + "'";
}

}  // namespace korvane::sim
