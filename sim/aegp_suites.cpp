// The host's stream services: "AEGP PF Interface Suite" 1, "AEGP Effect
// Suite" 4, "AEGP Utility Suite" 13, "AEGP Memory Suite" 1, "AEGP Stream
// Suite" 10, "AEGP Dynamic Stream Suite" 5 and "AEGP Keyframe Suite" 4, over
// the effect instance's controls as the host keeps them (host_impl.h).
//
// Every call first asks the host whether a test made it fail (Host::fail_call),
// so the effect's failure paths can be reached by name.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ae/aegp_suites.h"
#include "sim/host_impl.h"
#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

// What an AEGP_EffectRefH points to. get_new_effect_for_effect allocates it, dispose_effect
// deletes it, and it counts in open_handles in between.
struct SimEffect {
    Host::Impl* host;
};
// What an AEGP_StreamRefH points to. The index addresses both the host's definitions and its
// values; get_effect_stream checks it once, and with_stream relies on that.
struct SimStream {
    Host::Impl* host;
    int index;
};
// What an AEGP_MemHandle points to: a private copy of a text, so later changes to the control do
// not reach a handle already given out.
struct SimMem {
    Host::Impl* host;
    std::u16string text;  // with its terminating NUL
    // Locks may nest; unlock_mem refuses a call that has no matching lock.
    int locks = 0;
};
// Keyframes gathered between start_add_keyframes and end_add_keyframes. They stay out of the
// control's own list until the batch ends. The two vectors grow together, one entry for each key.
// The stream must not be disposed before the batch ends, because every later batch call goes
// through this pointer.
struct SimBatch {
    SimStream* stream;
    std::vector<Keyframe> keys;
    std::vector<bool> valued;
};

// The host of the call in progress, or null when the effect is not being called.
Host::Impl* serving() {
    CallContext* ctx = current_call();
    return ctx != nullptr ? ctx->host : nullptr;
}

// Records a misuse by the effect on the current call; without a current call the text is dropped.
void complain(const std::string& text) {
    if (CallContext* ctx = current_call()) ctx->complain(text);
}

// A plain cast with no check, so callers must test the result for null.
SimStream* stream_of(AEGP_StreamRefH h) {
    return reinterpret_cast<SimStream*>(h);
}

// A time of the effect in host time units (fractional for another scale).
bool host_time(const Host::Impl& h, const A_Time* t, double* out) {
    // A zero scale is refused because it is the divisor below. For example, value 5 at scale 10 on
    // a host with a time scale of 24 becomes 5 * 24 / 10 = 12. Working in doubles keeps fractions
    // and avoids integer overflow in the product.
    if (t == nullptr || t->scale == 0) return false;
    *out = static_cast<double>(t->value) * static_cast<double>(h.options.time_scale) /
           static_cast<double>(t->scale);
    return true;
}

// Host times are whole units; a keyframe between two lands on the nearer.
A_long whole_time(double t) {
    // Ties go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<A_long>(std::lround(t));
}

// The alternative held by the Value decides which field is written, not the control's type. That
// is why get_tangents can pass a Point through here as well.
AEGP_StreamVal2 to_stream(const ParamDefinition& def, const Value& v) {
    AEGP_StreamVal2 out;
    // Each branch fills just its own field, so the rest is cleared first and the effect does not
    // read leftover bytes.
    std::memset(&out, 0, sizeof out);
    if (const double* d = std::get_if<double>(&v)) {
        out.one_d = *d;
    } else if (const Point* p = std::get_if<Point>(&v)) {
        out.two_d = AEGP_TwoDVal{p->x, p->y};
    } else if (const Color* c = std::get_if<Color>(&v)) {
        // Scales bytes to the range 0 to 1, so 51 becomes 0.2. The stream colour starts with
        // alpha, while Color is built with alpha last.
        out.color = AEGP_ColorVal{c->a / 255.0, c->r / 255.0, c->g / 255.0, c->b / 255.0};
    } else {
        // Layers travel as their id in the one-dimensional field.
        out.one_d = static_cast<double>(std::get<LayerRef>(v).id);
    }
    (void)def;
    return out;
}

// The value a stream value stands for, checked against the control; false
// (with a complaint) when it does not fit.
bool from_stream(const ParamDefinition& def, const AEGP_StreamVal2& v, Value* out) {
    // Clamping comes first, so 1.7 gives 255 instead of wrapping round in the byte. 0.5 gives
    // 127.5, which rounds to 128.
    const auto byte = [](double f) {
        return static_cast<uint8_t>(std::lround(std::clamp(f, 0.0, 1.0) * 255.0));
    };
    // Unlike to_stream, this goes by the control's type, because the incoming stream value does
    // not say which of its fields is meant.
    switch (def.type()) {
        case PF_Param_POINT:
            *out = Point{v.two_d.x, v.two_d.y};
            break;
        case PF_Param_COLOR:
            *out = Color{byte(v.color.redF), byte(v.color.greenF), byte(v.color.blueF),
                         byte(v.color.alphaF)};
            break;
        // These kinds hold whole numbers, so 2.6 is rounded to 3 before the range check sees it.
        case PF_Param_SLIDER:
        case PF_Param_POPUP:
        case PF_Param_CHECKBOX:
            *out = std::round(v.one_d);
            break;
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_ANGLE:
        case PF_Param_BUTTON:
            *out = v.one_d;
            break;
        // Layers and kinds without a value cannot be set through a stream value.
        default:
            complain(std::string("a stream value for a ") + def.kind_name());
            return false;
    }
    // The check throws, and the exception must not travel through the suite's function pointers
    // into the effect, so it becomes a complaint and false. By then `out` has already been
    // written, so callers pass a local and store it in the control after success.
    try {
        def.check(*out, "a stream value the effect set");
    } catch (const Error& e) {
        complain(e.what());
        return false;
    }
    return true;
}

// Anything other than hold or eased is reported as linear.
AEGP_KeyframeInterpolationType to_host(Interp i) {
    switch (i) {
        case Interp::Hold:
            return AEGP_KeyInterp_HOLD;
        case Interp::Eased:
            return AEGP_KeyInterp_BEZIER;
        default:
            return AEGP_KeyInterp_LINEAR;
    }
}

// An unknown kind leaves `out` untouched, so the caller must not read it after false.
bool from_host(AEGP_KeyframeInterpolationType t, Interp* out) {
    switch (t) {
        case AEGP_KeyInterp_LINEAR:
            *out = Interp::Linear;
            return true;
        case AEGP_KeyInterp_BEZIER:
            *out = Interp::Eased;
            return true;
        case AEGP_KeyInterp_HOLD:
            *out = Interp::Hold;
            return true;
        default:
            return false;
    }
}

// The caller must hold the host's lock, because the handle count is changed here without taking
// it. The effect owns the result and gives it back through free_mem.
AEGP_MemHandle new_text(Host::Impl& h, const std::u16string& text) {
    auto* mem = new SimMem{&h, text + char16_t{0}};
    ++h.open_handles;
    return reinterpret_cast<AEGP_MemHandle>(mem);
}

// Runs `body` on the stream's control with the host locked, after the
// injected failure of `call`. `body` returns PF_Err.
template <typename Body>
PF_Err with_stream(const char* call, AEGP_StreamRefH handle, Body body) {
    // A missing stream is reported before anything else, since the host is found through it.
    SimStream* s = stream_of(handle);
    if (s == nullptr) {
        complain(std::string(call) + " without a stream");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    Host::Impl& h = *s->host;
    // Held until the body returns. The mutex is not recursive, so a body must use the host's
    // `_locked` functions and must not call anything that takes the lock again.
    std::lock_guard<std::mutex> lock(h.mutex);
    // Runs before the body, so an injected failure leaves the control and the handle count as they
    // were.
    if (const PF_Err err = h.injected_locked(call)) return err;
    ParamState& state = h.values[static_cast<std::size_t>(s->index)];
    return body(h, h.defs[static_cast<std::size_t>(s->index)], state, s->index);
}

// Accepts 0 up to one less than the number of keyframes; with three keyframes, 0 to 2. A control
// without keyframes refuses every index. Bodies call this before they index state.keys.
PF_Err keyframe_at(const char* call, const ParamState& state, AEGP_KeyframeIndex k) {
    if (k < 0 || k >= static_cast<AEGP_KeyframeIndex>(state.keys.size())) {
        complain(std::string(call) + " of keyframe " + std::to_string(k) + " of " +
                 std::to_string(state.keys.size()));
        return PF_Err_INVALID_INDEX;
    }
    return PF_Err_NONE;
}

// --- Utility, PF Interface, Effect, Memory ---------------------------------

PF_Err register_with_aegp(void*, const char* name, AEGP_PluginID* id) {
    // No handle is passed in, so the host can be found just while it is calling the effect.
    Host::Impl* h = serving();
    if (h == nullptr || name == nullptr || id == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> lock(h->mutex);
    if (const PF_Err err = h->injected_locked("AEGP_RegisterWithAEGP")) return err;
    // The id is the number of registrations after this one is added, so the first is 1 and 0 is
    // never given out. Registering the same name again yields a new id.
    h->registrations.emplace_back(name);
    *id = static_cast<AEGP_PluginID>(h->registrations.size());
    return PF_Err_NONE;
}

PF_Err get_new_effect_for_effect(AEGP_PluginID, PF_ProgPtr ref, AEGP_EffectRefH* effect) {
    CallContext* ctx = current_call();
    if (ctx == nullptr || effect == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The effect reference is the address of the current call's context, so comparing pointers is
    // enough to detect a reference kept from another instance.
    if (reinterpret_cast<CallContext*>(ref) != ctx) {
        ctx->complain("AEGP_GetNewEffectForEffect of another instance's reference");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    Host::Impl& h = *ctx->host;
    std::lock_guard<std::mutex> lock(h.mutex);
    if (const PF_Err err = h.injected_locked("AEGP_GetNewEffectForEffect")) return err;
    // Counted after the checks and the injected failure, so a refused call leaves nothing to
    // dispose.
    ++h.open_handles;
    *effect = reinterpret_cast<AEGP_EffectRefH>(new SimEffect{&h});
    return PF_Err_NONE;
}

PF_Err dispose_effect(AEGP_EffectRefH effect) {
    auto* e = reinterpret_cast<SimEffect*>(effect);
    if (e == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    {
        // The count is lowered while `e` still exists, because the host is reached through it, and
        // the lock is released before the delete. Disposing does not consult the injected
        // failures, so a test cannot make it fail by name.
        std::lock_guard<std::mutex> lock(e->host->mutex);
        --e->host->open_handles;
    }
    delete e;
    return PF_Err_NONE;
}

PF_Err free_mem(AEGP_MemHandle mem) {
    auto* m = reinterpret_cast<SimMem*>(mem);
    if (m == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    {
        // Same order as in dispose_effect: lower the count under the lock, then delete.
        std::lock_guard<std::mutex> lock(m->host->mutex);
        --m->host->open_handles;
    }
    delete m;
    return PF_Err_NONE;
}

// The pointer leads into the handle's own text. Nothing here alters that text after creation, so
// the pointer holds until free_mem.
PF_Err lock_mem(AEGP_MemHandle mem, void** ptr) {
    auto* m = reinterpret_cast<SimMem*>(mem);
    if (m == nullptr || ptr == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    ++m->locks;
    *ptr = m->text.data();
    return PF_Err_NONE;
}

PF_Err unlock_mem(AEGP_MemHandle mem) {
    auto* m = reinterpret_cast<SimMem*>(mem);
    // Refusing an unlock at zero keeps the lock count from going negative.
    if (m == nullptr || m->locks == 0) return PF_Err_BAD_CALLBACK_PARAM;
    --m->locks;
    return PF_Err_NONE;
}

// The size is in bytes and includes the terminating NUL: a three-letter name takes (3 + 1) * 2 =
// 8.
PF_Err mem_size(AEGP_MemHandle mem, A_u_long* size) {
    auto* m = reinterpret_cast<SimMem*>(mem);
    if (m == nullptr || size == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *size = static_cast<A_u_long>(m->text.size() * sizeof(char16_t));
    return PF_Err_NONE;
}

// --- Stream ----------------------------------------------------------------

PF_Err get_effect_stream(AEGP_PluginID, AEGP_EffectRefH effect, PF_ParamIndex index,
                         AEGP_StreamRefH* stream) {
    auto* e = reinterpret_cast<SimEffect*>(effect);
    if (e == nullptr || stream == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    Host::Impl& h = *e->host;
    std::lock_guard<std::mutex> lock(h.mutex);
    if (const PF_Err err = h.injected_locked("AEGP_GetNewEffectStreamByIndex")) return err;
    // Index 0 is the input layer and has no stream. This is the one range check on the index;
    // every later stream call trusts the value stored here.
    if (index <= 0 || index >= static_cast<int>(h.defs.size())) {
        complain("AEGP_GetNewEffectStreamByIndex of index " + std::to_string(index));
        return PF_Err_INVALID_INDEX;
    }
    // Each call makes a new handle, even for an index that already has one, and each must be
    // disposed on its own.
    ++h.open_handles;
    *stream = reinterpret_cast<AEGP_StreamRefH>(new SimStream{&h, index});
    return PF_Err_NONE;
}

PF_Err dispose_stream(AEGP_StreamRefH stream) {
    SimStream* s = stream_of(stream);
    if (s == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    {
        // Lowers the count before the delete, as the host is reached through the stream. Batches
        // started on this stream must have ended already, since they still point to it.
        std::lock_guard<std::mutex> lock(s->host->mutex);
        --s->host->open_handles;
    }
    delete s;
    return PF_Err_NONE;
}

PF_Err get_stream_name(AEGP_PluginID, AEGP_StreamRefH stream, A_Boolean, AEGP_MemHandle* name) {
    // The output pointer is tested before with_stream, so a null one is refused without asking for
    // an injected failure. The other calls with a required output pointer do the same.
    if (name == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream("AEGP_GetStreamName", stream,
                       [&](Host::Impl& h, const ParamDefinition& def, ParamState&, int) -> PF_Err {
                           *name = new_text(h, to_utf16(def.name()));
                           return PF_Err_NONE;
                       });
}

PF_Err get_new_stream_value(AEGP_PluginID, AEGP_StreamRefH stream, AEGP_LTimeMode,
                            const A_Time* time, A_Boolean, AEGP_StreamValue2* value) {
    if (value == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream(
        "AEGP_GetNewStreamValue", stream,
        [&](Host::Impl& h, const ParamDefinition& def, ParamState&, int index) -> PF_Err {
            // Stays fractional, so the value is taken at the exact moment asked for and not at the
            // nearest host unit.
            double t = 0;
            if (!host_time(h, time, &t)) return PF_Err_BAD_CALLBACK_PARAM;
            // The value carries the caller's own handle, with no new one opened, so disposing the
            // value does not dispose the stream.
            value->streamH = stream;
            value->val = to_stream(def, h.value_locked(index, t));
            return PF_Err_NONE;
        });
}

// get_new_stream_value and get_keyframe_value allocate nothing, so there is nothing to free and no
// count to lower.
PF_Err dispose_stream_value(AEGP_StreamValue2* value) {
    return value == nullptr ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE;
}

PF_Err set_stream_value(AEGP_PluginID, AEGP_StreamRefH stream, AEGP_StreamValue2* value) {
    if (value == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream(
        "AEGP_SetStreamValue", stream,
        [&](Host::Impl&, const ParamDefinition& def, ParamState& state, int) -> PF_Err {
            // The static value can be set just on a control without keyframes. An animated one has
            // to be changed through the keyframe calls.
            if (!state.keys.empty()) {
                complain("AEGP_SetStreamValue on a stream with keyframes");
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            // Converted into a local first, so a value that does not fit leaves the control as it
            // was.
            Value v;
            if (!from_stream(def, value->val, &v)) return PF_Err_BAD_CALLBACK_PARAM;
            state.value = v;
            return PF_Err_NONE;
        });
}

PF_Err get_expression_state(AEGP_PluginID, AEGP_StreamRefH stream, A_Boolean* enabled) {
    if (enabled == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream("AEGP_GetExpressionState", stream,
                       [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
                           *enabled = state.expression_on ? 1 : 0;
                           return PF_Err_NONE;
                       });
}

// Switches the expression without touching its text, so turning it off and on again keeps what
// set_expression stored.
PF_Err set_expression_state(AEGP_PluginID, AEGP_StreamRefH stream, A_Boolean enabled) {
    return with_stream("AEGP_SetExpressionState", stream,
                       [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
                           state.expression_on = enabled != 0;
                           return PF_Err_NONE;
                       });
}

// Hands out a copy. An empty expression still gives a valid handle, holding just the NUL, which
// mem_size reports as 2 bytes.
PF_Err get_expression(AEGP_PluginID, AEGP_StreamRefH stream, AEGP_MemHandle* text) {
    if (text == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream(
        "AEGP_GetExpression", stream,
        [&](Host::Impl& h, const ParamDefinition&, ParamState& state, int) -> PF_Err {
            *text = new_text(h, state.expression);
            return PF_Err_NONE;
        });
}

PF_Err set_expression(AEGP_PluginID, AEGP_StreamRefH stream, const A_UTF16Char* text) {
    if (text == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream("AEGP_SetExpression", stream,
                       [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
                           std::u16string s;
                           // Copies up to the first NUL, so the effect may release its buffer
                           // after the call. The enabled state is left alone and has its own call.
                           for (const A_UTF16Char* p = text; *p != 0; ++p) s.push_back(*p);
                           state.expression = s;
                           return PF_Err_NONE;
                       });
}

// --- Dynamic stream --------------------------------------------------------

PF_Err get_dynamic_flags(AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags) {
    if (flags == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Asks the host whether the stream is hidden instead of reading the state.hidden that
    // set_dynamic_flag writes.
    return with_stream(
        "AEGP_GetDynamicStreamFlags", stream,
        [&](Host::Impl& h, const ParamDefinition&, ParamState&, int index) -> PF_Err {
            *flags = h.stream_hidden_locked(index) ? AEGP_DynStreamFlag_HIDDEN : 0;
            return PF_Err_NONE;
        });
}

PF_Err set_dynamic_flag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean,
                        A_Boolean set) {
    return with_stream("AEGP_SetDynamicStreamFlag", stream,
                       [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
                           // Compared for equality, so a combination of the hidden flag with
                           // another flag is refused too.
                           if (flag != AEGP_DynStreamFlag_HIDDEN) {
                               complain("AEGP_SetDynamicStreamFlag of flag " +
                                        std::to_string(flag) + ", which this host keeps itself");
                               return PF_Err_BAD_CALLBACK_PARAM;
                           }
                           state.hidden = set != 0;
                           return PF_Err_NONE;
                       });
}

// --- Keyframes -------------------------------------------------------------

PF_Err num_kfs(AEGP_StreamRefH stream, A_long* count) {
    // Zero means the control is not animated, which is when set_stream_value works.
    if (count == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream("AEGP_GetStreamNumKFs", stream,
                       [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
                           *count = static_cast<A_long>(state.keys.size());
                           return PF_Err_NONE;
                       });
}

PF_Err keyframe_time(AEGP_StreamRefH stream, AEGP_KeyframeIndex k, AEGP_LTimeMode, A_Time* time) {
    if (time == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream(
        "AEGP_GetKeyframeTime", stream,
        [&](Host::Impl& h, const ParamDefinition&, ParamState& state, int) -> PF_Err {
            // Keyframe times are already whole host units, so the time goes out unconverted with
            // the host's scale: a key at 12 on a scale of 24 is half a second.
            if (const PF_Err e = keyframe_at("AEGP_GetKeyframeTime", state, k)) {
                return e;
            }
            *time = A_Time{state.keys[static_cast<std::size_t>(k)].time, h.options.time_scale};
            return PF_Err_NONE;
        });
}

// Puts `key` into the sorted list, replacing a keyframe at the same time;
// returns its index.
std::size_t place_key(ParamState& state, const Keyframe& key) {
    // Finds the first keyframe not earlier than the new one. With keys at 0, 10 and 20, a key at
    // 15 goes in at index 2 and moves the one at 20 to index 3. Indices the effect got earlier may
    // therefore be out of date.
    auto it = std::lower_bound(state.keys.begin(), state.keys.end(), key.time,
                               [](const Keyframe& k, A_long t) { return k.time < t; });
    // At an equal time the whole keyframe is replaced, including its easing, tangents and flags.
    // This keeps times unique in the list.
    if (it != state.keys.end() && it->time == key.time) {
        *it = key;
    } else {
        it = state.keys.insert(it, key);
    }
    return static_cast<std::size_t>(it - state.keys.begin());
}

// Controls that do not interpolate hold on both sides; the others keep the defaults of Keyframe.
Keyframe new_key(const ParamDefinition& def, A_long time, Value value) {
    Keyframe key{time, std::move(value)};
    if (!def.interpolates()) key.interp = key.in_interp = Interp::Hold;
    return key;
}

// Rules out controls without a value, layers, and controls flagged as not varying over time. The
// complaint names the suite call that was refused.
bool can_animate(const ParamDefinition& def, const char* call) {
    if (!def.has_value() || def.type() == PF_Param_LAYER ||
        (def.flags() & PF_ParamFlag_CANNOT_TIME_VARY) != 0) {
        complain(std::string(call) + " on a control that cannot be animated");
        return false;
    }
    return true;
}

PF_Err insert_keyframe(AEGP_StreamRefH stream, AEGP_LTimeMode, const A_Time* time,
                       AEGP_KeyframeIndex* index) {
    if (index == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream(
        "AEGP_InsertKeyframe", stream,
        [&](Host::Impl& h, const ParamDefinition& def, ParamState& state, int i) -> PF_Err {
            double t = 0;
            // The time is tested first, so a bad time returns without a complaint about the
            // control.
            if (!host_time(h, time, &t) || !can_animate(def, "AEGP_InsertKeyframe")) {
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            // The value is sampled at the exact time while the key goes to the nearest unit: at
            // 7.4 the key lands on 7 with the value from 7.4. Sampling has to come before
            // place_key, which changes the list being sampled.
            const Keyframe key = new_key(def, whole_time(t), h.value_locked(i, t));
            *index = static_cast<AEGP_KeyframeIndex>(place_key(state, key));
            return PF_Err_NONE;
        });
}

PF_Err delete_keyframe(AEGP_StreamRefH stream, AEGP_KeyframeIndex k) {
    return with_stream("AEGP_DeleteKeyframe", stream,
                       [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
                           // Guards both uses of the list below: front() needs at least one
                           // keyframe, and the erase needs a valid position.
                           if (const PF_Err e = keyframe_at("AEGP_DeleteKeyframe", state, k)) {
                               return e;
                           }
                           // The last keyframe's value stays as the static value.
                           if (state.keys.size() == 1) state.value = state.keys.front().value;
                           // Later keyframes move down one index, so an effect deleting several by
                           // index should go from the last to the first.
                           state.keys.erase(state.keys.begin() + k);
                           return PF_Err_NONE;
                       });
}

PF_Err get_keyframe_value(AEGP_PluginID, AEGP_StreamRefH stream, AEGP_KeyframeIndex k,
                          AEGP_StreamValue2* value) {
    if (value == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream(
        "AEGP_GetNewKeyframeValue", stream,
        [&](Host::Impl&, const ParamDefinition& def, ParamState& state, int) -> PF_Err {
            // Returns the value stored in the keyframe itself, with no sampling at a time as
            // get_new_stream_value does.
            if (const PF_Err e = keyframe_at("AEGP_GetNewKeyframeValue", state, k)) return e;
            value->streamH = stream;
            value->val = to_stream(def, state.keys[static_cast<std::size_t>(k)].value);
            return PF_Err_NONE;
        });
}

PF_Err set_keyframe_value(AEGP_StreamRefH stream, AEGP_KeyframeIndex k,
                          const AEGP_StreamValue2* value) {
    if (value == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream(
        "AEGP_SetKeyframeValue", stream,
        [&](Host::Impl&, const ParamDefinition& def, ParamState& state, int) -> PF_Err {
            if (const PF_Err e = keyframe_at("AEGP_SetKeyframeValue", state, k)) {
                return e;
            }
            // Just the value is replaced after a successful conversion; time, easing, tangents,
            // interpolation and flags stay.
            Value v;
            if (!from_stream(def, value->val, &v)) return PF_Err_BAD_CALLBACK_PARAM;
            state.keys[static_cast<std::size_t>(k)].value = v;
            return PF_Err_NONE;
        });
}

// Answers 1 or 0, never more, even for points and colours. The ease calls accept dimension 0 alone
// to match.
PF_Err temporal_dims(AEGP_StreamRefH stream, int16_t* dims) {
    if (dims == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream("AEGP_GetStreamTemporalDimensionality", stream,
                       [&](Host::Impl&, const ParamDefinition& def, ParamState&, int) -> PF_Err {
                           // A point moves along a path, so it eases in one dimension too.
                           *dims = def.has_value() && def.type() != PF_Param_LAYER ? 1 : 0;
                           return PF_Err_NONE;
                       });
}

// Either output may be null when the effect wants one side only.
PF_Err get_tangents(AEGP_PluginID, AEGP_StreamRefH stream, AEGP_KeyframeIndex k,
                    AEGP_StreamValue2* in, AEGP_StreamValue2* out) {
    return with_stream(
        "AEGP_GetNewKeyframeSpatialTangents", stream,
        [&](Host::Impl&, const ParamDefinition& def, ParamState& state, int) -> PF_Err {
            if (const PF_Err e = keyframe_at("AEGP_GetNewKeyframeSpatialTangents", state, k)) {
                return e;
            }
            // Tangents belong to points, the controls that move through space; other kinds are
            // refused with a complaint.
            if (def.type() != PF_Param_POINT) {
                complain("AEGP_GetNewKeyframeSpatialTangents of a control that is not a point");
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            const Keyframe& key = state.keys[static_cast<std::size_t>(k)];
            if (in != nullptr) *in = AEGP_StreamValue2{stream, to_stream(def, key.tangent_in)};
            if (out != nullptr) *out = AEGP_StreamValue2{stream, to_stream(def, key.tangent_out)};
            return PF_Err_NONE;
        });
}

PF_Err set_tangents(AEGP_StreamRefH stream, AEGP_KeyframeIndex k, const AEGP_StreamValue2* in,
                    const AEGP_StreamValue2* out) {
    return with_stream(
        "AEGP_SetKeyframeSpatialTangents", stream,
        [&](Host::Impl&, const ParamDefinition& def, ParamState& state, int) -> PF_Err {
            if (const PF_Err e = keyframe_at("AEGP_SetKeyframeSpatialTangents", state, k)) {
                return e;
            }
            if (def.type() != PF_Param_POINT) {
                complain("AEGP_SetKeyframeSpatialTangents of a control that is not a point");
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            Keyframe& key = state.keys[static_cast<std::size_t>(k)];
            // A null side keeps its present tangent, so one side can be changed without reading
            // the other first.
            if (in != nullptr) key.tangent_in = Point{in->val.two_d.x, in->val.two_d.y};
            if (out != nullptr) key.tangent_out = Point{out->val.two_d.x, out->val.two_d.y};
            return PF_Err_NONE;
        });
}

PF_Err get_ease(AEGP_StreamRefH stream, AEGP_KeyframeIndex k, A_long dim, AEGP_KeyframeEase* in,
                AEGP_KeyframeEase* out) {
    return with_stream(
        "AEGP_GetKeyframeTemporalEase", stream,
        [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
            if (const PF_Err e = keyframe_at("AEGP_GetKeyframeTemporalEase", state, k)) {
                return e;
            }
            // Matches temporal_dims, which reports at most one dimension.
            if (dim != 0) return PF_Err_INVALID_INDEX;
            const Keyframe& key = state.keys[static_cast<std::size_t>(k)];
            if (in != nullptr) {
                *in = AEGP_KeyframeEase{key.ease_in.speed, key.ease_in.influence};
            }
            if (out != nullptr) {
                *out = AEGP_KeyframeEase{key.ease_out.speed, key.ease_out.influence};
            }
            return PF_Err_NONE;
        });
}

PF_Err set_ease(AEGP_StreamRefH stream, AEGP_KeyframeIndex k, A_long dim,
                const AEGP_KeyframeEase* in, const AEGP_KeyframeEase* out) {
    return with_stream(
        "AEGP_SetKeyframeTemporalEase", stream,
        [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
            if (const PF_Err e = keyframe_at("AEGP_SetKeyframeTemporalEase", state, k)) {
                return e;
            }
            if (dim != 0) return PF_Err_INVALID_INDEX;
            Keyframe& key = state.keys[static_cast<std::size_t>(k)];
            // Each side is written just when it is given; a null one keeps its speed and
            // influence.
            if (in != nullptr) key.ease_in = Ease{in->speedF, in->influenceF};
            if (out != nullptr) key.ease_out = Ease{out->speedF, out->influenceF};
            return PF_Err_NONE;
        });
}

PF_Err get_flags(AEGP_StreamRefH stream, AEGP_KeyframeIndex k, AEGP_KeyframeFlags* flags) {
    if (flags == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream("AEGP_GetKeyframeFlags", stream,
                       [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
                           if (const PF_Err e = keyframe_at("AEGP_GetKeyframeFlags", state, k)) {
                               return e;
                           }
                           *flags = state.keys[static_cast<std::size_t>(k)].flags;
                           return PF_Err_NONE;
                       });
}

// Changes one flag and leaves the others as they are.
PF_Err set_flag(AEGP_StreamRefH stream, AEGP_KeyframeIndex k, AEGP_KeyframeFlags flag,
                A_Boolean set) {
    return with_stream("AEGP_SetKeyframeFlag", stream,
                       [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
                           if (const PF_Err e = keyframe_at("AEGP_SetKeyframeFlag", state, k)) {
                               return e;
                           }
                           A_long& f = state.keys[static_cast<std::size_t>(k)].flags;
                           // With flags at 5, setting flag 2 gives 7, and clearing flag 4 gives 1.
                           f = set != 0 ? (f | flag) : (f & ~flag);
                           return PF_Err_NONE;
                       });
}

PF_Err get_interp(AEGP_StreamRefH stream, AEGP_KeyframeIndex k, AEGP_KeyframeInterpolationType* in,
                  AEGP_KeyframeInterpolationType* out) {
    return with_stream(
        "AEGP_GetKeyframeInterpolation", stream,
        [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
            if (const PF_Err e = keyframe_at("AEGP_GetKeyframeInterpolation", state, k)) {
                return e;
            }
            const Keyframe& key = state.keys[static_cast<std::size_t>(k)];
            // A keyframe keeps two kinds: in_interp for the side arriving at it and interp for the
            // side leaving it.
            if (in != nullptr) *in = to_host(key.in_interp);
            if (out != nullptr) *out = to_host(key.interp);
            return PF_Err_NONE;
        });
}

PF_Err set_interp(AEGP_StreamRefH stream, AEGP_KeyframeIndex k, AEGP_KeyframeInterpolationType in,
                  AEGP_KeyframeInterpolationType out) {
    return with_stream(
        "AEGP_SetKeyframeInterpolation", stream,
        [&](Host::Impl&, const ParamDefinition&, ParamState& state, int) -> PF_Err {
            if (const PF_Err e = keyframe_at("AEGP_SetKeyframeInterpolation", state, k)) {
                return e;
            }
            // Both kinds are converted before either is stored, so an unknown one leaves the
            // keyframe unchanged instead of half set.
            Interp a, b;
            if (!from_host(in, &a) || !from_host(out, &b)) {
                complain("AEGP_SetKeyframeInterpolation of an unknown kind");
                return PF_Err_BAD_CALLBACK_PARAM;
            }
            Keyframe& key = state.keys[static_cast<std::size_t>(k)];
            key.in_interp = a;
            key.interp = b;
            return PF_Err_NONE;
        });
}

PF_Err start_add_keyframes(AEGP_StreamRefH stream, AEGP_AddKeyframesInfoH* info) {
    if (info == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream("AEGP_StartAddKeyframes", stream,
                       [&](Host::Impl& h, const ParamDefinition& def, ParamState&, int) -> PF_Err {
                           // Checked once for the whole batch; add_keyframes does not ask again.
                           if (!can_animate(def, "AEGP_StartAddKeyframes")) {
                               return PF_Err_BAD_CALLBACK_PARAM;
                           }
                           // An open batch counts as a handle until end_add_keyframes, so one left
                           // unfinished shows in open_handles.
                           ++h.open_handles;
                           *info = reinterpret_cast<AEGP_AddKeyframesInfoH>(
                               new SimBatch{stream_of(stream), {}, {}});
                           return PF_Err_NONE;
                       });
}

PF_Err add_keyframes(AEGP_AddKeyframesInfoH info, AEGP_LTimeMode, const A_Time* time,
                     A_long* index) {
    auto* b = reinterpret_cast<SimBatch*>(info);
    if (b == nullptr || index == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream(
        "AEGP_AddKeyframes", reinterpret_cast<AEGP_StreamRefH>(b->stream),
        [&](Host::Impl& h, const ParamDefinition& def, ParamState&, int i) -> PF_Err {
            double t = 0;
            if (!host_time(h, time, &t)) return PF_Err_BAD_CALLBACK_PARAM;
            // The entry starts with the control's value at that time, which stays if
            // set_add_keyframe is not called for it. Earlier entries of the batch do not affect
            // the sample, as they are not in the control's list yet.
            b->keys.push_back(new_key(def, whole_time(t), h.value_locked(i, t)));
            // Pushed together with the key, so that both vectors accept the same index.
            b->valued.push_back(false);
            *index = static_cast<A_long>(b->keys.size() - 1);
            return PF_Err_NONE;
        });
}

PF_Err set_add_keyframe(AEGP_AddKeyframesInfoH info, A_long index, const AEGP_StreamValue2* value) {
    auto* b = reinterpret_cast<SimBatch*>(info);
    if (b == nullptr || value == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return with_stream(
        "AEGP_SetAddKeyframe", reinterpret_cast<AEGP_StreamRefH>(b->stream),
        [&](Host::Impl&, const ParamDefinition& def, ParamState&, int) -> PF_Err {
            // The index counts entries of this batch in the order they were added. It is not an
            // index into the control's keyframes.
            if (index < 0 || index >= static_cast<A_long>(b->keys.size())) {
                complain("AEGP_SetAddKeyframe of batch entry " + std::to_string(index));
                return PF_Err_INVALID_INDEX;
            }
            // A value that does not fit leaves the entry with the one it had.
            Value v;
            if (!from_stream(def, value->val, &v)) return PF_Err_BAD_CALLBACK_PARAM;
            b->keys[static_cast<std::size_t>(index)].value = v;
            b->valued[static_cast<std::size_t>(index)] = true;
            return PF_Err_NONE;
        });
}

PF_Err end_add_keyframes(A_Boolean add, AEGP_AddKeyframesInfoH info) {
    auto* b = reinterpret_cast<SimBatch*>(info);
    if (b == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err =
        with_stream("AEGP_EndAddKeyframes", reinterpret_cast<AEGP_StreamRefH>(b->stream),
                    [&](Host::Impl& h, const ParamDefinition&, ParamState& state, int) -> PF_Err {
                        // Lowered here because with_stream holds the lock during the body.
                        --h.open_handles;
                        // Ending with `add` at 0 drops the batch and leaves the control's
                        // keyframes alone.
                        if (add == 0) return PF_Err_NONE;
                        // Entries may come in any order, since place_key sorts each one in. When
                        // two share a time, the later entry wins.
                        for (const Keyframe& key : b->keys) place_key(state, key);
                        return PF_Err_NONE;
                    });
    // The batch is over either way, as the host ends it whatever it answers.
    if (err != PF_Err_NONE) {
        // The body itself returns no error, so an error here means it did not run and the count is
        // still to be lowered. with_stream has released the lock by now, so taking it again cannot
        // deadlock.
        std::lock_guard<std::mutex> lock(b->stream->host->mutex);
        --b->stream->host->open_handles;
    }
    // The handle is gone even after an error, so the effect must not end the same batch twice.
    delete b;
    return err;
}

const AEGP_PFInterfaceSuite1 kPFInterfaceSuite = {&get_new_effect_for_effect};
const AEGP_EffectSuite4 kEffectSuite = {&dispose_effect};
const AEGP_UtilitySuite13 kUtilitySuite = {&register_with_aegp};
// The tables are filled by position, so the order must match the members of the suite struct.
// free_mem and unlock_mem have the same signature, and swapping them would compile without a word.
const AEGP_MemorySuite1 kMemorySuite = {&free_mem, &lock_mem, &unlock_mem, &mem_size};
const AEGP_StreamSuite10 kStreamSuite = {
    &get_effect_stream,    &dispose_stream,   &get_stream_name,      &get_new_stream_value,
    &dispose_stream_value, &set_stream_value, &get_expression_state, &set_expression_state,
    &get_expression,       &set_expression};
const AEGP_DynamicStreamSuite5 kDynamicStreamSuite = {&get_dynamic_flags, &set_dynamic_flag};
// Functions with matching signatures deserve the same care here when an entry is added or moved.
const AEGP_KeyframeSuite4 kKeyframeSuite = {&num_kfs,
                                            &keyframe_time,
                                            &insert_keyframe,
                                            &delete_keyframe,
                                            &get_keyframe_value,
                                            &set_keyframe_value,
                                            &temporal_dims,
                                            &get_tangents,
                                            &set_tangents,
                                            &get_ease,
                                            &set_ease,
                                            &get_flags,
                                            &set_flag,
                                            &get_interp,
                                            &set_interp,
                                            &start_add_keyframes,
                                            &add_keyframes,
                                            &set_add_keyframe,
                                            &end_add_keyframes};

}  // namespace

// Name and version must both match exactly; a known suite in another version gives null. The
// result is untyped, so the caller must cast it to the struct that belongs to that name and
// version. `name` must not be null, as strcmp reads it.
const void* find_aegp_suite(const char* name, int32_t version) {
    struct Entry {
        const char* name;
        int32_t version;
        const void* table;
    };
    // The tables have static storage, so a pointer handed to the effect stays valid between calls
    // and needs no release here.
    static const Entry kSuites[] = {
        {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &kPFInterfaceSuite},
        {kAEGPEffectSuite, kAEGPEffectSuiteVersion4, &kEffectSuite},
        {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13, &kUtilitySuite},
        {kAEGPMemorySuite, kAEGPMemorySuiteVersion1, &kMemorySuite},
        {kAEGPStreamSuite, kAEGPStreamSuiteVersion10, &kStreamSuite},
        {kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5, &kDynamicStreamSuite},
        {kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion4, &kKeyframeSuite},
    };
    for (const Entry& e : kSuites) {
        if (std::strcmp(name, e.name) == 0 && version == e.version) return e.table;
    }
    return nullptr;
}

}  // namespace korvane::sim
