// The suite broker and the suites the host offers: "PF World Suite" 2,
// "PF Param Utils Suite" 3 and "PF AE App Suite" 1 and 6 here, the drawing
// suites in drawing_suites.cpp, the AEGP suites in aegp_suites.cpp.
//
// The broker's functions carry no context, so they serve the call running on
// the calling thread; a thread the effect started itself is served by the
// most recently created host.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sim/host_impl.h"

namespace korvane::sim {

namespace {

// The broker's answer for a suite it does not offer ('S!Fd').
constexpr PF_Err kSuiteNotFound = 0x53214664;

// Live hosts, oldest first; the newest serves threads without a current call.
std::mutex g_hosts_mutex;
// Holds plain pointers, so a host must be removed through clear_fallback_host before it is
// destroyed.
std::vector<Host::Impl*> g_hosts;

Host::Impl* serving_host() {
    if (CallContext* ctx = current_call()) return ctx->host;
    std::lock_guard<std::mutex> lock(g_hosts_mutex);
    return g_hosts.empty() ? nullptr : g_hosts.back();
}

// The effect hands back an opaque pointer. It is accepted as a call context only when its magic
// field matches, and callers turn a null result into a bad-parameter error.
CallContext* context_of(PF_ProgPtr ref) {
    auto* ctx = reinterpret_cast<CallContext*>(ref);
    if (ctx == nullptr || ctx->magic != kContextMagic) return nullptr;
    return ctx;
}

PF_Err get_pixel_format(const PF_EffectWorld* world, PF_PixelFormat* format) {
    if (world == nullptr || format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The format code is kept in the world's host_private field, so the pixels are not examined.
    const uint32_t code = world->host_private;
    if (code != PF_PixelFormat_ARGB32 && code != PF_PixelFormat_ARGB64 &&
        code != PF_PixelFormat_ARGB128) {
        // Not a buffer this host made.
        *format = PF_PixelFormat_INVALID;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *format = code;
    return PF_Err_NONE;
}

// Applies the definition to the host's copy of the control and logs the change in ui_updates. All
// checks come before the first write, so a refused call leaves both untouched.
PF_Err update_param_ui(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (def == nullptr) {
        ctx->complain("PF_UpdateParamUI without a definition");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    Host::Impl& h = *ctx->host;
    std::lock_guard<std::mutex> lock(h.mutex);
    // Comes before the index check, so a call with a bad index is still counted and can still get
    // the injected error. It needs the lock taken above.
    if (const PF_Err err = h.injected_locked("PF_UpdateParamUI")) return err;
    // Index 0 is refused as well: with four definitions the valid range is 1 to 3.
    if (index <= 0 || index >= static_cast<int>(h.defs.size())) {
        ctx->complain("PF_UpdateParamUI of index " + std::to_string(index) + ", outside 1.." +
                      std::to_string(h.defs.size() - 1));
        return PF_Err_INVALID_INDEX;
    }
    ParamDefinition& target = h.defs[static_cast<std::size_t>(index)];
    if (def->param_type != target.type()) {
        ctx->complain("PF_UpdateParamUI of index " + std::to_string(index) + " with a " +
                      ParamDefinition(*def).kind_name() + " definition for a " +
                      target.kind_name());
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    target.update_ui(*def);
    UiUpdate u;
    u.index = index;
    u.id = def->id;
    // The name is read from the target after the update, while the id and flags come from the
    // definition the effect passed.
    u.name = target.name();
    u.flags = def->flags;
    u.ui_flags = def->ui_flags;
    h.ui_updates.push_back(std::move(u));
    return PF_Err_NONE;
}

uint32_t mix(uint32_t h, uint64_t v) {
    // FNV-1a over the eight bytes of v.
    for (int i = 0; i < 8; ++i) {
        // Takes the bytes by shifting, lowest first, so the result does not depend on the
        // machine's byte order.
        h ^= static_cast<uint32_t>((v >> (8 * i)) & 0xFF);
        h *= 16777619u;
    }
    return h;
}

uint32_t value_hash(const Value& v) {
    uint32_t h = 2166136261u;
    // Hashing the kind first keeps values of different kinds apart even when their bits agree.
    h = mix(h, v.index());
    if (const double* d = std::get_if<double>(&v)) {
        uint64_t bits;
        // The bit pattern is hashed, not the number, so 0.0 and -0.0 give different hashes.
        std::memcpy(&bits, d, sizeof bits);
        h = mix(h, bits);
    } else if (const Point* p = std::get_if<Point>(&v)) {
        uint64_t bx, by;
        std::memcpy(&bx, &p->x, sizeof bx);
        std::memcpy(&by, &p->y, sizeof by);
        h = mix(mix(h, bx), by);
    } else if (const Color* c = std::get_if<Color>(&v)) {
        // Packs the channels into one number: r 0x12, g 0x34, b 0x56 and a 0x78 give 0x12345678.
        h = mix(h, (uint64_t{c->r} << 24) | (uint64_t{c->g} << 16) | (uint64_t{c->b} << 8) | c->a);
    } else {
        h = mix(h, static_cast<uint64_t>(std::get<LayerRef>(v).id));
    }
    return h;
}

// A layer control's state: which pixels (layer and its content serial) and
// which frames the span covers. Another control's state: its values at both
// ends of the span. Either way the host's serial keeps states of different
// hosts apart.
PF_Err get_current_state(PF_ProgPtr ref, PF_ParamIndex index, const A_Time* start,
                         const A_Time* duration, PF_State* state) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The zero scales must be refused here because both are divisors below.
    if (start == nullptr || duration == nullptr || state == nullptr || start->scale == 0 ||
        duration->scale == 0) {
        ctx->complain("PF_GetCurrentState without a time span, a time scale or a result");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    Host::Impl& h = *ctx->host;
    const double hs = static_cast<double>(h.options.time_scale);
    // Converts to the host's time units: a value of 10 at scale 25 with a host scale of 600 gives
    // 240.
    const double t0 = static_cast<double>(start->value) * hs / start->scale;
    const double length = static_cast<double>(duration->value) * hs / duration->scale;
    // A negative duration counts as an empty span, so t1 is never before t0.
    const double t1 = t0 + (length > 0 ? length : 0);
    std::lock_guard<std::mutex> lock(h.mutex);
    // Index 0 is accepted here, unlike in update_param_ui, so the input layer's state can be asked
    // for.
    if (index < 0 || index >= static_cast<int>(h.defs.size())) {
        ctx->complain("PF_GetCurrentState of index " + std::to_string(index));
        return PF_Err_INVALID_INDEX;
    }
    // States are compared byte by byte, so words that a branch leaves unset must be zero.
    std::memset(state, 0, sizeof *state);
    state->words[0] = static_cast<uint32_t>(index);
    const ParamDefinition& def = h.defs[static_cast<std::size_t>(index)];
    if (def.type() == PF_Param_LAYER) {
        const LayerRef lr = std::get<LayerRef>(h.value_locked(index, t0));
        if (lr.none()) {
            // The top bit marks a control with no layer chosen; the last two words stay zero.
            state->words[1] = 0x80000000u | h.serial;
            return PF_Err_NONE;
        }
        const LayerEntry& e = h.layer_locked(lr);
        state->words[1] = e.serial;
        // The span's end is exclusive: a one-frame span covers one frame.
        const double step = static_cast<double>(h.options.time_step);
        const int64_t first = h.frame_of(t0);
        // With a step of 25, a span from 0 to 100 gives ceil(4) - 1 = 3, so frames 0 to 3. An
        // empty span at 50 would give 1, before its first frame 2, and max raises it to 2.
        const int64_t last = std::max(first, static_cast<int64_t>(std::ceil(t1 / step)) - 1);
        state->words[2] = static_cast<uint32_t>(e.layer->content_frame(first));
        state->words[3] = static_cast<uint32_t>(e.layer->content_frame(last));
        return PF_Err_NONE;
    }
    state->words[1] = value_hash(h.value_locked(index, t0));
    state->words[2] = value_hash(h.value_locked(index, t1));
    state->words[3] = h.serial;
    return PF_Err_NONE;
}

// Compares the whole structures, which works because get_current_state clears each one before
// filling it. The states need not come from the same call or control, since the index is part of
// the state.
PF_Err are_states_identical(PF_ProgPtr ref, const PF_State* a, const PF_State* b,
                            PF_Boolean* identical) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (a == nullptr || b == nullptr || identical == nullptr) {
        ctx->complain("PF_AreStatesIdentical without two states and a result");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *identical = std::memcmp(a, b, sizeof *a) == 0 ? 1 : 0;
    return PF_Err_NONE;
}

PF_Err app_get_language(char tag[PF_APP_LANG_TAG_SIZE]) {
    if (tag == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    std::string language = "en_US";
    // The running call's own language wins, then the serving host's option, and "en_US" remains
    // only when there is no host at all.
    if (CallContext* ctx = current_call(); ctx != nullptr && !ctx->language.empty()) {
        language = ctx->language;
    } else if (Host::Impl* h = serving_host()) {
        language = h->options.language;
    }
    // Together with the limit of one less than the size, this guarantees a terminating zero: a
    // longer language name is cut.
    std::memset(tag, 0, PF_APP_LANG_TAG_SIZE);
    std::strncpy(tag, language.c_str(), PF_APP_LANG_TAG_SIZE - 1);
    return PF_Err_NONE;
}

// The tables below are filled by position, so the functions must stay in the order of the suite
// structures' members.
const PF_WorldSuite2 kWorldSuite = {&get_pixel_format};
const PF_ParamUtilsSuite3 kParamUtilsSuite = {&update_param_ui, &get_current_state,
                                              &are_states_identical};
const PF_AppSuite1 kAppSuite = {&app_get_language};
const PF_AppSuite6 kAppSuite6 = {&app_get_language, &invalidate_rect};

// Both name and version must match exactly; a newer or older version is not substituted. `name`
// must not be null, which acquire_suite and release_suite check first.
const void* find_suite(const char* name, int32_t version) {
    if (std::strcmp(name, kPFWorldSuite) == 0 && version == kPFWorldSuiteVersion2) {
        return &kWorldSuite;
    }
    if (std::strcmp(name, kPFParamUtilsSuite) == 0 && version == kPFParamUtilsSuiteVersion3) {
        return &kParamUtilsSuite;
    }
    if (std::strcmp(name, kPFAppSuite) == 0 && version == kPFAppSuiteVersion1) {
        return &kAppSuite;
    }
    if (std::strcmp(name, kPFAppSuite) == 0 && version == kPFAppSuiteVersion6) {
        return &kAppSuite6;
    }
    if (const void* drawing = find_drawing_suite(name, version)) return drawing;
    return find_aegp_suite(name, version);
}

// Matches by name alone, so an entry in missing_suites hides every version of that suite. Without
// a host nothing is refused.
bool refused(const Host::Impl* host, const char* name) {
    if (host == nullptr) return false;
    for (const std::string& missing : host->options.missing_suites) {
        if (missing == name) return true;
    }
    return false;
}

// Clears the result before looking anything up, so the effect sees a null table after each "not
// found" answer. A successful acquire is counted only when the thread has a current call.
PF_Err acquire_suite(const char* name, int32_t version, const void** suite) {
    if (suite == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *suite = nullptr;
    if (name == nullptr) return kSuiteNotFound;
    const void* table = find_suite(name, version);
    if (table == nullptr || refused(serving_host(), name)) return kSuiteNotFound;
    if (CallContext* ctx = current_call()) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        // The count is kept per name, so two versions of one suite share it, and release_suite
        // takes one off again. The call's mutex guards the map.
        ++ctx->suites_held[name];
    }
    *suite = table;
    return PF_Err_NONE;
}

PF_Err release_suite(const char* name, int32_t version) {
    if (name == nullptr || find_suite(name, version) == nullptr) return kSuiteNotFound;
    if (CallContext* ctx = current_call()) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        --ctx->suites_held[name];
    }
    return PF_Err_NONE;
}

}  // namespace

const SPBasicSuite* suite_broker() {
    // The static object gives each caller the same pointer, valid after this function returns.
    static const SPBasicSuite broker = {&acquire_suite, &release_suite};
    return &broker;
}

void set_fallback_host(Host::Impl* host) {
    std::lock_guard<std::mutex> lock(g_hosts_mutex);
    g_hosts.push_back(host);
}

// Removes the host wherever it stands in the list, so hosts may go away in any order. If it was
// the newest, the next newest takes over.
void clear_fallback_host(Host::Impl* host) {
    std::lock_guard<std::mutex> lock(g_hosts_mutex);
    g_hosts.erase(std::remove(g_hosts.begin(), g_hosts.end(), host), g_hosts.end());
}

}  // namespace korvane::sim
