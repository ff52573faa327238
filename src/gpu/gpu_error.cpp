/*
 * Turns the result of a labelled call into an exception when it is negative, and counts calls by
 * label. check_hr counts before it judges, so failed calls are in the figure too; gpu_call_count
 * reads the same mutex-guarded map.
 */
#include "gpu/gpu_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace korvane {

namespace {

// Cast through int32_t first so the value stays negative, and thus a failure, even where long has
// 64 bits.
constexpr long kInjectedFailure = static_cast<long>(static_cast<int32_t>(0x80004005u));

struct CallCounts {
    std::mutex mutex;
    std::map<std::string, uint64_t, std::less<>> counts;
};

CallCounts& call_counts() {
    static CallCounts counts;
    return counts;
}

void count_call(const char* label) {
    CallCounts& c = call_counts();
    const std::lock_guard<std::mutex> lock(c.mutex);
    ++c.counts[label];
}

}  // namespace

std::string gpu_error_text(const char* label, long result) {
    char text[300];
    std::snprintf(text, sizeof text, "%s (0x%08x)", label,
                  static_cast<unsigned>(static_cast<uint32_t>(result)));
    return text;
}

void check_hr(long result, const char* label) {
    count_call(label);
    if (result >= 0) {
        // Labels are ASCII, so the narrow environment serves on every system.
        const char* failing = std::getenv(kGpuFailVariable);
        // Only an exact, case-sensitive match of the whole label turns a success into a failure.
        if (!failing || std::strcmp(failing, label) != 0) return;
        result = kInjectedFailure;
    }
    throw std::runtime_error(gpu_error_text(label, result));
}

}  // namespace korvane

namespace korvane {

uint64_t gpu_call_count(const std::string& label) {
    CallCounts& c = call_counts();
    const std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.counts.find(label);
    // Looked up with find, so asking about an unknown label adds no entry.
    return it == c.counts.end() ? 0 : it->second;
}

}  // namespace korvane
