// A tiny effect plug-in for testing the simulated host before (and apart
// from) the real effect. It registers one control of each kind, copies its
// input to its output, and reports what it saw through the native log
// ($TMPDIR/korvane-native.log), which the tests read back. The Mode popup
// picks a behaviour: copy, work (progress and abort polls), fail, grow the
// output, wait for an abort, or misbehave (leave a checkout and a suite
// behind and write into a row's padding).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ae/pf_host.h"
#include "platform/ae/pf_smart_render.h"
#include "platform/ae/pf_suites.h"

// C linkage keeps the symbol name unmangled so that the host can look it up, and default
// visibility exports it even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Positions in the host's parameter list, where 0 is the input layer. They must follow the order
// of the add calls in params_setup. They are not the ids given there: the group start takes
// position 8, so kContent is position 9 but has id 8. kNumParams comes out as 14 because it counts
// the input layer too.
enum Index {
    kAmount = 1,
    kCount,
    kMode,
    kEnabled,
    kTint,
    kCenter,
    kAngle,
    kExtrasStart,
    kContent,
    kApply,
    kApplyPoint,
    kExtrasEnd,
    kLocked,
    kNumParams,
};

// Popup values count from 1, and the order must match the names listed in params_setup.
enum Mode { kCopy = 1, kWork, kFail, kGrow, kWaitForAbort, kMisbehave };

// Formats into a fixed buffer, so a line longer than 511 characters is cut. The file is opened for
// append and closed again for each line, which lets the host read complete lines while the plug-in
// is still loaded. Without the directory variable the line is dropped.
void log_line(const char* format, ...) {
#ifdef _WIN32
    const char* dir = std::getenv("TMP");  // where the host points the log on Windows
#else
    const char* dir = std::getenv("TMPDIR");
#endif
    if (dir == nullptr) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::string path = std::string(dir) + "/korvane-native.log";
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

// Cuts the text to the record's array if needed, and sets the flag that asks the host to show it
// as an error.
void set_message(PF_OutData* out, const char* text) {
    std::snprintf(out->return_msg, sizeof out->return_msg, "%s", text);
    out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
}

// Looks at the first two letters of the language tag in either case, so "zh_CN" counts as Chinese
// and "en_US" does not. Without the application suite the controls are registered in English.
bool host_is_chinese(const PF_InData* in) {
    const void* suite = nullptr;
    if (in->pica_basicP->AcquireSuite(kPFAppSuite, kPFAppSuiteVersion1, &suite) != 0) {
        return false;
    }
    // Zeroed first, so that a tag nobody fills in reads as not Chinese.
    char tag[PF_APP_LANG_TAG_SIZE] = {};
    static_cast<const PF_AppSuite1*>(suite)->PF_AppGetLanguage(tag);
    in->pica_basicP->ReleaseSuite(kPFAppSuite, kPFAppSuiteVersion1);
    return (tag[0] == 'z' || tag[0] == 'Z') && (tag[1] == 'h' || tag[1] == 'H');
}

// The -1 asks the host to append the control, so the order of calls decides its index while id
// stays a separate number.
PF_Err add(PF_InData* in, PF_ParamDef& def, A_long id, PF_ParamType type, const char* en,
           const char* zh, bool chinese) {
    def.id = id;
    def.param_type = type;
    std::snprintf(def.name, sizeof def.name, "%s", chinese ? zh : en);
    return in->inter.add_param(in->effect_ref, -1, &def);
}

// Registers the controls in the order of the Index enum and stops at the first error the host
// returns. The record is cleared between controls because the members of its union share memory:
// the slider limits of one control would otherwise be read as settings of the next.
PF_Err params_setup(PF_InData* in, PF_OutData* out) {
    const bool zh = host_is_chinese(in);
    PF_Err err = 0;
    PF_ParamDef d{};
    d.u.fs_d.valid_min = 0;
    d.u.fs_d.valid_max = 100;
    d.u.fs_d.slider_max = 100;
    d.u.fs_d.dephault = 50;
    d.u.fs_d.display_flags = PF_ValueDisplayFlag_PERCENT;
    if ((err = add(in, d, 1, PF_Param_FLOAT_SLIDER, "Amount", "数量", zh))) return err;
    d = {};
    d.u.sd.valid_min = 1;
    d.u.sd.valid_max = 10;
    d.u.sd.dephault = 3;
    if ((err = add(in, d, 2, PF_Param_SLIDER, "Count", "计数", zh))) return err;
    d = {};
    d.u.pd.num_choices = 6;
    d.u.pd.dephault = 1;
    // Items are separated by bars. Their number must equal num_choices and their order must follow
    // Mode.
    d.u.pd.names = zh ? "复制|工作|失败|扩展|等待|违规" : "Copy|Work|Fail|Grow|Wait|Misbehave";
    if ((err = add(in, d, 3, PF_Param_POPUP, "Mode", "模式", zh))) return err;
    d = {};
    d.u.bd.dephault = 1;
    d.u.bd.label = "";
    if ((err = add(in, d, 4, PF_Param_CHECKBOX, "Enabled", "启用", zh))) return err;
    d = {};
    // PF_Pixel stores alpha first, so this is an opaque colour with red 10, green 20 and blue 30.
    d.u.cd.dephault = PF_Pixel{255, 10, 20, 30};
    if ((err = add(in, d, 5, PF_Param_COLOR, "Tint", "色调", zh))) return err;
    d = {};
    // Point defaults are percentages of the layer in fixed point: on a 200 by 80 layer, 50 and 25
    // percent become pixel (100, 20).
    d.u.td.x_dephault = 50 * PF_FIXED_ONE;
    d.u.td.y_dephault = 25 * PF_FIXED_ONE;
    if ((err = add(in, d, 6, PF_Param_POINT, "Center", "中心", zh))) return err;
    d = {};
    d.u.ad.dephault = 45 * PF_FIXED_ONE;
    if ((err = add(in, d, 7, PF_Param_ANGLE, "Angle", "角度", zh))) return err;
    d = {};
    d.flags = PF_ParamFlag_START_COLLAPSED;
    if ((err = add(in, d, 1000, PF_Param_GROUP_START, "Extras", "附加", zh))) return err;
    d = {};
    if ((err = add(in, d, 8, PF_Param_LAYER, "Content", "内容", zh))) return err;
    d = {};
    // Supervision is what makes the host send PF_Cmd_USER_CHANGED_PARAM when the button is
    // pressed.
    d.flags = PF_ParamFlag_SUPERVISE;
    d.u.button_d.label = zh ? "应用" : "Apply";
    if ((err = add(in, d, 9, PF_Param_BUTTON, "Apply", "应用", zh))) return err;
    d = {};
    d.flags = PF_ParamFlag_SUPERVISE;
    d.u.button_d.label = zh ? "应用" : "Apply";
    // Same name as the button before it in both languages, so the two can be told apart only by id
    // (9 and 10) or by index (10 and 11). The host test relies on this to provoke an ambiguous
    // lookup.
    if ((err = add(in, d, 10, PF_Param_BUTTON, "Apply", "应用", zh))) return err;
    d = {};
    if ((err = add(in, d, 1001, PF_Param_GROUP_END, "", "", zh))) return err;
    d = {};
    // The host may not put keyframes on this control. Its lower limit and default stay 0 from the
    // cleared record.
    d.flags = PF_ParamFlag_CANNOT_TIME_VARY;
    d.u.fs_d.valid_max = 10;
    d.u.fs_d.slider_max = 10;
    if ((err = add(in, d, 11, PF_Param_FLOAT_SLIDER, "Locked", "锁定", zh))) return err;
    // Includes the input layer at index 0, which is not added by any call above.
    out->num_params = kNumParams;
    return in->inter.register_custom_ui(in->effect_ref, PF_CustomEFlag_EFFECT);
}

// The values pre-render and the legacy render read, taken by checkout.
struct Values {
    double amount = 0;
    int count = 0;
    int mode = 0;
    double cx = 0, cy = 0;
};

// Checks out four controls at the render's current time, copies their values and checks them back
// in. defs[i] belongs to indices[i], so the reads below depend on the order of that list. The
// point arrives in fixed point, in pixels of the possibly downsampled layer.
PF_Err read_values(PF_InData* in, Values& v) {
    const int indices[] = {kAmount, kCount, kMode, kCenter};
    PF_ParamDef defs[4] = {};
    for (int i = 0; i < 4; ++i) {
        const PF_Err err = in->inter.checkout_param(in->effect_ref, indices[i], in->current_time,
                                                    in->time_step, in->time_scale, &defs[i]);
        if (err != 0) return err;
    }
    v.amount = defs[0].u.fs_d.value;
    v.count = defs[1].u.sd.value;
    v.mode = defs[2].u.pd.value;
    v.cx = PF_Fixed_TO_DOUBLE(defs[3].u.td.x_value);
    v.cy = PF_Fixed_TO_DOUBLE(defs[3].u.td.y_value);
    // The values are copied out first, as a record should not be read once it is checked in.
    for (PF_ParamDef& d : defs) in->inter.checkin_param(in->effect_ref, &d);
    return 0;
}

// Four channels of four, two or one byte. A format not named here counts as 8 bit.
int bytes_per_pixel(PF_PixelFormat f) {
    if (f == PF_PixelFormat_ARGB128) return 16;
    if (f == PF_PixelFormat_ARGB64) return 8;
    return 4;
}

// Input onto output pixel by pixel in layer coordinates (origins honoured
// when use_origin); uncovered output pixels are cleared.
void copy(const PF_EffectWorld& src, PF_EffectWorld& dst, int bpp, bool use_origin) {
    // Input origin (-2, 3) and output origin (-4, 1) map output pixel (2, 2) to input pixel (0,
    // 0), while output pixel (0, 0) maps to (-2, -2) and is cleared.
    const int sx = use_origin ? src.origin_x : 0, sy = use_origin ? src.origin_y : 0;
    const int dx = use_origin ? dst.origin_x : 0, dy = use_origin ? dst.origin_y : 0;
    for (int y = 0; y < dst.height; ++y) {
        // The product is signed, so a negative rowbytes walks backwards through memory, as a
        // buffer stored bottom up requires.
        auto* row = static_cast<unsigned char*>(dst.data) + static_cast<long>(y) * dst.rowbytes;
        for (int x = 0; x < dst.width; ++x) {
            unsigned char* p = row + x * bpp;
            const int ix = x + dx - sx, iy = y + dy - sy;
            // An input without data takes the clearing branch for each pixel, so the output still
            // gets defined contents.
            if (src.data != nullptr && ix >= 0 && iy >= 0 && ix < src.width && iy < src.height) {
                std::memcpy(p,
                            static_cast<const unsigned char*>(src.data) +
                                static_cast<long>(iy) * src.rowbytes + ix * bpp,
                            static_cast<size_t>(bpp));
            } else {
                std::memset(p, 0, static_cast<size_t>(bpp));
            }
        }
    }
}

// The behaviour of one render after the buffers are known.
PF_Err render_body(PF_InData* in, PF_OutData* out, int mode, const PF_EffectWorld* input,
                   PF_EffectWorld* output, bool use_origin) {
    const SPBasicSuite* broker = in->pica_basicP;
    const void* suite = nullptr;
    if (broker->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite) != 0) {
        set_message(out, "fake: no world suite");
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    const auto* world = static_cast<const PF_WorldSuite2*>(suite);
    PF_PixelFormat in_format = 0, out_format = 0;
    world->PF_GetPixelFormat(output, &out_format);
    if (input != nullptr) world->PF_GetPixelFormat(input, &in_format);
    // Both format queries are done by now, so the suite can go back before any of the returns
    // below. The misbehaving mode keeps it, for the host to notice at the end of the command.
    if (mode != kMisbehave) broker->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    // copy uses one pixel size for both buffers, so differing depths have to be caught before it
    // runs.
    if (input != nullptr && in_format != out_format) {
        set_message(out, "fake: depth mismatch");
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    const int bpp = bytes_per_pixel(out_format);
    switch (mode) {
        case kWork:
            // Eleven steps, reporting 0 to 100. Progress is reported before the abort poll, so a
            // host that stops the effect at 50 has seen six reports but only five polls.
            for (int i = 0; i <= 10; ++i) {
                if (PF_Err err = in->inter.progress(in->effect_ref, i * 10, 100)) return err;
                if (in->inter.abort(in->effect_ref) != 0) return PF_Interrupt_CANCEL;
            }
            break;
        case kFail:
            set_message(out, "fake: failed on purpose");
            return PF_Err_INTERNAL_STRUCT_DAMAGED;
        case kWaitForAbort:
            // The bound keeps a host that never aborts from hanging the test; after 100000 polls
            // the render goes on and copies.
            for (int i = 0; i < 100000; ++i) {
                if (in->inter.abort(in->effect_ref) != 0) return PF_Interrupt_CANCEL;
            }
            break;
        case kMisbehave: {
            // Checked out and deliberately not checked in, so that the host's bookkeeping has
            // something to report.
            PF_ParamDef leaked{};
            in->inter.checkout_param(in->effect_ref, kAmount, in->current_time, in->time_step,
                                     in->time_scale, &leaked);
            break;
        }
        // kCopy and kGrow need no step of their own here. The larger output of kGrow was already
        // requested by smart_pre_render.
        default:
            break;
    }
    if (input != nullptr) {
        copy(*input, *output, bpp, use_origin);
    }
    // Writes the first byte behind the last pixel of row 0, and only when the row has padding.
    // Four pixels of 4 bytes with 8 bytes of padding give rowbytes 24, and byte 16 is hit. A
    // negative rowbytes fails the test, so nothing is written then.
    if (mode == kMisbehave && output->data != nullptr && output->rowbytes > output->width * bpp) {
        static_cast<unsigned char*>(output->data)[output->width * bpp] = 0x11;
    }
    return 0;
}

// Logs whether the state of one parameter equals the one seen by the previous call for that index.
// The index must be below kNumParams because it addresses the static arrays.
void log_state(PF_InData* in, int index) {
    const void* suite = nullptr;
    if (in->pica_basicP->AcquireSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &suite)) {
        return;
    }
    const auto* utils = static_cast<const PF_ParamUtilsSuite3*>(suite);
    const A_Time start{in->current_time, in->time_scale};
    // The span is kept at one tick or more, even if the host reports no time step.
    const A_Time span{in->time_step > 0 ? in->time_step : 1, in->time_scale};
    PF_State state{};
    if (utils->PF_GetCurrentState(in->effect_ref, index, &start, &span, &state) == 0) {
        // One remembered state per index, compared with the next render's.
        static std::mutex mutex;
        static PF_State last[kNumParams];
        static bool have[kNumParams];
        // The remembered states belong to the loaded library, and renders on several threads share
        // them, so comparing and replacing happen under one lock.
        std::lock_guard<std::mutex> lock(mutex);
        PF_Boolean same = 0;
        // Skipped the first time an index is seen; same then stays 0 and the line reports a
        // change.
        if (have[index]) utils->PF_AreStatesIdentical(in->effect_ref, &last[index], &state, &same);
        last[index] = state;
        have[index] = true;
        log_line("fake state index=%d same=%d", index, same ? 1 : 0);
    }
    in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
}

// What the pre-render decides for the render that follows. smart_pre_render allocates it,
// smart_render only reads it, and the host frees it through delete_plan.
struct Plan {
    int mode;
    bool has_content;
};

// The host knows the plan only as a void pointer, and it must get its type back before delete. The
// log line lets tests count the deletions.
void delete_plan(void* data) {
    log_line("fake plan deleted");
    delete static_cast<Plan*>(data);
}

// Reads the controls, checks out the input under id 0 and the content layer under id 1, and
// announces the output rectangle. smart_render later asks for pixels by the same two ids, so they
// must agree.
PF_Err smart_pre_render(PF_InData* in, PF_PreRenderExtra* extra) {
    Values v;
    if (PF_Err err = read_values(in, v)) return err;
    log_line("fake pre-render time=%d amount=%g count=%d mode=%d center=%g,%g", in->current_time,
             v.amount, v.count, v.mode, v.cx, v.cy);
    PF_RenderRequest request = extra->input->output_request;
    // A rectangle far larger than the test layers, so that the result covers the whole layer and
    // not just the part the host asked to have rendered.
    request.rect = PF_LRect{-100000, -100000, 100000, 100000};
    PF_CheckoutResult input{}, content{};
    if (PF_Err err = extra->cb->checkout_layer(in->effect_ref, 0, 0, &request, in->current_time,
                                               in->time_step, in->time_scale, &input)) {
        return err;
    }
    if (PF_Err err =
            extra->cb->checkout_layer(in->effect_ref, kContent, 1, &request, in->current_time,
                                      in->time_step, in->time_scale, &content)) {
        return err;
    }
    PF_LRect r = input.result_rect;
    // With a count of 2, an input at (-2, 3, 4, 7) asks for an output of (-4, 1, 6, 9). The added
    // border has no input under it and is cleared by copy.
    if (v.mode == kGrow) {
        r.left -= v.count;
        r.top -= v.count;
        r.right += v.count;
        r.bottom += v.count;
    }
    extra->output->result_rect = r;
    extra->output->max_result_rect = r;
    // The result can reach outside the requested rectangle, and this flag tells the host to expect
    // that.
    extra->output->flags |= PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS;
    // Allocated after the last step that can return early, so an earlier error leaves no plan
    // behind. The host owns it from here and calls the delete function set below. An unset content
    // layer shows as a reference width of 0.
    extra->output->pre_render_data = new Plan{v.mode, content.ref_width > 0};
    extra->output->delete_pre_render_data_func = &delete_plan;
    return 0;
}

PF_Err smart_render(PF_InData* in, PF_OutData* out, PF_SmartRenderExtra* extra) {
    const auto* plan = static_cast<const Plan*>(extra->input->pre_render_data);
    // The host can withhold the plan, which then counts as a failed render instead of a crash.
    if (plan == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    if (PF_Err err = extra->cb->checkout_layer_pixels(in->effect_ref, 0, &input)) return err;
    if (PF_Err err = extra->cb->checkout_output(in->effect_ref, &output)) return err;
    log_line("fake render time=%d input=%dx%d@%d,%d output=%dx%d@%d,%d", in->current_time,
             input ? input->width : 0, input ? input->height : 0, input ? input->origin_x : 0,
             input ? input->origin_y : 0, output->width, output->height, output->origin_x,
             output->origin_y);
    // Pixels under id 1 are requested only if the pre-render found a content layer there.
    if (plan->has_content) {
        PF_EffectWorld* content = nullptr;
        if (PF_Err err = extra->cb->checkout_layer_pixels(in->effect_ref, 1, &content)) {
            return err;
        }
        if (content != nullptr) {
            float first = 0;
            // Channels are stored alpha first, so red is byte 1 in 8 bit and bytes 4 to 7 in
            // float. memcpy avoids reading a float through a byte pointer. For 16 bit the logged
            // value stays 0.
            const auto* px = static_cast<const unsigned char*>(content->data);
            if (content->host_private == PF_PixelFormat_ARGB32) first = px[1] / 255.0f;
            if (content->host_private == PF_PixelFormat_ARGB128) std::memcpy(&first, px + 4, 4);
            log_line("fake content %dx%d@%d,%d red=%.3f", content->width, content->height,
                     content->origin_x, content->origin_y, first);
        }
        extra->cb->checkin_layer_pixels(in->effect_ref, 1);
    }
    // Logged ahead of render_body, so the state line appears even when the chosen mode fails or is
    // cancelled.
    log_state(in, 0);
    return render_body(in, out, plan->mode, input, output, true);
}

// Takes the mode and the input from the params array but the other values by checkout. The centre
// is logged from both sources, so a test can see whether the host scales them alike.
PF_Err legacy_render(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output) {
    Values v;
    if (PF_Err err = read_values(in, v)) return err;
    PF_ParamDef content{};
    if (PF_Err err = in->inter.checkout_param(in->effect_ref, kContent, in->current_time,
                                              in->time_step, in->time_scale, &content)) {
        return err;
    }
    log_line(
        "fake legacy time=%d amount=%g center=%g,%g array_center=%g,%g content=%dx%d",
        in->current_time, v.amount, v.cx, v.cy, PF_Fixed_TO_DOUBLE(params[kCenter]->u.td.x_value),
        PF_Fixed_TO_DOUBLE(params[kCenter]->u.td.y_value), content.u.ld.width, content.u.ld.height);
    // The log line above still reads the content record, so check-in has to come after it.
    in->inter.checkin_param(in->effect_ref, &content);
    // Origins are ignored on this path: input and output both start at the top left pixel. The
    // host has already sized the output, so kGrow acts as a plain copy.
    return render_body(in, out, params[kMode]->u.pd.value, &params[0]->u.ld, output, false);
}

// Plays the effect's answer to the two buttons by editing the params array in place. Each edited
// control also gets the changed-value flag, which tells the host to store the value. Other
// controls are ignored.
PF_Err user_changed(PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                    const PF_UserChangedParamExtra* extra) {
    if (extra == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (extra->param_index == kApply) {
        params[kAmount]->u.fs_d.value = 75;
        params[kAmount]->change_flags |= PF_ChangeFlag_CHANGED_VALUE;
        params[kCount]->u.sd.value = 7;
        params[kCount]->change_flags |= PF_ChangeFlag_CHANGED_VALUE;
        const void* suite = nullptr;
        if (in->pica_basicP->AcquireSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &suite) ==
            0) {
            // Works on a copy, so that the new name and the disabled state go through the suite
            // call and leave the params array as it was.
            PF_ParamDef copy = *params[kCount];
            copy.ui_flags |= PF_PUI_DISABLED;
            std::snprintf(copy.name, sizeof copy.name, "Count (fixed)");
            static_cast<const PF_ParamUtilsSuite3*>(suite)->PF_UpdateParamUI(in->effect_ref, kCount,
                                                                             &copy);
            in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
        }
        out->out_flags |= PF_OutFlag_FORCE_RERENDER;
    } else if (extra->param_index == kApplyPoint) {
        // Multiplying before dividing keeps the fraction: 3 / 2 gives 1.5 and 9 / 4 gives 2.25 in
        // fixed point.
        params[kCenter]->u.td.x_value = 3 * PF_FIXED_ONE / 2;
        params[kCenter]->u.td.y_value = 9 * PF_FIXED_ONE / 4;
        params[kCenter]->change_flags |= PF_ChangeFlag_CHANGED_VALUE;
        // Out of the popup's range: the host must refuse to store it.
        params[kMode]->u.pd.value = 99;
        params[kMode]->change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    }
    return 0;
}

PF_Err query_dynamic_flags(PF_InData* in, PF_OutData* out) {
    Values v;
    if (PF_Err err = read_values(in, v)) return err;
    // Cleared first and then set again if needed, because the record can arrive with the flag from
    // global setup. An amount of 80 sets it; exactly 75 leaves it off. Other flags are not
    // touched.
    out->out_flags &= ~PF_OutFlag_NON_PARAM_VARY;
    if (v.amount > 75) out->out_flags |= PF_OutFlag_NON_PARAM_VARY;
    return 0;
}

}  // namespace

// Describes the plug-in to the host through the callback and passes the callback's result on. The
// entry point name must be that of the function exported below, since the host looks it up by this
// text.
FAKE_EXPORT PF_Err PluginDataEntryFunction2(void* host_ptr, PF_PluginDataCB2 cb) {
    PF_PluginInfo info{};
    info.name = "fake";
    info.match_name = "Fake.Effect";
    info.category = "Tests";
    info.entry_point = "EffectMain";
    info.kind = "eFKT";
    info.api_version_major = 13;
    info.api_version_minor = 28;
    info.support_url = "";
    info.version = 0x10000;
    return cb(host_ptr, &info);
}

// The single entry for commands. The type behind extra depends on cmd, so each case casts it to
// the record its command carries. Commands not listed succeed without doing anything.
FAKE_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                              PF_LayerDef* output, void* extra) {
    switch (cmd) {
        case PF_Cmd_GLOBAL_SETUP:
            out->my_version = 0x10000;
            // The starting flags. query_dynamic_flags later takes PF_OutFlag_NON_PARAM_VARY away
            // again unless the amount is above 75.
            out->out_flags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_NON_PARAM_VARY;
            out->out_flags2 =
                PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
            log_line("fake global setup api=%d.%d", in->version_major, in->version_minor);
            return 0;
        case PF_Cmd_GLOBAL_SETDOWN:
            log_line("fake global setdown");
            return 0;
        case PF_Cmd_PARAMS_SETUP:
            return params_setup(in, out);
        case PF_Cmd_ABOUT:
            // Reports the language and whether a params array came along, so a test can read both
            // from the message.
            std::snprintf(out->return_msg, sizeof out->return_msg, "fake about %s params=%s",
                          host_is_chinese(in) ? "zh" : "en", params != nullptr ? "yes" : "no");
            return 0;
        case PF_Cmd_QUERY_DYNAMIC_FLAGS:
            return query_dynamic_flags(in, out);
        case PF_Cmd_USER_CHANGED_PARAM:
            return user_changed(in, out, params, static_cast<PF_UserChangedParamExtra*>(extra));
        case PF_Cmd_SMART_PRE_RENDER:
            return smart_pre_render(in, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return smart_render(in, out, static_cast<PF_SmartRenderExtra*>(extra));
        case PF_Cmd_RENDER:
            return legacy_render(in, out, params, output);
        default:
            return 0;
    }
}
