/*
 * Chooses between a GPU attempt and none, and remembers how attempts ended. try_frame works in
 * three steps: under the lock it decides whether an attempt is due and at how many samples, then
 * it runs the attempt unlocked, then it locks again to record the result. The generation taken in
 * the first step ties the result to the state it started from, so a reset in between wins.
 */
#include "gpu/gpu_fallback.h"

#include <algorithm>
#include <exception>
#include <string>

#include "diag/log.h"

namespace korvane {

namespace {

// A smaller frame than the last attempt's may try again this soon.
constexpr uint64_t kSmallerFrameRetryMs = 1000;
constexpr uint64_t kRestoreAfterMs = 60000;

// Takes the failures before this one: the first waits 2 s, the second 10 s, each later one 30 s.
uint64_t back_off_ms(uint32_t failures_before) {
    if (failures_before == 0) return 2000;
    if (failures_before == 1) return 10000;
    return 30000;
}

// An attempt that returns null counts as failed too, though without a log line.
std::shared_ptr<Image> attempt_once(const GpuAttempt& attempt, int32_t samples) {
    try {
        return attempt(samples);
    } catch (const std::exception& e) {
        log_line(std::string("GPU attempt failed: ") + e.what());
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<Image> GpuFallback::try_frame(uint64_t now, int32_t requested, uint64_t pixels,
                                              const GpuAttempt& attempt) {
    int32_t samples = 1;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // After a first failure at 5000 the retry is due at 7000, but a frame with fewer pixels
        // may go at 6000. Checking now against last_attempt_ first keeps the unsigned subtraction
        // from wrapping.
        const bool due = !falling_back_ || now >= retry_at_ ||
                         (pixels < last_pixels_ && now >= last_attempt_ &&
                          now - last_attempt_ >= kSmallerFrameRetryMs);
        if (!due) return nullptr;
        last_attempt_ = now;
        last_pixels_ = pixels;
        if (sample_level_ == 1 && now >= restore_at_) sample_level_ = 4;
        samples = std::min(sample_level_, requested);
        generation = generation_;
    }

    bool reduced = samples < requested;
    std::shared_ptr<Image> frame = attempt_once(attempt, samples);
    if (!frame && samples > 1) {
        reduced = true;
        frame = attempt_once(attempt, 1);
    }

    if (frame) {
        const int32_t level = reduced ? 1 : 4;
        bool announce = false;
        {
            std::lock_guard lock(mutex_);
            // A reset came during the attempt: the frame is still good, but the fresh state stays
            // untouched.
            if (generation != generation_) return frame;
            announce = falling_back_ || !confirmed_ || sample_level_ != level;
            // Further reduced frames keep the first deadline. If one at 10000 sets 70000, another
            // at 30000 leaves it there; otherwise steady rendering would postpone the return to
            // four samples forever.
            const bool keep_restore = sample_level_ == 1 && restore_at_ != 0;
            falling_back_ = false;
            confirmed_ = true;
            failures_ = 0;
            retry_at_ = 0;
            sample_level_ = level;
            if (reduced && !keep_restore) restore_at_ = now + kRestoreAfterMs;
        }
        if (announce)
            log_line(reduced ? "GPU recovered with reduced antialiasing" : "GPU ready/recovered");
        return frame;
    }

    {
        std::lock_guard lock(mutex_);
        if (generation == generation_) {
            falling_back_ = true;
            confirmed_ = true;
            retry_at_ = now + back_off_ms(failures_);
            ++failures_;
        }
    }
    log_line("GPU unavailable; CPU fallback with automatic retry");
    return nullptr;
}

void GpuFallback::reset() {
    std::lock_guard lock(mutex_);
    ++generation_;
    retry_at_ = restore_at_ = last_attempt_ = last_pixels_ = 0;
    failures_ = 0;
    falling_back_ = false;
    confirmed_ = false;
    sample_level_ = 4;
}

GpuStatus GpuFallback::status() const {
    std::lock_guard lock(mutex_);
    // A pending retry outranks the sample level, which a failure leaves as it was.
    if (falling_back_) return GpuStatus::kRetryPending;
    if (!confirmed_) return GpuStatus::kWaitingForRender;
    if (sample_level_ == 1) return GpuStatus::kReducedAa;
    return GpuStatus::kReady;
}

uint64_t GpuFallback::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

const char* gpu_status_text(GpuStatus status) {
    switch (status) {
        case GpuStatus::kRetryPending:
            return "CPU / 等待自动重试";
        case GpuStatus::kWaitingForRender:
            return "GPU / 等待渲染";
        case GpuStatus::kReducedAa:
            return "GPU / 降低抗锯齿后恢复";
        case GpuStatus::kReady:
            return "GPU / 正常";
    }
    return "GPU / 等待渲染";
}

}  // namespace korvane
