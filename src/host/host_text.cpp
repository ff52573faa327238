#include "host/host_text.h"

#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/os/os.h"

namespace korvane {

namespace {

// Node-based containers: references to stored strings survive rehashing.
struct TextCaches {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> converted;
    std::unordered_set<std::string> stored;
};

TextCaches& caches() {
    static TextCaches c;
    return c;
}

}  // namespace

const std::string& to_host_text(std::string_view utf8) {
    TextCaches& c = caches();
    const std::string key(utf8);
    {
        std::lock_guard lock(c.mutex);
        if (const auto it = c.converted.find(key); it != c.converted.end()) return it->second;
    }
    // Converted outside the lock; a text converted twice at once stores the
    // same result once.
    std::optional<std::string> converted = os::to_ansi_code_page(utf8);
    std::lock_guard lock(c.mutex);
    return c.converted.try_emplace(key, converted ? std::move(*converted) : key).first->second;
}

const char* stable_text(std::string_view text) {
    TextCaches& c = caches();
    std::lock_guard lock(c.mutex);
    return c.stored.emplace(text).first->c_str();
}

std::string cut_utf8(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    std::size_t end = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut
    // character, which is then left out whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace korvane
