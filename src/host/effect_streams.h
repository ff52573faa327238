// The host's stream services for this effect instance: the AEGP suites
// acquired together, a registration identity per purpose, and the
// instance's effect. Crease editing, the panel's visibility pass and the
// language lookup all reach the controls' streams through this.
#pragma once

#include <string>

#include "detail/suite_handle.h"
#include "platform/ae/aegp_suites.h"
#include "platform/ae/pf_host.h"

namespace korvane {

// A host stream call that failed: the call's name and its result.
struct StreamFailure {
    const char* phase;
    PF_Err err;
};

// Throws StreamFailure{phase, err} unless err is 0.
inline void check_stream_call(const char* phase, PF_Err err) {
    if (err != PF_Err_NONE) throw StreamFailure{phase, err};
}

// A stream handle given back to the host on every way out.
class StreamRef {
public:
    StreamRef(const AEGP_StreamSuite10* suite, AEGP_StreamRefH handle)
        : suite_(suite), handle_(handle) {}
    ~StreamRef() {
        if (handle_ != nullptr) suite_->AEGP_DisposeStream(handle_);
    }
    StreamRef(const StreamRef&) = delete;
    StreamRef& operator=(const StreamRef&) = delete;
    AEGP_StreamRefH get() const { return handle_; }

private:
    const AEGP_StreamSuite10* suite_;
    AEGP_StreamRefH handle_;
};

class EffectStreams {
public:
    // Acquires the seven suites; `registration_name` names the identity the
    // calls are made under (registered once per process, on first use).
    EffectStreams(const PF_InData& in_data, const char* registration_name);
    ~EffectStreams();
    EffectStreams(const EffectStreams&) = delete;
    EffectStreams& operator=(const EffectStreams&) = delete;

    // Every suite was acquired and the host names this instance.
    bool available() const;
    // Registers (once) and gets this instance's effect. Throws StreamFailure.
    void open();

    // The stream of the control at host index `index`. Throws StreamFailure.
    AEGP_StreamRefH new_stream(int index) const;
    // The stream's name, UTF-16. Throws StreamFailure.
    std::u16string name(AEGP_StreamRefH stream) const;
    // The stream's expression, UTF-16. Throws StreamFailure.
    std::u16string expression(AEGP_StreamRefH stream) const;
    // The stream's value at host time `time` (layer time, before expressions).
    AEGP_StreamValue2 value_at(AEGP_StreamRefH stream, A_long time) const;

    const PF_InData& in_data;
    SuiteHandle<AEGP_PFInterfaceSuite1> pf_interface;
    SuiteHandle<AEGP_StreamSuite10> streams;
    SuiteHandle<AEGP_KeyframeSuite4> keys;
    SuiteHandle<AEGP_EffectSuite4> effects;
    SuiteHandle<AEGP_UtilitySuite13> utility;
    SuiteHandle<AEGP_DynamicStreamSuite5> dynamic;
    SuiteHandle<AEGP_MemorySuite1> memory;
    AEGP_PluginID plugin_id = 0;
    AEGP_EffectRefH effect = nullptr;

private:
    std::u16string take_text(AEGP_MemHandle mem) const;
    const char* registration_name_;
};

// UTF-8 → UTF-16, for comparing names with the host's.
std::u16string utf16_of(const std::string& utf8);

}  // namespace korvane
