// Throughput of the cipher's transform in memory, beside memcpy on the same buffer.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cipher/KeyStream.h"
#include "cipher/KeyText.h"

namespace {

constexpr std::size_t kBufferBytes = 64u << 20;

std::vector<std::uint8_t>& buffer() {
    static std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kBufferBytes);
        std::mt19937 generator(1);
        for (auto& byte : b) byte = static_cast<std::uint8_t>(generator());
        return b;
    }();
    return bytes;
}

void Memcpy(benchmark::State& state) {
    auto& source = buffer();
    std::vector<std::uint8_t> target(kBufferBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kBufferBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);

// The transform works in place; a job reads into its buffer and transforms there, so the copy
// that memcpy does is the fair yardstick for one pass over the data.
void Transform(benchmark::State& state) {
    auto& data = buffer();
    const kavrel::KeyStream key(
        kavrel::drawUsableKeyText(static_cast<std::int32_t>(state.range(0))));
    for (auto _ : state) {
        key.apply(data, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}
BENCHMARK(Transform)
    ->Arg(2)
    ->Arg(6)
    ->Arg(7)
    ->Arg(8)
    ->Arg(64)
    ->Arg(1000)
    ->Arg(4096)
    ->Arg(65537)
    ->Arg(1048576)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
