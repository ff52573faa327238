/*
 * Drives a GPU device pool through its public calls, with fake devices in place of real ones. In
 * all but the failed-creation test, the pool's factory makes fakes: a lease hands one out, the
 * test sets what it reports, and the end of the lease settles what the pool charges for it and
 * whether it is kept. The checks read the pool's figures and two atomic counts of devices made and
 * destroyed. The threaded tests use latches, or poll the wait count, so the overlap they check has
 * happened before they assert.
 */
#include "gpu/gpu_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/thread/latch.h"

namespace korvane {
namespace {

// A device stand-in: reports what the test sets and counts its own
// destruction.
struct FakeDevice final : PooledDevice {
    uint64_t bytes = 0;
    bool throws_on_measure = false;
    bool is_lost = false;
    int32_t width = 0, height = 0;
    uint64_t dedicated = 0;
    std::atomic<int>* destroyed = nullptr;

    ~FakeDevice() override {
        if (destroyed) ++*destroyed;
    }
    uint64_t held_bytes() const override {
        if (throws_on_measure) throw std::runtime_error("measure");
        return bytes;
    }
    // Width and height start at 0, so a new fake suits none of the sizes leased here until a test
    // sets them. The geometry is ignored.
    bool suits(int32_t w, int32_t h, const Geometry*) const override {
        return w == width && h == height;
    }
    bool lost() const override { return is_lost; }
    uint64_t dedicated_memory() const override { return dedicated; }
};

struct Fixture {
    // Declared before the pool, so destroyed after it: devices the pool still holds at the end
    // count into `destroyed` while it is alive.
    std::atomic<int> created{0}, destroyed{0};
    // The factory copies this when it makes a device, so a test must set it before the first
    // lease.
    uint64_t dedicated = 0;
    GpuPool pool{[this] {
        ++created;
        auto d = std::make_unique<FakeDevice>();
        d->destroyed = &destroyed;
        d->dedicated = dedicated;
        return d;
    }};
};

// The cast holds because the fixture's factory makes nothing but FakeDevice.
FakeDevice& fake(const DeviceLease& lease) {
    return static_cast<FakeDevice&>(lease.device());
}

const CancelCheck kNeverCancel = [] { return false; };
constexpr uint64_t kMiB = 1048576;

TEST(GpuPool, CreatesOnFirstLeaseAndReusesTheSlotThatSuits) {
    Fixture f;
    {
        DeviceLease lease = f.pool.lease(kMiB, nullptr, 64, 32, kNeverCancel);
        fake(lease).width = 64;
        fake(lease).height = 32;
        fake(lease).bytes = 5 * kMiB;
        EXPECT_EQ(f.pool.figures().active, 1u);
    }
    GpuPoolFigures figures = f.pool.figures();
    EXPECT_EQ(figures.active, 0u);
    EXPECT_EQ(figures.bytes_held, 5 * kMiB);
    EXPECT_EQ(figures.slots_used, 1u);
    {
        DeviceLease lease = f.pool.lease(kMiB, nullptr, 64, 32, kNeverCancel);
        EXPECT_EQ(lease.slot(), 0u);
        // While in use the larger of held and reserved counts.
        EXPECT_EQ(f.pool.figures().bytes_held, 5 * kMiB);
    }
    EXPECT_EQ(f.created, 1);
    EXPECT_EQ(f.pool.figures().leases, 2u);
}

TEST(GpuPool, BudgetFollowsTheAdaptersDedicatedMemory) {
    struct Case {
        uint64_t dedicated, budget;
    };
    // With no figure reported the budget is 512 MiB; otherwise it is a third, kept within 256 to
    // 1536 MiB. 300 / 3 = 100 rises to 256, 3072 / 3 = 1024 stays, and 8192 / 3, about 2730, drops
    // to 1536.
    const Case cases[] = {
        {0, 512 * kMiB},
        {300 * kMiB, 256 * kMiB},    // a third is below the floor
        {3072 * kMiB, 1024 * kMiB},  // a third
        {8192 * kMiB, 1536 * kMiB},  // capped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gpu_budget_for(c.dedicated), c.budget) << c.dedicated;
        Fixture f;
        // The pool can learn the memory size only from a device, so each case takes a lease before
        // reading the budget.
        f.dedicated = c.dedicated;
        { DeviceLease lease = f.pool.lease(kMiB, nullptr, 1, 1, kNeverCancel); }
        EXPECT_EQ(f.pool.figures().budget, c.budget);
    }
}

TEST(GpuPool, AFailedCreationReleasesTheSlot) {
    // The return type is spelled out because a body that only throws would deduce void.
    GpuPool pool([]() -> std::unique_ptr<PooledDevice> {
        throw std::runtime_error("No Direct3D 11 hardware adapter");
    });
    // The throw leaves no lease object behind to free the slot, so the pool itself must undo the
    // active count and the 1 MiB reservation.
    EXPECT_THROW(pool.lease(kMiB, nullptr, 8, 8, kNeverCancel), std::runtime_error);
    const GpuPoolFigures figures = pool.figures();
    EXPECT_EQ(figures.active, 0u);
    EXPECT_EQ(figures.bytes_held, 0u);
}

TEST(GpuPool, OverBudgetEvictsIdleDevicesOfOtherSlots) {
    Fixture f;
    // Both leases below live on one thread; with a capacity of 1 the second would wait forever, as
    // its cancel check never fires.
    f.pool.set_capacity(2);
    {
        // Two devices, each holding 300 MiB of the 512 MiB budget.
        DeviceLease a = f.pool.lease(kMiB, nullptr, 10, 10, kNeverCancel);
        DeviceLease b = f.pool.lease(kMiB, nullptr, 20, 20, kNeverCancel);
        // Different sizes make the later 10 x 10 request suit only the first device.
        fake(a).width = fake(a).height = 10;
        fake(b).width = fake(b).height = 20;
        fake(a).bytes = fake(b).bytes = 300 * kMiB;
        ASSERT_NE(a.slot(), b.slot());
    }
    ASSERT_EQ(f.pool.figures().bytes_held, 600 * kMiB);
    // A lease that suits slot 0 and needs 100 MiB: 600 > 512, so the idle
    // device of slot 1 goes.
    {
        DeviceLease lease = f.pool.lease(100 * kMiB, nullptr, 10, 10, kNeverCancel);
        EXPECT_EQ(lease.slot(), 0u);
        // Checked while the lease is still held: the eviction belongs to taking the lease, not to
        // ending it.
        EXPECT_EQ(f.destroyed, 1);
    }
    EXPECT_EQ(f.pool.figures().bytes_held, 300 * kMiB);
}

TEST(GpuPool, AMeasuringFailureChargesTheWholeBudgetSoTheDeviceIsEvicted) {
    Fixture f;
    {
        DeviceLease lease = f.pool.lease(kMiB, nullptr, 10, 10, kNeverCancel);
        // Takes effect when the lease ends and the pool measures the device; the exception must
        // not escape from there.
        fake(lease).throws_on_measure = true;
    }
    EXPECT_EQ(f.pool.figures().bytes_held, kUnmeasuredBytes);
    // Alone and over budget, it may still be taken when nothing else is
    // active.
    DeviceLease again = f.pool.lease(kMiB, nullptr, 10, 10, kNeverCancel);
    EXPECT_EQ(f.created, 1);
}

TEST(GpuPool, ResetDestroysIdleDevicesNowAndLeasedOnesAtRelease) {
    Fixture f;
    f.pool.set_capacity(2);
    {
        DeviceLease a = f.pool.lease(kMiB, nullptr, 10, 10, kNeverCancel);
        { DeviceLease b = f.pool.lease(kMiB, nullptr, 10, 10, kNeverCancel); }
        // Not zero, so the final 0 bytes held shows that the device was discarded, not merely
        // measured as empty.
        fake(a).bytes = 7;
        f.pool.reset();
        EXPECT_EQ(f.destroyed, 1);  // the idle one
        EXPECT_EQ(f.pool.figures().generation, 1u);
    }
    EXPECT_EQ(f.destroyed, 2);  // the leased one, at its release
    EXPECT_EQ(f.pool.figures().bytes_held, 0u);
    { DeviceLease c = f.pool.lease(kMiB, nullptr, 10, 10, kNeverCancel); }
    // One each for a, b and c: after the reset neither earlier device could be reused.
    EXPECT_EQ(f.created, 3);
}

TEST(GpuPool, ALostDeviceIsDiscardedAtReleaseSoTheNextLeaseMakesANewOne) {
    Fixture f;
    {
        DeviceLease lease = f.pool.lease(kMiB, nullptr, 10, 10, kNeverCancel);
        fake(lease).is_lost = true;
    }
    EXPECT_EQ(f.destroyed, 1);
    EXPECT_EQ(f.pool.figures().bytes_held, 0u);
    { DeviceLease lease = f.pool.lease(kMiB, nullptr, 10, 10, kNeverCancel); }
    EXPECT_EQ(f.created, 2);
}

TEST(GpuPool, CapacityClampsAndRestartsTheCounters) {
    Fixture f;
    // The first pair names its type so that the bare braces after it can convert to it.
    for (const auto& [asked, got] : {std::pair{0u, 1u}, {1u, 1u}, {2u, 2u}, {7u, 2u}}) {
        f.pool.set_capacity(asked);
        EXPECT_EQ(f.pool.figures().capacity, got);
    }
    { DeviceLease lease = f.pool.lease(kMiB, nullptr, 1, 1, kNeverCancel); }
    // The loop already left the capacity at 2, so setting the same value again must restart the
    // counters too.
    f.pool.set_capacity(2);
    EXPECT_EQ(f.pool.figures().leases, 0u);
    EXPECT_EQ(f.pool.figures().peak, 0u);
}

TEST(GpuPoolThreads, CapacityOneMakesTheSecondThreadWait) {
    Fixture f;
    f.pool.set_capacity(1);
    std::atomic<bool> second_has_lease{false};
    // Held in an optional so the test can end the lease at a chosen moment.
    std::optional<DeviceLease> first(f.pool.lease(kMiB, nullptr, 1, 1, kNeverCancel));
    std::thread second([&] {
        DeviceLease lease = f.pool.lease(kMiB, nullptr, 1, 1, kNeverCancel);
        second_has_lease = true;
    });
    // The second request must be waiting before the first lease ends.
    while (f.pool.figures().waits == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(second_has_lease);
    first.reset();
    second.join();
    EXPECT_TRUE(second_has_lease);
    const GpuPoolFigures figures = f.pool.figures();
    // Counts requests that had to wait, not the slices of a wait.
    EXPECT_EQ(figures.waits, 1u);
    EXPECT_EQ(figures.peak, 1u);
    EXPECT_EQ(figures.leases, 2u);
}

TEST(GpuPoolThreads, ACancelWhileWaitingEndsTheWaitPromptly) {
    Fixture f;
    f.pool.set_capacity(1);
    // Held to the end of the test, so only the cancel can end the other thread's wait.
    DeviceLease held = f.pool.lease(kMiB, nullptr, 1, 1, kNeverCancel);
    std::atomic<bool> cancel{false};
    std::atomic<bool> cancelled{false};
    std::chrono::steady_clock::time_point asked;
    std::thread waiter([&] {
        try {
            DeviceLease lease = f.pool.lease(kMiB, nullptr, 1, 1, [&] { return cancel.load(); });
        } catch (const Cancelled&) {
            cancelled = true;
        }
    });
    while (f.pool.figures().waits == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    asked = std::chrono::steady_clock::now();
    cancel = true;
    waiter.join();
    EXPECT_TRUE(cancelled);
    // Waits come in 20 ms slices; a second would mean the cancel was missed.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    // The one still active is `held`; the cancelled request left nothing counted.
    EXPECT_EQ(f.pool.figures().active, 1u);
}

TEST(GpuPoolThreads, CapacityTwoLetsTwoThreadsRenderAtOnce) {
    Fixture f;
    f.pool.set_capacity(2);
    // Opens only once both threads hold a lease, so a pool that admitted one at a time would hang
    // here.
    Latch both_inside(2);
    std::thread a([&] {
        DeviceLease lease = f.pool.lease(kMiB, nullptr, 1, 1, kNeverCancel);
        both_inside.arrive_and_wait();
    });
    std::thread b([&] {
        DeviceLease lease = f.pool.lease(kMiB, nullptr, 1, 1, kNeverCancel);
        both_inside.arrive_and_wait();
    });
    a.join();
    b.join();
    const GpuPoolFigures figures = f.pool.figures();
    EXPECT_EQ(figures.peak, 2u);
    EXPECT_EQ(figures.waits, 0u);
    EXPECT_EQ(f.created, 2);
}

TEST(GpuPoolThreads, AResetWhileLeasedDiscardsTheDeviceWhenItsThreadFinishes) {
    Fixture f;
    // The latches fix the order: lease, reset, then the check inside the thread.
    Latch leased(1), reset_done(1);
    std::thread render([&] {
        DeviceLease lease = f.pool.lease(kMiB, nullptr, 1, 1, kNeverCancel);
        leased.count_down();
        reset_done.wait();
        EXPECT_EQ(f.destroyed, 0);  // still ours while the lease lasts
    });
    leased.wait();
    // Must return without waiting for the lease, since the render thread ends it only after the
    // count down below.
    f.pool.reset();
    reset_done.count_down();
    render.join();
    // The pool is still alive here, so this count comes from the end of the lease and not from the
    // pool's destruction.
    EXPECT_EQ(f.destroyed, 1);
}

}  // namespace
}  // namespace korvane
