/*
 * Reaches the streams behind an effect instance's controls through the host's AEGP suites. The
 * constructor only acquires the suites, so a caller first asks available(), then calls open(),
 * which sets the plugin id and effect handle that the stream calls rely on. Failed host calls
 * surface as StreamFailure. Registration ids are shared by the whole process under a mutex, while
 * the effect handle belongs to one object and is given back by its destructor.
 */
#include "host/effect_streams.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/ae/utf16_text.h"

namespace korvane {

namespace {

// Registration identities by name: the host hands one out per name and
// process, so they are asked for once.
std::mutex g_ids_mutex;
std::map<std::string, AEGP_PluginID> g_ids;

}  // namespace

EffectStreams::EffectStreams(const PF_InData& in, const char* registration_name)
    : in_data(in),
      pf_interface(in.pica_basicP, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1),
      streams(in.pica_basicP, kAEGPStreamSuite, kAEGPStreamSuiteVersion10),
      keys(in.pica_basicP, kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion4),
      effects(in.pica_basicP, kAEGPEffectSuite, kAEGPEffectSuiteVersion4),
      utility(in.pica_basicP, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13),
      dynamic(in.pica_basicP, kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5),
      memory(in.pica_basicP, kAEGPMemorySuite, kAEGPMemorySuiteVersion1),
      registration_name_(registration_name) {}

// `effect` is still null if open() was not called or failed, and then the suite is not touched; it
// may be missing in that case.
EffectStreams::~EffectStreams() {
    if (effect != nullptr) effects->AEGP_DisposeEffect(effect);
}

bool EffectStreams::available() const {
    return in_data.effect_ref != nullptr && pf_interface && streams && keys && effects && utility &&
           dynamic && memory;
}

// Call once per object: a second call would overwrite `effect`, and the destructor disposes only
// the handle it finds there.
void EffectStreams::open() {
    {
        // Held across the registration call, so two threads opening under the same name cannot
        // both register it. A failure throws before the emplace, and the next open() tries again.
        std::lock_guard<std::mutex> lock(g_ids_mutex);
        auto it = g_ids.find(registration_name_);
        if (it == g_ids.end()) {
            AEGP_PluginID id = 0;
            check_stream_call("AEGP_RegisterWithAEGP",
                              utility->AEGP_RegisterWithAEGP(nullptr, registration_name_, &id));
            it = g_ids.emplace(registration_name_, id).first;
        }
        plugin_id = it->second;
    }
    check_stream_call("AEGP_GetNewEffectForEffect", pf_interface->AEGP_GetNewEffectForEffect(
                                                        plugin_id, in_data.effect_ref, &effect));
}

// The caller owns the returned handle; wrapping it in a StreamRef gives it back.
AEGP_StreamRefH EffectStreams::new_stream(int index) const {
    AEGP_StreamRefH stream = nullptr;
    check_stream_call("AEGP_GetNewEffectStreamByIndex",
                      streams->AEGP_GetNewEffectStreamByIndex(plugin_id, effect, index, &stream));
    return stream;
}

// Takes over `mem`: it is freed even when locking fails, so callers must not use it again. The
// text ends at the first zero unit; a null handle or a failed lock gives an empty string.
std::u16string EffectStreams::take_text(AEGP_MemHandle mem) const {
    std::u16string text;
    void* p = nullptr;
    if (mem != nullptr && memory->AEGP_LockMemHandle(mem, &p) == PF_Err_NONE && p != nullptr) {
        for (const auto* c = static_cast<const A_UTF16Char*>(p); *c != 0; ++c) {
            text.push_back(static_cast<char16_t>(*c));
        }
        memory->AEGP_UnlockMemHandle(mem);
    }
    if (mem != nullptr) memory->AEGP_FreeMemHandle(mem);
    return text;
}

std::u16string EffectStreams::name(AEGP_StreamRefH stream) const {
    AEGP_MemHandle mem = nullptr;
    check_stream_call("AEGP_GetStreamName",
                      streams->AEGP_GetStreamName(plugin_id, stream, 0, &mem));
    return take_text(mem);
}

std::u16string EffectStreams::expression(AEGP_StreamRefH stream) const {
    AEGP_MemHandle mem = nullptr;
    check_stream_call("AEGP_GetExpression", streams->AEGP_GetExpression(plugin_id, stream, &mem));
    return take_text(mem);
}

AEGP_StreamValue2 EffectStreams::value_at(AEGP_StreamRefH stream, A_long time) const {
    // Time is a fraction of a second, value over scale: 50 at scale 25 is 2 s. A zero scale
    // becomes 1 so the denominator is never 0.
    const A_Time t{time, in_data.time_scale != 0 ? in_data.time_scale : 1};
    AEGP_StreamValue2 value{};
    check_stream_call("AEGP_GetNewStreamValue",
                      streams->AEGP_GetNewStreamValue(plugin_id, stream, AEGP_LTimeMode_LayerTime,
                                                      &t, 1, &value));
    // The caller must release the value with AEGP_DisposeStreamValue, as instance_language does.
    return value;
}

std::u16string utf16_of(const std::string& utf8) {
    return utf16_from_utf8(utf8);
}

}  // namespace korvane
