/*
 * Splits a mesh's triangles into interior and fringe index buffers and keeps the results for
 * reuse. `edge_partition` forms a key, tries the partition already attached to the material
 * buffers, then the device's list, and only then calls `build`. Entries hold their sources weakly,
 * and `alive` weeds out those whose sources have gone. The list is kept in order of use and
 * trimmed from the back, while the material buffers share ownership of the entry they use.
 */
#include "gpu/partition_cache.h"

#include <vector>

#include "detail/damaged_contour.h"
#include "detail/image.h"
#include "detail/torn_edge.h"
#include "geometry/geometry.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_error.h"

namespace korvane {

namespace {

// A torn edge takes precedence over damage, and the layer's alpha is used when neither is given.
// `build` chooses its sources in the same order, so the key describes what was really built.
PartitionKey key_of(const Geometry* geometry, const FringeSource& s) {
    PartitionKey k;
    k.geometry = geometry;
    if (s.torn) {
        k.mode = EdgeMode::kTorn;
        k.key = reinterpret_cast<uintptr_t>(s.torn.get());
    } else if (s.damage) {
        k.mode = EdgeMode::kDamaged;
        k.key = reinterpret_cast<uintptr_t>(s.damage.get());
    } else {
        k.mode = EdgeMode::kLayerAlpha;
        k.key = translucent_flag_key(*s.layer);
    }
    return k;
}

// Torn and damaged keys are addresses, so they are good only while their owner lives. The layer
// mode uses a flag key instead and sets no owner, so only its geometry is checked.
bool alive(const EdgePartitionEntry& e) {
    if (e.geometry.expired()) return false;
    return e.key.mode == EdgeMode::kLayerAlpha || !e.owner.expired();
}

ComRef<ID3D11Buffer> index_buffer(GpuDevice& d, const std::vector<uint32_t>& indices) {
    ComRef<ID3D11Buffer> buffer;
    // Direct3D 11 refuses a buffer of zero bytes, so an empty list gives a null reference.
    if (indices.empty()) return buffer;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(indices.size() * sizeof(uint32_t));
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = indices.data();
    check_hr(d.device->CreateBuffer(&desc, &data, buffer.put()), "Edge partition index buffer");
    return buffer;
}

std::shared_ptr<const EdgePartitionEntry> build(GpuDevice& d, const PartitionKey& key,
                                                const std::shared_ptr<const Geometry>& geometry,
                                                const FringeSource& s, const CancelCheck& cancel) {
    const Image& layer = *s.layer;
    // The damage mask is left out when a torn edge is present, in step with the order in `key_of`.
    const std::vector<float>* mask = s.damage && !s.torn ? &s.damage->mask : nullptr;
    const std::vector<uint8_t> marks = fringe_marks(layer, mask, s.torn.get());
    const TriangleSplit split =
        split_triangles(marks, layer.width, layer.height, *geometry, cancel);
    auto e = std::make_shared<EdgePartitionEntry>();
    e->key = key;
    e->geometry = geometry;
    if (s.torn) {
        e->owner = s.torn;
    } else if (s.damage) {
        e->owner = s.damage;
    }
    // An empty fringe makes no buffer at all: the whole mesh draws at once.
    if (!split.fringe.empty()) {
        e->interior = index_buffer(d, split.interior);
        e->fringe = index_buffer(d, split.fringe);
        e->interior_count = static_cast<uint32_t>(split.interior.size());
        e->fringe_count = static_cast<uint32_t>(split.fringe.size());
    } else {
        // The count is kept although no buffer exists. The main pass sees a fringe count of 0 and
        // draws the mesh's own index buffer.
        e->interior_count = static_cast<uint32_t>(split.interior.size());
    }
    return e;
}

}  // namespace

// Without fringe nothing was allocated, so the entry costs 0. Otherwise 3000 interior and 600
// fringe indices come to 3600 * 4 = 14400 bytes.
uint64_t EdgePartitionEntry::bytes() const {
    return fringe_count == 0 ? 0 : (uint64_t{interior_count} + fringe_count) * sizeof(uint32_t);
}

const EdgePartitionEntry& edge_partition(GpuDevice& d, MaterialBuffers& buffers,
                                         const std::shared_ptr<const Geometry>& geometry,
                                         const FringeSource& source, const CancelCheck& cancel) {
    const PartitionKey key = key_of(geometry.get(), source);
    // This shortcut leaves the order of the device's list as it is.
    if (buffers.partition && buffers.partition->key == key && alive(*buffers.partition))
        return *buffers.partition;
    PartitionCache& cache = d.partitions;
    // Dead entries go before the search, so a new object at a reused address cannot match an old
    // key.
    cache.remove_if([](const auto& e) { return !alive(*e); });
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if ((*it)->key == key) {
            cache.splice(cache.begin(), cache, it);
            buffers.partition = cache.front();
            return *buffers.partition;
        }
    }
    // `build` finishes before the list changes, so an exception from it adds no entry.
    cache.push_front(build(d, key, geometry, source, cancel));
    // The newest entry always stays.
    const auto total = [&] {
        uint64_t bytes = 0;
        for (const auto& e : cache) bytes += e->bytes();
        return bytes;
    };
    // Either limit evicts the least recently used entry. A fifth entry pushes out the oldest even
    // if all are small; entries without fringe count towards the number but not the bytes.
    while (cache.size() > 1 && (cache.size() > kPartitionEntries || total() > kPartitionBytes))
        cache.pop_back();
    // This shared reference keeps the entry alive even if the list drops it later. The returned
    // reference is good until `buffers.partition` is replaced.
    buffers.partition = cache.front();
    return *buffers.partition;
}

}  // namespace korvane
