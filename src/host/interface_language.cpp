/*
 * Decides which of two languages, Chinese or English, the panel speaks. Each thread holds a
 * context of language and instance; InterfaceLanguageScope fills it for one command from the
 * Language stream, and current_language then reads it without asking the host again. Without a
 * matching context the control's own value decides, and Chinese is the last resort.
 */
#include "host/interface_language.h"

#include "detail/suite_handle.h"
#include "host/effect_streams.h"
#include "params/param_ids.h"
#include "platform/os/os.h"

namespace korvane {

namespace {

thread_local LanguageContext t_context;

// Only the first two letters count, so "zh_TW" and "ZH" both match. An empty tag fails at tag[0].
bool tag_is_chinese(const char* tag) {
    return (tag[0] == 'z' || tag[0] == 'Z') && (tag[1] == 'h' || tag[1] == 'H');
}

}  // namespace

int host_language(const PF_InData* in_data) {
    if (in_data != nullptr) {
        const SuiteHandle<PF_AppSuite1> app(in_data->pica_basicP, kPFAppSuite, kPFAppSuiteVersion1);
        if (app && app->PF_AppGetLanguage != nullptr) {
            char tag[PF_APP_LANG_TAG_SIZE] = {};
            if (app->PF_AppGetLanguage(tag) == PF_Err_NONE) {
                // Guarantees an end to the string even if the host fills the whole buffer.
                tag[PF_APP_LANG_TAG_SIZE - 1] = '\0';
                return tag_is_chinese(tag) ? kLanguageChinese : kLanguageEnglish;
            }
        }
    }
    return os::ui_language_is_chinese() ? kLanguageChinese : kLanguageEnglish;
}

int language_control_code(PF_ParamDef* params[]) {
    // 0 means the control gives no answer; callers choose their own default.
    if (params == nullptr) return 0;
    const PF_ParamDef* def = params[host_index(pid::kLanguage)];
    if (def == nullptr || def->param_type != PF_Param_POPUP) return 0;
    return is_english(def->u.pd.value) ? kLanguageEnglish : kLanguageChinese;
}

int instance_language(const PF_InData& in_data, PF_ParamDef* params[]) {
    const int code = language_control_code(params);
    const int start = code != 0 ? code : kLanguageChinese;
    if (in_data.effect_ref == nullptr) return start;
    // The stream knows the value at this time even where the parameter array
    // was filled for another purpose; any failure keeps the control's value.
    EffectStreams s(in_data, "Korvane.UILanguage");
    if (!s.available()) return start;
    try {
        s.open();
        const StreamRef stream(s.streams.get(), s.new_stream(host_index(pid::kLanguage)));
        AEGP_StreamValue2 value = s.value_at(stream.get(), in_data.current_time);
        s.streams->AEGP_DisposeStreamValue(&value);
        // Any value other than English counts as Chinese.
        return value.val.one_d == kLanguageEnglish ? kLanguageEnglish : kLanguageChinese;
    } catch (const StreamFailure&) {
        return start;
    }
}

int current_language(const PF_InData& in_data, PF_ParamDef* params[]) {
    if (t_context.language != 0 && t_context.instance == in_data.effect_ref) {
        return t_context.language;
    }
    const int code = language_control_code(params);
    return code != 0 ? code : kLanguageChinese;
}

LanguageContext thread_language_context() {
    return t_context;
}

void set_thread_language(int code, PF_ProgPtr instance) {
    t_context = LanguageContext{code, instance};
}

InterfaceLanguageScope::InterfaceLanguageScope(const PF_InData& in_data, PF_ParamDef* params[])
    : previous_(t_context) {
    // A nested scope for the same instance keeps the context, so a language set by
    // set_thread_language during the command is not replaced by the stream's value.
    if (t_context.language == 0 || t_context.instance != in_data.effect_ref) {
        t_context = LanguageContext{instance_language(in_data, params), in_data.effect_ref};
    }
}

InterfaceLanguageScope::~InterfaceLanguageScope() {
    // Also undoes a set_thread_language made inside the scope.
    t_context = previous_;
}

}  // namespace korvane
