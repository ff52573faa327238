// A host stand-in for control checkout: values by host index, filled with the
// registered defaults, with optional time-varying Unfold Progress and an
// injected checkout failure.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "params/param_ids.h"
#include "platform/ae/pf_host.h"

namespace korvane::testing {

class FakeParamHost {
public:
    FakeParamHost();

    PF_InData& in_data() { return in_data_; }
    PF_ParamDef& def(ParamId id);

    void set_float(ParamId id, double v) { def(id).u.fs_d.value = v; }
    void set_int(ParamId id, int32_t v);  // slider, popup or checkbox
    void set_point(ParamId id, double x, double y);
    void set_angle_degrees(ParamId id, double degrees);

    // Unfold Progress as a function of host time, replacing its stored value.
    std::function<double(A_long)> progress_at;
    // Host index whose checkout fails with `fail_code`, or -1.
    int fail_index = -1;
    PF_Err fail_code = 7;

    int checkouts = 0;
    int checkins = 0;
    // Times at which Unfold Progress was checked out, in order.
    std::vector<A_long> progress_times;

private:
    static PF_Err checkout(PF_ProgPtr ref, PF_ParamIndex index, A_long time, A_long step,
                           A_u_long scale, PF_ParamDef* param);
    static PF_Err checkin(PF_ProgPtr ref, PF_ParamDef* param);

    PF_InData in_data_{};
    std::vector<PF_ParamDef> values_;
};

}  // namespace korvane::testing
