/*
 * Plays the host side of the effect interface so that tests can drive EffectMain directly. The
 * constructor fills the callback tables with static functions, which reach the live object through
 * g_current. setup() runs the two setup commands, collects what add_param receives and turns it
 * into the parameter values later calls see. Callbacks answer from fields a test can set
 * beforehand, and many count or record their use for checking afterwards. ScopedLogDir stands
 * apart: it points TMPDIR at a fresh directory and reads the log from there.
 */
#include "host/effect_host.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "diag/log.h"
#include "host/effect_main.h"

namespace korvane::test {

namespace {
// Set by the constructor and cleared by the destructor. The callbacks dereference it unchecked, so
// they may run only while a host is alive.
EffectHost* g_current = nullptr;

int bytes_per_pixel(PF_PixelFormat format) {
    return format == PF_PixelFormat_ARGB128 ? 16 : format == PF_PixelFormat_ARGB64 ? 8 : 4;
}
}  // namespace

// mkdtemp writes the final name over the X's, so the pattern has to be a writable array rather
// than a literal.
ScopedLogDir::ScopedLogDir() {
    char pattern[] = "/tmp/korvane-entry-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    dir_ = pattern;
    if (const char* old = std::getenv("TMPDIR")) {
        // The flag tells a TMPDIR that was set to an empty text from one that was not set, which
        // the destructor must remove again.
        saved_ = old;
        had_saved_ = true;
    }
    ::setenv("TMPDIR", dir_.c_str(), 1);
}

ScopedLogDir::~ScopedLogDir() {
    if (had_saved_) {
        ::setenv("TMPDIR", saved_.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> ScopedLogDir::lines() const {
    // A log file that does not exist reads as no lines, the same as an empty one.
    std::ifstream in(dir_ + "/" + kLogFileName);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Rows are packed without padding: 64 pixels of ARGB64 give 512 bytes a row. The world points into
// the byte vector, which must not be reallocated while the world is in use.
HostBuffer::HostBuffer(int w, int h, PF_PixelFormat format) {
    world.rowbytes = w * bytes_per_pixel(format);
    bytes.assign(static_cast<std::size_t>(world.rowbytes) * static_cast<std::size_t>(h), 0);
    world.data = bytes.data();
    world.width = w;
    world.height = h;
    world.host_private = format;
}

// Holds for 4-byte pixels only and checks no bounds. In a buffer 64 wide, pixel (2, 1) starts at
// byte 256 + 8 = 264.
PF_Pixel8& HostBuffer::px8(int x, int y) {
    return *reinterpret_cast<PF_Pixel8*>(bytes.data() + y * world.rowbytes + x * 4);
}

EffectHost::EffectHost() : params(kParamCount, nullptr), values_(kParamCount) {
    if (g_current != nullptr) std::abort();  // one host at a time
    g_current = this;

    // Kept so that acquire and release can pass on the suites they do not answer themselves.
    fallback_broker_ = suites.in_data().pica_basicP;
    broker_.AcquireSuite = &EffectHost::acquire;
    broker_.ReleaseSuite = &EffectHost::release;
    app_suite_.PF_AppGetLanguage = &EffectHost::get_language;

    in.pica_basicP = &broker_;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in.version_major = 13;
    in.version_minor = 28;
    in.current_time = 0;
    in.time_step = 1;
    in.time_scale = 30;
    in.downsample_x = {1, 1};
    in.downsample_y = {1, 1};
    in.width = 64;
    in.height = 48;
    in.inter.checkout_param = &EffectHost::checkout_param;
    in.inter.checkin_param = &EffectHost::checkin_param;
    in.inter.add_param = &EffectHost::add_param;
    in.inter.register_custom_ui = &EffectHost::register_custom_ui;

    pre_render_cb.checkout_layer = &EffectHost::checkout_layer;
    smart_render_cb.checkout_layer_pixels = &EffectHost::checkout_layer_pixels;
    smart_render_cb.checkin_layer_pixels = &EffectHost::checkin_layer_pixels;
    smart_render_cb.checkout_output = &EffectHost::checkout_output;

    input_layer.param_type = PF_Param_LAYER;
    params[0] = &input_layer;
    // These pointers go into values_, so the vector must keep its size for the life of the host.
    for (int i = 1; i < kParamCount; ++i) params[i] = &values_[i];
}

EffectHost::~EffectHost() {
    g_current = nullptr;
}

EffectHost& EffectHost::current() {
    return *g_current;
}

PF_Err EffectHost::call(PF_Cmd cmd, void* extra, PF_LayerDef* output) {
    return EffectMain(cmd, &in, &out, params.data(), output, extra);
}

void EffectHost::setup() {
    call(PF_Cmd_GLOBAL_SETUP);
    registered.clear();
    call(PF_Cmd_PARAMS_SETUP);
    // Index 0 is the input layer, so registration i becomes parameter i + 1.
    for (std::size_t i = 0; i < registered.size() && i + 1 < values_.size(); ++i) {
        PF_ParamDef& v = values_[i + 1];
        v = registered[i].def;
        // Points are 16.16 fixed: a default of 50 percent on a layer 64 wide is 0.5 * 64 = 32
        // pixels, stored as 32 * 65536.
        if (v.param_type == PF_Param_POINT) {
            // The host turns percentage defaults into layer pixels.
            v.u.td.x_value = static_cast<PF_Fixed>(
                std::lround(v.u.td.x_dephault / 65536.0 / 100.0 * in.width * 65536.0));
            v.u.td.y_value = static_cast<PF_Fixed>(
                std::lround(v.u.td.y_dephault / 65536.0 / 100.0 * in.height * 65536.0));
        }
        v.change_flags = 0;
    }
}

PF_ParamDef& EffectHost::value(ParamId id) {
    // An index outside the table throws from at(); a negative one wraps to a huge size and throws
    // too.
    return values_.at(static_cast<std::size_t>(host_index(id)));
}

PF_Err EffectHost::acquire(const char* name, int32_t version, const void** suite) {
    EffectHost& host = current();
    // Another version of this suite falls through to the fallback broker.
    if (std::strcmp(name, kPFAppSuite) == 0 && version == kPFAppSuiteVersion1) {
        if (!host.app_suite_available) return PF_Err_BAD_CALLBACK_PARAM;
        *suite = &host.app_suite_;
        return PF_Err_NONE;
    }
    return host.fallback_broker_->AcquireSuite(name, version, suite);
}

PF_Err EffectHost::release(const char* name, int32_t version) {
    if (std::strcmp(name, kPFAppSuite) == 0) return PF_Err_NONE;
    return current().fallback_broker_->ReleaseSuite(name, version);
}

PF_Err EffectHost::get_language(char tag[PF_APP_LANG_TAG_SIZE]) {
    // A tag too long for the buffer is cut and still terminated.
    std::snprintf(tag, PF_APP_LANG_TAG_SIZE, "%s", current().language_tag.c_str());
    return PF_Err_NONE;
}

PF_Err EffectHost::add_param(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def) {
    EffectHost& host = current();
    // Only -1, which appends, is accepted, so registration order alone decides the index.
    if (index != -1) return PF_Err_INVALID_INDEX;
    // With add_param_fail_at at 3, three parameters succeed and the fourth gets the error. A
    // refused one is not stored, so further attempts fail as well.
    if (static_cast<int>(host.registered.size()) == host.add_param_fail_at) {
        return host.add_param_error;
    }
    Registered r{*def, {}, {}};
    // A real host copies the texts during the call.
    if (def->param_type == PF_Param_POPUP && def->u.pd.names) r.popup_names = def->u.pd.names;
    if (def->param_type == PF_Param_BUTTON && def->u.button_d.label) {
        r.label = def->u.button_d.label;
    }
    host.registered.push_back(std::move(r));
    return PF_Err_NONE;
}

PF_Err EffectHost::register_custom_ui(PF_ProgPtr, A_long flags) {
    EffectHost& host = current();
    ++host.custom_ui_calls;
    host.custom_ui_flags = flags;
    return PF_Err_NONE;
}

PF_Err EffectHost::checkout_param(PF_ProgPtr, PF_ParamIndex index, A_long time, A_long, A_u_long,
                                  PF_ParamDef* param) {
    EffectHost& host = current();
    if (index < 0 || index >= kParamCount) return PF_Err_INVALID_INDEX;
    ++host.param_checkouts;
    *param = *host.params[static_cast<std::size_t>(index)];
    if (param->param_type == PF_Param_LAYER) {
        host.legacy_layer_checkouts.emplace_back(index, time);
        const auto it = host.legacy_layers.find(index);
        // A layer parameter with no entry here is handed out as an empty world, still without an
        // error.
        param->u.ld = it != host.legacy_layers.end() ? it->second : PF_EffectWorld{};
    }
    return PF_Err_NONE;
}

PF_Err EffectHost::checkin_param(PF_ProgPtr, PF_ParamDef*) {
    ++current().param_checkins;
    return PF_Err_NONE;
}

PF_Err EffectHost::checkout_layer(PF_ProgPtr, PF_ParamIndex index, A_long checkout_id,
                                  const PF_RenderRequest*, A_long time, A_long, A_u_long,
                                  PF_CheckoutResult* result) {
    EffectHost& host = current();
    // Recorded before the failure test, so refused checkouts are listed too.
    host.layer_checkouts.push_back({index, checkout_id, time});
    if (index == host.fail_layer_index) return host.fail_layer_error;
    const auto it = host.layer_results.find(index);
    if (it != host.layer_results.end()) {
        *result = it->second;
    } else if (index == 0) {
        // Without a prepared result, the input layer covers the whole frame, while other layers
        // come back empty.
        const PF_LRect whole{0, 0, host.in.width, host.in.height};
        *result = PF_CheckoutResult{whole, whole, host.in.width, host.in.height};
    } else {
        *result = PF_CheckoutResult{};
    }
    return PF_Err_NONE;
}

PF_Err EffectHost::checkout_layer_pixels(PF_ProgPtr, A_long checkout_id, PF_EffectWorld** pixels) {
    EffectHost& host = current();
    ++host.pixel_checkouts;
    // An unknown id yields null pixels together with success, so the error code alone does not
    // show that pixels exist.
    const auto it = host.layer_pixels.find(checkout_id);
    *pixels = it != host.layer_pixels.end() ? it->second : nullptr;
    return PF_Err_NONE;
}

PF_Err EffectHost::checkin_layer_pixels(PF_ProgPtr, A_long) {
    ++current().pixel_checkins;
    return PF_Err_NONE;
}

PF_Err EffectHost::checkout_output(PF_ProgPtr, PF_EffectWorld** output) {
    *output = current().output_world;
    return PF_Err_NONE;
}

}  // namespace korvane::test
