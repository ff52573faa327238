// Control values as the simulated host stores them: one value per host index,
// either static or animated by keyframes at host times.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/ae/pf_basic.h"

namespace korvane::sim {

// A point in layer pixels at full resolution.
struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

// A layer the host holds (see Host::add_layer); id -1 names no layer.
struct LayerRef {
    int id = -1;
    bool none() const { return id < 0; }
    friend bool operator==(const LayerRef&, const LayerRef&) = default;
};

// Numbers serve float sliders, sliders, popups (item number from 1),
// checkboxes (0 or 1), angles (degrees) and buttons.
using Value = std::variant<double, Point, Color, LayerRef>;

std::string describe(const Value& value);
// A number as the host's messages print it (up to 10 significant digits).
std::string number_text(double value);

// Linear moves evenly to the next keyframe; Hold keeps this keyframe's value
// until the next one; Eased follows the keyframes' temporal ease (a speed and
// an influence on each side). Popups, checkboxes, buttons and layers always
// hold.
enum class Interp { Linear, Hold, Eased };

// Temporal ease on one side of a keyframe: speed in value units a second
// (along the path for a point), influence as a fraction of the time to the
// neighbouring keyframe.
struct Ease {
    double speed = 0;
    double influence = 1.0 / 6.0;
    friend bool operator==(const Ease&, const Ease&) = default;
};

struct Keyframe {
    A_long time = 0;  // host time, in the host's time scale
    Value value;
    Interp interp = Interp::Linear;     // leaving this keyframe
    Interp in_interp = Interp::Linear;  // arriving at this keyframe
    // One ease per temporal dimension (every control here has one).
    Ease ease_in{}, ease_out{};
    // Points: spatial tangents in pixels, relative to the keyframe's value.
    Point tangent_in{}, tangent_out{};
    A_long flags = 0;  // the host's keyframe flags, kept as given
    friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

// Names a control: by host index, by the definition's identifier (the
// effect's ParamId), or by its registered name in either language.
struct Index {
    int value;
};
struct Id {
    A_long value;
};

class ParamRef {
public:
    ParamRef(Index index) : ref_(index) {}
    ParamRef(Id id) : ref_(id) {}
    ParamRef(std::string name) : ref_(std::move(name)) {}
    ParamRef(const char* name) : ref_(std::string(name)) {}

    const Index* index() const { return std::get_if<Index>(&ref_); }
    const Id* id() const { return std::get_if<Id>(&ref_); }
    const std::string* name() const { return std::get_if<std::string>(&ref_); }
    std::string describe() const;

private:
    std::variant<Index, Id, std::string> ref_;
};

}  // namespace korvane::sim
