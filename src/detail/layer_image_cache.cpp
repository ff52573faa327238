/*
 * Answers a layer request from stored images when the host confirms the layer is unchanged, and
 * otherwise runs the producer and stores its result. A lookup fetches the layer's current state
 * token, compares it with a copy of the entries and moves a match to the front of the list; a new
 * image also enters at the front, and eviction takes from the back. The list is guarded by one
 * mutex that is released between these steps, so another thread may drop an entry while a lookup
 * is still comparing it.
 */
#include "detail/layer_image_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "detail/suite_handle.h"
#include "diag/log.h"

namespace korvane {

namespace {

// The state span is at least one tick long even when the host's step is 0.
A_long state_duration(A_long time_step) {
    // The absolute value is taken in 64 bits because the most negative 32-bit step has no positive
    // 32-bit counterpart. A step of -1001 gives 1001, and 0 gives 1.
    const int64_t step = std::max<int64_t>(1, std::llabs(static_cast<long long>(time_step)));
    return static_cast<A_long>(std::min<int64_t>(step, std::numeric_limits<A_long>::max()));
}

}  // namespace

// A limit of 0 entries is raised to 1, in line with insert(), which keeps the newest entry.
LayerImageCache::LayerImageCache(std::size_t max_entries, std::size_t max_bytes)
    : max_entries_(std::max<std::size_t>(1, max_entries)), max_bytes_(max_bytes) {}

std::shared_ptr<const Image> LayerImageCache::get(const PF_InData& in_data, int32_t time,
                                                  const CanvasRect& canvas,
                                                  const ImageProducer& producer, int32_t param,
                                                  bool time_keyed) {
    const int32_t key_time = time_keyed ? time : kAnyLayerTime;
    bool cacheable = false;
    PF_State state{};
    {
        // The inner block ends the handle's lifetime before the producer runs.
        const SuiteHandle<PF_ParamUtilsSuite3> suite(in_data.pica_basicP, kPFParamUtilsSuite,
                                                     kPFParamUtilsSuiteVersion3);
        if (suite && suite->PF_GetCurrentState != nullptr &&
            suite->PF_AreStatesIdentical != nullptr) {
            const A_Time start{time, in_data.time_scale};
            const A_Time duration{state_duration(in_data.time_step), in_data.time_scale};
            if (suite->PF_GetCurrentState(in_data.effect_ref, param, &start, &duration, &state) ==
                PF_Err_NONE) {
                cacheable = true;
                if (auto hit = find_identical(*suite.get(), in_data.effect_ref, state, param,
                                              key_time, canvas)) {
                    return hit;
                }
            }
        }
    }

    auto image = std::make_shared<const Image>(producer());
    // The token stored is the one fetched before producing, so the entry stands for the state the
    // lookup was made with. The real time goes along only for the log line, since key_time may be
    // kAnyLayerTime.
    if (cacheable) insert(Entry{state, param, key_time, canvas, image}, time);
    return image;
}

std::shared_ptr<const Image> LayerImageCache::find_identical(const PF_ParamUtilsSuite3& suite,
                                                             PF_ProgPtr effect_ref,
                                                             const PF_State& state, int32_t param,
                                                             int32_t key_time,
                                                             const CanvasRect& canvas) {
    // Host calls are never made under the mutex: compare against a copy.
    std::vector<Entry> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot.assign(entries_.begin(), entries_.end());
    }
    for (const Entry& entry : snapshot) {
        // These comparisons come first so that the host is asked only about entries that could
        // match.
        if (entry.param != param || entry.key_time != key_time || entry.canvas != canvas) {
            continue;
        }
        PF_Boolean identical = 0;
        // A failed comparison counts as a difference, and the search goes on with the next entry.
        if (suite.PF_AreStatesIdentical(effect_ref, &entry.state, &state, &identical) !=
                PF_Err_NONE ||
            identical == 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // The list may have changed during the host call, so the entry is looked up again by its
        // image pointer. The snapshot shares ownership, which keeps that address from being reused
        // by another image meanwhile.
        const auto node = std::find_if(entries_.begin(), entries_.end(),
                                       [&](const Entry& e) { return e.image == entry.image; });
        // If another thread has evicted the entry, there is nothing to move, but the image is
        // still valid and is returned.
        if (node != entries_.end()) entries_.splice(entries_.begin(), entries_, node);
        return entry.image;
    }
    return nullptr;
}

void LayerImageCache::insert(Entry entry, int32_t time) {
    // Copied out because the log line needs them after entry has been moved into the list.
    const int32_t param = entry.param;
    const CanvasRect canvas = entry.canvas;
    // Evicted images are freed after the mutex is released (declared first).
    std::list<Entry> evicted;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_front(std::move(entry));
    std::size_t bytes = 0;
    for (const Entry& e : entries_) bytes += e.image->byte_size();
    // With the default 128 MiB limit and images of 50 MiB, a third insertion makes 150 MiB, so the
    // oldest goes and 100 MiB remain.
    while (entries_.size() > 1 && (entries_.size() > max_entries_ || bytes > max_bytes_)) {
        bytes -= entries_.back().image->byte_size();
        evicted.splice(evicted.begin(), entries_, std::prev(entries_.end()));
    }
    char line[180];
    std::snprintf(line, sizeof line, "layer image cached param=%d time=%ld canvas=%dx%d cached=%zu",
                  param, static_cast<long>(time), canvas.width, canvas.height, entries_.size());
    log_line(line);
}

void LayerImageCache::clear() {
    // Declared outside the locked block, so the images are released after the mutex is.
    std::list<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(entries_);
    }
}

std::size_t LayerImageCache::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

LayerImageCache& layer_image_cache() {
    static LayerImageCache cache;
    return cache;
}

std::shared_ptr<const Image> get_layer_image(const PF_InData& in_data, int32_t time,
                                             const CanvasRect& canvas,
                                             const ImageProducer& producer, int32_t param,
                                             bool time_keyed) {
    return layer_image_cache().get(in_data, time, canvas, producer, param, time_keyed);
}

void clear_layer_image_cache() {
    layer_image_cache().clear();
}

}  // namespace korvane
