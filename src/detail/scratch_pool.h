// Scratch vectors that outlive a frame: a frame takes one, and when it is done
// the vector goes back to a pool, so the next frame on any thread reuses the
// memory instead of allocating and first-touching it again. Each element type
// has its own pool, holding at most kScratchPoolBytes; beyond that returned
// vectors are freed.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace korvane {

inline constexpr std::size_t kScratchPoolBytes = std::size_t{128} << 20;

namespace scratch_detail {

template <typename T>
struct Pool {
    std::mutex mutex;
    std::vector<std::vector<T>> free;
    std::size_t bytes = 0;
};

template <typename T>
Pool<T>& pool() {
    static Pool<T> p;
    return p;
}

}  // namespace scratch_detail

// A vector of `count` elements with unspecified contents (those a previous
// frame left, or value-initialised ones); fill it before reading.
template <typename T>
class ScratchVector {
public:
    explicit ScratchVector(std::size_t count) {
        auto& p = scratch_detail::pool<T>();
        {
            std::lock_guard lock(p.mutex);
            // The smallest pooled vector that holds `count` without growing.
            std::size_t best = p.free.size();
            for (std::size_t i = 0; i < p.free.size(); ++i) {
                if (p.free[i].capacity() >= count &&
                    (best == p.free.size() || p.free[i].capacity() < p.free[best].capacity())) {
                    best = i;
                }
            }
            if (best < p.free.size()) {
                v_ = std::move(p.free[best]);
                p.free.erase(p.free.begin() + static_cast<std::ptrdiff_t>(best));
                p.bytes -= v_.capacity() * sizeof(T);
            }
        }
        v_.resize(count);
    }
    ~ScratchVector() {
        auto& p = scratch_detail::pool<T>();
        const std::size_t size = v_.capacity() * sizeof(T);
        std::lock_guard lock(p.mutex);
        if (size == 0 || p.bytes + size > kScratchPoolBytes) return;
        p.bytes += size;
        p.free.push_back(std::move(v_));
    }
    ScratchVector(const ScratchVector&) = delete;
    ScratchVector& operator=(const ScratchVector&) = delete;

    std::vector<T>& operator*() { return v_; }
    const std::vector<T>& operator*() const { return v_; }
    std::vector<T>* operator->() { return &v_; }
    const std::vector<T>* operator->() const { return &v_; }

private:
    std::vector<T> v_;
};

// Bytes the pool of T holds now.
template <typename T>
std::size_t scratch_pool_bytes() {
    auto& p = scratch_detail::pool<T>();
    std::lock_guard lock(p.mutex);
    return p.bytes;
}

}  // namespace korvane
