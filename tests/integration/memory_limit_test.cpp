// A layer too large for the memory the process may use: the render fails
// with the host's out-of-memory result, never a crash (a worker thread that
// cannot start is no failure: its work runs on the render thread), leaves the
// host's records balanced, and the next render with memory to spare
// succeeds. The address space is limited with setrlimit rather than by
// allocating more than the machine has; the sanitizers reserve address space
// of their own, so their builds skip this, and Windows has no such limit for
// one process (it would take a job object), so it skips it too.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <fstream>
#include <iostream>
#include <string>

#include "integration/integration_support.h"

namespace korvane::test {
namespace {

#ifndef _WIN32

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Virtual memory of this process now, in bytes.
rlim_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Lowers the soft address-space limit for its lifetime.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t bytes) {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

TEST(MemoryLimit, ALayerTooLargeForMemoryFailsCleanlyAndTheNextRenderSucceeds) {
    if (kSanitized) GTEST_SKIP() << "sanitizers reserve address space of their own";
    sim::Host host(kPlugin);
    // 2400 x 1600 float pixels: 61 MB for each copy the frame makes.
    host.set_input(card(2400, 1600, 40));
    host.set(sim::Id{pid::kUnfoldProgress}, 60.0);
    host.set(sim::Id{pid::kTearStrength}, 60.0);
    host.set(sim::Id{pid::kDropShadowStrength}, 50.0);
    sim::RenderRequest request;
    request.depth = sim::PixelFormat::Float32;
    // The output holds the folded paper beyond the layer, so the host's
    // output buffer is larger than the layer: a render stopped at once tells
    // its size.
    sim::RenderRequest probe = request;
    probe.abort_after_polls = 1;
    const sim::RenderResult sized = host.smart_render(probe);
    const uint64_t output_bytes = 16u * static_cast<uint64_t>(sized.result_rect.width()) *
                                  static_cast<uint64_t>(sized.result_rect.height());
    sim::RenderResult starved;
    {
        // Room for the host's buffers of the frame (the converted layer,
        // 61 MB, and the output) but not for the effect's copies and maps:
        // on this layer the effect needs about 550 MB more.
        const AddressSpaceLimit limit(address_space_in_use() + (139u << 20) + output_bytes);
        ASSERT_TRUE(limit.ok());
        starved = host.smart_render(request);
    }
    EXPECT_NE(starved.err, PF_Err_NONE) << "the render had memory enough: raise the layer size";
    EXPECT_EQ(starved.err, PF_Err_OUT_OF_MEMORY) << starved.message;
    EXPECT_TRUE(starved.host_errors.empty()) << joined(starved.host_errors);

    const sim::RenderResult again = host.smart_render(request);
    EXPECT_EQ(again.err, PF_Err_NONE) << again.message;
    EXPECT_TRUE(again.host_errors.empty()) << joined(again.host_errors);
    std::cout << "starved render: error " << starved.err << " \"" << starved.message << "\""
              << std::endl;
}

#else

TEST(MemoryLimit, ALayerTooLargeForMemoryFailsCleanlyAndTheNextRenderSucceeds) {
    GTEST_SKIP() << "one process's address space cannot be limited on Windows";
}

#endif

}  // namespace
}  // namespace korvane::test
