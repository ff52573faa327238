// A control definition as the effect registered it, held by the host: a deep
// copy of the PF_ParamDef with the strings it points to (popup items, labels)
// owned here, since the effect's own buffers need not outlive the call.
#pragma once

#include <string>
#include <vector>

#include "platform/ae/pf_params.h"
#include "sim/param_value.h"

namespace korvane::sim {

class ParamDefinition {
public:
    ParamDefinition();
    explicit ParamDefinition(const PF_ParamDef& def);
    ParamDefinition(const ParamDefinition& other);
    ParamDefinition& operator=(const ParamDefinition& other);
    ~ParamDefinition() = default;

    // The record with its string pointers aimed at this object's copies.
    const PF_ParamDef& def() const { return def_; }

    PF_ParamType type() const { return def_.param_type; }
    A_long id() const { return def_.id; }
    std::string name() const;
    A_long flags() const { return def_.flags; }
    A_long ui_flags() const { return def_.ui_flags; }
    const char* kind_name() const;

    // Popup items split at '|' (empty for other kinds).
    std::vector<std::string> popup_items() const;
    int popup_count() const;
    // Checkbox or button label (empty for other kinds).
    const std::string& label() const { return label_; }

    // Whether the kind carries a value the host stores.
    bool has_value() const;
    // Keyframes make sense for it (not a layer, popup, button or a control
    // the effect marked as unable to vary).
    bool interpolates() const;

    // What PF_UpdateParamUI may change: name, flags, UI flags and sizes.
    void update_ui(const PF_ParamDef& from);

    // The registered default. Point defaults are percentages of the layer
    // size and come back in pixels of a layer of width × height.
    Value default_value(int layer_width, int layer_height) const;

    // Throws Error unless `value` suits this control (kind and range).
    void check(const Value& value, const std::string& what) const;

    // The value a definition record carries (after the effect wrote it).
    Value read(const PF_ParamDef& record) const;
    // Writes `value` into a copy of this definition handed to the effect.
    // Points are scaled by the render's downsample factors.
    void write(PF_ParamDef& record, const Value& value, double point_scale_x = 1.0,
               double point_scale_y = 1.0) const;

private:
    void repoint();

    PF_ParamDef def_{};
    std::string items_;
    std::string label_;
    bool has_items_ = false;
    bool has_label_ = false;
};

// The value between two keyframes of this control at host time t (a ≤ t ≤ b).
// Eased segments need the length of a host time unit in seconds, since ease
// speeds are given per second.
Value interpolate(const ParamDefinition& def, const Keyframe& a, const Keyframe& b, double t,
                  double seconds_per_unit = 1.0);

}  // namespace korvane::sim
