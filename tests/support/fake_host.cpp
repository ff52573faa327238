#include "support/fake_host.h"

#include <cstdlib>
#include <cstring>

namespace korvane::test {

namespace {
FakeHost* g_current = nullptr;
}  // namespace

FakeHost::FakeHost() {
    if (g_current != nullptr) std::abort();  // one fake host at a time
    g_current = this;
    broker_.AcquireSuite = &FakeHost::acquire;
    broker_.ReleaseSuite = &FakeHost::release;
    world_suite_.PF_GetPixelFormat = &FakeHost::get_pixel_format;
    param_utils_.PF_GetCurrentState = &FakeHost::get_current_state;
    param_utils_.PF_AreStatesIdentical = &FakeHost::are_states_identical;
}

FakeHost::~FakeHost() {
    g_current = nullptr;
}

PF_InData FakeHost::in_data() const {
    PF_InData in{};
    in.pica_basicP = &broker_;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(const_cast<FakeHost*>(this));
    in.current_time = 0;
    in.time_step = 20;
    in.time_scale = 600;
    return in;
}

void FakeHost::set_layer_version(int32_t param, uint32_t version) {
    std::lock_guard<std::mutex> lock(mutex_);
    versions_[param] = version;
}

A_Time FakeHost::last_state_start() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_start_;
}

A_Time FakeHost::last_state_duration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_duration_;
}

PF_Err FakeHost::acquire(const char* name, int32_t version, const void** suite) {
    FakeHost& host = *g_current;
    const void* table = nullptr;
    if (std::strcmp(name, kPFWorldSuite) == 0 && version == kPFWorldSuiteVersion2) {
        if (host.world_suite_available) table = &host.world_suite_;
    } else if (std::strcmp(name, kPFParamUtilsSuite) == 0 &&
               version == kPFParamUtilsSuiteVersion3) {
        if (host.param_utils_available) {
            table =
                host.state_entries_present ? &host.param_utils_ : &host.param_utils_without_state_;
        }
    }
    if (table == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *suite = table;
    ++host.acquired_;
    return PF_Err_NONE;
}

PF_Err FakeHost::release(const char*, int32_t) {
    ++g_current->released_;
    return PF_Err_NONE;
}

PF_Err FakeHost::get_pixel_format(const PF_EffectWorld* world, PF_PixelFormat* format) {
    FakeHost& host = *g_current;
    ++host.pixel_format_calls_;
    if (host.pixel_format_error != PF_Err_NONE) return host.pixel_format_error;
    *format = world->host_private;
    return PF_Err_NONE;
}

PF_Err FakeHost::get_current_state(PF_ProgPtr, PF_ParamIndex index, const A_Time* start,
                                   const A_Time* duration, PF_State* state) {
    FakeHost& host = *g_current;
    ++host.state_calls_;
    if (host.state_error != PF_Err_NONE) return host.state_error;
    std::lock_guard<std::mutex> lock(host.mutex_);
    host.last_start_ = *start;
    host.last_duration_ = *duration;
    const auto version = host.versions_.find(index);
    state->words[0] = static_cast<uint32_t>(index);
    state->words[1] = version == host.versions_.end() ? 0 : version->second;
    state->words[2] = ++host.serial_;
    state->words[3] = 0;
    return PF_Err_NONE;
}

PF_Err FakeHost::are_states_identical(PF_ProgPtr, const PF_State* a, const PF_State* b,
                                      PF_Boolean* identical) {
    FakeHost& host = *g_current;
    ++host.compare_calls_;
    if (host.compare_error != PF_Err_NONE) return host.compare_error;
    *identical = a->words[0] == b->words[0] && a->words[1] == b->words[1];
    return PF_Err_NONE;
}

}  // namespace korvane::test
