/*
 * Takes the control values of an effect from the host for one render call, serves typed reads from
 * them and hands them back on destruction. The constructor walks the control ids, checks out those
 * that carry a value and have a host index, and marks each in held_, which the getters and
 * checkin_all depend on. From the values just read it works out the stop motion time and, if that
 * differs from the current time, may read Unfold Progress again at that time. Getters fall back to
 * the list's default for a control that is not held.
 */
#include "params/param_snapshot.h"

#include <cmath>
#include <cstring>

#include "platform/ae/host_error.h"

namespace korvane {

namespace {

// Controls that carry no value for rendering: layers, buttons, the status
// display and the interface language.
bool skipped_by_snapshot(ParamId id) {
    switch (id) {
        case pid::kFrontContent:
        case pid::kBackContent:
        case pid::kTextureSource:
        case pid::kContourReference:
        case pid::kAddCrease:
        case pid::kRemoveLastCrease:
        case pid::kRenderStatus:
        case pid::kGpuRecovery:
        case pid::kLanguage:
            return true;
        default:
            return id >= pid::kFirstDeleteButton && id <= pid::kFirstDeleteButton + 15;
    }
}

}  // namespace

ParamSnapshot::ParamSnapshot(PF_InData& in_data) : in_data_(&in_data) {
    const PF_InteractCallbacks& cb = in_data.inter;
    for (ParamId id = 1; id <= pid::kLastControl; ++id) {
        if (skipped_by_snapshot(id)) continue;
        const int index = host_index(id);
        if (index < 0) continue;
        PF_ParamDef& def = defs_[id];
        std::memset(&def, 0, sizeof def);
        const PF_Err err = cb.checkout_param(in_data.effect_ref, index, in_data.current_time,
                                             in_data.time_step, in_data.time_scale, &def);
        if (err != PF_Err_NONE) {
            // A constructor that throws does not run its own destructor, so the controls checked
            // out so far have to be handed back here. The one that failed is not marked in held_
            // and is left out.
            checkin_all();
            throw_host_error(err);
        }
        held_.set(id);
    }

    // Reads Animation Mode and Stop Motion FPS through this snapshot, so it has to come after the
    // loop.
    stop_motion_time_ = korvane::stop_motion_time(*this, in_data);
    const double progress = float_value(pid::kUnfoldProgress);
    if (stop_motion_time_ != in_data.current_time && progress > 1e-8 && progress < 99.99999999 &&
        holds(pid::kUnfoldProgress)) {
        PF_ParamDef held{};
        const PF_Err err =
            cb.checkout_param(in_data.effect_ref, host_index(pid::kUnfoldProgress),
                              stop_motion_time_, in_data.time_step, in_data.time_scale, &held);
        if (err != PF_Err_NONE) {
            checkin_all();
            throw_host_error(err);
        }
        // The first checkout is handed back before its definition is overwritten. The bit in held_
        // stays set, so checkin_all later returns the replacement once.
        cb.checkin_param(in_data.effect_ref, &defs_[pid::kUnfoldProgress]);
        defs_[pid::kUnfoldProgress] = held;
    }
}

ParamSnapshot::~ParamSnapshot() {
    checkin_all();
}

void ParamSnapshot::checkin_all() noexcept {
    for (ParamId id = 1; id <= pid::kLastControl; ++id) {
        if (!held_[id]) continue;
        in_data_->inter.checkin_param(in_data_->effect_ref, &defs_[id]);
        held_.reset(id);
    }
}

double ParamSnapshot::float_value(ParamId id) const {
    if (holds(id)) return defs_[id].u.fs_d.value;
    const ParamEntry* e = find_param(id);
    return e != nullptr ? e->default_value : 0.0;
}

int32_t ParamSnapshot::int_value(ParamId id) const {
    if (holds(id)) {
        const PF_ParamDef& def = defs_[id];
        switch (find_param(id)->kind) {
            case ParamKind::Slider:
                return def.u.sd.value;
            case ParamKind::Popup:
                return def.u.pd.value;
            case ParamKind::Checkbox:
                return def.u.bd.value;
            default:
                return 0;
        }
    }
    const ParamEntry* e = find_param(id);
    return e != nullptr ? static_cast<int32_t>(e->default_value) : 0;
}

PF_Fixed ParamSnapshot::angle_fixed(ParamId id) const {
    if (holds(id)) return defs_[id].u.ad.value;
    const ParamEntry* e = find_param(id);
    return e != nullptr ? PF_Fixed_FROM_DOUBLE(e->default_value) : 0;
}

PF_Pixel ParamSnapshot::color(ParamId id) const {
    if (holds(id)) return defs_[id].u.cd.value;
    PF_Pixel px{255, 0, 0, 0};
    if (const ParamEntry* e = find_param(id)) {
        px.red = e->default_rgb[0];
        px.green = e->default_rgb[1];
        px.blue = e->default_rgb[2];
    }
    return px;
}

void ParamSnapshot::point(ParamId id, double width, double height, double& x, double& y) const {
    if (holds(id)) {
        x = PF_Fixed_TO_DOUBLE(defs_[id].u.td.x_value);
        y = PF_Fixed_TO_DOUBLE(defs_[id].u.td.y_value);
        return;
    }
    const ParamEntry* e = find_param(id);
    // Crease Start defaults to 25 and 20 percent, which on a 1920 by 1080 layer gives 480 and 216.
    x = e != nullptr ? e->default_x_pct / 100.0 * width : 0.0;
    y = e != nullptr ? e->default_y_pct / 100.0 * height : 0.0;
}

int32_t stop_motion_time(const ParamSnapshot& snapshot, const PF_InData& in_data) {
    const double scale = in_data.time_scale < 2 ? 1.0 : static_cast<double>(in_data.time_scale);
    double t = static_cast<double>(in_data.current_time) / scale;
    if (snapshot.int_value(pid::kAnimationMode) == item_of(AnimationMode::kStopMotion)) {
        double fps = snapshot.float_value(pid::kStopMotionFps);
        // A damaged project may hold a value no slider can produce.
        if (!(fps >= 1.0)) fps = 1.0;
        const double step = 1.0 / fps;
        // Rounds down to the start of the current step. At 12 steps a second and a time scale of
        // 24, tick 7 is 0.2917 s or 3.5 steps, so the result is step 3, 0.25 s, tick 6. The small
        // addition keeps a time exactly on a step from falling to the one before through rounding.
        t = std::floor(t / step + 1e-7) * step;
    }
    double ticks = t * scale;
    if (!std::isfinite(ticks)) return in_data.current_time;
    if (ticks < -2147483648.0) ticks = -2147483648.0;
    if (ticks > 2147483647.0) ticks = 2147483647.0;
    return static_cast<int32_t>(std::llrint(ticks));
}

}  // namespace korvane
