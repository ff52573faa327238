// The simulated host: loads an effect plug-in the way the compositing host
// does (dlopen, the registration export, then one EffectMain call per
// command) and plays the host's side of every command.
//
// A Host holds one effect instance: its control definitions as registered,
// a value per host index (static or keyframed), the layers it can hand out,
// and the suites the effect acquires through the broker. Renders may run on
// several threads at once; each render call gets its own host record, output
// record and buffers, and the shared state is guarded by one mutex.
//
// Misuse of this API and broken inputs raise sim::Error. Results of the
// effect (error codes, messages) come back in the command's result record.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ae/pf_host.h"
#include "platform/ae/pf_smart_render.h"
#include "sim/custom_ui.h"
#include "sim/layer.h"
#include "sim/param_definition.h"
#include "sim/param_value.h"
#include "sim/pixel_buffer.h"

namespace korvane::sim {

struct HostOptions {
    // What PF_AppGetLanguage reports, e.g. "en_US" or "zh_CN".
    std::string language = "en_US";
    // The effect API version the host speaks; 13.17 or older is a legacy host.
    A_long api_major = 13;
    A_long api_minor = 28;
    // Host time: `time_scale` units a second, one frame lasts `time_step`.
    A_u_long time_scale = 30;
    A_long time_step = 1;
    // Layout of every buffer the host makes (padding, row order).
    BufferLayout layout;
    // Depth of layer buffers checked out outside a render.
    PixelFormat project_depth = PixelFormat::Argb8;
    // Suite names the broker refuses, to see how the effect copes.
    std::vector<std::string> missing_suites;
    // Where the native log goes; empty: a private directory removed with the host.
    std::string log_directory;
    // Also run parameter setup once under the other language, so controls can
    // be named in English and Chinese whatever the host's language.
    bool learn_both_names = true;
    // Checksum every layer buffer handed to a smart render before and after,
    // to catch an effect writing into its input. A real host does not; a
    // renderer that only wants frames turns it off and saves two passes over
    // every input per frame.
    bool check_input_writes = true;
};

struct PluginInfo {
    std::string name, match_name, category, entry_point, kind, support_url;
    A_long api_major = 0, api_minor = 0, reserved_info = 0;
    A_u_long version = 0;
    A_long out_flags = 0, out_flags2 = 0;
};

enum class CheckoutVia { PreRender, Param };

// One layer the effect asked for: in smart pre-render (by checkout id) or
// through checkout_param (legacy render and other commands).
struct LayerCheckout {
    CheckoutVia via = CheckoutVia::Param;
    int index = 0;
    A_long checkout_id = -1;  // pre-render only
    A_long time = 0;          // host time (host time scale)
    int layer = -1;           // the layer handed out, -1 for none
    int64_t frame = 0;        // the frame of that layer whose pixels it shows
    LayerRect result_rect;    // pre-render only
    A_long ref_width = 0, ref_height = 0;
};

struct CommandResult {
    PF_Err err = PF_Err_NONE;
    std::string message;  // PF_OutData::return_msg
    A_u_long version = 0;
    A_long out_flags = 0;
    A_long out_flags2 = 0;
    A_long num_params = 0;
    std::vector<LayerCheckout> checkouts;
    // Host-side complaints about how the effect used the interface: unbalanced
    // checkouts, suites not released, padding overwritten, a bad index. Empty
    // for a well-behaved effect.
    std::vector<std::string> host_errors;
    // Indices whose values the effect wrote (change flag set) and the host stored.
    std::vector<int> changed;

    bool shows_error() const { return (out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0; }
};

// What an event in a control area did (Host::ui_event).
struct UiEventResult : CommandResult {
    A_long event_flags = 0;  // PF_EO_ flags the effect set
    A_long cursor = 0;       // the adjust-cursor answer
    Image canvas;            // the fresh canvas (empty when drawing into the caller's)
    std::vector<DrawnRect> rects;
    std::vector<DrawnText> texts;
    std::vector<ShownMenu> menus;
    std::vector<PF_Rect> redraws;  // PF_InvalidateRect calls
};

struct RenderRequest {
    A_long time = 0;  // host time
    PixelFormat depth = PixelFormat::Argb8;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    // Hand the input layer in another depth than the output (a host never
    // does; it shows how the effect reports the mismatch).
    std::optional<PixelFormat> input_depth;
    // The abort callback answers "stop" from its N-th poll on (1-based); -1 never.
    int abort_after_polls = -1;
    // Once a progress report reaches this percentage, progress and every later
    // abort poll answer "stop"; -1 never.
    int abort_at_progress = -1;
    // Smart render without the pre-render's data (the plan is still deleted).
    bool withhold_plan = false;
    // Fill the output buffer with a pattern before the effect writes it.
    bool poison_output = true;
};

struct RenderResult : CommandResult {
    bool smart = false;
    PF_Err pre_render_err = PF_Err_NONE;  // smart only
    LayerRect result_rect, max_result_rect;
    A_long pre_render_flags = 0;
    bool plan_handed_over = false;
    bool plan_deleted = false;
    std::vector<A_long> pixel_checkouts;  // smart: ids whose pixels the effect took
    bool output_checked_out = false;
    std::optional<PixelBuffer> output;
    std::vector<std::pair<A_long, A_long>> progress;
    int abort_polls = 0;
    bool abort_requested = false;
};

enum class RenderPath { Smart, Legacy };

struct UiUpdate {
    int index = 0;
    A_long id = 0;
    std::string name;
    A_long flags = 0;
    A_long ui_flags = 0;
};

// One row of the effect control panel as the host would draw it now.
struct PanelEntry {
    int index = 0;
    A_long id = 0;
    PF_ParamType type = PF_Param_RESERVED;
    std::string name;        // the definition's name, after the effect's updates
    bool visible = true;     // the stream's hidden flag is clear
    bool enabled = true;     // PF_PUI_DISABLED is clear
    bool collapsed = false;  // a group start with PF_ParamFlag_START_COLLAPSED
};

class Host {
public:
    // Loads the plug-in at `plugin_path`, registers it, runs global setup
    // and parameter setup. Throws Error when the file cannot be loaded, an
    // entry point is missing, or registration or a setup command fails.
    explicit Host(const std::string& plugin_path, HostOptions options = {});
    // Global setdown, then the library is closed.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const HostOptions& options() const;
    bool legacy() const;
    const PluginInfo& plugin_info() const;
    // The bytes of the library's resource `type` number `number`, as a host
    // reads them before loading the code (Windows); empty when it has none,
    // as a POSIX shared object never does.
    std::string plugin_resource(const char* type, int number) const;
    int registration_calls() const;
    const CommandResult& global_setup_result() const;
    const CommandResult& params_setup_result() const;

    // Control definitions by host index (index 0 is the input layer).
    int param_count() const;
    ParamDefinition definition(const ParamRef& ref) const;
    std::vector<ParamDefinition> definitions() const;
    // Host index of a control; throws Error for an unknown or ambiguous name,
    // an unknown ParamId or an index out of range.
    int index_of(const ParamRef& ref) const;
    // The control's name as registered under the other language ("" when
    // not learnt).
    std::string other_name(const ParamRef& ref) const;
    // A popup's items as registered under the other language (empty when
    // not learnt or not a popup).
    std::vector<std::string> other_popup_items(const ParamRef& ref) const;

    // Values. A value must suit the control's kind and range. Setting a
    // static value drops the control's keyframes.
    void set(const ParamRef& ref, double number);
    void set(const ParamRef& ref, Point point);
    void set(const ParamRef& ref, Color color);
    void set(const ParamRef& ref, LayerRef layer);
    void set_value(const ParamRef& ref, const Value& value);
    // Keyframes at strictly increasing host times.
    void set_keyframes(const ParamRef& ref, std::vector<Keyframe> keys);
    std::vector<Keyframe> keyframes(const ParamRef& ref) const;
    // Back to the registered default, no keyframes.
    void reset(const ParamRef& ref);
    Value value_at(const ParamRef& ref, A_long time) const;
    double number_at(const ParamRef& ref, A_long time) const;
    Point point_at(const ParamRef& ref, A_long time) const;
    Color color_at(const ParamRef& ref, A_long time) const;
    LayerRef layer_at(const ParamRef& ref, A_long time) const;

    // Layers. The input is the layer at host index 0.
    LayerRef add_layer(Layer layer);
    LayerRef add_layer(std::string name, Image still);
    void replace_layer(LayerRef ref, Layer layer);
    // Tells the host the layer's pixels changed (its state token changes).
    void touch_layer(LayerRef ref);
    void set_layer_origin(LayerRef ref, int x, int y);
    void set_input(LayerRef ref);
    LayerRef set_input(Image still);
    LayerRef input() const;
    int layer_width(LayerRef ref) const;
    int layer_height(LayerRef ref) const;

    // Time.
    A_long frame_time(int64_t frame) const;
    // The current time of interface commands (about, changed parameter, ...).
    void set_current_time(A_long time);
    A_long current_time() const;

    // Commands.
    CommandResult about(bool with_params = true);
    // The user changed the control; the values the effect writes are stored
    // at the current time (as a keyframe when the control is animated).
    CommandResult user_changed_param(const ParamRef& ref);
    CommandResult update_params_ui();
    CommandResult query_dynamic_flags();
    RenderResult smart_render(const RenderRequest& request);
    RenderResult legacy_render(const RenderRequest& request);
    RenderResult render(const RenderRequest& request, RenderPath path);
    // Every request rendered on `threads` threads at once; results in order.
    std::vector<RenderResult> render_many(const std::vector<RenderRequest>& requests, int threads,
                                          RenderPath path = RenderPath::Smart);
    // Any other command (not a render, setup or setdown) with the values of
    // the current time in the parameter array and the given extra record.
    CommandResult command(PF_Cmd cmd, void* extra, bool with_params = true);

    // An event in the effect control window at the control `ref`: drawing
    // (through the drawing suites into a canvas), the cursor, a click (with
    // the popup menu the effect shows and the item the user picks). Values
    // the effect writes are stored like a user's edit.
    UiEventResult ui_event(const ParamRef& ref, const UiEvent& event);

    // The rest of a control's stream, as the host's stream services show
    // it to the effect (see aegp_suites.cpp). Expressions are kept, not run.
    void set_expression(const ParamRef& ref, const std::string& utf8, bool enabled);
    std::string expression(const ParamRef& ref) const;  // UTF-8
    bool expression_enabled(const ParamRef& ref) const;
    bool stream_hidden(const ParamRef& ref) const;
    // The panel: every control and group start, in host order.
    std::vector<PanelEntry> panel() const;
    // Makes the host call `call` ("AEGP_SetStreamValue", "PF_UpdateParamUI",
    // ...) fail with `err` from its `skip`+1-th call on, until cleared.
    void fail_call(const std::string& call, PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED,
                   int skip = 0);
    void clear_failures();
    // How often the host call `call` was made since the host started or it
    // was last set to fail.
    int call_count(const std::string& call) const;
    // Names the effect registered through AEGP_RegisterWithAEGP, in order.
    std::vector<std::string> registrations() const;
    // Effects, streams, memory handles and keyframe batches the effect has
    // not given back.
    int open_handles() const;

    // PF_UpdateParamUI calls so far, in order.
    std::vector<UiUpdate> ui_updates() const;
    void clear_ui_updates();
    A_long custom_ui_flags() const;

    // The native log the effect wrote while this host lived.
    std::string log_path() const;
    std::vector<std::string> log_lines() const;
    void clear_log();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::sim
