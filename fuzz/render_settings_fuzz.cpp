// The render settings reader with every control at a random value, as a
// damaged project hands them: any float (NaN, infinities, huge), any integer
// for sliders, popups and checkboxes, any 16.16 angle and point, any colour,
// and a hostile layer size and downsample. Reading must not crash, and what
// it gives the renderers must stay inside the ranges they index with.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "params/frame_settings.h"
#include "params/param_snapshot.h"
#include "params/param_table.h"
#include "params/read_frame_settings.h"

namespace {

using namespace korvane;

// The host side of a checkout: values by host index, as the fuzzer set them.
struct FuzzedHost {
    // Indexed by host parameter index, so the size is kParamCount. Slot 0 is neither filled by the
    // loop in LLVMFuzzerTestOneInput nor handed out by checkout.
    std::vector<PF_ParamDef> values = std::vector<PF_ParamDef>(kParamCount);

    // Static, so that it fits the host's plain function pointer. The instance comes back through
    // `ref`, which the entry point sets to the address of its FuzzedHost, so that object must
    // outlive the snapshot and the read.
    static PF_Err checkout(PF_ProgPtr ref, PF_ParamIndex index, A_long, A_long, A_u_long,
                           PF_ParamDef* param) {
        auto* self = reinterpret_cast<FuzzedHost*>(ref);
        // Refuses index 0 and anything past the table with an error code, before the index is used
        // on the vector.
        if (index <= 0 || index >= kParamCount) return PF_Err_INVALID_INDEX;
        *param = self->values[static_cast<size_t>(index)];
        return PF_Err_NONE;
    }
    static PF_Err checkin(PF_ProgPtr, PF_ParamDef*) { return PF_Err_NONE; }
};

// ConsumeFloatingPoint yields finite values, so NaN and the infinities need cases of their own.
// Draws 4 and 5 both reach the default, which gives the moderate range a third of the choices.
double any_double(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return std::nan("");
        case 1:
            return INFINITY;
        case 2:
            return -INFINITY;
        case 3:
            return in.ConsumeFloatingPoint<double>();
        default:
            return in.ConsumeFloatingPointInRange(-1000.0, 1000.0);
    }
}

// Half the draws cover the full 32-bit range. The rest stay in -3 to 20, so values just inside and
// just outside a short popup or slider range come up often.
int32_t any_int(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegralInRange(-3, 20);
}

// Id and kind follow the table entry and the value alone is random, so the reader meets records of
// the expected type. Each case must write the union member that belongs to its param_type.
void fill(PF_ParamDef& d, const ParamEntry& e, FuzzedDataProvider& in) {
    d.id = static_cast<A_long>(e.id);
    switch (e.kind) {
        case ParamKind::FloatSlider:
            d.param_type = PF_Param_FLOAT_SLIDER;
            d.u.fs_d.value = any_double(in);
            break;
        case ParamKind::Slider:
            d.param_type = PF_Param_SLIDER;
            d.u.sd.value = any_int(in);
            break;
        case ParamKind::Popup:
            d.param_type = PF_Param_POPUP;
            d.u.pd.value = any_int(in);
            break;
        case ParamKind::Checkbox:
            d.param_type = PF_Param_CHECKBOX;
            d.u.bd.value = any_int(in);
            break;
        case ParamKind::Angle:
            d.param_type = PF_Param_ANGLE;
            d.u.ad.value = in.ConsumeIntegral<PF_Fixed>();
            break;
        case ParamKind::Color:
            d.param_type = PF_Param_COLOR;
            // The braces fix the evaluation order from left to right, so the same input bytes give
            // the same colour on every run.
            d.u.cd.value = PF_Pixel{in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                                    in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
            break;
        case ParamKind::Point:
            d.param_type = PF_Param_POINT;
            d.u.td.x_value = in.ConsumeIntegral<PF_Fixed>();
            d.u.td.y_value = in.ConsumeIntegral<PF_Fixed>();
            break;
        // Kinds without a value here take no bytes from the input.
        default:
            d.param_type = PF_Param_NO_DATA;
            break;
    }
}

// Aborts instead of throwing, so a broken range reaches libFuzzer as a crash and cannot end up in
// a catch block.
void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    FuzzedHost host;
    PF_InData in_data{};
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(&host);
    in_data.inter.checkout_param = &FuzzedHost::checkout;
    in_data.inter.checkin_param = &FuzzedHost::checkin;
    in_data.current_time = in.ConsumeIntegral<A_long>();
    in_data.time_step = in.ConsumeIntegralInRange<A_long>(0, 100);
    // Zero is included here, and in both parts of the downsample ratios below, so the reader also
    // meets scales it cannot divide by.
    in_data.time_scale = in.ConsumeIntegralInRange<A_u_long>(0, 48000);
    in_data.downsample_x = {in.ConsumeIntegralInRange<A_long>(0, 8),
                            in.ConsumeIntegralInRange<A_u_long>(0, 8)};
    in_data.downsample_y = {in.ConsumeIntegralInRange<A_long>(0, 8),
                            in.ConsumeIntegralInRange<A_u_long>(0, 8)};
    // Sizes of zero and below are included.
    in_data.width = in.ConsumeIntegralInRange<A_long>(-10, 100000);
    in_data.height = in.ConsumeIntegralInRange<A_long>(-10, 100000);
    const auto table = param_table();
    // Starts at 1 because index 0 is the input layer, which has no control value. The table and
    // the host values share the same index.
    for (int i = 1; i < kParamCount; ++i) {
        fill(host.values[static_cast<size_t>(i)], table[static_cast<size_t>(i)], in);
    }
    try {
        const ParamSnapshot snapshot(in_data);
        const FrameSettings s = read_frame_settings(snapshot, in_data);
        const RenderSettings& r = s.render;
        // Three separate values are legal, not a range: 9 or 11 would fail here.
        require(s.fold.fold_steps == 8 || s.fold.fold_steps == 10 || s.fold.fold_steps == 12);
        // The lower bound matters as much as the upper, since any_int can hand a popup a value
        // such as -3.
        require(static_cast<int>(s.fold.folded_form) >= 0 &&
                static_cast<int>(s.fold.folded_form) <= 4);
        require(r.max_concurrent_folds >= 1 && r.max_concurrent_folds <= 3);
        require(static_cast<int>(r.print_mode) >= 0 && static_cast<int>(r.print_mode) <= 2);
        require(static_cast<int>(r.texture_blend) >= 0 && static_cast<int>(r.texture_blend) <= 2);
        require(static_cast<int>(r.paper_shape) >= 0 && static_cast<int>(r.paper_shape) <= 1);
        require(r.paper_layers >= 1 && r.paper_layers <= 3);
        require(r.extra_creases.size() <= 15);
        (void)is_flat(r);
        (void)is_pass_through(r);
    } catch (PF_Err) {
        // A host error code from a refused checkout is a clean failure.
    }
    return 0;
}
