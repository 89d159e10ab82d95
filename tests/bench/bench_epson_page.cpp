// A whole US Letter page at 1440 x 720 dpi, 6 channels of 2 bits (about 145
// MB of dithered rows), through the Epson print road: page set-up, weave,
// head buffers, PackBits and framing, into a port that discards the bytes.
// Its time is reported as a multiple of memcpy of the same rows into a page
// buffer ("x_memcpy"), measured in the same run.
#include <cstdio>
#include <memory>

#include "bench_hash.h"
#include "bench_root.h"
#include "bench_rows.h"
#include "common/test_env.h"
#include "drivers/epson.h"
#include "drivers/epson_raster.h"
#include "drivers/print_road.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

const int page_pixels = 12240; // 8.5 inch at 1440 dpi
const int page_rows = 7920;    // 11 inch at 720 dpi
const int channels = 6;
const int row_bytes = page_pixels * 2 / 8;
const int distinct_rows = 64; // input rows cycle through this many per channel

void page_records(docinfo& doc, pageinfo& page) {
    memset(&doc, 0, sizeof doc);
    memset(&page, 0, sizeof page);
    doc.param[0] = 21;
    memcpy(doc.id, "SC", 3);
    page.width = 8500;
    page.height = 11000;
    page.margin_left = page.margin_right = page.margin_top = 120;
    page.margin_bottom = 520;
    page.minmargin_left = page.minmargin_right = page.minmargin_top = page.minmargin_bottom = 120;
    page.printerdpi_x = page.ditherdpi_x = 1440;
    page.printerdpi_y = page.ditherdpi_y = 720;
    page.mode_param[0] = 1;
    page.mode_param[1] = 0x21; // weave, two x passes
    page.cartridge_param[0] = page.cartridge_param[2] = 180;
    page.cartridge_param[1] = page.cartridge_param[3] = 90;
    pageblock_set(page, PAGEBLOCK_PIXELS, page_pixels);
    pageblock_set(page, PAGEBLOCK_ROWS, page_rows);
    pageblock_set(page, PAGEBLOCK_COLOR, 2);
}

// range(0): 0 random rows, 1 sparse rows (light tones), 2 blank page, 3 text.
void BM_epson_letter_page(benchmark::State& state) {
    bench_root objects;
    const int content = (int)state.range(0);
    static const char* const labels[] = {"random", "sparse", "blank", "text"};
    state.SetLabel(labels[content]);
    std::vector<std::vector<uint8_t>> source;
    for (int i = 0; i < distinct_rows * channels; i++)
        source.push_back(content == 2   ? std::vector<uint8_t>(row_bytes, 0)
                         : content == 3 ? bench_rows::text_row(row_bytes, i + 1)
                                        : bench_rows::dithered_row(row_bytes, content == 1, i + 1));
    docinfo doc;
    pageinfo page;
    page_records(doc, page);
    channelinfo ch = print_road::make_channels({4, 5, 6, 7, 8, 9}, 2);
    print_road::memory_port port;
    port.keep = false;
    epson_class driver;
    if (driver.begin_document(&port.port, &doc) != 0) {
        state.SkipWithError("begin_document failed");
        return;
    }
    // Each row of the page points at one of the prepared rows.
    lineinfo line = print_road::make_line(ch, source);
    long pool_bytes = 0;
    auto print_page = [&](epson_class& to) -> bool {
        if (to.begin_page(&page, &ch) != 0)
            return false;
        for (int y = 0; y < page_rows; y++) {
            for (int j = 0; j < channels; j++)
                line.channel[j].data = source[(size_t)((y % distinct_rows) * channels + j)].data();
            if (to.addline(&line) != 0)
                return false;
        }
        const epson_raster* r = to.raster();
        pool_bytes = (long)r->pool().bytes();
        return to.end_page() == 0;
    };
    const double page_ns = bench_rows::best_page_ns(state, [&] { return print_page(driver); });
    if (page_ns < 0)
        return;
    driver.end_document();
    // The whole stream of a document of two pages, hashed outside the timing.
    hashing_port hashed;
    {
        epson_class check;
        if (check.begin_document(&hashed.port, &doc) != 0 || !print_page(check) ||
            !print_page(check) || check.end_document() != 0) {
            state.SkipWithError("hashed document failed");
            return;
        }
        hashed.port.flush(0);
    }
    char label[64];
    snprintf(label, sizeof label, "%s stream %016llx", labels[content],
             (unsigned long long)hashed.hash);
    state.SetLabel(label);
    size_t page_bytes = 0;
    const double copy_ns = bench_rows::page_copy_ns(source, row_bytes, channels, page_rows,
                                                    distinct_rows, &page_bytes);
    bench_rows::report_page(state, page_ns, copy_ns, page_bytes, (double)port.discarded);
    state.counters["pool_MB"] = (double)pool_bytes / 1e6;
}
BENCHMARK(BM_epson_letter_page)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
