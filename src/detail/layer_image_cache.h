// Recently converted layer images, kept so that a layer the host reports as
// unchanged is not converted again on every frame.
//
// The host's "PF Param Utils Suite" gives a state token for a layer control
// over a span of time and says whether two tokens show the same content; an
// entry is reused when its control, key time and canvas match and the host
// calls its token identical to the current one. Without that suite (or when
// the state query fails) the image is produced and not cached.
//
// Host calls and producers run outside the cache's mutex, so two threads that
// miss the same layer both produce it and both insert it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>

#include "detail/image.h"
#include "platform/ae/pf_host.h"
#include "platform/ae/pf_suites.h"

namespace korvane {

// Makes the image on a miss; an exception it throws propagates unchanged and
// leaves the cache as it was.
using ImageProducer = std::function<Image()>;

inline constexpr std::size_t kLayerImageCacheEntries = 4;
inline constexpr std::size_t kLayerImageCacheBytes = std::size_t{128} << 20;
// Key time of entries that match a layer at any time.
inline constexpr int32_t kAnyLayerTime = std::numeric_limits<int32_t>::min();

class LayerImageCache {
public:
    // The newest entry is always kept, even when it alone exceeds max_bytes.
    explicit LayerImageCache(std::size_t max_entries = kLayerImageCacheEntries,
                             std::size_t max_bytes = kLayerImageCacheBytes);

    LayerImageCache(const LayerImageCache&) = delete;
    LayerImageCache& operator=(const LayerImageCache&) = delete;

    // The image of host control `param` (0 is the effect's input layer) at
    // `time` (host time scale) over `canvas`: a cached one when the host says
    // the layer is unchanged, else `producer`'s result, cached when the host's
    // state service works. With `time_keyed` false an entry matches at any
    // time. Logs "layer image cached ..." for every insertion.
    std::shared_ptr<const Image> get(const PF_InData& in_data, int32_t time,
                                     const CanvasRect& canvas, const ImageProducer& producer,
                                     int32_t param, bool time_keyed);

    void clear();
    std::size_t size() const;

private:
    struct Entry {
        PF_State state;
        int32_t param;
        int32_t key_time;
        CanvasRect canvas;
        std::shared_ptr<const Image> image;
    };

    std::shared_ptr<const Image> find_identical(const PF_ParamUtilsSuite3& suite,
                                                PF_ProgPtr effect_ref, const PF_State& state,
                                                int32_t param, int32_t key_time,
                                                const CanvasRect& canvas);
    void insert(Entry entry, int32_t time);

    const std::size_t max_entries_;
    const std::size_t max_bytes_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
};

// The process-wide cache (4 entries, 128 MiB) shared by every render thread.
LayerImageCache& layer_image_cache();

std::shared_ptr<const Image> get_layer_image(const PF_InData& in_data, int32_t time,
                                             const CanvasRect& canvas,
                                             const ImageProducer& producer, int32_t param,
                                             bool time_keyed);

// Empties the process-wide cache (global setdown). Images still held by a
// render stay valid.
void clear_layer_image_cache();

}  // namespace korvane
