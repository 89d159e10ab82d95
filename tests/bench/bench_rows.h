// Shared helpers of the raster benchmarks: realistic dithered rows and the
// memcpy time of the same bytes, measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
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

// The fastest of the benchmark's iterations of one_page (a function that
// prints one page and returns false on a failure), in nanoseconds; a
// negative value when a page failed (the state is told).
template <class F> double best_page_ns(benchmark::State& state, F&& one_page) {
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!one_page()) {
            state.SkipWithError("page failed");
            return -1;
        }
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    return best;
}

// memcpy of a page's rows into a page buffer, each row once: page_rows rows
// of `channels` rows of row_bytes, cycling through the distinct source rows
// (channels per row). Fastest of a few rounds; the page's bytes in *bytes.
inline double page_copy_ns(const std::vector<std::vector<uint8_t>>& source, int row_bytes,
                           int channels, int page_rows, int distinct_rows, size_t* bytes) {
    const size_t page_bytes = (size_t)row_bytes * channels * page_rows;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[page_bytes]);
    memset(copy.get(), 1, page_bytes);
    *bytes = page_bytes;
    return best_ns(
        [&] {
            uint8_t* o = copy.get();
            for (int y = 0; y < page_rows; y++)
                for (int j = 0; j < channels; j++, o += row_bytes)
                    memcpy(o, source[(size_t)((y % distinct_rows) * channels + j)].data(),
                           row_bytes);
            benchmark::DoNotOptimize(copy.get());
        },
        1, 5);
}

// The counters of a page benchmark.
inline void report_page(benchmark::State& state, double page_ns, double copy_ns, size_t page_bytes,
                        double discarded) {
    state.counters["x_memcpy"] = page_ns / copy_ns;
    state.counters["page_ms"] = page_ns / 1e6;
    state.counters["memcpy_ms"] = copy_ns / 1e6;
    state.counters["row_MB"] = (double)page_bytes / 1e6;
    state.counters["out_MB"] = discarded / 1e6 / (double)state.iterations();
}

} // namespace bench_rows
