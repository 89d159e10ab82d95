// A whole US Letter page in the highest mode of the sample Canon (photo
// paper, 4800 x 1200 dpi, four inks of 2 bits: about 540 MB of dithered
// rows) through the Canon print road: page set-up, head buffers, PackBits
// and framing, into a port that discards the bytes. Its time is reported as
// a multiple of memcpy of the same rows into a page buffer ("x_memcpy"),
// measured in the same run.
#include <cstdio>
#include <memory>

#include "bench_hash.h"
#include "bench_root.h"
#include "bench_rows.h"
#include "drivers/canon.h"
#include "drivers/print_road.h"

namespace {

const int distinct_rows = 64; // input rows cycle through this many per channel
const int channels = 4;

// range(0): 0 random rows, 1 sparse rows (light tones), 2 blank page.
void BM_canon_letter_page(benchmark::State& state) {
    bench_root objects;
    const int content = (int)state.range(0);
    state.SetLabel(content == 0 ? "random" : content == 1 ? "sparse" : "blank");
    docinfo doc;
    pageinfo page;
    // Quality 3 (photo) on photo paper, colour cartridge, US Letter.
    if (print_road::complete_records("Canon_PIXMA_iP4000", 3, 2, 0, 1, &doc, &page) != 0) {
        state.SkipWithError("sample description not read");
        return;
    }
    const int page_pixels = (int)((int64_t)page.width * page.printerdpi_x / 1000);
    const int page_rows = (int)((int64_t)page.height * page.printerdpi_y / 1000);
    const int row_bytes = page_pixels * 2 / 8;
    pageblock_set(page, PAGEBLOCK_PIXELS, page_pixels);
    pageblock_set(page, PAGEBLOCK_ROWS, page_rows);
    pageblock_set(page, PAGEBLOCK_COLOR, 2);
    std::vector<std::vector<uint8_t>> source;
    for (int i = 0; i < distinct_rows * channels; i++)
        source.push_back(content == 2 ? std::vector<uint8_t>(row_bytes, 0)
                                      : bench_rows::dithered_row(row_bytes, content == 1, i + 1));
    channelinfo ch = print_road::make_channels({4, 5, 6, 7}, 2);
    for (int j = 0; j < channels; j++)
        ch.channel[j].levels = 4;
    print_road::memory_port port;
    port.keep = false;
    canon_class driver;
    if (driver.begin_document(&port.port, &doc) != 0) {
        state.SkipWithError("begin_document failed");
        return;
    }
    // Each row of the page points at one of the prepared rows.
    lineinfo line = print_road::make_line(ch, source);
    auto print_page = [&](canon_class& to) -> bool {
        if (to.begin_page(&page, &ch) != 0)
            return false;
        for (int y = 0; y < page_rows; y++) {
            for (int j = 0; j < channels; j++)
                line.channel[j].data = source[(size_t)((y % distinct_rows) * channels + j)].data();
            if (to.addline(&line) != 0)
                return false;
        }
        return to.end_page() == 0;
    };
    const double page_ns = bench_rows::best_page_ns(state, [&] { return print_page(driver); });
    if (page_ns < 0)
        return;
    driver.end_document();
    // The whole stream of a document of one page, hashed outside the timing.
    hashing_port hashed;
    {
        canon_class check;
        if (check.begin_document(&hashed.port, &doc) != 0 || !print_page(check) ||
            check.end_document() != 0) {
            state.SkipWithError("hashed document failed");
            return;
        }
        hashed.port.flush(0);
    }
    static const char* const labels[] = {"random", "sparse", "blank"};
    char label[64];
    snprintf(label, sizeof label, "%s stream %016llx", labels[content],
             (unsigned long long)hashed.hash);
    state.SetLabel(label);

    size_t page_bytes = 0;
    const double copy_ns = bench_rows::page_copy_ns(source, row_bytes, channels, page_rows,
                                                    distinct_rows, &page_bytes);
    bench_rows::report_page(state, page_ns, copy_ns, page_bytes, (double)port.discarded);
}
BENCHMARK(BM_canon_letter_page)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
