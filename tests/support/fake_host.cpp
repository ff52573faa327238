/*
 * Plays the host for effect code under test. The constructor fills the callback tables and
 * records, call() hands them to the effect's entry point, and the effect calls back into the
 * static functions here. Those find their object through g_current, answer from the switches and
 * canned results the test has set, and leave counts and logs for it to inspect. Controls get their
 * values from setup() or, with table_defaults, from the constructor, and one of the two has to
 * happen before typed setters such as set_int are used.
 */
#include "support/fake_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "params/param_table.h"

namespace korvane::test {

namespace {

// Null while no host exists, so callbacks may run only during a host's lifetime. It is a plain
// pointer without a lock: create and destroy hosts only while no other thread is in a callback.
FakeHost* g_current = nullptr;

// Any format other than the two deeper ones counts as 4 bytes per pixel.
int bytes_per_pixel(PF_PixelFormat format) {
    return format == PF_PixelFormat_ARGB128 ? 16 : format == PF_PixelFormat_ARGB64 ? 8 : 4;
}

}  // namespace

// A 64-pixel ARGB64 row with 16 extra bytes has a rowbytes of 64 * 8 + 16 = 528. world.data points
// into bytes, so bytes must not be resized afterwards.
HostBuffer::HostBuffer(int w, int h, PF_PixelFormat format, int extra_row_bytes) {
    world.rowbytes = w * bytes_per_pixel(format) + extra_row_bytes;
    bytes.assign(static_cast<std::size_t>(world.rowbytes) * static_cast<std::size_t>(h), 0);
    world.data = bytes.data();
    world.width = w;
    world.height = h;
    // get_pixel_format reads the format back from here; a world built by hand needs this field set
    // too.
    world.host_private = format;
}

// Valid for 8-bit buffers only, since it steps 4 bytes per pixel. Coordinates are not checked.
PF_Pixel8& HostBuffer::px8(int x, int y) {
    return *reinterpret_cast<PF_Pixel8*>(bytes.data() + y * world.rowbytes + x * 4);
}

FakeHost::FakeHost(FakeHostOptions options)
    : params(kParamCount, nullptr), options_(options), values_(kParamCount) {
    // Remembering the previous host lets the destructor bring it back when a nested one ends.
    outer_ = g_current;
    g_current = this;

    broker_.AcquireSuite = &FakeHost::acquire;
    broker_.ReleaseSuite = &FakeHost::release;
    world_suite_.PF_GetPixelFormat = &FakeHost::get_pixel_format;
    // Only param_utils_ is filled. param_utils_without_state_ keeps its zero initialisation, so
    // its entries are null, PF_UpdateParamUI included.
    param_utils_.PF_GetCurrentState = &FakeHost::get_current_state;
    param_utils_.PF_AreStatesIdentical = &FakeHost::are_states_identical;
    param_utils_.PF_UpdateParamUI = &FakeHost::update_param_ui;
    app_suite_.PF_AppGetLanguage = &FakeHost::get_language;

    in.pica_basicP = &broker_;
    // Gives the effect a non-null reference; the callbacks ignore it and use current().
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in.version_major = 13;
    in.version_minor = 28;
    in.current_time = 0;
    in.time_step = options_.time_step;
    in.time_scale = options_.time_scale;
    in.downsample_x = {1, 1};
    in.downsample_y = {1, 1};
    in.width = options_.width;
    in.height = options_.height;
    in.inter.checkout_param = &FakeHost::checkout_param;
    in.inter.checkin_param = &FakeHost::checkin_param;
    in.inter.add_param = &FakeHost::add_param;
    in.inter.register_custom_ui = &FakeHost::register_custom_ui;

    pre_render_cb.checkout_layer = &FakeHost::checkout_layer;
    smart_render_cb.checkout_layer_pixels = &FakeHost::checkout_layer_pixels;
    smart_render_cb.checkin_layer_pixels = &FakeHost::checkin_layer_pixels;
    smart_render_cb.checkout_output = &FakeHost::checkout_output;

    // The input layer lives outside values_, so params[0] does not point at values_[0]. The other
    // pointers refer to elements of values_, which must therefore keep its size from here on.
    input_layer.param_type = PF_Param_LAYER;
    params[0] = &input_layer;
    for (int i = 1; i < kParamCount; ++i) params[i] = &values_[i];
    if (options_.table_defaults) fill_table_defaults();
}

FakeHost::~FakeHost() {
    // Hosts have to end in the reverse order of their creation, or this would restore a pointer to
    // one already gone.
    g_current = outer_;
}

// Uses the table position as the host index. It needs in.width and in.height for points, so the
// constructor calls it after filling those. Just the id, type and value are set, not limits or
// names.
void FakeHost::fill_table_defaults() {
    const auto table = param_table();
    for (int i = 1; i < kParamCount; ++i) {
        const ParamEntry& e = table[static_cast<size_t>(i)];
        PF_ParamDef& d = values_[static_cast<size_t>(i)];
        d.id = static_cast<A_long>(e.id);
        switch (e.kind) {
            case ParamKind::FloatSlider:
                d.param_type = PF_Param_FLOAT_SLIDER;
                d.u.fs_d.value = e.default_value;
                break;
            case ParamKind::Slider:
                d.param_type = PF_Param_SLIDER;
                d.u.sd.value = static_cast<int32_t>(e.default_value);
                break;
            case ParamKind::Popup:
                d.param_type = PF_Param_POPUP;
                d.u.pd.value = static_cast<int32_t>(e.default_value);
                break;
            case ParamKind::Checkbox:
                d.param_type = PF_Param_CHECKBOX;
                d.u.bd.value = static_cast<int32_t>(e.default_value);
                break;
            case ParamKind::Angle:
                d.param_type = PF_Param_ANGLE;
                // Angles are 16.16 fixed-point degrees: 90 is stored as 90 * 65536 = 5898240.
                d.u.ad.value = PF_Fixed_FROM_DOUBLE(e.default_value);
                break;
            case ParamKind::Color:
                d.param_type = PF_Param_COLOR;
                d.u.cd.value = PF_Pixel{255, e.default_rgb[0], e.default_rgb[1], e.default_rgb[2]};
                break;
            case ParamKind::Point:
                // The host turns percentage defaults into layer pixels.
                d.param_type = PF_Param_POINT;
                // A default of 50 percent on a 400-pixel layer is 200 pixels, stored as 200 *
                // 65536 = 13107200.
                d.u.td.x_value = PF_Fixed_FROM_DOUBLE(e.default_x_pct / 100.0 * in.width);
                d.u.td.y_value = PF_Fixed_FROM_DOUBLE(e.default_y_pct / 100.0 * in.height);
                break;
            // Other kinds get no value but keep their slot, so the indices after them do not
            // shift.
            default:
                d.param_type = PF_Param_NO_DATA;
                break;
        }
    }
}

FakeHost& FakeHost::current() {
    return *g_current;
}

// The out record is not cleared between commands, so what one command writes there is still
// present at the next.
PF_Err FakeHost::call(PF_Cmd cmd, void* extra, PF_LayerDef* output) {
    if (options_.effect_main == nullptr) std::abort();  // built without an effect to call
    return options_.effect_main(cmd, &in, &out, params.data(), output, extra);
}

void FakeHost::setup() {
    call(PF_Cmd_GLOBAL_SETUP);
    // Starting from an empty list lets setup() run again without appending a second set of
    // controls. The error codes of both commands are dropped; a test that needs them uses call()
    // directly.
    registered.clear();
    call(PF_Cmd_PARAMS_SETUP);
    // The input layer is not registered, so the first registration belongs to host index 1.
    // Registrations beyond the size of values_ are ignored.
    for (std::size_t i = 0; i < registered.size() && i + 1 < values_.size(); ++i) {
        PF_ParamDef& v = values_[i + 1];
        // Assigning into the existing element keeps the pointers in params valid.
        v = registered[i].def;
        // The default is a percentage in 16.16: 50 percent is 3276800, which on a 64-pixel width
        // becomes 32 pixels, or 2097152.
        if (v.param_type == PF_Param_POINT) {
            // The host turns percentage defaults into layer pixels.
            v.u.td.x_value = static_cast<PF_Fixed>(
                std::lround(v.u.td.x_dephault / 65536.0 / 100.0 * in.width * 65536.0));
            v.u.td.y_value = static_cast<PF_Fixed>(
                std::lround(v.u.td.y_dephault / 65536.0 / 100.0 * in.height * 65536.0));
        }
        // Without this a control could look as if the user had just changed it.
        v.change_flags = 0;
    }
}

PF_ParamDef& FakeHost::value(ParamId id) {
    // at() throws std::out_of_range if the id maps outside the control array.
    return values_.at(static_cast<std::size_t>(host_index(id)));
}

// The union member is chosen by the type the control holds now, so the control must already be
// registered or filled from the table.
void FakeHost::set_int(ParamId id, int32_t v) {
    PF_ParamDef& d = value(id);
    switch (d.param_type) {
        case PF_Param_POPUP:
            d.u.pd.value = v;
            break;
        case PF_Param_CHECKBOX:
            d.u.bd.value = v;
            break;
        default:
            d.u.sd.value = v;
            break;
    }
}

// Takes layer pixels, not the percentages that defaults use.
void FakeHost::set_point(ParamId id, double x, double y) {
    value(id).u.td.x_value = PF_Fixed_FROM_DOUBLE(x);
    value(id).u.td.y_value = PF_Fixed_FROM_DOUBLE(y);
}

void FakeHost::set_angle_degrees(ParamId id, double degrees) {
    value(id).u.ad.value = PF_Fixed_FROM_DOUBLE(degrees);
}

void FakeHost::set_layer_version(int32_t param, uint32_t version) {
    // get_current_state reads the versions under the same lock, so a test may change one while
    // other threads query.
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

// ---------------------------------------------------------------------------
// Broker and suites.

PF_Err FakeHost::update_param_ui(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def) {
    if (def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    current().ui_updates.push_back(index);
    return PF_Err_NONE;
}

// Answers on an exact name and version. An unknown suite, a wrong version or one switched off by
// the test returns an error and leaves *suite untouched.
PF_Err FakeHost::acquire(const char* name, int32_t version, const void** suite) {
    FakeHost& host = current();
    if (std::strcmp(name, kPFAppSuite) == 0 && version == kPFAppSuiteVersion1) {
        // The App Suite returns before the counter below, and release() skips it as well, so
        // suites_held() stays balanced without it.
        if (!host.app_suite_available) return PF_Err_BAD_CALLBACK_PARAM;
        *suite = &host.app_suite_;
        return PF_Err_NONE;
    }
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
    // Counted after success only, because a refused suite has nothing to release.
    ++host.acquired_;
    return PF_Err_NONE;
}

PF_Err FakeHost::release(const char* name, int32_t) {
    if (std::strcmp(name, kPFAppSuite) == 0) return PF_Err_NONE;
    ++current().released_;
    return PF_Err_NONE;
}

PF_Err FakeHost::get_language(char tag[PF_APP_LANG_TAG_SIZE]) {
    // Cuts a longer tag to the buffer and always terminates it.
    std::snprintf(tag, PF_APP_LANG_TAG_SIZE, "%s", current().language_tag.c_str());
    return PF_Err_NONE;
}

PF_Err FakeHost::get_pixel_format(const PF_EffectWorld* world, PF_PixelFormat* format) {
    FakeHost& host = current();
    // Counted before the error check, so failed queries show in the total. The state and compare
    // calls below count the same way.
    ++host.pixel_format_calls_;
    if (host.pixel_format_error != PF_Err_NONE) return host.pixel_format_error;
    *format = world->host_private;
    return PF_Err_NONE;
}

PF_Err FakeHost::get_current_state(PF_ProgPtr, PF_ParamIndex index, const A_Time* start,
                                   const A_Time* duration, PF_State* state) {
    FakeHost& host = current();
    ++host.state_calls_;
    if (host.state_error != PF_Err_NONE) return host.state_error;
    std::lock_guard<std::mutex> lock(host.mutex_);
    // The span is kept for the test but left out of the state, so queries of one layer at two
    // times compare as identical while its version stays the same.
    host.last_start_ = *start;
    host.last_duration_ = *duration;
    const auto version = host.versions_.find(index);
    state->words[0] = static_cast<uint32_t>(index);
    state->words[1] = version == host.versions_.end() ? 0 : version->second;
    // The serial makes equal content differ in its bytes: layer 3 at version 5 may give {3, 5, 17,
    // 0} and then {3, 5, 18, 0}.
    state->words[2] = ++host.serial_;
    state->words[3] = 0;
    return PF_Err_NONE;
}

// Compares index and version and skips the serial, so {3, 5, 17, 0} and {3, 5, 18, 0} match, while
// a new version gives a miss.
PF_Err FakeHost::are_states_identical(PF_ProgPtr, const PF_State* a, const PF_State* b,
                                      PF_Boolean* identical) {
    FakeHost& host = current();
    ++host.compare_calls_;
    if (host.compare_error != PF_Err_NONE) return host.compare_error;
    *identical = a->words[0] == b->words[0] && a->words[1] == b->words[1];
    return PF_Err_NONE;
}

// ---------------------------------------------------------------------------
// Interaction callbacks.

PF_Err FakeHost::add_param(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def) {
    FakeHost& host = current();
    // Only -1, meaning append, is accepted, so the order of the calls decides each control's host
    // index.
    if (index != -1) return PF_Err_INVALID_INDEX;
    // With a value of 2 the first two calls succeed and the third fails. A failed call adds
    // nothing, so a retry fails too; the default of -1 never matches.
    if (static_cast<int>(host.registered.size()) == host.add_param_fail_at) {
        return host.add_param_error;
    }
    // This copies the record but not the texts it points to. Tests should read popup_names and
    // label, as the pointers inside def may not outlive the call.
    Registered r{*def, {}, {}};
    // A real host copies the texts during the call.
    if (def->param_type == PF_Param_POPUP && def->u.pd.names) r.popup_names = def->u.pd.names;
    if (def->param_type == PF_Param_BUTTON && def->u.button_d.label) {
        r.label = def->u.button_d.label;
    }
    host.registered.push_back(std::move(r));
    return PF_Err_NONE;
}

PF_Err FakeHost::register_custom_ui(PF_ProgPtr, A_long flags) {
    FakeHost& host = current();
    ++host.custom_ui_calls;
    host.custom_ui_flags = flags;
    return PF_Err_NONE;
}

PF_Err FakeHost::checkout_param(PF_ProgPtr, PF_ParamIndex index, A_long time, A_long, A_u_long,
                                PF_ParamDef* param) {
    FakeHost& host = current();
    // Comes before the range check and the counter, so the failing index may be any number and a
    // failed checkout needs no matching checkin.
    if (index == host.fail_param_index) return host.fail_param_error;
    if (index < 0 || index >= kParamCount) return PF_Err_INVALID_INDEX;
    ++host.param_checkouts;
    *param = *host.params[static_cast<std::size_t>(index)];
    // Changes below go to the caller's copy, not the stored control. Index 0 takes this path too,
    // and a layer without an entry in legacy_layers comes back as an empty world.
    if (param->param_type == PF_Param_LAYER) {
        host.legacy_layer_checkouts.emplace_back(index, time);
        const auto it = host.legacy_layers.find(index);
        param->u.ld = it != host.legacy_layers.end() ? it->second : PF_EffectWorld{};
    } else if (param_at(index) == pid::kUnfoldProgress) {
        // The time is logged even when progress_at is not set and the stored value is returned.
        host.progress_times.push_back(time);
        if (host.progress_at) param->u.fs_d.value = host.progress_at(time);
    }
    return PF_Err_NONE;
}

PF_Err FakeHost::checkin_param(PF_ProgPtr, PF_ParamDef*) {
    ++current().param_checkins;
    return PF_Err_NONE;
}

PF_Err FakeHost::checkout_layer(PF_ProgPtr, PF_ParamIndex index, A_long checkout_id,
                                const PF_RenderRequest*, A_long time, A_long, A_u_long,
                                PF_CheckoutResult* result) {
    FakeHost& host = current();
    // Logged before the failure check, so unlike parameter checkouts a failing one is recorded.
    host.layer_checkouts.push_back({index, checkout_id, time});
    if (index == host.fail_layer_index) return host.fail_layer_error;
    const auto it = host.layer_results.find(index);
    // An entry set by the test wins, even for the input layer. Otherwise index 0 reports the whole
    // layer, (0, 0, 64, 48) by default, and other layers an empty result.
    if (it != host.layer_results.end()) {
        *result = it->second;
    } else if (index == 0) {
        const PF_LRect whole{0, 0, host.in.width, host.in.height};
        *result = PF_CheckoutResult{whole, whole, host.in.width, host.in.height};
    } else {
        *result = PF_CheckoutResult{};
    }
    return PF_Err_NONE;
}

PF_Err FakeHost::checkout_layer_pixels(PF_ProgPtr, A_long checkout_id, PF_EffectWorld** pixels) {
    FakeHost& host = current();
    ++host.pixel_checkouts;
    // An id without pixels yields a null pointer and still succeeds, so the effect has to check
    // the pointer as well as the error.
    const auto it = host.layer_pixels.find(checkout_id);
    *pixels = it != host.layer_pixels.end() ? it->second : nullptr;
    return PF_Err_NONE;
}

PF_Err FakeHost::checkin_layer_pixels(PF_ProgPtr, A_long) {
    ++current().pixel_checkins;
    return PF_Err_NONE;
}

// Hands out null with success until the test sets output_world.
PF_Err FakeHost::checkout_output(PF_ProgPtr, PF_EffectWorld** output) {
    *output = current().output_world;
    return PF_Err_NONE;
}

}  // namespace korvane::test
