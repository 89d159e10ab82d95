// Row operations on a realistic dithered row (5760 pixels of 2 bits, 1440
// bytes), random and sparse, each against memcpy of the same bytes.
#include <cstring>

#include "bench_rows.h"
#include "drivers/printer.h"
#include "foundation/support.h"

namespace {

const int row_bytes = 5760 * 2 / 8;

// The operation's counters against memcpy of the row. Rounds of 100 calls
// stay well inside a time slice of a loaded machine; the fastest of 300
// rounds counts, for the operation and memcpy alike.
template <class F> void report_row(benchmark::State& state, F&& op) {
    bench_rows::report_vs_memcpy(state, row_bytes, bench_rows::best_ns(op, 100, 300),
                                 bench_rows::memcpy_ns(row_bytes, 100, 300));
}

// range(0): planes; range(1): 1 for sparse content.
void BM_chunky2planar(benchmark::State& state) {
    const int planes = (int)state.range(0);
    const bool sparse = state.range(1) != 0;
    std::vector<uint8_t> row = bench_rows::dithered_row(row_bytes, sparse, 1);
    std::vector<std::vector<uint8_t>> out(planes, std::vector<uint8_t>(row_bytes / planes + 1));
    std::vector<uint8_t*> rows;
    for (auto& o : out)
        rows.push_back(o.data());
    auto op = [&] { support_class::chunky2planar(planes, 2, row_bytes, row.data(), rows.data()); };
    for (auto _ : state) {
        op();
        benchmark::ClobberMemory();
    }
    report_row(state, op);
}
BENCHMARK(BM_chunky2planar)->ArgsProduct({{2, 4, 8}, {0, 1}});

// range(0): 0 random, 1 sparse (light tone, one pixel in 16), 2 text.
void BM_packbits(benchmark::State& state) {
    const int content = (int)state.range(0);
    std::vector<uint8_t> row = content == 2 ? bench_rows::text_row(row_bytes, 2)
                                            : bench_rows::dithered_row(row_bytes, content == 1, 2);
    std::vector<uint8_t> out(printer_class::max_packed_size(row_bytes));
    auto op = [&] {
        benchmark::DoNotOptimize(
            printer_class::byterun1compress(row_bytes, row.data(), out.data()));
    };
    for (auto _ : state) {
        op();
        benchmark::ClobberMemory();
    }
    report_row(state, op);
}
BENCHMARK(BM_packbits)->Arg(0)->Arg(1)->Arg(2);

// PackBits of 64 MB of rows one after the other, far beyond the caches, the
// output packed behind each other as a page's rows are: against memcpy of
// the same 64 MB. range(0): 0 random, 1 sparse (light tone).
void BM_packbits_streaming(benchmark::State& state) {
    const bool sparse = state.range(0) != 0;
    const size_t rows = ((size_t)64 << 20) / row_bytes, bytes = rows * row_bytes;
    // Distinct rows laid out over the whole buffer.
    const int distinct = 64;
    std::vector<uint8_t> page(bytes);
    for (int r = 0; r < distinct; r++) {
        std::vector<uint8_t> row = bench_rows::dithered_row(row_bytes, sparse, 10u + r);
        for (size_t y = r; y < rows; y += distinct)
            std::memcpy(&page[y * row_bytes], row.data(), row_bytes);
    }
    std::vector<uint8_t> out(rows * printer_class::max_packed_size(row_bytes));
    auto op = [&] {
        uint8_t* o = out.data();
        for (size_t y = 0; y < rows; y++)
            o += printer_class::byterun1compress(row_bytes, &page[y * row_bytes], o);
        benchmark::DoNotOptimize(o);
    };
    for (auto _ : state) {
        op();
        benchmark::ClobberMemory();
    }
    state.SetLabel(sparse ? "sparse, 64 MB" : "random, 64 MB");
    bench_rows::report_vs_memcpy(state, bytes, bench_rows::best_ns(op, 1, 5),
                                 bench_rows::memcpy_ns(bytes, 1, 5));
}
BENCHMARK(BM_packbits_streaming)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The zero-run work of one stored row: its trailing zeros dropped, and the
// rest of the printed width filled with zero runs.
void BM_zero_runs(benchmark::State& state) {
    const bool sparse = state.range(0) != 0;
    std::vector<uint8_t> row = bench_rows::dithered_row(row_bytes, sparse, 3);
    // The row's right half empty, as at the end of a line of text.
    std::fill(row.begin() + row_bytes / 2, row.end(), 0);
    std::vector<uint8_t> out(printer_class::max_packed_size(row_bytes));
    auto op = [&] {
        benchmark::DoNotOptimize(row.data());
        int n = printer_class::trim_zeros(row_bytes, row.data());
        benchmark::DoNotOptimize(printer_class::pack_zeros(row_bytes - n, out.data()));
    };
    for (auto _ : state) {
        op();
        benchmark::ClobberMemory();
    }
    report_row(state, op);
}
BENCHMARK(BM_zero_runs)->Arg(0)->Arg(1);

} // namespace
