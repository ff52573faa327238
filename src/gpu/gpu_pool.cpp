#include "gpu/gpu_pool.h"

#include <algorithm>
#include <chrono>

namespace korvane {

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(20);

}  // namespace

uint64_t gpu_budget_for(uint64_t dedicated_memory) {
    if (dedicated_memory == 0) return kDefaultGpuBudget;
    return std::min<uint64_t>(std::max<uint64_t>(dedicated_memory / 3, 268435456), 1610612736);
}

DeviceLease::~DeviceLease() {
    if (pool_) pool_->release(slot_);
}

PooledDevice& DeviceLease::device() const {
    // The slot is ours while the lease lasts and always has a device once
    // the lease has been handed out.
    return *pool_->slots_[slot_].device;
}

GpuPool::~GpuPool() = default;

int GpuPool::pick_slot(const Geometry* geometry, int32_t width, int32_t height) const {
    for (uint32_t i = 0; i < kPoolSlots; ++i) {
        const Slot& slot = slots_[i];
        if (!slot.in_use && slot.device && slot.device->suits(width, height, geometry))
            return static_cast<int>(i);
    }
    for (uint32_t i = 0; i < kPoolSlots; ++i) {
        if (!slots_[i].in_use) return static_cast<int>(i);
    }
    return -1;
}

bool GpuPool::try_take(int index, uint64_t needed) {
    const auto projected = [&] {
        uint64_t total = 0;
        for (const Slot& slot : slots_) total += slot.bytes_held;
        const uint64_t own = slots_[index].bytes_held;
        return total - own + std::max(own, needed);
    };
    if (projected() > budget_) {
        // Over budget: idle devices elsewhere give their memory back first.
        for (uint32_t i = 0; i < kPoolSlots; ++i) {
            Slot& other = slots_[i];
            if (static_cast<int>(i) == index || other.in_use) continue;
            other.device.reset();
            other.bytes_held = 0;
        }
        if (projected() > budget_ && active_ > 0) return false;
    }
    Slot& slot = slots_[index];
    slot.in_use = true;
    slot.reserved = needed;
    ++active_;
    peak_ = std::max(peak_, active_);
    ++leases_;
    return true;
}

DeviceLease GpuPool::lease(uint64_t needed, const Geometry* geometry, int32_t width, int32_t height,
                           const CancelCheck& cancel) {
    uint32_t taken = 0;
    bool has_device = false;
    {
        std::unique_lock lock(mutex_);
        bool waited = false;
        for (;;) {
            const int index = pick_slot(geometry, width, height);
            if (index >= 0 && active_ < capacity_ && try_take(index, needed)) {
                taken = static_cast<uint32_t>(index);
                break;
            }
            if (!waited) {
                ++waits_;
                waited = true;
            }
            wake_.wait_for(lock, kWaitSlice);
            lock.unlock();
            check_cancel(cancel);
            lock.lock();
        }
        has_device = slots_[taken].device != nullptr;
    }
    DeviceLease lease(*this, taken);
    if (!has_device) {
        // Made outside the lock: creating a device takes a while, and the
        // slot is ours, so no other thread touches it meanwhile.
        std::unique_ptr<PooledDevice> device = factory_();
        const uint64_t budget = gpu_budget_for(device->dedicated_memory());
        std::lock_guard lock(mutex_);
        slots_[taken].device = std::move(device);
        budget_ = budget;
    }
    return lease;
}

void GpuPool::release(uint32_t index) {
    uint64_t bytes = 0;
    bool lost = false;
    std::unique_ptr<PooledDevice> discarded;
    {
        // Measured and asked before taking the lock, while the device is
        // still ours and bound to this thread; then handed back.
        PooledDevice* device = slots_[index].device.get();
        if (device) {
            try {
                bytes = device->held_bytes();
            } catch (...) {
                bytes = kUnmeasuredBytes;
            }
            lost = device->lost();
            device->end_thread_use();
        }
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[index];
        slot.bytes_held = bytes;
        slot.reserved = 0;
        // A device the driver has lost can never render again: only a new
        // one lets the automatic retries recover.
        if (slot.discard_after_use || lost) {
            discarded = std::move(slot.device);
            slot.bytes_held = 0;
            slot.discard_after_use = false;
        }
        slot.in_use = false;
        --active_;
    }
    wake_.notify_all();
    // `discarded` is destroyed here, outside the lock.
}

void GpuPool::reset() {
    std::unique_ptr<PooledDevice> idle[kPoolSlots];
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        for (uint32_t i = 0; i < kPoolSlots; ++i) {
            Slot& slot = slots_[i];
            if (slot.in_use) {
                slot.discard_after_use = true;
            } else {
                idle[i] = std::move(slot.device);
                slot.bytes_held = 0;
            }
        }
    }
    wake_.notify_all();
}

void GpuPool::set_capacity(uint32_t n) {
    {
        std::lock_guard lock(mutex_);
        capacity_ = std::clamp<uint32_t>(n, 1, kPoolSlots);
        peak_ = active_;
        leases_ = 0;
        waits_ = 0;
    }
    wake_.notify_all();
}

GpuPoolFigures GpuPool::figures() const {
    std::lock_guard lock(mutex_);
    GpuPoolFigures f;
    for (const Slot& slot : slots_) {
        if (slot.in_use || slot.bytes_held > 0) ++f.slots_used;
        f.bytes_held += slot.in_use ? std::max(slot.bytes_held, slot.reserved) : slot.bytes_held;
    }
    f.active = active_;
    f.peak = peak_;
    f.capacity = capacity_;
    f.leases = leases_;
    f.waits = waits_;
    f.generation = generation_;
    f.budget = budget_;
    return f;
}

}  // namespace korvane
