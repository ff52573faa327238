// Texts handed to the host: the conversion for older hosts, which expect the
// system's legacy code page instead of UTF-8, and storage that outlives the
// host call a text was handed to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

// `utf8` in the host's legacy code page (os::to_ansi_code_page), or `utf8`
// unchanged when the conversion fails. Results are kept in a process-wide
// cache that never drops an entry, so the returned text stays valid until
// the library is unloaded.
const std::string& to_host_text(std::string_view utf8);

// A copy of `text` with the same lifetime guarantee and no conversion: for
// labels and popup items whose pointers the host may keep.
const char* stable_text(std::string_view text);

// `text` cut to at most `max_bytes` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace korvane
