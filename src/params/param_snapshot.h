// The value of every control of one render call, checked out from the host
// once and addressed by ParamId. Everything taken is checked in again when the
// snapshot goes away, on every way out.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "params/param_ids.h"
#include "platform/ae/pf_host.h"

namespace korvane {

class ParamSnapshot {
public:
    // Checks out every control except layers, buttons, Render Status and
    // Language at the host's current time; under stop motion re-reads Unfold
    // Progress at the held time. A failed checkout checks in what was taken
    // and throws the host's error code.
    explicit ParamSnapshot(PF_InData& in_data);
    ~ParamSnapshot();
    ParamSnapshot(const ParamSnapshot&) = delete;
    ParamSnapshot& operator=(const ParamSnapshot&) = delete;

    bool holds(ParamId id) const { return id <= pid::kLastControl && held_[id]; }

    // Values by kind. A control the snapshot does not hold reads as its
    // registered default.
    double float_value(ParamId id) const;    // float slider
    int32_t int_value(ParamId id) const;     // slider, popup item, checkbox 0/1
    PF_Fixed angle_fixed(ParamId id) const;  // 16.16 degrees
    PF_Pixel color(ParamId id) const;
    // Point in layer pixels (16.16 turned into double). Without a held value
    // the default percentages are applied to `width` x `height`.
    void point(ParamId id, double width, double height, double& x, double& y) const;

    // Host time at which time-held content is sampled.
    int32_t stop_motion_time() const { return stop_motion_time_; }

private:
    void checkin_all() noexcept;

    PF_InData* in_data_;
    std::array<PF_ParamDef, pid::kLastControl + 1> defs_{};
    std::bitset<pid::kLastControl + 1> held_;
    int32_t stop_motion_time_ = 0;
};

// Time in host units at which the unfold progress (and held content) is
// sampled: the current time, or under stop motion the start of its held step.
int32_t stop_motion_time(const ParamSnapshot& snapshot, const PF_InData& in_data);

}  // namespace korvane
