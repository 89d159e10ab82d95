// HP printing against memcpy of the same bytes, measured in the same run:
// the delta-row encoder on realistic RGB rows, and a whole Letter page of
// the sample DeskJet's highest mode through page set-up, row gathering,
// compression and framing into a port that discards what it gets.
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_hash.h"
#include "bench_root.h"
#include "bench_rows.h"
#include "drivers/hp.h"
#include "drivers/port.h"
#include "settings/valuenames.h"

namespace {

// One row of a Letter page at 300 dpi.
const int rgb_pixels = 2550;

enum rgb_content { RGB_RANDOM = 0, RGB_SPARSE = 1, RGB_NEAR_SEED = 2 };

std::vector<uint8_t> rgb_row(rgb_content content, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> row(3 * rgb_pixels, 0xFF);
    for (int x = 0; x < rgb_pixels; x++) {
        uint8_t* p = &row[3 * (size_t)x];
        if (content == RGB_RANDOM) {
            p[0] = (uint8_t)rng(), p[1] = (uint8_t)rng(), p[2] = (uint8_t)rng();
        } else if (content == RGB_SPARSE) {
            // White paper with a few text-like strokes.
            if (rng() % 24 == 0)
                p[0] = p[1] = p[2] = (uint8_t)(rng() % 64);
        } else {
            // A photograph's smooth gradient.
            p[0] = (uint8_t)(x / 12), p[1] = (uint8_t)(128 + x / 40), p[2] = (uint8_t)(x / 20);
        }
    }
    return row;
}

// Two rows of the content that alternate as each other's seed, through the
// encoder's path as set, against memcpy of a row.
void measure_delta_rows(benchmark::State& state, rgb_content content, const char* path_label) {
    std::vector<uint8_t> a = rgb_row(content, 1), b = rgb_row(content, 2);
    if (content == RGB_NEAR_SEED) {
        // The next row differs little: a few pixels a shade darker.
        std::mt19937 rng(3);
        for (int i = 0; i < rgb_pixels / 50; i++)
            b[3 * (rng() % rgb_pixels)] -= 3;
    }
    std::vector<uint8_t> seed = b, out(a.size() * 2 + 16);
    bool odd = false;
    auto op = [&] {
        std::vector<uint8_t>& row = odd ? b : a;
        odd = !odd;
        benchmark::DoNotOptimize(
            hp_class::delta_row_encode((int)row.size(), seed.data(), row.data(), out.data()));
    };
    for (auto _ : state) {
        op();
        benchmark::ClobberMemory();
    }
    std::string label = content == RGB_RANDOM   ? "random"
                        : content == RGB_SPARSE ? "sparse"
                                                : "near seed";
    state.SetLabel(label + path_label);
    bench_rows::report_vs_memcpy(state, a.size(), bench_rows::best_ns(op, 400),
                                 bench_rows::memcpy_ns(a.size()));
}

// range(0): content; range(1): 0 the encoder as it runs (vector scans
// where the processor has them), 1 the portable scans.
void BM_hp_delta_row(benchmark::State& state) {
    const bool portable = state.range(1) == 1;
    hp_class::use_vector_delta(!portable);
    measure_delta_rows(state, (rgb_content)state.range(0), portable ? ", portable" : "");
    hp_class::use_vector_delta(true);
}
BENCHMARK(BM_hp_delta_row)->ArgsProduct({{RGB_RANDOM, RGB_SPARSE, RGB_NEAR_SEED}, {0, 1}});

// The same rows through one vector path: range(1) 1 AVX2, 2 AVX-512 (every
// row, where the encoder as it runs leaves rows mostly like their seed to
// AVX2).
void BM_hp_delta_row_path(benchmark::State& state) {
    const int path = (int)state.range(1);
    hp_class::use_delta_path(path);
    measure_delta_rows(state, (rgb_content)state.range(0), path == 1 ? ", AVX2" : ", AVX-512");
    hp_class::use_vector_delta(true);
}
// Registered for the paths the processor has.
const bool delta_row_paths_registered = [] {
    for (int path = 1; path <= 2; path++) {
        if (!hp_class::use_delta_path(path))
            continue;
        for (int content : {RGB_RANDOM, RGB_SPARSE, RGB_NEAR_SEED})
            benchmark::RegisterBenchmark("BM_hp_delta_row_path", BM_hp_delta_row_path)
                ->Args({content, path});
    }
    hp_class::use_vector_delta(true);
    return true;
}();

int discard(const unsigned char*, int, void*) {
    return 0;
}

// The sample DeskJet's PhotoREt mode on Letter: black 2400 x 1200 dpi in
// two planes, cyan, magenta and yellow 600 x 600 dpi in two planes each.
struct letter_page {
    static const int black_px = 20400, colour_px = 5100, rows = 13200, y_ratio = 2;
    static const int distinct = 64; // rows cycled through the page
    docinfo doc;
    pageinfo page;
    channelinfo channels;
    std::vector<std::vector<uint8_t>> black[distinct][2], colour[distinct][3][2];
    size_t row_bytes = 0; // dithered bytes of the whole page

    explicit letter_page(bool sparse) {
        memset(&doc, 0, sizeof doc);
        memset(&page, 0, sizeof page);
        memset(&channels, 0, sizeof channels);
        doc.param[0] = 0;
        doc.param[1] = 38;
        page.width = 8500;
        page.height = 11000;
        page.printerdpi_x = 2400;
        page.printerdpi_y = 1200;
        page.ditherdpi_x = 2400;
        page.ditherdpi_y = 1200;
        page.colordpi_x = page.colordpi_y = 600;
        pageblock_set(page, PAGEBLOCK_PIXELS, black_px);
        const int ids[4] = {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y};
        for (int id : ids) {
            channel_desc& c = channels.channel[channels.count++];
            c.id = (uint8_t)id;
            c.bits = 1;
            c.planes = 2;
            c.levels = 4;
        }
        for (int r = 0; r < distinct; r++) {
            for (int p = 0; p < 2; p++) {
                black[r][p].push_back(
                    bench_rows::dithered_row(black_px / 8, sparse, 10u + r * 2 + p));
                for (int c = 0; c < 3; c++)
                    colour[r][c][p].push_back(
                        bench_rows::dithered_row(colour_px / 8, sparse, 100u + r * 6 + c * 2 + p));
            }
        }
        // Black on every row; colour on one row of each pair.
        row_bytes = (size_t)rows * 2 * (black_px / 8) + (size_t)rows / 2 * 3 * 2 * (colour_px / 8);
    }

    // The dithered rows of row y, as the print tool hands them in.
    void line(int y, lineinfo& out) {
        memset(&out, 0, sizeof out);
        out.count = 4;
        const int r = y % distinct;
        const bool with_colour = y % y_ratio == 1;
        for (int c = 0; c < 4; c++) {
            line_channel& lc = out.channel[c];
            lc.desc = channels.channel[c];
            for (int p = 0; p < 2; p++) {
                std::vector<uint8_t>& data = c == 0 ? black[r][p][0] : colour[r][c - 1][p][0];
                lc.plane_data[p] = data.data();
                lc.plane_length[p] = c == 0 || with_colour ? (int32_t)data.size() : 0;
            }
            lc.data = lc.plane_data[0];
            lc.length = lc.plane_length[0];
        }
    }
};

// range(0): 0 random rows, 1 sparse rows (light tones).
void BM_hp_letter_page(benchmark::State& state) {
    bench_root root;
    const bool sparse = state.range(0) == 1;
    static letter_page random_job(false), sparse_job(true);
    letter_page& job = sparse ? sparse_job : random_job;
    lineinfo line;
    auto print_page = [&](port_class& port) {
        hp_class hp;
        hp.begin_document(&port, &job.doc);
        hp.begin_page(&job.page, &job.channels);
        for (int y = 0; y < letter_page::rows; y++) {
            job.line(y, line);
            hp.addline(&line);
        }
        hp.end_page();
        hp.end_document();
    };
    port_class port;
    port.open_callback(discard, nullptr);
    // The same rows copied once into a buffer of the page's size, as memcpy
    // would move them.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[job.row_bytes]);
    memset(copy.get(), 1, job.row_bytes);
    auto copy_page = [&] {
        uint8_t* o = copy.get();
        for (int y = 0; y < letter_page::rows; y++) {
            job.line(y, line);
            for (int c = 0; c < 4; c++)
                for (int p = 0; p < 2; p++)
                    if (const int n = line.channel[c].plane_length[p]) {
                        memcpy(o, line.channel[c].plane_data[p], (size_t)n);
                        o += n;
                    }
        }
        benchmark::DoNotOptimize(copy.get());
    };
    for (auto _ : state)
        print_page(port);
    const double page_ns = bench_rows::best_ns([&] { print_page(port); }, 1, 3);
    const double copy_ns = bench_rows::best_ns(copy_page, 1, 3);
    hashing_port hashed;
    print_page(hashed.port);
    hashed.port.flush(0);
    char label[96];
    snprintf(label, sizeof label, "%s, 2400x1200 black, 600x600 CMY, stream %016llx",
             sparse ? "sparse" : "random", (unsigned long long)hashed.hash);
    state.SetLabel(label);
    bench_rows::report_vs_memcpy(state, job.row_bytes, page_ns, copy_ns);
}
BENCHMARK(BM_hp_letter_page)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
