// The device's cache of edge partitions: for each geometry and fringe source,
// the interior and fringe index buffers the main pass draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "detail/render_context.h"
#include "gpu/com_ref.h"
#include "gpu/edge_partition.h"
#include "platform/d3d11/d3d11_api.h"

namespace korvane {

struct GpuDevice;
struct Geometry;
struct Image;
struct MaterialBuffers;
struct DamagedContour;

// What a partition was built for: the geometry, the mode and its key (the
// layer's flag key, or the address of the damaged contour or torn edge,
// which `owner` keeps from being mistaken for a new object at that address).
struct PartitionKey {
    const Geometry* geometry = nullptr;
    EdgeMode mode = EdgeMode::kLayerAlpha;
    uint64_t key = 0;
    friend bool operator==(const PartitionKey&, const PartitionKey&) = default;
};

struct EdgePartitionEntry {
    PartitionKey key;
    std::weak_ptr<const Geometry> geometry;
    std::weak_ptr<const void> owner;        // the damaged contour or torn edge
    ComRef<ID3D11Buffer> interior, fringe;  // absent when their list is empty
    uint32_t interior_count = 0, fringe_count = 0;
    uint64_t bytes() const;
};

inline constexpr std::size_t kPartitionEntries = 4;
inline constexpr uint64_t kPartitionBytes = 25165824;  // of fringe-bearing entries

// Most recently used first.
using PartitionCache = std::list<std::shared_ptr<const EdgePartitionEntry>>;

// Where a frame's fringe comes from.
struct FringeSource {
    const Image* layer = nullptr;
    std::shared_ptr<const DamagedContour> damage;  // when damaged and not torn
    std::shared_ptr<const TornEdge> torn;
};

// The buffers' partition for this frame: kept when it already matches, else
// found in the device's cache or built (and the cache trimmed).
const EdgePartitionEntry& edge_partition(GpuDevice& device, MaterialBuffers& buffers,
                                         const std::shared_ptr<const Geometry>& geometry,
                                         const FringeSource& source, const CancelCheck& cancel);

}  // namespace korvane
