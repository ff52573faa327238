/*
 * Serves parameter checkouts from memory. The constructor fills one PF_ParamDef per registered
 * parameter and points the callbacks in PF_InData at static functions, which find their object
 * again through effect_ref. Setters change the stored entries, and each successful checkout copies
 * one out to the caller. Counters and recorded times let a test see how the code under test used
 * the host.
 */
#include "params/fake_param_host.h"

#include <cmath>

namespace korvane::testing {

namespace {
// 16.16 fixed point, rounded to nearest: 1.5 becomes 98304.
PF_Fixed fixed(double v) {
    return static_cast<PF_Fixed>(std::lround(v * 65536.0));
}
}  // namespace

FakeParamHost::FakeParamHost() : values_(kParamCount) {
    // The callbacks cast this pointer back, so the object must stay at the same address while its
    // in_data is in use.
    in_data_.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in_data_.inter.checkout_param = &FakeParamHost::checkout;
    in_data_.inter.checkin_param = &FakeParamHost::checkin;
    in_data_.current_time = 0;
    in_data_.time_step = 1;
    in_data_.time_scale = 30;
    in_data_.downsample_x = {1, 1};
    in_data_.downsample_y = {1, 1};
    // The size must be set before the loop, which scales point defaults by it: 50% becomes x = 200
    // and y = 100.
    in_data_.width = 400;
    in_data_.height = 200;
    const auto table = param_table();
    // Index 0 keeps its zeroed entry, and checkout refuses it.
    for (int i = 1; i < kParamCount; ++i) {
        const ParamEntry& e = table[static_cast<size_t>(i)];
        PF_ParamDef& d = values_[static_cast<size_t>(i)];
        d.id = static_cast<A_long>(e.id);
        switch (e.kind) {
            case ParamKind::FloatSlider:
                d.param_type = PF_Param_FLOAT_SLIDER;
                d.u.fs_d.value = e.default_value;
                break;
            case ParamKind::Slider:
                d.param_type = PF_Param_SLIDER;
                d.u.sd.value = static_cast<int32_t>(e.default_value);
                break;
            case ParamKind::Popup:
                d.param_type = PF_Param_POPUP;
                d.u.pd.value = static_cast<int32_t>(e.default_value);
                break;
            case ParamKind::Checkbox:
                d.param_type = PF_Param_CHECKBOX;
                d.u.bd.value = static_cast<int32_t>(e.default_value);
                break;
            case ParamKind::Angle:
                d.param_type = PF_Param_ANGLE;
                d.u.ad.value = fixed(e.default_value);
                break;
            case ParamKind::Color:
                d.param_type = PF_Param_COLOR;
                // Alpha comes first in PF_Pixel, and 255 makes the color opaque.
                d.u.cd.value = PF_Pixel{255, e.default_rgb[0], e.default_rgb[1], e.default_rgb[2]};
                break;
            case ParamKind::Point:
                // The host turns percentage defaults into layer pixels.
                d.param_type = PF_Param_POINT;
                d.u.td.x_value = fixed(e.default_x_pct / 100.0 * in_data_.width);
                d.u.td.y_value = fixed(e.default_y_pct / 100.0 * in_data_.height);
                break;
            default:
                d.param_type = PF_Param_NO_DATA;
                break;
        }
    }
}

PF_ParamDef& FakeParamHost::def(ParamId id) {
    // at() throws for an index outside the table instead of writing past it.
    return values_.at(static_cast<size_t>(host_index(id)));
}

void FakeParamHost::set_int(ParamId id, int32_t v) {
    PF_ParamDef& d = def(id);
    // The type set by the constructor decides which union member is written, and so which one a
    // reader will find.
    switch (d.param_type) {
        case PF_Param_POPUP:
            d.u.pd.value = v;
            break;
        case PF_Param_CHECKBOX:
            d.u.bd.value = v;
            break;
        default:
            d.u.sd.value = v;
            break;
    }
}

void FakeParamHost::set_point(ParamId id, double x, double y) {
    // Takes layer pixels, not the percentages used for the defaults.
    def(id).u.td.x_value = fixed(x);
    def(id).u.td.y_value = fixed(y);
}

void FakeParamHost::set_angle_degrees(ParamId id, double degrees) {
    def(id).u.ad.value = fixed(degrees);
}

PF_Err FakeParamHost::checkout(PF_ProgPtr ref, PF_ParamIndex index, A_long time, A_long, A_u_long,
                               PF_ParamDef* param) {
    auto* self = reinterpret_cast<FakeParamHost*>(ref);
    // Tested before anything is copied or counted, so an injected failure leaves param and
    // checkouts untouched.
    if (index == self->fail_index) return self->fail_code;
    if (index <= 0 || index >= kParamCount) return PF_Err_INVALID_INDEX;
    *param = self->values_[static_cast<size_t>(index)];
    if (param_at(index) == pid::kUnfoldProgress) {
        self->progress_times.push_back(time);
        // Overrides the caller's copy alone; the stored value stays as it was set.
        if (self->progress_at) param->u.fs_d.value = self->progress_at(time);
    }
    // Counts successes only, so a test can compare it with checkins.
    ++self->checkouts;
    return PF_Err_NONE;
}

PF_Err FakeParamHost::checkin(PF_ProgPtr ref, PF_ParamDef*) {
    ++reinterpret_cast<FakeParamHost*>(ref)->checkins;
    return PF_Err_NONE;
}

}  // namespace korvane::testing
