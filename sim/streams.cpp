// The host's side of an effect instance's streams beyond their values:
// expressions, the hidden flag, the panel the host would draw, and host calls
// made to fail on purpose. The suites that reach them are in aegp_suites.cpp.
#include <mutex>
#include <string>
#include <vector>

#include "platform/ae/utf16_text.h"
#include "sim/host_impl.h"
#include "sim/sim_error.h"

namespace korvane::sim {

std::u16string to_utf16(const std::string& utf8) {
    return utf16_from_utf8(utf8);
}

// Walks the UTF-16 units, joins a surrogate pair into one code point and writes one to four bytes
// for it. The pair D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600, written as F0 9F 98 80.
std::string to_utf8(const std::u16string& utf16) {
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size()) {
            // The ++i consumes the second unit of the pair, so the loop does not write it again by
            // itself.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // U+00E9 gives C3 A9: the upper bits go in the lead byte, the low six in the next.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Counts the call and then decides whether it fails. With a skip of 2 the first two calls pass and
// the third and later ones return the error. The subscript creates a missing record, so call_count
// also knows calls that no one asked to fail. The caller holds the mutex.
PF_Err Host::Impl::injected_locked(const char* call) {
    InjectedFailure& f = failures[call];
    ++f.calls;
    return f.err != PF_Err_NONE && f.calls > f.skip ? f.err : PF_Err_NONE;
}

bool Host::Impl::stream_hidden_locked(int index) const {
    // The index is not checked here, so callers pass one that index_locked returned or that a loop
    // over defs produced.
    const ParamState& s = values[static_cast<std::size_t>(index)];
    // A flag set on the stream, true or false, overrides the definition's own invisible flag.
    if (s.hidden) return *s.hidden;
    return (defs[static_cast<std::size_t>(index)].ui_flags() & PF_PUI_INVISIBLE) != 0;
}

void Host::set_expression(const ParamRef& ref, const std::string& utf8, bool enabled) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const int index = impl_->index_locked(ref);
    if (index == 0) throw Error("the input layer has no expression");
    ParamState& s = impl_->values[static_cast<std::size_t>(index)];
    // The text is stored even when `enabled` is false, so a disabled expression can still be read
    // back.
    s.expression = to_utf16(utf8);
    s.expression_on = enabled;
}

std::string Host::expression(const ParamRef& ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const int index = impl_->index_locked(ref);
    return to_utf8(impl_->values[static_cast<std::size_t>(index)].expression);
}

bool Host::expression_enabled(const ParamRef& ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const int index = impl_->index_locked(ref);
    return impl_->values[static_cast<std::size_t>(index)].expression_on;
}

bool Host::stream_hidden(const ParamRef& ref) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const int index = impl_->index_locked(ref);
    // Index 0, the input layer, is never reported as hidden.
    return index != 0 && impl_->stream_hidden_locked(index);
}

// Hidden controls keep their row with `visible` false, while group ends get none. A row's index is
// its place in defs, not in the panel: a group start, a slider, a group end and a checkbox at 1 to
// 4 give rows with indices 1, 2 and 4.
std::vector<PanelEntry> Host::panel() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<PanelEntry> rows;
    for (std::size_t i = 1; i < impl_->defs.size(); ++i) {
        const ParamDefinition& d = impl_->defs[i];
        if (d.type() == PF_Param_GROUP_END) continue;
        PanelEntry e;
        e.index = static_cast<int>(i);
        e.id = d.id();
        e.type = d.type();
        e.name = d.name();
        e.visible = !impl_->stream_hidden_locked(static_cast<int>(i));
        e.enabled = (d.ui_flags() & PF_PUI_DISABLED) == 0;
        e.collapsed =
            d.type() == PF_Param_GROUP_START && (d.flags() & PF_ParamFlag_START_COLLAPSED) != 0;
        rows.push_back(std::move(e));
    }
    return rows;
}

void Host::fail_call(const std::string& call, PF_Err err, int skip) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Replaces the whole record, so the count restarts at zero and `skip` is measured from this
    // moment.
    impl_->failures[call] = InjectedFailure{err, skip, 0};
}

void Host::clear_failures() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Drops the call counts too, since they live in the same records.
    impl_->failures.clear();
}

int Host::call_count(const std::string& call) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Uses find because a const query must not create a record; a call without one counts as zero.
    const auto it = impl_->failures.find(call);
    return it == impl_->failures.end() ? 0 : it->second.calls;
}

std::vector<std::string> Host::registrations() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->registrations;
}

int Host::open_handles() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->open_handles;
}

}  // namespace korvane::sim
