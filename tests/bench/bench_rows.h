// Shared helpers of the raster benchmarks: realistic dithered rows and the
// memcpy time of the same bytes, measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace bench_rows {

// A dithered row of 2-bit pixels: random (every pixel any level) or sparse
// (about one pixel in sixteen set, as in a light tone).
inline std::vector<uint8_t> dithered_row(int bytes, bool sparse, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> row(bytes, 0);
    for (int i = 0; i < bytes; i++) {
        if (!sparse) {
            row[i] = (uint8_t)rng();
            continue;
        }
        for (int p = 0; p < 4; p++)
            if (rng() % 16 == 0)
                row[i] = (uint8_t)(row[i] | ((1 + rng() % 3) << (6 - 2 * p)));
    }
    return row;
}

// A row of text or line art: a few dense stretches (about a tenth of the
// row) on white.
inline std::vector<uint8_t> text_row(int bytes, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> row(bytes, 0);
    for (int k = 0; k < 6; k++) {
        int at = (int)(rng() % (unsigned)bytes), len = 8 + (int)(rng() % 40);
        for (int i = at; i < at + len && i < bytes; i++)
            row[i] = (uint8_t)rng();
    }
    return row;
}

// Nanoseconds of one call of fn: the fastest of several rounds, each the
// mean of `calls` calls. The operation and memcpy are timed alike, so the
// ratio holds on a loaded machine too.
template <class F> double best_ns(F&& fn, int calls, int rounds = 15) {
    double best = 1e30;
    for (int round = 0; round < rounds; round++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; i++) {
            fn();
            benchmark::ClobberMemory();
        }
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / calls);
    }
    return best;
}

// One memcpy of n bytes, from a source to a destination kept apart.
inline double memcpy_ns(size_t n, int calls = 0, int rounds = 15) {
    std::vector<uint8_t> src(n, 0x5A), dst(n);
    if (calls <= 0)
        calls = (int)std::max<size_t>(4, (size_t)(1 << 22) / std::max<size_t>(n, 1));
    return best_ns(
        [&] {
            benchmark::DoNotOptimize(src.data());
            std::memcpy(dst.data(), src.data(), n);
            benchmark::DoNotOptimize(dst.data());
        },
        calls, rounds);
}

// The counters of a benchmark of an operation on `bytes` input bytes: its
// throughput as a share of memcpy's ("vs_memcpy", 1.0 is as fast as memcpy)
// and its time as a multiple of memcpy's ("x_memcpy"), both from best_ns.
inline void report_vs_memcpy(benchmark::State& state, size_t bytes, double op_ns, double copy_ns) {
    state.counters["vs_memcpy"] = copy_ns / op_ns;
    state.counters["x_memcpy"] = op_ns / copy_ns;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

} // namespace bench_rows
