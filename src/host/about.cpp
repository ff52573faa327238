/*
 * Writes the About text into the host's message buffer. The language control decides the language,
 * and a code of 0 falls back to the host's own. The text is converted for legacy hosts before
 * snprintf cuts it to the buffer's size.
 */
#include <cstdio>
#include <string>

#include "host/commands.h"
#include "host/host_text.h"
#include "host/interface_language.h"
#include "host/registration.h"

namespace korvane {

std::string about_text(int code) {
    if (is_english(code)) {
        return "korvane v1.1.0\r"
               "Folds a layer like a sheet of paper and unfolds it again.\r"
               "Tessaro";
    }
    return "korvane v1.1.0\r"
           "把图层当作一张纸折叠，再重新展开。\r"
           "Tessaro";
}

PF_Err about(const PF_InData* in_data, PF_OutData& out_data, PF_ParamDef* params[]) {
    int code = language_control_code(params);
    if (code == 0) code = host_language(in_data);
    std::string text = about_text(code);
    if (in_data != nullptr && is_legacy_host(*in_data)) text = to_host_text(text);
    std::snprintf(out_data.return_msg, sizeof out_data.return_msg, "%s", text.c_str());
    return PF_Err_NONE;
}

}  // namespace korvane
