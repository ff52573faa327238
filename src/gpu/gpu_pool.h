// The small pool of GPU devices that render threads lease one at a time,
// within a video-memory budget. A device and its immediate context are
// single-threaded; the lease is what makes sharing them between the host's
// render threads safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "detail/render_context.h"

namespace korvane {

struct Geometry;

// What the pool needs to know of a device; the Direct3D device implements it,
// tests put stand-ins in the slots.
struct PooledDevice {
    virtual ~PooledDevice() = default;
    // Bytes held by the device's textures and buffers, each counted once.
    virtual uint64_t held_bytes() const = 0;
    // Render targets of this size exist and, when given, the geometry's
    // buffers are cached.
    virtual bool suits(int32_t width, int32_t height, const Geometry* geometry) const = 0;
    // The driver reported the device removed or reset: it can never render
    // again.
    virtual bool lost() const = 0;
    virtual uint64_t dedicated_memory() const = 0;
    // The lease ends on this thread: let another thread drive the device.
    virtual void end_thread_use() {}
};

// Makes the device of an empty slot; throws a standard exception on failure.
using DeviceFactory = std::function<std::unique_ptr<PooledDevice>()>;

inline constexpr uint32_t kPoolSlots = 2;
inline constexpr uint64_t kDefaultGpuBudget = 536870912;  // 512 MiB
// A release whose measuring fails charges this, so the budget evicts.
inline constexpr uint64_t kUnmeasuredBytes = 0x3fffffffffffffffull;

struct GpuPoolFigures {
    uint32_t slots_used = 0;  // slots in use or holding memory
    uint32_t active = 0;
    uint32_t peak = 0;
    uint32_t capacity = kPoolSlots;
    uint64_t leases = 0;
    uint64_t waits = 0;
    uint64_t generation = 0;
    uint64_t bytes_held = 0;  // per slot the larger of held and, in use, reserved
    uint64_t budget = kDefaultGpuBudget;
};

class GpuPool;

// One leased slot; released (and its memory measured) on every way out.
class DeviceLease {
public:
    DeviceLease(GpuPool& pool, uint32_t slot) : pool_(&pool), slot_(slot) {}
    DeviceLease(DeviceLease&& other) noexcept : pool_(other.pool_), slot_(other.slot_) {
        other.pool_ = nullptr;
    }
    DeviceLease(const DeviceLease&) = delete;
    DeviceLease& operator=(const DeviceLease&) = delete;
    DeviceLease& operator=(DeviceLease&&) = delete;
    ~DeviceLease();

    PooledDevice& device() const;
    uint32_t slot() const { return slot_; }

private:
    GpuPool* pool_;
    uint32_t slot_;
};

class GpuPool {
public:
    explicit GpuPool(DeviceFactory factory) : factory_(std::move(factory)) {}
    ~GpuPool();
    GpuPool(const GpuPool&) = delete;
    GpuPool& operator=(const GpuPool&) = delete;

    // Waits in 20 ms slices while no slot may be taken, polling `cancel`
    // (which throws Cancelled). Creates the slot's device when it has none.
    DeviceLease lease(uint64_t needed, const Geometry* geometry, int32_t width, int32_t height,
                      const CancelCheck& cancel);

    // Destroys every idle device now and every device in use at the end of
    // its lease; wakes every waiter.
    void reset();
    void set_capacity(uint32_t n);
    GpuPoolFigures figures() const;

private:
    friend class DeviceLease;
    struct Slot {
        std::unique_ptr<PooledDevice> device;
        bool in_use = false;
        bool discard_after_use = false;
        uint64_t bytes_held = 0;
        uint64_t reserved = 0;
    };

    int pick_slot(const Geometry* geometry, int32_t width, int32_t height) const;
    bool try_take(int slot, uint64_t needed);
    void release(uint32_t slot);

    DeviceFactory factory_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Slot slots_[kPoolSlots];
    uint32_t capacity_ = kPoolSlots;
    uint32_t active_ = 0;
    uint32_t peak_ = 0;
    uint64_t leases_ = 0;
    uint64_t waits_ = 0;
    uint64_t generation_ = 0;
    uint64_t budget_ = kDefaultGpuBudget;
};

// The budget a device's dedicated memory allows: a third of it, between
// 256 MiB and 1.5 GiB; 512 MiB when the adapter reports none.
uint64_t gpu_budget_for(uint64_t dedicated_memory);

}  // namespace korvane
