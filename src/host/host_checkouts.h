// Layers taken from the host for one command, given back on every way out.
#pragma once

#include "platform/ae/host_error.h"
#include "platform/ae/pf_host.h"
#include "platform/ae/pf_smart_render.h"

namespace korvane {

// Throws PF_Err_INVALID_CALLBACK unless the host gave both the parameter
// checkout and checkin callbacks.
inline void require_param_callbacks(const PF_InData& in_data) {
    if (in_data.inter.checkout_param == nullptr || in_data.inter.checkin_param == nullptr) {
        throw_host_error(PF_Err_INVALID_CALLBACK);
    }
}

// A parameter (here: a layer) checked out at a time through the legacy
// checkout callback; the host's error is thrown, the checkin is automatic.
class CheckedOutParam {
public:
    CheckedOutParam(PF_InData& in_data, PF_ParamIndex index, A_long time) : in_data_(&in_data) {
        require_param_callbacks(in_data);
        check_host(in_data.inter.checkout_param(in_data.effect_ref, index, time, in_data.time_step,
                                                in_data.time_scale, &def_));
        held_ = true;
    }
    ~CheckedOutParam() {
        if (held_) in_data_->inter.checkin_param(in_data_->effect_ref, &def_);
    }
    CheckedOutParam(const CheckedOutParam&) = delete;
    CheckedOutParam& operator=(const CheckedOutParam&) = delete;

    const PF_EffectWorld& world() const { return def_.u.ld; }

private:
    PF_InData* in_data_;
    PF_ParamDef def_{};
    bool held_ = false;
};

// The pixels of a layer checked out in smart pre-render, by checkout id; the
// host's error is thrown, the checkin is automatic. world() may be null.
class CheckedOutPixels {
public:
    CheckedOutPixels(const PF_SmartRenderCallbacks& cb, PF_ProgPtr effect_ref, A_long checkout_id)
        : cb_(&cb), effect_ref_(effect_ref), id_(checkout_id) {
        if (cb.checkout_layer_pixels == nullptr) throw_host_error(PF_Err_INVALID_CALLBACK);
        check_host(cb.checkout_layer_pixels(effect_ref, checkout_id, &world_));
        held_ = true;
    }
    ~CheckedOutPixels() {
        if (held_ && cb_->checkin_layer_pixels != nullptr) {
            cb_->checkin_layer_pixels(effect_ref_, id_);
        }
    }
    CheckedOutPixels(const CheckedOutPixels&) = delete;
    CheckedOutPixels& operator=(const CheckedOutPixels&) = delete;

    PF_EffectWorld* world() const { return world_; }

private:
    const PF_SmartRenderCallbacks* cb_;
    PF_ProgPtr effect_ref_;
    A_long id_;
    PF_EffectWorld* world_ = nullptr;
    bool held_ = false;
};

}  // namespace korvane
