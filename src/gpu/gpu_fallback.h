// Decides per frame whether the GPU is tried at all and with how many
// antialiasing samples; backs off after failures and retries automatically.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace korvane {

struct Image;

// One attempt at `samples` samples (reduced: fewer than the frame asked
// for). Returns the frame or throws a standard exception.
using GpuAttempt = std::function<std::shared_ptr<Image>(int32_t samples)>;

// The status line's condition.
enum class GpuStatus {
    kRetryPending,  // the last attempt failed; frames go to the CPU
    kWaitingForRender,
    kReducedAa,
    kReady,
};

class GpuFallback {
public:
    // The frame from the GPU, or null when no attempt was due or both
    // attempts failed (the caller renders on the CPU). Never throws for a
    // failed attempt: each is logged.
    std::shared_ptr<Image> try_frame(uint64_t now_ms, int32_t requested_samples,
                                     uint64_t output_pixels, const GpuAttempt& attempt);
    // Fresh: not confirmed, no back-off, four samples trusted. Results of
    // attempts that started before it change nothing.
    void reset();
    GpuStatus status() const;
    uint64_t generation() const;

private:
    mutable std::mutex mutex_;
    uint64_t retry_at_ = 0;
    uint64_t restore_at_ = 0;
    uint64_t last_attempt_ = 0;
    uint64_t last_pixels_ = 0;
    uint32_t failures_ = 0;
    int32_t sample_level_ = 4;
    bool falling_back_ = false;
    bool confirmed_ = false;
    uint64_t generation_ = 0;
};

// The status text as the control panel stores it (Chinese; translated like
// every other label).
const char* gpu_status_text(GpuStatus status);

}  // namespace korvane
