// Reading and writing a 3840 x 2160 host buffer in each depth, beside a plain
// copy of the same number of bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "detail/image_io.h"

namespace korvane {
namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

std::size_t host_pixel_bytes(PixelDepth depth) {
    switch (depth) {
        case PixelDepth::k8:
            return 4;
        case PixelDepth::k16:
            return 8;
        case PixelDepth::kFloat:
            return 16;
    }
    return 16;
}

struct HostBuffer {
    std::vector<unsigned char> bytes;
    PF_EffectWorld world{};

    explicit HostBuffer(PixelDepth depth) {
        const std::size_t row = kWidth * host_pixel_bytes(depth);
        bytes.assign(row * kHeight, 0);
        // A varied, mostly opaque picture so no branch is always taken.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
        if (depth == PixelDepth::k8) {
            for (std::size_t p = 0; p < bytes.size(); p += 4) bytes[p] = 255;
        } else if (depth == PixelDepth::kFloat) {
            auto* f = reinterpret_cast<float*>(bytes.data());
            for (std::size_t i = 0; i < bytes.size() / 4; ++i)
                f[i] = (i % 4 == 0) ? 1.0f : (i % 97) / 97.0f;
        } else {
            auto* s = reinterpret_cast<uint16_t*>(bytes.data());
            for (std::size_t i = 0; i < bytes.size() / 2; ++i)
                s[i] = (i % 4 == 0) ? 32768 : (i * 37) % 32769;
        }
        world.data = bytes.data();
        world.rowbytes = static_cast<A_long>(row);
        world.width = kWidth;
        world.height = kHeight;
    }
};

const CanvasRect kCanvas{0, 0, kWidth, kHeight};

void BM_Read(benchmark::State& state) {
    const auto depth = static_cast<PixelDepth>(state.range(0));
    HostBuffer buffer(depth);
    for (auto _ : state) {
        Image img = image_from_world(buffer.world, depth, kCanvas, false);
        benchmark::DoNotOptimize(img.pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 16);
}

void BM_Write(benchmark::State& state) {
    const auto depth = static_cast<PixelDepth>(state.range(0));
    HostBuffer buffer(depth);
    const Image img = image_from_world(buffer.world, depth, kCanvas, false);
    for (auto _ : state) {
        world_from_image(buffer.world, depth, img, kCanvas, false, true);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 16);
}

// The yardstick: copying as many bytes as an Image of the frame holds, and as
// many as the host buffer of each depth holds.
void BM_PlainCopy(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * kWidth * kHeight;
    std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Reading returns a new Image, so its yardstick also copies into freshly
// allocated memory: on some machines first-touch page faults cost more than
// the copy itself.
void BM_PlainCopyFresh(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * kWidth * kHeight;
    std::vector<unsigned char> from(bytes, 1);
    for (auto _ : state) {
        std::vector<unsigned char> to(bytes);
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_Read)->ArgName("depth")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->ArgName("depth")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyFresh)->ArgName("bytes_per_pixel")->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)
    ->ArgName("bytes_per_pixel")
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
