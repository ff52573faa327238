// One stand-in for the host's side of the effect interface, for unit tests:
// the host records (in_data, out_data, the parameter array by host index),
// the parameter callbacks (add_param, checkout/checkin), the smart render
// callbacks and a suite broker offering "PF World Suite" 2, "PF Param Utils
// Suite" 3 and "PF AE App Suite" 1.
//
// The suites' functions carry no context, so the newest FakeHost is the
// current host, which answers every callback; hosts nest, each in the scope
// of the one before. The World Suite reports a buffer's format from
// PF_EffectWorld::host_private. The Param Utils Suite hands out layer states
// made of (param, content version, a fresh serial number) and calls two
// states identical when param and version match, so a caller that compares
// state bytes itself, instead of asking the host, never sees a hit. The
// native log goes to a temporary folder of the host's own while it exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "params/param_ids.h"
#include "platform/ae/pf_host.h"
#include "platform/ae/pf_interface.h"
#include "platform/ae/pf_suites.h"
#include "support/scoped_env.h"

namespace korvane::test {

// A host pixel buffer with its own memory; rows may carry padding.
struct HostBuffer {
    std::vector<unsigned char> bytes;
    PF_EffectWorld world{};

    HostBuffer(int w, int h, PF_PixelFormat format = PF_PixelFormat_ARGB32,
               int extra_row_bytes = 0);
    PF_Pixel8& px8(int x, int y);
};

// What differs between the code under test: the defaults give a 64 x 48 layer
// at 30 frames a second, controls that hold nothing until setup() registers
// them, and no effect to call.
struct FakeHostOptions {
    // What call() runs: the effect's entry point.
    PF_EffectMainFunc effect_main = nullptr;
    int width = 64;
    int height = 48;
    A_long time_step = 1;
    A_u_long time_scale = 30;
    // Controls start at the control table's defaults (points at their
    // percentages of the layer), for code that only reads them.
    bool table_defaults = false;
};

// For code that reads controls: the table's defaults on a 400 x 200 layer.
inline constexpr FakeHostOptions kTableControls{
    .width = 400, .height = 200, .table_defaults = true};

class FakeHost {
public:
    explicit FakeHost(FakeHostOptions options = {});
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // Runs one command with this host's records through options.effect_main.
    PF_Err call(PF_Cmd cmd, void* extra = nullptr, PF_LayerDef* output = nullptr);
    // Global setup, then parameter setup; afterwards every control holds its
    // registered default (points in layer pixels).
    void setup();

    PF_ParamDef& value(ParamId id);
    void set_float(ParamId id, double v) { value(id).u.fs_d.value = v; }
    void set_popup(ParamId id, int item) { value(id).u.pd.value = item; }
    void set_checkbox(ParamId id, bool on) { value(id).u.bd.value = on ? 1 : 0; }
    void set_int(ParamId id, int32_t v);  // slider, popup or checkbox
    void set_point(ParamId id, double x, double y);
    void set_angle_degrees(ParamId id, double degrees);

    std::vector<std::string> log_lines() const { return log_dir_.lines(); }

    PF_InData in{};
    PF_OutData out{};
    // The parameter array by host index; index 0 is the input layer.
    std::vector<PF_ParamDef*> params;
    PF_ParamDef input_layer{};

    // Suites: switches set before the code under test runs.
    bool world_suite_available = true;
    PF_Err pixel_format_error = PF_Err_NONE;
    bool param_utils_available = true;
    bool state_entries_present = true;  // false: the suite's state entries are null
    PF_Err state_error = PF_Err_NONE;
    PF_Err compare_error = PF_Err_NONE;
    bool app_suite_available = true;
    std::string language_tag = "en_US";

    // Changing a layer's content version makes its new states differ.
    void set_layer_version(int32_t param, uint32_t version);

    // World and Param Utils suites acquired and not yet released.
    int suites_held() const { return acquired_ - released_; }
    int suites_acquired() const { return acquired_; }
    int pixel_format_calls() const { return pixel_format_calls_; }
    int state_calls() const { return state_calls_; }
    int compare_calls() const { return compare_calls_; }
    // Host indices handed to PF_UpdateParamUI, in order.
    std::vector<PF_ParamIndex> ui_updates;
    // The span asked for by the latest state query.
    A_Time last_state_start() const;
    A_Time last_state_duration() const;

    // Registration: what add_param received, with copies of its texts.
    struct Registered {
        PF_ParamDef def;
        std::string popup_names;
        std::string label;
    };
    std::vector<Registered> registered;
    int add_param_fail_at = -1;  // 0-based call number that fails
    PF_Err add_param_error = 77;
    int custom_ui_calls = 0;
    A_long custom_ui_flags = 0;

    // Parameter checkouts (controls and legacy layers).
    int param_checkouts = 0;
    int param_checkins = 0;
    PF_ParamIndex fail_param_index = -1000;  // its checkout fails with fail_param_error
    PF_Err fail_param_error = 7;
    // Unfold Progress as a function of host time, replacing its stored value.
    std::function<double(A_long)> progress_at;
    // Times at which Unfold Progress was checked out, in order.
    std::vector<A_long> progress_times;
    std::map<PF_ParamIndex, PF_EffectWorld> legacy_layers;                 // by host index
    std::vector<std::pair<PF_ParamIndex, A_long>> legacy_layer_checkouts;  // index, time

    // Smart pre-render: the result per host index (input layer: the layer
    // over (0, 0, width, height); others: no layer), the checkouts made.
    std::map<PF_ParamIndex, PF_CheckoutResult> layer_results;
    struct LayerCheckout {
        PF_ParamIndex index;
        A_long checkout_id;
        A_long time;
    };
    std::vector<LayerCheckout> layer_checkouts;
    PF_ParamIndex fail_layer_index = -1000;
    PF_Err fail_layer_error = 33;

    // Smart render: pixels per checkout id and the output buffer.
    std::map<A_long, PF_EffectWorld*> layer_pixels;
    PF_EffectWorld* output_world = nullptr;
    int pixel_checkouts = 0;
    int pixel_checkins = 0;

    PF_PreRenderCallbacks pre_render_cb{};
    PF_SmartRenderCallbacks smart_render_cb{};

private:
    void fill_table_defaults();

    static FakeHost& current();
    // Broker.
    static PF_Err acquire(const char* name, int32_t version, const void** suite);
    static PF_Err release(const char* name, int32_t version);
    // Suites.
    static PF_Err get_language(char tag[PF_APP_LANG_TAG_SIZE]);
    static PF_Err get_pixel_format(const PF_EffectWorld* world, PF_PixelFormat* format);
    static PF_Err get_current_state(PF_ProgPtr, PF_ParamIndex index, const A_Time* start,
                                    const A_Time* duration, PF_State* state);
    static PF_Err are_states_identical(PF_ProgPtr, const PF_State* a, const PF_State* b,
                                       PF_Boolean* identical);
    static PF_Err update_param_ui(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def);
    // Interaction callbacks.
    static PF_Err add_param(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def);
    static PF_Err register_custom_ui(PF_ProgPtr, A_long flags);
    static PF_Err checkout_param(PF_ProgPtr, PF_ParamIndex index, A_long time, A_long step,
                                 A_u_long scale, PF_ParamDef* param);
    static PF_Err checkin_param(PF_ProgPtr, PF_ParamDef* param);
    static PF_Err checkout_layer(PF_ProgPtr, PF_ParamIndex index, A_long checkout_id,
                                 const PF_RenderRequest* request, A_long time, A_long step,
                                 A_u_long scale, PF_CheckoutResult* result);
    static PF_Err checkout_layer_pixels(PF_ProgPtr, A_long checkout_id, PF_EffectWorld** pixels);
    static PF_Err checkin_layer_pixels(PF_ProgPtr, A_long checkout_id);
    static PF_Err checkout_output(PF_ProgPtr, PF_EffectWorld** output);

    FakeHostOptions options_;
    FakeHost* outer_ = nullptr;  // the host current before this one
    ScopedLogDir log_dir_;
    SPBasicSuite broker_{};
    PF_WorldSuite2 world_suite_{};
    PF_ParamUtilsSuite3 param_utils_{};
    PF_ParamUtilsSuite3 param_utils_without_state_{};
    PF_AppSuite1 app_suite_{};
    std::vector<PF_ParamDef> values_;

    mutable std::mutex mutex_;
    std::map<int32_t, uint32_t> versions_;
    A_Time last_start_{};
    A_Time last_duration_{};
    uint32_t serial_ = 0;

    std::atomic<int> acquired_{0};
    std::atomic<int> released_{0};
    std::atomic<int> pixel_format_calls_{0};
    std::atomic<int> state_calls_{0};
    std::atomic<int> compare_calls_{0};
};

}  // namespace korvane::test
