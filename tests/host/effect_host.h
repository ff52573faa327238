// A small host that drives EffectMain directly, without loading the plug-in
// library: it registers the controls through the effect's own parameter
// setup, keeps their values by host index, and serves the parameter
// checkouts, the smart render callbacks and a suite broker.
//
// The broker offers "PF AE App Suite" 1 (answering `language_tag`) and passes
// every other request to a test::FakeHost ("PF World Suite" 2, which reads a
// buffer's format from host_private, and "PF Param Utils Suite" 3). Like
// FakeHost, one EffectHost exists at a time. The native log goes to a
// temporary directory of its own while the host exists.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "params/param_table.h"
#include "platform/ae/pf_interface.h"
#include "support/fake_host.h"

namespace korvane::test {

// Points the native log at a fresh temporary directory for the scope's
// lifetime (through TMPDIR) and reads its lines back.
class ScopedLogDir {
public:
    ScopedLogDir();
    ~ScopedLogDir();
    ScopedLogDir(const ScopedLogDir&) = delete;
    ScopedLogDir& operator=(const ScopedLogDir&) = delete;
    std::vector<std::string> lines() const;

private:
    std::string dir_, saved_;
    bool had_saved_ = false;
};

// A host pixel buffer with its own memory.
struct HostBuffer {
    std::vector<unsigned char> bytes;
    PF_EffectWorld world{};

    HostBuffer(int w, int h, PF_PixelFormat format = PF_PixelFormat_ARGB32);
    PF_Pixel8& px8(int x, int y);
};

class EffectHost {
public:
    EffectHost();
    ~EffectHost();
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    // Runs one command with this host's records.
    PF_Err call(PF_Cmd cmd, void* extra = nullptr, PF_LayerDef* output = nullptr);
    // Global setup, then parameter setup; afterwards every control holds its
    // registered default (points in layer pixels).
    void setup();

    PF_ParamDef& value(ParamId id);
    void set_float(ParamId id, double v) { value(id).u.fs_d.value = v; }
    void set_popup(ParamId id, int item) { value(id).u.pd.value = item; }
    void set_checkbox(ParamId id, bool on) { value(id).u.bd.value = on ? 1 : 0; }

    PF_InData in{};
    PF_OutData out{};
    // The parameter array by host index; index 0 is the input layer.
    std::vector<PF_ParamDef*> params;
    PF_ParamDef input_layer{};

    // Suites.
    FakeHost suites;
    bool app_suite_available = true;
    std::string language_tag = "en_US";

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

    // Legacy parameter checkouts (controls and layers).
    int param_checkouts = 0;
    int param_checkins = 0;
    std::map<PF_ParamIndex, PF_EffectWorld> legacy_layers;                 // by host index
    std::vector<std::pair<PF_ParamIndex, A_long>> legacy_layer_checkouts;  // index, time

    PF_PreRenderCallbacks pre_render_cb{};
    PF_SmartRenderCallbacks smart_render_cb{};

private:
    static EffectHost& current();
    static PF_Err acquire(const char* name, int32_t version, const void** suite);
    static PF_Err release(const char* name, int32_t version);
    static PF_Err get_language(char tag[PF_APP_LANG_TAG_SIZE]);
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

    ScopedLogDir log_dir_;
    SPBasicSuite broker_{};
    PF_AppSuite1 app_suite_{};
    const SPBasicSuite* fallback_broker_ = nullptr;
    std::vector<PF_ParamDef> values_;
};

}  // namespace korvane::test
