// A minimal stand-in for the host's suite broker, for unit tests of code that
// acquires "PF World Suite" 2 and "PF Param Utils Suite" 3.
//
// The broker's functions carry no context, so one FakeHost at a time is the
// current host; construct it in a fixture and take in_data() from it. The
// World Suite reports a buffer's format from PF_EffectWorld::host_private.
// The Param Utils Suite hands out layer states made of (param, content
// version, a fresh serial number), and calls two states identical when param
// and version match, so a caller that compares state bytes itself, instead of
// asking the host, never sees a hit.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/ae/pf_host.h"
#include "platform/ae/pf_suites.h"

namespace korvane::test {

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // A host record whose broker is this host; time scale 600, step 20.
    PF_InData in_data() const;

    // Switches, set before the code under test runs.
    bool world_suite_available = true;
    PF_Err pixel_format_error = PF_Err_NONE;
    bool param_utils_available = true;
    bool state_entries_present = true;  // false: the suite's state entries are null
    PF_Err state_error = PF_Err_NONE;
    PF_Err compare_error = PF_Err_NONE;

    // Changing a layer's content version makes its new states differ.
    void set_layer_version(int32_t param, uint32_t version);

    // Suites acquired and not yet released, over both suites.
    int suites_held() const { return acquired_ - released_; }
    int suites_acquired() const { return acquired_; }
    int pixel_format_calls() const { return pixel_format_calls_; }
    int state_calls() const { return state_calls_; }
    int compare_calls() const { return compare_calls_; }
    // The span asked for by the latest state query.
    A_Time last_state_start() const;
    A_Time last_state_duration() const;

private:
    static PF_Err acquire(const char* name, int32_t version, const void** suite);
    static PF_Err release(const char* name, int32_t version);
    static PF_Err get_pixel_format(const PF_EffectWorld* world, PF_PixelFormat* format);
    static PF_Err get_current_state(PF_ProgPtr, PF_ParamIndex index, const A_Time* start,
                                    const A_Time* duration, PF_State* state);
    static PF_Err are_states_identical(PF_ProgPtr, const PF_State* a, const PF_State* b,
                                       PF_Boolean* identical);

    SPBasicSuite broker_{};
    PF_WorldSuite2 world_suite_{};
    PF_ParamUtilsSuite3 param_utils_{};
    PF_ParamUtilsSuite3 param_utils_without_state_{};

    mutable std::mutex mutex_;
    std::map<int32_t, uint32_t> versions_;
    A_Time last_start_{};
    A_Time last_duration_{};
    uint32_t serial_ = 0;

    std::atomic<int> acquired_{0};
    std::atomic<int> released_{0};
    std::atomic<int> pixel_format_calls_{0};
    std::atomic<int> state_calls_{0};
    std::atomic<int> compare_calls_{0};
};

}  // namespace korvane::test
