// Loading and registration, control values, layers and the interface
// commands of the simulated host. Rendering is in host_render.cpp.
#include "sim/host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sim/host_impl.h"
#include "sim/plugin_library.h"
#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

// Loads one plug-in, has it register itself and its controls, then keeps the control values,
// layers and current time that commands work on. Construction runs in a fixed order: open the
// library, register, global setup, parameter setup and, if asked, a second parameter setup for the
// names in the other language. Control data lives in parallel vectors with one slot per host
// index, slot 0 being the input layer. A command copies the current values into a parameter array,
// calls the effect without holding the mutex, and stores back what the effect marked as changed.
// Helpers ending in _locked expect the caller to hold the mutex.
std::string text_or_empty(const char* s) {
    return s != nullptr ? std::string(s) : std::string();
}

// The plug-in calls this from its entry function, with the host pointer that register_plugin
// passed in. The strings are copied, so the plug-in need not keep them alive.
PF_Err on_register(void* host_ptr, const PF_PluginInfo* info) {
    auto* h = static_cast<Host::Impl*>(host_ptr);
    if (h == nullptr || info == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Counted per accepted call, because register_plugin requires exactly one.
    ++h->registration_calls;
    PluginInfo& p = h->info;
    p.name = text_or_empty(info->name);
    p.match_name = text_or_empty(info->match_name);
    p.category = text_or_empty(info->category);
    p.entry_point = text_or_empty(info->entry_point);
    p.kind = text_or_empty(info->kind);
    p.support_url = text_or_empty(info->support_url);
    p.api_major = info->api_version_major;
    p.api_minor = info->api_version_minor;
    p.reserved_info = info->reserved_info;
    p.version = info->version;
    p.out_flags = info->out_flags;
    p.out_flags2 = info->out_flags2;
    return PF_Err_NONE;
}

// Error 4 with the message bad layer gives: error 4 ("bad layer"). Without a message only the
// number remains.
std::string code_text(PF_Err err, const std::string& message) {
    std::string s = "error " + std::to_string(err);
    if (!message.empty()) s += " (\"" + message + "\")";
    return s;
}

// Runs before anything is loaded. Both time values are divisors later: the scale in value_locked,
// the step in frame_of and frame_time.
void check_options(const HostOptions& o) {
    if (o.time_scale == 0) throw Error("host time scale must be above 0");
    if (o.time_step <= 0) throw Error("host time step (one frame) must be above 0");
    // The length must stay below the tag size so that the terminating zero still fits.
    if (o.language.empty() || o.language.size() >= PF_APP_LANG_TAG_SIZE) {
        throw Error("language tag '" + o.language + "' must have 1.." +
                    std::to_string(PF_APP_LANG_TAG_SIZE - 1) + " characters");
    }
}

ParamDefinition input_definition() {
    PF_ParamDef d{};
    d.param_type = PF_Param_LAYER;
    // The struct starts zeroed and at most size - 1 characters are copied, so the name is
    // terminated.
    std::strncpy(d.name, "Input", sizeof d.name - 1);
    return ParamDefinition(d);
}

// The tag of the other interface language, for learning names in both.
std::string other_language(const std::string& tag) {
    // Only the first two letters count, in either case: zh_TW gives en_US, while ja_JP, like
    // en_US, gives zh_CN.
    const bool chinese =
        tag.size() >= 2 && (tag[0] == 'z' || tag[0] == 'Z') && (tag[1] == 'h' || tag[1] == 'H');
    return chinese ? "en_US" : "zh_CN";
}

// Values of every control at time t for a command's parameter array.
struct ParamArray {
    std::vector<PF_ParamDef> defs;
    // Points into `defs`, so it may be filled only once that vector has its final size; growing it
    // later would leave dangling pointers.
    std::vector<PF_ParamDef*> pointers;
};

}  // namespace

// One counter for the whole process, so layers of different hosts draw from the same series. It is
// atomic because each host has only its own mutex.
uint32_t next_serial() {
    static std::atomic<uint32_t> serial{1};
    return serial.fetch_add(1);
}

// ---------------------------------------------------------------------------
// Host::Impl helpers (the caller holds `mutex`).

int Host::Impl::index_locked(const ParamRef& ref) const {
    const int count = static_cast<int>(defs.size());
    if (const Index* i = ref.index()) {
        if (i->value < 0 || i->value >= count) {
            throw Error("host index " + std::to_string(i->value) + " is outside 0.." +
                        std::to_string(count - 1));
        }
        return i->value;
    }
    std::vector<int> found;
    if (const Id* id = ref.id()) {
        // The id search starts at 1, so the input layer can be reached by index or name but not by
        // id.
        for (int i = 1; i < count; ++i) {
            if (defs[static_cast<std::size_t>(i)].id() == id->value) found.push_back(i);
        }
    } else {
        const std::string& name = *ref.name();
        // An empty name matches nothing; otherwise it would match each control whose
        // other-language name was not learned.
        for (int i = 0; i < count && !name.empty(); ++i) {
            const auto k = static_cast<std::size_t>(i);
            // A control is added once even when several of its names match, so a name that is the
            // same in both languages is not ambiguous.
            if (defs[k].name() == name || registered_names[k] == name || other_names[k] == name) {
                found.push_back(i);
            }
        }
    }
    if (found.empty()) {
        throw Error(ref.id() != nullptr ? "no control has " + ref.describe()
                                        : "no control is named '" + *ref.name() + "'");
    }
    if (found.size() > 1) {
        std::string list;
        // The message lists at most six indices and marks the rest with dots.
        for (std::size_t k = 0; k < found.size() && k < 6; ++k) {
            list += (k != 0 ? ", " : "") + std::to_string(found[k]);
        }
        if (found.size() > 6) list += ", ...";
        throw Error(ref.describe() + " is ambiguous: it names host indices " + list +
                    "; name the control by host index" +
                    (ref.id() != nullptr ? std::string() : std::string(" or ParamId")));
    }
    return found.front();
}

const LayerEntry& Host::Impl::layer_locked(LayerRef ref) const {
    auto it = layers.find(ref.id);
    if (it == layers.end()) throw Error("layer " + std::to_string(ref.id) + " does not exist");
    return it->second;
}

// Without an input layer the size is 0, and that is what default values are then computed from.
int Host::Impl::input_width_locked() const {
    return input >= 0 ? layers.at(input).layer->width() : 0;
}

int Host::Impl::input_height_locked() const {
    return input >= 0 ? layers.at(input).layer->height() : 0;
}

int64_t Host::Impl::frame_of(double t) const {
    // Rounds down and not towards zero: with a step of 100, time 250 is frame 2 and time -1 is
    // frame -1.
    return static_cast<int64_t>(std::floor(t / static_cast<double>(options.time_step)));
}

// Keyframes come first, then a fixed value, then the control's default. Index 0 is answered from
// `input`, since the input layer has no value of its own.
Value Host::Impl::value_locked(int index, double t) const {
    if (index == 0) return LayerRef{input};
    const ParamDefinition& def = defs[static_cast<std::size_t>(index)];
    const ParamState& s = values[static_cast<std::size_t>(index)];
    if (!s.keys.empty()) {
        // Outside the animated span the nearest end key holds. These two returns also guarantee
        // that the search below finds a key on both sides.
        if (t <= s.keys.front().time) return s.keys.front().value;
        if (t >= s.keys.back().time) return s.keys.back().value;
        // Finds the first key strictly after t. With keys at 0, 100 and 200 and t = 100, that is
        // the key at 200, so the segment begins exactly on the key at 100.
        const auto next = std::upper_bound(
            s.keys.begin(), s.keys.end(), t,
            [](double time, const Keyframe& k) { return time < static_cast<double>(k.time); });
        return interpolate(def, *(next - 1), *next, t,
                           1.0 / static_cast<double>(options.time_scale));
    }
    if (s.value) return *s.value;
    // The default is computed on each read, so that of an unset control can follow a change of
    // input size.
    return def.default_value(input_width_locked(), input_height_locked());
}

// Stores a value the way an edit in the interface would, so animation is kept, whereas
// Host::set_value discards it. The checks come first and throw, leaving the old state untouched.
void Host::Impl::store_locked(int index, const Value& value, const std::string& what) {
    const ParamDefinition& def = defs[static_cast<std::size_t>(index)];
    def.check(value, what);
    if (const LayerRef* l = std::get_if<LayerRef>(&value); l != nullptr && !l->none()) {
        layer_locked(*l);
    }
    ParamState& s = values[static_cast<std::size_t>(index)];
    if (s.keys.empty()) {
        s.value = value;
        return;
    }
    // An animated control takes the change as a keyframe at the current time.
    auto it = std::lower_bound(s.keys.begin(), s.keys.end(), current_time,
                               [](const Keyframe& k, A_long time) { return k.time < time; });
    if (it != s.keys.end() && it->time == current_time) {
        it->value = value;
    } else {
        // A new key takes over the interpolation of the key before it. With keys at 0 and 100 and
        // the current time 40, it copies that of key 0; before the first key it is linear.
        const Interp interp = it != s.keys.begin() ? (it - 1)->interp : Interp::Linear;
        s.keys.insert(it, Keyframe{current_time, value, interp});
    }
}

// Also runs when Host's constructor throws, so it must cope with a half-loaded plug-in: setdown is
// sent only after a successful global setup. The library is closed after that, since its code must
// still be loaded for the call.
Host::Impl::~Impl() {
    if (set_up && main != nullptr) {
        CommandResult ignored;
        CallContext ctx(*this, PF_Cmd_GLOBAL_SETDOWN, ignored);
        invoke(ctx, nullptr, nullptr, nullptr);
    }
    if (handle != nullptr) close_plugin_library(handle);
    clear_fallback_host(this);
}

// ---------------------------------------------------------------------------
// Loading.

namespace {

// Opens the library and finds its two entry points.
void load_plugin(Host::Impl& h, const std::string& plugin_path) {
    // The handle is stored at once, so the destructor closes the library if an entry point turns
    // out to be missing.
    h.handle = open_plugin_library(plugin_path);
    h.entry = reinterpret_cast<PF_PluginDataEntryFunc2>(
        plugin_symbol(h.handle, "PluginDataEntryFunction2"));
    h.main = reinterpret_cast<PF_EffectMainFunc>(plugin_symbol(h.handle, "EffectMain"));
    if (h.entry == nullptr || h.main == nullptr) {
        throw Error("the plug-in " + plugin_path + " does not export " +
                    (h.entry == nullptr ? "PluginDataEntryFunction2" : "EffectMain"));
    }
}

// Asks the plug-in to describe itself, exactly once.
void register_plugin(Host::Impl& h, const std::string& plugin_path) {
    // The host itself is passed as the opaque pointer and comes back as the first argument of
    // on_register. Success without a callback, or with two, counts as failure.
    const PF_Err reg = h.entry(&h, &on_register);
    if (reg != PF_Err_NONE || h.registration_calls != 1) {
        throw Error("registration of " + plugin_path + " failed: " + code_text(reg, "") +
                    ", register callback called " + std::to_string(h.registration_calls) +
                    " times");
    }
}

void run_global_setup(Host::Impl& h) {
    CallContext ctx(h, PF_Cmd_GLOBAL_SETUP, h.global_setup);
    h.global_setup.err = invoke(ctx, nullptr, nullptr, nullptr);
    finish(ctx);
    if (h.global_setup.err != PF_Err_NONE) {
        throw Error("global setup failed with " +
                    code_text(h.global_setup.err, h.global_setup.message));
    }
    // Set only after success; from here on the destructor owes the plug-in a setdown, even if
    // parameter setup fails.
    h.set_up = true;
}

// Registers the controls, after the input layer every effect has first.
void run_params_setup(Host::Impl& h) {
    std::vector<ParamDefinition> added;
    {
        CallContext ctx(h, PF_Cmd_PARAMS_SETUP, h.params_setup);
        ctx.registering = &added;
        h.params_setup.err = invoke(ctx, nullptr, nullptr, nullptr);
        finish(ctx);
        if (h.params_setup.err != PF_Err_NONE) {
            throw Error("parameter setup failed with " +
                        code_text(h.params_setup.err, h.params_setup.message));
        }
        // The effect must count the input layer too: three added controls require num_params to be
        // 4.
        if (h.params_setup.num_params != static_cast<A_long>(added.size()) + 1) {
            throw Error("parameter setup added " + std::to_string(added.size()) +
                        " definitions but set num_params to " +
                        std::to_string(h.params_setup.num_params) + " (expected " +
                        std::to_string(added.size() + 1) + " with the input layer)");
        }
    }
    h.defs.reserve(added.size() + 1);
    h.defs.push_back(input_definition());
    for (ParamDefinition& d : added) h.defs.push_back(std::move(d));
    // The vectors for values, names and menu items get the same length as `defs`, because one host
    // index is used for all of them.
    h.values.resize(h.defs.size());
    h.other_names.assign(h.defs.size(), std::string());
    h.other_items.assign(h.defs.size(), {});
    for (const ParamDefinition& d : h.defs) h.registered_names.push_back(d.name());
}

// A second registration under the other language, only to learn names;
// nothing of it is kept but the names.
void learn_other_names(Host::Impl& h) {
    std::vector<ParamDefinition> other;
    CommandResult learn;
    CallContext ctx(h, PF_Cmd_PARAMS_SETUP, learn);
    ctx.registering = &other;
    ctx.language = other_language(h.options.language);
    // Keeps the second run from being recorded as custom interface registration again.
    ctx.record_custom_ui = false;
    learn.err = invoke(ctx, nullptr, nullptr, nullptr);
    finish(ctx);
    // Names are matched by position, so they are trusted only if the count and each id and type
    // agree with the first run.
    bool same_shape = learn.err == PF_Err_NONE && other.size() + 1 == h.defs.size();
    for (std::size_t i = 0; same_shape && i < other.size(); ++i) {
        same_shape = other[i].id() == h.defs[i + 1].id() && other[i].type() == h.defs[i + 1].type();
    }
    if (same_shape) {
        for (std::size_t i = 0; i < other.size(); ++i) {
            // The learned list has no input layer, hence the shift by one: its entry 0 belongs to
            // host index 1.
            h.other_names[i + 1] = other[i].name();
            h.other_items[i + 1] = other[i].popup_items();
        }
    } else {
        // The other names stay empty, and lookups then work with the names from the first
        // registration.
        h.params_setup.host_errors.push_back(
            "parameter setup under " + ctx.language +
            " registered another list of controls; names are known in one language only");
    }
}

}  // namespace

// The options are checked before they are moved, and stored before the log opens because it needs
// their directory. Each later step relies on the one before; if one throws, `impl_` is destroyed
// and undoes what was done.
Host::Host(const std::string& plugin_path, HostOptions options) : impl_(std::make_unique<Impl>()) {
    check_options(options);
    Impl& h = *impl_;
    h.options = std::move(options);
    h.log = std::make_unique<LogCapture>(h.options.log_directory);
    set_fallback_host(&h);

    load_plugin(h, plugin_path);
    register_plugin(h, plugin_path);
    run_global_setup(h);
    run_params_setup(h);
    if (h.options.learn_both_names) learn_other_names(h);
}

// Defaulted here, where Impl is a complete type; the unloading itself is in Impl's destructor.
Host::~Host() = default;

const HostOptions& Host::options() const {
    return impl_->options;
}

// True up to and including API 13.17: 12.99 and 13.17 are legacy, 13.18 and 14.0 are not.
bool Host::legacy() const {
    return impl_->options.api_major < 13 ||
           (impl_->options.api_major == 13 && impl_->options.api_minor <= 17);
}

const PluginInfo& Host::plugin_info() const {
    return impl_->info;
}

std::string Host::plugin_resource(const char* type, int number) const {
    // The qualifier selects the free function; without it the name would mean this member.
    return sim::plugin_resource(impl_->handle, type, number);
}

int Host::registration_calls() const {
    return impl_->registration_calls;
}

const CommandResult& Host::global_setup_result() const {
    return impl_->global_setup;
}

const CommandResult& Host::params_setup_result() const {
    return impl_->params_setup;
}

// ---------------------------------------------------------------------------
// Definitions and values.

int Host::param_count() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<int>(impl_->defs.size());
}

// Returns a copy made under the lock, so the caller can keep using it without the mutex.
ParamDefinition Host::definition(const ParamRef& ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->defs[static_cast<std::size_t>(impl_->index_locked(ref))];
}

std::vector<ParamDefinition> Host::definitions() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->defs;
}

// Takes the mutex, which is not recursive, so code already holding it must call index_locked
// instead.
int Host::index_of(const ParamRef& ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->index_locked(ref);
}

// Empty for the input layer, and for the other controls too when learning was switched off or the
// two registrations differed.
std::string Host::other_name(const ParamRef& ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->other_names[static_cast<std::size_t>(impl_->index_locked(ref))];
}

std::vector<std::string> Host::other_popup_items(const ParamRef& ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->other_items[static_cast<std::size_t>(impl_->index_locked(ref))];
}

void Host::set(const ParamRef& ref, double number) {
    set_value(ref, Value(number));
}

void Host::set(const ParamRef& ref, Point point) {
    set_value(ref, Value(point));
}

void Host::set(const ParamRef& ref, Color color) {
    set_value(ref, Value(color));
}

void Host::set(const ParamRef& ref, LayerRef layer) {
    set_value(ref, Value(layer));
}

// Replaces whatever the control held, animation included. All checks come before the first change,
// so a value that is refused leaves the control as it was.
void Host::set_value(const ParamRef& ref, const Value& value) {
    Impl& h = *impl_;
    std::lock_guard<std::mutex> lock(h.mutex);
    const int index = h.index_locked(ref);
    if (index == 0) throw Error("the input layer is set with set_input, not as a value");
    const ParamDefinition& def = h.defs[static_cast<std::size_t>(index)];
    def.check(value, ref.describe());
    if (const LayerRef* l = std::get_if<LayerRef>(&value); l != nullptr && !l->none()) {
        h.layer_locked(*l);
    }
    ParamState& s = h.values[static_cast<std::size_t>(index)];
    s.value = value;
    s.keys.clear();
}

// Replaces the fixed value with an animation. The whole list is checked before it is stored, so
// one bad key leaves the control unchanged.
void Host::set_keyframes(const ParamRef& ref, std::vector<Keyframe> keys) {
    Impl& h = *impl_;
    std::lock_guard<std::mutex> lock(h.mutex);
    const int index = h.index_locked(ref);
    const ParamDefinition& def = h.defs[static_cast<std::size_t>(index)];
    const std::string what = ref.describe() + " ('" + def.name() + "')";
    if (index == 0 || def.type() == PF_Param_LAYER || def.type() == PF_Param_BUTTON ||
        !def.has_value() || (def.flags() & PF_ParamFlag_CANNOT_TIME_VARY) != 0) {
        throw Error(what + " cannot be animated");
    }
    if (keys.empty()) throw Error(what + ": an animation needs at least one keyframe");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        def.check(keys[i].value, what + " keyframe " + std::to_string(i));
        // Times must strictly increase because value_locked and store_locked search the keys by
        // halving; two keys at one time would also give a segment of zero length.
        if (i > 0 && keys[i].time <= keys[i - 1].time) {
            throw Error(what + ": keyframe times must increase (keyframe " + std::to_string(i) +
                        " at " + std::to_string(keys[i].time) + " follows " +
                        std::to_string(keys[i - 1].time) + ")");
        }
    }
    ParamState& s = h.values[static_cast<std::size_t>(index)];
    s.keys = std::move(keys);
    // A control holds either keys or a fixed value; dropping the old value here means nothing
    // stale can reappear later.
    s.value.reset();
}

std::vector<Keyframe> Host::keyframes(const ParamRef& ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->values[static_cast<std::size_t>(impl_->index_locked(ref))].keys;
}

void Host::reset(const ParamRef& ref) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // An empty state has neither keys nor a value, so reads fall back to the default.
    impl_->values[static_cast<std::size_t>(impl_->index_locked(ref))] = ParamState{};
}

Value Host::value_at(const ParamRef& ref, A_long time) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const int index = impl_->index_locked(ref);
    // Controls without a value are refused here because value_locked does not check for them.
    if (!impl_->defs[static_cast<std::size_t>(index)].has_value()) {
        throw Error(ref.describe() + " holds no value");
    }
    return impl_->value_locked(index, static_cast<double>(time));
}

namespace {

// The stored type must match exactly; nothing is converted, so asking a point control for a number
// throws and the message says what it holds.
template <typename T>
T value_as(const Value& v, const ParamRef& ref, const char* kind) {
    if (const T* x = std::get_if<T>(&v)) return *x;
    throw Error(ref.describe() + " does not hold " + kind + "; it holds " + describe(v));
}

}  // namespace

double Host::number_at(const ParamRef& ref, A_long time) const {
    return value_as<double>(value_at(ref, time), ref, "a number");
}

Point Host::point_at(const ParamRef& ref, A_long time) const {
    return value_as<Point>(value_at(ref, time), ref, "a point");
}

Color Host::color_at(const ParamRef& ref, A_long time) const {
    return value_as<Color>(value_at(ref, time), ref, "a colour");
}

LayerRef Host::layer_at(const ParamRef& ref, A_long time) const {
    return value_as<LayerRef>(value_at(ref, time), ref, "a layer");
}

// ---------------------------------------------------------------------------
// Layers and time.

LayerRef Host::add_layer(Layer layer) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const int id = impl_->next_layer++;
    impl_->layers[id] = LayerEntry{std::make_shared<const Layer>(std::move(layer)), next_serial()};
    return LayerRef{id};
}

LayerRef Host::add_layer(std::string name, Image still) {
    return add_layer(Layer::still(std::move(name), std::move(still)));
}

void Host::replace_layer(LayerRef ref, Layer layer) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Called for its check alone: the assignment below would otherwise create an entry for an
    // unknown layer.
    impl_->layer_locked(ref);
    impl_->layers[ref.id] =
        LayerEntry{std::make_shared<const Layer>(std::move(layer)), next_serial()};
}

// Gives the layer a new serial while its content stays the same object, so it counts as changed to
// code that compares serials.
void Host::touch_layer(LayerRef ref) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->layer_locked(ref);
    impl_->layers[ref.id].serial = next_serial();
}

void Host::set_layer_origin(LayerRef ref, int x, int y) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The stored layer is const and may be shared, so the origin is changed in a copy, which then
    // replaces the entry under a new serial.
    Layer moved = *impl_->layer_locked(ref).layer;
    moved.origin_x = x;
    moved.origin_y = y;
    impl_->layers[ref.id] =
        LayerEntry{std::make_shared<const Layer>(std::move(moved)), next_serial()};
}

// The layer must already have been added. Controls left at their default may read differently
// afterwards, as defaults depend on the input size.
void Host::set_input(LayerRef ref) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (ref.none()) throw Error("the input layer cannot be none");
    impl_->layer_locked(ref);
    impl_->input = ref.id;
}

// Adds a new layer on each call; the previous input stays in the list. The mutex is taken
// separately by the two calls, so the pair is not one atomic step.
LayerRef Host::set_input(Image still) {
    const LayerRef ref = add_layer("Input", std::move(still));
    set_input(ref);
    return ref;
}

LayerRef Host::input() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return LayerRef{impl_->input};
}

int Host::layer_width(LayerRef ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->layer_locked(ref).layer->width();
}

int Host::layer_height(LayerRef ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->layer_locked(ref).layer->height();
}

A_long Host::frame_time(int64_t frame) const {
    const int64_t step = impl_->options.time_step;
    // Dividing the limits avoids overflow in the test itself. With a step of 100, frame 21474836
    // gives 2147483600 and passes, while frame 21474837 is refused.
    if (frame < INT32_MIN / step || frame > INT32_MAX / step) {
        throw Error("frame " + std::to_string(frame) + " lies beyond the host's time range");
    }
    return static_cast<A_long>(frame * step);
}

// This is the time at which commands read the values, and where store_locked places a keyframe.
void Host::set_current_time(A_long time) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->current_time = time;
}

A_long Host::current_time() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->current_time;
}

// ---------------------------------------------------------------------------
// Interface commands.

CommandResult Host::command(PF_Cmd cmd, void* extra, bool with_params) {
    Impl& h = *impl_;
    switch (cmd) {
        case PF_Cmd_RENDER:
        case PF_Cmd_SMART_PRE_RENDER:
        case PF_Cmd_SMART_RENDER:
            throw Error("render commands go through smart_render or legacy_render");
        case PF_Cmd_GLOBAL_SETUP:
        case PF_Cmd_GLOBAL_SETDOWN:
        case PF_Cmd_PARAMS_SETUP:
            throw Error("the host runs setup and setdown itself when it loads and unloads");
        default:
            break;
    }
    CommandResult result;
    CallContext ctx(h, cmd, result);
    ParamArray array;
    {
        // Held only while the state is copied. The effect's code runs after its release, so a
        // callback that takes this non-recursive mutex does not deadlock.
        std::lock_guard<std::mutex> lock(h.mutex);
        ctx.in_data.current_time = h.current_time;
        ctx.in_data.width = h.input_width_locked();
        ctx.in_data.height = h.input_height_locked();
        if (with_params) {
            array.defs.resize(h.defs.size());
            for (std::size_t i = 0; i < h.defs.size(); ++i) {
                PF_ParamDef& d = array.defs[i];
                d = h.defs[i].def();
                // Layer controls and controls without a value go out just as they were registered.
                if (h.defs[i].type() != PF_Param_LAYER && h.defs[i].has_value()) {
                    h.defs[i].write(d, h.value_locked(static_cast<int>(i), h.current_time));
                }
            }
        }
    }
    if (cmd == PF_Cmd_QUERY_DYNAMIC_FLAGS) {
        // The effect adjusts the flags it declared at global setup.
        ctx.out_data.out_flags = h.global_setup.out_flags;
        ctx.out_data.out_flags2 = h.global_setup.out_flags2;
    }
    // Done after the array is complete, since resizing it would move the definitions these
    // pointers refer to.
    for (PF_ParamDef& d : array.defs) array.pointers.push_back(&d);
    result.err = invoke(ctx, with_params ? array.pointers.data() : nullptr, nullptr, extra);

    // Values the effect wrote are stored like a user's edit.
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        // Starts at 1 because the input layer cannot be written. Without parameters the array is
        // empty and the loop does nothing.
        for (std::size_t i = 1; i < array.defs.size(); ++i) {
            const PF_ParamDef& d = array.defs[i];
            // Only controls the effect flagged are read back; a value written without the flag is
            // dropped.
            if ((d.change_flags & PF_ChangeFlag_CHANGED_VALUE) == 0) continue;
            const ParamDefinition& def = h.defs[i];
            if (!def.has_value() || def.type() == PF_Param_LAYER) continue;
            try {
                h.store_locked(static_cast<int>(i), def.read(d),
                               "the value the effect wrote to index " + std::to_string(i));
                // Reached only if storing did not throw, so the list names just the values that
                // were accepted.
                result.changed.push_back(static_cast<int>(i));
            } catch (const Error& e) {
                // A refused value becomes a complaint, and the remaining controls are still
                // processed.
                ctx.complain(e.what());
            }
        }
    }
    finish(ctx);
    return result;
}

CommandResult Host::about(bool with_params) {
    return command(PF_Cmd_ABOUT, nullptr, with_params);
}

// The effect receives the host index, with the input layer counted as 0. The lookup releases the
// mutex before command takes it again.
CommandResult Host::user_changed_param(const ParamRef& ref) {
    PF_UserChangedParamExtra extra{};
    extra.param_index = index_of(ref);
    return command(PF_Cmd_USER_CHANGED_PARAM, &extra, true);
}

CommandResult Host::update_params_ui() {
    return command(PF_Cmd_UPDATE_PARAMS_UI, nullptr, true);
}

CommandResult Host::query_dynamic_flags() {
    return command(PF_Cmd_QUERY_DYNAMIC_FLAGS, nullptr, true);
}

// Returns a copy of what has gathered so far; the list keeps growing until clear_ui_updates, so
// clear it first to see the effect of a single command.
std::vector<UiUpdate> Host::ui_updates() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->ui_updates;
}

void Host::clear_ui_updates() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->ui_updates.clear();
}

A_long Host::custom_ui_flags() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->custom_ui_flags;
}

// ---------------------------------------------------------------------------
// Log.

std::string Host::log_path() const {
    // The log calls do not take the host's mutex; they go straight to the capture made in the
    // constructor.
    return impl_->log->path();
}

std::vector<std::string> Host::log_lines() const {
    return impl_->log->lines();
}

void Host::clear_log() {
    impl_->log->clear();
}

}  // namespace korvane::sim
