// Which language the control panel speaks: the host application's, the one
// an effect instance chose with its Language control, and the one carried by
// the thread while the host runs an interface command for an instance.
#pragma once

#include "host/language.h"
#include "platform/ae/pf_host.h"

namespace korvane {

// The host application's language: Chinese when "PF AE App Suite" 1 reports a
// tag beginning with "zh" (either case), English for any other tag; without
// the suite or its answer (or without a host record), the operating system's
// interface language.
int host_language(const PF_InData* in_data);

// The Language control's item as a code (2 English, anything else Chinese),
// or 0 when `params` holds no Language popup.
int language_control_code(PF_ParamDef* params[]);

// The instance's language: the Language control's stream at the current
// time when the host's stream services answer, else the control in
// `params`, else Chinese.
int instance_language(const PF_InData& in_data, PF_ParamDef* params[]);

// The thread's language while it belongs to this instance, else the Language
// control's value when `params` are given, else Chinese.
int current_language(const PF_InData& in_data, PF_ParamDef* params[]);

// The per-thread (language, instance) pair; language 0 means empty.
struct LanguageContext {
    int language = 0;
    PF_ProgPtr instance = nullptr;
};
LanguageContext thread_language_context();
// Makes the thread's pair (code, instance); the enclosing scope still puts
// back the previous pair when it ends.
void set_thread_language(int code, PF_ProgPtr instance);

// Held for one interface command: makes the thread's pair belong to this
// instance (recomputing it when it is empty or names another instance) and
// puts back the previous pair when the command ends.
class InterfaceLanguageScope {
public:
    InterfaceLanguageScope(const PF_InData& in_data, PF_ParamDef* params[]);
    ~InterfaceLanguageScope();
    InterfaceLanguageScope(const InterfaceLanguageScope&) = delete;
    InterfaceLanguageScope& operator=(const InterfaceLanguageScope&) = delete;

private:
    LanguageContext previous_;
};

}  // namespace korvane
