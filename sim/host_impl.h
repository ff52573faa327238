// Inside the simulated host: the state of one host (Host::Impl) and of one
// EffectMain call (CallContext), shared by the host's sources. Not part of
// the sim API.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ae/pf_host.h"
#include "platform/ae/pf_smart_render.h"
#include "platform/ae/pf_suites.h"
#include "sim/custom_ui.h"
#include "sim/host.h"
#include "sim/log_capture.h"

namespace korvane::sim {

struct LayerEntry {
    std::shared_ptr<const Layer> layer;
    uint32_t serial = 0;  // process-unique, renewed whenever the pixels change
};

struct ParamState {
    std::optional<Value> value;  // empty: the registered default
    std::vector<Keyframe> keys;
    // The rest of the control's stream: its expression (UTF-16, as the host
    // keeps it) and whether it is on, and the hidden flag (empty: as the
    // definition was registered).
    std::u16string expression;
    bool expression_on = false;
    std::optional<bool> hidden;
};

// A host call the tests made fail: from its `skip`+1-th call on, it returns `err`.
struct InjectedFailure {
    PF_Err err = PF_Err_NONE;
    int skip = 0;
    int calls = 0;
};

// Process-unique serial numbers: layer states of different hosts never match.
uint32_t next_serial();

struct Host::Impl {
    Impl() = default;
    // Global setdown when global setup ran, then the library is closed.
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    HostOptions options;
    std::unique_ptr<LogCapture> log;
    void* handle = nullptr;
    PF_PluginDataEntryFunc2 entry = nullptr;
    PF_EffectMainFunc main = nullptr;
    PluginInfo info;
    int registration_calls = 0;
    CommandResult global_setup;
    CommandResult params_setup;
    bool set_up = false;
    uint32_t serial = next_serial();

    // Everything below is guarded by `mutex`.
    mutable std::mutex mutex;
    std::vector<ParamDefinition> defs;  // by host index; 0 is the input layer
    // Names to look controls up by: as registered (they stay valid when the
    // effect renames a control later) and as registered under the other
    // language.
    std::vector<std::string> registered_names;
    std::vector<std::string> other_names;
    std::vector<std::vector<std::string>> other_items;  // popup items, other language
    std::vector<ParamState> values;
    std::map<int, LayerEntry> layers;
    int next_layer = 0;
    int input = -1;
    A_long current_time = 0;
    std::vector<UiUpdate> ui_updates;
    A_long custom_ui_flags = 0;
    std::map<std::string, InjectedFailure> failures;  // by host call name
    std::vector<std::string> registrations;           // AEGP_RegisterWithAEGP names, in order
    int open_handles = 0;  // effects, streams, memory and batches not yet given back

    // The error a failing host call returns, or PF_Err_NONE; counts the call.
    PF_Err injected_locked(const char* call);
    bool stream_hidden_locked(int index) const;

    int index_locked(const ParamRef& ref) const;
    const LayerEntry& layer_locked(LayerRef ref) const;
    // Value of a control at host time t (fractional when asked in another
    // time scale); point defaults follow the input layer's size.
    Value value_locked(int index, double t) const;
    void store_locked(int index, const Value& value, const std::string& what);
    int64_t frame_of(double t) const;
    int input_width_locked() const;
    int input_height_locked() const;
};

// State shared by the two calls of one smart render (or used by one legacy
// render): what the effect checked out, the output, the abort switches.
struct SmartCheckout {
    LayerCheckout record;
    std::shared_ptr<const Layer> layer;  // null: the control names no layer
    std::shared_ptr<const Image> frame;
    int origin_x = 0, origin_y = 0;  // downsampled placement of the layer
    std::unique_ptr<PixelBuffer> pixels;
    uint64_t checksum = 0;
    bool pixels_out = false;
};

struct RenderSession {
    const RenderRequest* request = nullptr;
    RenderResult* result = nullptr;
    std::map<A_long, SmartCheckout> checkouts;
    std::unique_ptr<PixelBuffer> output;
    LayerRect output_rect;
    std::atomic<int> abort_polls{0};
    std::atomic<bool> aborted{false};
};

inline constexpr uint64_t kContextMagic = 0x6b6f7276616e6531ull;

// One EffectMain call. PF_InData::effect_ref points here, so every callback
// finds the call it belongs to, whichever thread of the effect makes it.
struct CallContext {
    uint64_t magic = kContextMagic;
    Host::Impl* host = nullptr;
    PF_Cmd cmd = PF_Cmd_ABOUT;
    PF_InData in_data{};
    PF_OutData out_data{};
    PixelFormat depth = PixelFormat::Argb8;
    std::optional<PixelFormat> input_depth;
    PF_RationalScale ds_x{1, 1};
    PF_RationalScale ds_y{1, 1};
    CommandResult* result = nullptr;
    RenderSession* session = nullptr;
    // Parameter setup: where add_param puts the definitions; the language
    // reported while registering (empty: the host's).
    std::vector<ParamDefinition>* registering = nullptr;
    std::string language;
    bool record_custom_ui = true;

    // Guards what follows: the effect may call back from several threads.
    std::mutex mutex;
    struct HeldLayer {
        std::unique_ptr<PixelBuffer> buffer;
        uint64_t checksum = 0;
        int index = 0;
    };
    std::map<const void*, HeldLayer> param_layers;
    int param_checkouts = 0;
    int param_checkins = 0;
    std::map<std::string, int> suites_held;
    std::exception_ptr failure;  // the first sim::Error raised inside a callback

    CallContext(Host::Impl& h, PF_Cmd c, CommandResult& r);
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    // Records a complaint about the effect's use of the interface.
    void complain(const std::string& text);
    void complain_locked(const std::string& text);  // with `mutex` held
    // Records a sim failure raised while serving a callback; it is rethrown
    // when the command returns.
    void fail(std::exception_ptr error);
};

// UTF-8 and UTF-16, as the host's stream services exchange names and expressions.
std::u16string to_utf16(const std::string& utf8);
std::string to_utf8(const std::u16string& utf16);

// The AEGP suite tables, or null for another name or version.
const void* find_aegp_suite(const char* name, int32_t version);

// Interface tables handed to the effect.
const PF_InteractCallbacks& interact_callbacks();
const SPBasicSuite* suite_broker();
PF_PreRenderCallbacks* pre_render_callbacks();
PF_SmartRenderCallbacks* smart_render_callbacks();

// Registers a live host; the newest one serves broker calls from threads
// without a current call (the broker's functions carry no context).
void set_fallback_host(Host::Impl* host);
void clear_fallback_host(Host::Impl* host);

// The call this thread is serving, or null (a thread the effect started).
CallContext* current_call();

// Calls EffectMain with `ctx` as the thread's current call.
PF_Err invoke(CallContext& ctx, PF_ParamDef** params, PF_LayerDef* output, void* extra);
// After the command: complains about what the effect left checked out or
// acquired, copies the output record into the result, and rethrows a sim
// failure raised inside a callback.
void finish(CallContext& ctx);

// A pen, brush, font or path the effect got from the drawing supplier.
struct DrawObject {
    enum class Kind { Pen, Brush, Font, Path } kind = Kind::Pen;
    Rgba color;
    float size = 0;
    std::vector<DRAWBOT_RectF32> rects;  // a path's rectangles
};

// One event sent to a control area (Host::ui_event), on the thread that runs
// it: the window's context, the canvas and what the effect drew and showed.
struct UiSession {
    const UiEvent* event = nullptr;
    UiEventResult* result = nullptr;
    Image* canvas = nullptr;
    PF_Context context{0x4b6f7276u, PF_Window_EFFECT};
    int window = 0;  // the foreground window's identity is its address
    std::vector<std::unique_ptr<DrawObject>> objects;
    std::vector<std::string> complaints;
};

// The session the calling thread serves, or null; set by Host::ui_event.
UiSession* current_ui_session();
void set_current_ui_session(UiSession* session);

// The custom-interface and drawing suites, or null for another name or version.
const void* find_drawing_suite(const char* name, int32_t version);
// PF AE App Suite 6's redraw request.
PF_Err invalidate_rect(PF_ContextH context, const PF_Rect* rect);

// `utf8` cut with an end ellipsis to `max_width` at `size`, as the host draws it.
std::string cut_text(const std::string& utf8, float size, float max_width);

// Content checksum of a buffer's pixel memory (padding included).
uint64_t buffer_checksum(const PixelBuffer& buffer);

}  // namespace korvane::sim
