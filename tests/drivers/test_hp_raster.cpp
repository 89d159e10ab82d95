// HP printing: the delta-row encoder against its own vectors and a decoder,
// and whole jobs of the sample DeskJet (every cartridge, paper and quality)
// and of the other printer kinds decoded from the PCL stream back into the
// page that went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/hp_sim.h"
#include "common/test_env.h"
#include "drivers/canned_pages.h"
#include "drivers/hp.h"
#include "drivers/port.h"
#include "foundation/errors.h"
#include "pcl_decoder.h"
#include "settings/gjfile.h"
#include "settings/valuenames.h"

namespace {

using bytes = std::vector<uint8_t>;

std::string hex(const bytes& b) {
    std::string s;
    char t[4];
    for (uint8_t c : b) {
        snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    return s;
}

bytes rgb_row(std::initializer_list<uint32_t> pixels) {
    bytes r;
    for (uint32_t p : pixels) {
        r.push_back((uint8_t)(p >> 16));
        r.push_back((uint8_t)(p >> 8));
        r.push_back((uint8_t)p);
    }
    return r;
}

// Sets pixel x of an RGB row.
void set_pixel(bytes& row, int x, uint32_t pixel) {
    row[3 * (size_t)x] = (uint8_t)(pixel >> 16);
    row[3 * (size_t)x + 1] = (uint8_t)(pixel >> 8);
    row[3 * (size_t)x + 2] = (uint8_t)pixel;
}

bytes repeat(uint32_t pixel, int n) {
    bytes r;
    for (int i = 0; i < n; i++) {
        r.push_back((uint8_t)(pixel >> 16));
        r.push_back((uint8_t)(pixel >> 8));
        r.push_back((uint8_t)pixel);
    }
    return r;
}

// Encodes row against seed (both exactly sized, so a read outside them is
// caught) and returns the commands; checks the row came back unchanged and
// the seed became the row.
bytes encode(bytes& seed, bytes row) {
    bytes out(row.size() * 2 + 16);
    const bytes before = row;
    int n = hp_class::delta_row_encode((int)row.size(), seed.data(), row.data(), out.data());
    EXPECT_EQ(row, before) << "the new row holds its own values again";
    EXPECT_EQ(seed, before) << "the seed row became the new row";
    out.resize((size_t)n);
    return out;
}

std::vector<uint32_t> masked(const bytes& row) {
    std::vector<uint32_t> v;
    for (size_t i = 0; i + 2 < row.size(); i += 3)
        v.push_back(((uint32_t)row[i] << 16 | (uint32_t)row[i + 1] << 8 | row[i + 2]) & 0xFFFFFE);
    return v;
}

// The encoder's paths: portable, AVX2, AVX-512, and the default choice
// between the last two row by row.
const char* const delta_path_names[] = {"Portable", "Avx2", "Avx512", "Chosen"};

// Each case runs on every path the processor has.
class HpDeltaRow : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!hp_class::use_delta_path(GetParam()))
            GTEST_SKIP() << "the processor lacks the " << delta_path_names[GetParam()] << " path";
    }
    void TearDown() override { hp_class::use_vector_delta(true); }
};

INSTANTIATE_TEST_SUITE_P(Paths, HpDeltaRow, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(delta_path_names[info.param]);
                         });

TEST_P(HpDeltaRow, VectorsOfTheFormat) {
    const uint32_t white = 0xFFFFFF;
    struct vector_case {
        const char* name;
        bytes seed, row;
        const char* expected; // hex of the commands
    } cases[] = {
        // A row equal to its seed: one literal, seed count 19 (3 and the
        // extension 16), its last pixel as a zero difference.
        {"equal to seed", repeat(0x123456, 20), repeat(0x123456, 20), "18 10 80 00 "},
        // Differences at the edges of the two-byte form: red +15, green -16,
        // blue +30 fit; blue +32 needs the three-byte colour.
        {"two-byte difference", rgb_row({0x646464}), rgb_row({0x7354 << 8 | 0x82}), "00 BE 0F "},
        {"three-byte colour", rgb_row({0x646464}), rgb_row({0x7354 << 8 | 0x84}), "00 39 AA 42 "},
        // 300 black pixels on a white seed: a run of new colour, length
        // extension 291.
        {"300 black pixels", repeat(white, 300), repeat(0, 300), "87 00 00 00 FF 24 "},
        // A literal of exactly eight pixels: count 7, extension 0 after the
        // eighth.
        {"eight-pixel literal", repeat(0, 8),
         rgb_row({0x100000, 0x200000, 0x300000, 0x400000, 0x500000, 0x600000, 0x700000, 0x800000}),
         "07 08 00 00 10 00 00 18 00 00 20 00 00 28 00 00 30 00 00 38 00 00 40 00 00 00 "},
        // White from the colour cache (white when a row begins), a colour
        // too far from its seed pixel as three bytes, a run of a new colour
        // and a last pixel equal to its seed pixel as a zero difference.
        {"cached white, run of a new colour", repeat(0x101010, 6),
         rgb_row({white, 0x202020, white, 0x303030, 0x303030, 0x101010}),
         "62 10 10 10 7F FF FF 80 18 18 18 00 80 00 "},
        // A run of the colour of the seed pixel before it, from the west:
        // seed count 1, run of two.
        {"run from the west", rgb_row({0x102030, white, white, white}),
         rgb_row({0x102030, 0x102030, 0x102030, white}), "A8 00 80 00 "},
        // One pixel: nothing left of it is read.
        {"one pixel", rgb_row({0x000000}), rgb_row({0x000002}), "00 80 01 "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes seed = c.seed;
        bytes out = encode(seed, c.row);
        EXPECT_EQ(hex(out), c.expected);
        std::vector<uint32_t> decoded = masked(c.seed);
        ASSERT_TRUE(decode_delta_row(out.data(), out.size(), decoded));
        EXPECT_EQ(decoded, masked(c.row));
    }
}

TEST_P(HpDeltaRow, SecondRowIsCodedAgainstTheFirst) {
    bytes seed = repeat(0xFFFFFF, 40);
    bytes first = repeat(0x204080, 40);
    bytes a = encode(seed, first);
    EXPECT_GT(a.size(), 4u);
    bytes b = encode(seed, first);
    EXPECT_EQ(hex(b), "18 24 80 00 "); // seed count 39: 3 and the extension 36
}

// The last pixel is moved off its neighbours by adding 256, wrapping within
// 24 bits: a white last pixel beside white, over a seed pixel of the
// wrapped value, still codes and decodes right.
TEST_P(HpDeltaRow, LastPixelGuardWrapsWithinTwentyFourBits) {
    bytes seed = rgb_row({0x000000, 0x0000FE});
    bytes row = rgb_row({0xFFFFFE, 0xFFFFFE});
    bytes out = encode(seed, row);
    std::vector<uint32_t> decoded = masked(rgb_row({0x000000, 0x0000FE}));
    ASSERT_TRUE(decode_delta_row(out.data(), out.size(), decoded));
    EXPECT_EQ(decoded, masked(rgb_row({0xFFFFFE, 0xFFFFFE})));
}

TEST_P(HpDeltaRow, RandomRowsRoundTrip) {
    std::mt19937 rng(7);
    for (int width : {1, 2, 3, 7, 8, 9, 64, 263, 300, 1001}) {
        SCOPED_TRACE(width);
        bytes seed(3 * (size_t)width, 0xFF);
        std::vector<uint32_t> decoder_seed = masked(seed);
        for (int r = 0; r < 12; r++) {
            bytes row = seed;
            // Runs, literals, small and large changes and untouched spans.
            for (int x = 0; x < width;) {
                int span = 1 + (int)(rng() % 40);
                int kind = (int)(rng() % 5);
                uint32_t colour = rng() & 0xFFFFFF;
                for (int i = 0; i < span && x < width; i++, x++) {
                    uint8_t* p = &row[3 * (size_t)x];
                    if (kind == 0)
                        continue; // as the seed
                    if (kind == 1) {
                        p[0] = (uint8_t)(colour >> 16), p[1] = (uint8_t)(colour >> 8),
                        p[2] = (uint8_t)colour;
                    } else if (kind == 2) {
                        for (int c = 0; c < 3; c++)
                            p[c] = (uint8_t)(p[c] + (int)(rng() % 9) - 4);
                    } else {
                        for (int c = 0; c < 3; c++)
                            p[c] = (uint8_t)rng();
                    }
                }
            }
            bytes out = encode(seed, row);
            ASSERT_LE(out.size(), row.size() * 2);
            ASSERT_TRUE(decode_delta_row(out.data(), out.size(), decoder_seed)) << r;
            ASSERT_EQ(decoder_seed, masked(row)) << r;
        }
    }
}

// Encodes row against seed on each vector path the processor has and on
// the portable one, and expects the same bytes, row and seed from each.
void expect_paths_agree(const bytes& seed, const bytes& row) {
    bytes out[4], seeds[4], rows[4];
    for (int path = 0; path < 4; path++) {
        if (!hp_class::use_delta_path(path))
            continue;
        seeds[path] = seed;
        rows[path] = row;
        out[path].assign(row.size() * 2 + 16, 0);
        const int n = hp_class::delta_row_encode((int)row.size(), seeds[path].data(),
                                                 rows[path].data(), out[path].data());
        out[path].resize((size_t)n);
    }
    hp_class::use_vector_delta(true);
    for (int path = 1; path < 4; path++) {
        if (seeds[path].empty() && !row.empty())
            continue; // not on this processor
        SCOPED_TRACE(delta_path_names[path]);
        ASSERT_EQ(hex(out[path]), hex(out[0]));
        ASSERT_EQ(rows[path], row);
        ASSERT_EQ(seeds[path], seeds[0]);
    }
}

// The vector paths give the portable encoder's bytes exactly, on rows built
// of spans whose lengths sit at the edges of the format's counts (seed
// counts past 3 + 255 and its multiples, run counts past 9 + 255, literal
// counts past 8 + 255) and of the vector blocks (AVX2's 10 and 32,
// AVX-512's maps of 16 and words of 64, colours of 21 and noise of 20 at a
// time, seed counts of up to three bytes in a head's lane), over seeds and
// against the white first seed, with pixels that differ only in blue's
// lowest bit, differences at the edges of the two-byte form, colours met
// again (the cached source), and rows that end part-way into a pixel.
TEST(HpDeltaRowPaths, VectorScansGiveThePortableBytes) {
    std::mt19937 rng(11);
    const int edges[] = {1,   2,   3,   4,   7,   8,   9,   10,  11,  12,  15,  16,  17,  20,  21,
                         22,  31,  32,  33,  40,  41,  42,  47,  48,  49,  63,  64,  65,  127, 128,
                         129, 257, 258, 259, 262, 263, 264, 265, 512, 513, 514, 518, 767, 768, 769};
    auto span_length = [&] {
        return rng() % 3 == 0 ? 1 + (int)(rng() % 80)
                              : edges[rng() % (sizeof edges / sizeof *edges)];
    };
    auto put = [](uint8_t* p, uint32_t v) {
        p[0] = (uint8_t)(v >> 16), p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)v;
    };
    // The last rows are wider than the vector scans' map of the seed spans
    // (16384 pixels), whose spans go on through the portable scan.
    const int wide[] = {16383, 16384, 16385, 16448, 20000};
    for (int trial = 0; trial < 1505; trial++) {
        const int width = trial < 300    ? 1 + trial % 60
                          : trial < 1500 ? 1 + (int)(rng() % (trial < 1400 ? 1200 : 2600))
                                         : wide[trial - 1500];
        const size_t length = 3 * (size_t)width + (size_t)(trial % 3); // some end part-way
        const bool white_seed = trial % 5 == 0;
        bytes seed(length, 0xFF);
        if (!white_seed)
            for (auto& b : seed)
                b = (uint8_t)(trial % 7 == 1 ? 0x40 + rng() % 3 : rng());
        bytes row = seed;
        for (int x = 0; x < width;) {
            const int span = span_length();
            const int kind = (int)(rng() % 7);
            const uint32_t colour = rng() & 0xFFFFFF;
            for (int i = 0; i < span && x < width; i++, x++) {
                uint8_t* p = &row[3 * (size_t)x];
                const uint8_t* t = &seed[3 * (size_t)x];
                switch (kind) {
                case 0: // as the seed
                    break;
                case 1: // a run of one colour
                    put(p, colour);
                    break;
                case 2: // as the seed but for blue's lowest bit
                    p[2] = (uint8_t)(t[2] ^ (rng() & 1));
                    break;
                case 3: // differences about the edges of the two-byte form
                    for (int c = 0; c < 3; c++) {
                        const int edge = c == 2 ? 32 : 16;
                        const int d = (int)(rng() % 5) - 2 + (rng() & 1 ? edge : -edge);
                        p[c] = (uint8_t)(t[c] + (rng() % 3 ? (int)(rng() % 9) - 4 : d));
                    }
                    break;
                case 4: // a few distinct colours, runs of two among them
                    put(p, (uint32_t)(rng() % 4) * 0x010101);
                    break;
                default: // any colour
                    put(p, rng() & 0xFFFFFF);
                    break;
                }
            }
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", width " << width);
        expect_paths_agree(seed, row);
        if (HasFatalFailure())
            return;
    }
}

// A colour met again after commands of other sources comes from the cache:
// a new colour, then gap - 1 runs of their northeast seed pixels' colours
// (which leave the cache alone), then the first colour again, the pair
// shifted by lead new colours before it, over rows of many commands.
TEST(HpDeltaRowPaths, CachedColourReachesPastOtherSources) {
    const uint32_t first = 0x102030;
    for (int lead = 0; lead < 4; lead++)
        for (int gap = 1; gap <= 40; gap++) {
            const int commands = lead + gap + 20, width = 6 + 4 * commands;
            bytes seed(3 * (size_t)width, 0xFF);
            bytes row = seed;
            for (int j = 0; j < commands; j++) {
                const int x = 5 + 4 * j;
                const int m = j - lead; // the command's place after the lead
                if (m < 0 || m == 0 || m == gap) {
                    set_pixel(row, x, m < 0 ? 0x300000u + 0x10u * (uint32_t)j : first);
                } else {
                    // A run of two: the pixel, and the one after it that
                    // repeats its seed pixel, the northeast one.
                    const uint32_t c = 0x400000u + 0x020202u * (uint32_t)j;
                    set_pixel(seed, x + 1, c);
                    set_pixel(row, x, c);
                    set_pixel(row, x + 1, c);
                }
            }
            ASSERT_EQ(row.size(), seed.size());
            SCOPED_TRACE(testing::Message() << "lead " << lead << ", gap " << gap);
            expect_paths_agree(seed, row);
            if (HasFatalFailure())
                return;
        }
}

// Commands whose first pixel repeats the seed pixel before it take it from
// the west: runs, and literals of two pixels, over rows of many commands,
// after a seed span of 300 pixels (a seed count of two bytes) or none.
TEST(HpDeltaRowPaths, WestSourcesGiveThePortableBytes) {
    for (int lead : {0, 300})
        for (int units : {1, 15, 16, 17, 40}) {
            const int width = lead + 6 * units + 1;
            bytes seed(3 * (size_t)width, 0xFF);
            bytes row = seed;
            for (int j = 0; j < units; j++) {
                const int x = lead + 6 * j;
                const uint32_t c = 0x100000u + 0x030201u * (uint32_t)j;
                set_pixel(seed, x, c); // the seed pixel the command repeats
                set_pixel(row, x, c);
                set_pixel(row, x + 1, c);
                // A run of two, or a literal of the colour and another one.
                set_pixel(row, x + 2, j % 2 ? 0x204060u : c);
            }
            SCOPED_TRACE(testing::Message() << "lead " << lead << ", units " << units);
            expect_paths_agree(seed, row);
            if (HasFatalFailure())
                return;
        }
}

// A row that starts in noise is coded as its first literal is scanned:
// literals from pixel 0 that end on either side of the scan's blocks, of
// the literal's count bytes (after pixel 8 and each 255th on) and of the
// row's last pixels, ending in a seed span, a run, or a pixel equal to its
// seed but for blue's lowest bit; and noise with two-byte differences in it.
// Rows of 260, 270 and 271 pixels end inside, just after and at the end of
// the first segment that the scan's whole loads may take as a whole.
TEST(HpDeltaRowPaths, NoisyRowStartsGiveThePortableBytes) {
    std::mt19937 rng(5);
    for (int width : {64, 65, 90, 260, 270, 271, 300, 600}) {
        for (int noise : {20, 21, 22, 28, 29, 41, 42, 262, 263, 264, 282, 283, 517, 518, 519,
                          width - 3, width - 2, width - 1, width}) {
            if (noise < 21 || noise > width)
                continue;
            for (int after = 0; after < 3; after++) {
                bytes seed(3 * (size_t)width);
                for (auto& b : seed)
                    b = (uint8_t)rng();
                bytes row = seed;
                for (int x = 0; x < noise; x++)
                    for (int c = 0; c < 3; c++) {
                        // Now and then a difference that fits in two bytes.
                        const int d =
                            rng() % 16 == 0 ? (int)(rng() % 9) - 4 : 64 + (int)(rng() % 128);
                        row[3 * (size_t)x + c] = (uint8_t)(seed[3 * (size_t)x + c] + d);
                    }
                if (noise < width && after == 1) // a run of the noise's last colour
                    for (int x = noise; x < width && x < noise + 5; x++)
                        memcpy(&row[3 * (size_t)x], &row[3 * (size_t)(noise - 1)], 3);
                if (noise < width && after == 2)
                    row[3 * (size_t)noise + 2] ^= 1;
                SCOPED_TRACE(testing::Message()
                             << "width " << width << ", noise " << noise << ", after " << after);
                expect_paths_agree(seed, row);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// ---------------------------------------------------------------- whole jobs

int capture(const unsigned char* data, int length, void* argument) {
    static_cast<std::string*>(argument)->append(reinterpret_cast<const char*>(data),
                                                (size_t)length);
    return 0;
}

// The rows of one page: per printer row, per channel, the plane rows.
using page_rows = std::vector<std::vector<std::vector<bytes>>>;

class hp_job : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }

    void SetUp() override {
        gj_root_fixture::SetUp();
        memset(&doc, 0, sizeof doc);
        memset(&page, 0, sizeof page);
        memset(&channels, 0, sizeof channels);
        ASSERT_EQ(port.open_callback(capture, &stream), 0);
    }
    void TearDown() override {
        hp.reset();
        port.close();
        gj_root_fixture::TearDown();
    }

    void add_channel(int id, int planes, int levels = 0) {
        channel_desc& c = channels.channel[channels.count++];
        c.id = (uint8_t)id;
        c.bits = 1;
        c.planes = (uint8_t)planes;
        c.levels = (uint8_t)(levels ? levels : 1 << planes);
    }

    // A page of rows of random sparse dots with blank stretches; colour
    // channels carry data on one line of each group of y_ratio lines.
    page_rows make_rows(int black_px, int colour_px, int rows, int y_ratio, unsigned seed) {
        std::mt19937 rng(seed);
        page_rows out((size_t)rows);
        for (int y = 0; y < rows; y++) {
            bool blank = (y / 8) % 3 == 1;
            int colour_line = (int)(rng() % (unsigned)y_ratio);
            for (int c = 0; c < channels.count; c++) {
                const channel_desc& d = channels.channel[c];
                int px = d.id == CHANNEL_K ? black_px : colour_px;
                int planes = d.planes < 2 ? 1 : d.planes;
                std::vector<bytes> p((size_t)planes, bytes((size_t)(px + 7) / 8, 0));
                bool carries = d.id == CHANNEL_K || y % y_ratio == colour_line;
                if (!blank && carries)
                    for (auto& plane : p)
                        for (auto& b : plane)
                            b = rng() % 4 == 0 ? (uint8_t)rng() : 0;
                out[(size_t)y].push_back(p);
            }
        }
        return out;
    }

    // Runs a whole job of the given pages through the driver.
    void print(const std::vector<page_rows>& pages) {
        hp.reset(new hp_class);
        ASSERT_EQ(hp->begin_document(&port, &doc), 0) << log_text();
        for (const page_rows& rows : pages) {
            ASSERT_EQ(hp->begin_page(&page, &channels), 0) << log_text();
            for (const auto& row : rows) {
                lineinfo line;
                memset(&line, 0, sizeof line);
                line.count = channels.count;
                for (int c = 0; c < channels.count; c++) {
                    line_channel& lc = line.channel[c];
                    lc.desc = channels.channel[c];
                    const auto& planes = row[(size_t)c];
                    lc.length = (int32_t)planes[0].size();
                    lc.data = const_cast<uint8_t*>(planes[0].data());
                    for (size_t p = 0; p < planes.size(); p++) {
                        lc.plane_length[p] = (int32_t)planes[p].size();
                        lc.plane_data[p] = const_cast<uint8_t*>(planes[p].data());
                    }
                }
                ASSERT_EQ(hp->addline(&line), 0) << log_text();
            }
            ASSERT_EQ(hp->end_page(), 0) << log_text();
        }
        ASSERT_EQ(hp->end_document(), 0) << log_text();
        ASSERT_EQ(port.flush(0), 0);
    }

    static bytes trimmed(bytes b) {
        while (!b.empty() && b.back() == 0)
            b.pop_back();
        return b;
    }

    // Rebuilds every page from the stream and compares it with the input:
    // per colour row the black planes of its y_ratio lines and the last
    // colour data of the group, in the plane order K C M Y.
    void expect_pages_rebuilt(const std::vector<page_rows>& pages, int y_ratio) {
        pcl_document d = decode_pcl(stream);
        ASSERT_EQ(d.error, "");
        ASSERT_EQ(d.pages.size(), pages.size());
        static const int order[] = {CHANNEL_K,  CHANNEL_C,  CHANNEL_M,  CHANNEL_Y,
                                    CHANNEL_C2, CHANNEL_M2, CHANNEL_K2, CHANNEL_K3};
        for (size_t n = 0; n < pages.size(); n++) {
            SCOPED_TRACE("page " + std::to_string(n));
            const page_rows& in = pages[n];
            const auto& got = d.pages[n].rows;
            const size_t groups = (in.size() + (size_t)y_ratio - 1) / (size_t)y_ratio;
            ASSERT_LE(got.size(), groups + 1);
            for (size_t g = 0; g < groups; g++) {
                std::vector<bytes> expected;
                for (int id : order) {
                    for (int c = 0; c < channels.count; c++) {
                        if (channels.channel[c].id != id)
                            continue;
                        const bool black = id == CHANNEL_K;
                        const size_t planes = in[0][(size_t)c].size();
                        if (black) {
                            for (int r = 0; r < y_ratio; r++) {
                                size_t y = g * (size_t)y_ratio + (size_t)r;
                                for (size_t p = 0; p < planes; p++)
                                    expected.push_back(y < in.size() ? trimmed(in[y][(size_t)c][p])
                                                                     : bytes());
                            }
                        } else {
                            for (size_t p = 0; p < planes; p++) {
                                bytes last;
                                for (int r = 0; r < y_ratio; r++) {
                                    size_t y = g * (size_t)y_ratio + (size_t)r;
                                    if (y < in.size() && !trimmed(in[y][(size_t)c][p]).empty())
                                        last = trimmed(in[y][(size_t)c][p]);
                                }
                                expected.push_back(last);
                            }
                        }
                    }
                }
                bool all_empty = true;
                for (const bytes& e : expected)
                    all_empty = all_empty && e.empty();
                if (g >= got.size() || got[g].empty()) {
                    EXPECT_TRUE(all_empty) << "row " << g << " was skipped but holds dots";
                    continue;
                }
                ASSERT_EQ(got[g].size(), expected.size()) << "row " << g;
                for (size_t p = 0; p < expected.size(); p++)
                    ASSERT_EQ(hex(got[g][p]), hex(expected[p])) << "row " << g << " plane " << p;
            }
        }
    }

    docinfo doc;
    pageinfo page;
    channelinfo channels;
    port_class port;
    std::string stream;
    std::unique_ptr<hp_class> hp;
};

TEST_F(hp_job, EveryModeOfTheSampleDeskJetPrintsItsPage) {
    gjfile_class gj;
    ASSERT_EQ(gj.open_description_file("HP_DeskJet_970C"), 0);
    int printed = 0;
    std::set<std::string> modes;
    for (int cartridge = 0; cartridge < 2; cartridge++) {
        for (int paper = 0; paper < 4; paper++) {
            for (int quality = 0; quality < 4; quality++) {
                memset(&doc, 0, sizeof doc);
                ASSERT_EQ(gjfile_class::set_docinfo_name(&doc, "HP_DeskJet_970C"), 0);
                ASSERT_EQ(gj.complete_docinfo(&doc), 0);
                memset(&page, 0, sizeof page);
                page.size_id = 1;
                page.cartridge_id = cartridge;
                page.paper_id = paper;
                page.quality_id = quality;
                if (gj.complete_pageinfo(&page) != 0 || page.quality_id != quality)
                    continue;
                SCOPED_TRACE(std::string(page.mode_name) + " on " + page.paper_name + ", " +
                             page.cartridge_name);
                // Rows arrive at the printer's resolution.
                page.ditherdpi_x = page.printerdpi_x;
                page.ditherdpi_y = page.printerdpi_y;
                // The colour resolution counts only beside a black channel.
                const bool colour = cartridge == 0;
                const int colour_dpi_x =
                    colour && page.colordpi_x ? page.colordpi_x : page.printerdpi_x;
                const int colour_dpi_y =
                    colour && page.colordpi_y ? page.colordpi_y : page.printerdpi_y;
                const int x_ratio = page.printerdpi_x / colour_dpi_x;
                const int y_ratio = cartridge == 0 ? page.printerdpi_y / colour_dpi_y : 1;
                const int width = 1203;
                pageblock_set(page, PAGEBLOCK_PIXELS, width);
                memset(&channels, 0, sizeof channels);
                const int planes = quality == 3 ? 2 : 1;
                add_channel(CHANNEL_K, planes);
                if (cartridge == 0) {
                    add_channel(CHANNEL_C, planes);
                    add_channel(CHANNEL_M, planes);
                    add_channel(CHANNEL_Y, planes);
                }
                stream.clear();
                std::vector<page_rows> pages = {
                    make_rows(width, (x_ratio / 2 + width) / x_ratio, 70, y_ratio, 11u)};
                print(pages);
                expect_pages_rebuilt(pages, y_ratio);
                pcl_document d = decode_pcl(stream);
                ASSERT_EQ(d.error, "");
                const auto& cmds = d.pages[0].commands;
                auto has = [&](const std::string& c) {
                    return std::find(cmds.begin(), cmds.end(), c) != cmds.end();
                };
                EXPECT_TRUE(has("*o" + std::to_string(page.mode_param[0]) + "M"));
                EXPECT_TRUE(has("&u" + std::to_string(colour_dpi_y) + "D"));
                EXPECT_TRUE(has("*b2M"));
                EXPECT_EQ(d.pages[0].components, channels.count);
                modes.insert(page.mode_name);
                printed++;
            }
        }
    }
    // Every cartridge, paper and quality of the description completes to
    // one of its four modes, and each mode was printed.
    EXPECT_EQ(printed, 32);
    EXPECT_EQ(modes, (std::set<std::string>{"EconoFast", "Normal", "Best", "PhotoREt"}));
}

TEST_F(hp_job, BlankRowsAreSkippedAThousandAtATime) {
    doc.param[0] = 0;
    doc.param[1] = 38;
    page.printerdpi_x = page.printerdpi_y = 300;
    page.ditherdpi_x = page.ditherdpi_y = 300;
    pageblock_set(page, PAGEBLOCK_PIXELS, 64);
    add_channel(CHANNEL_K, 1);
    add_channel(CHANNEL_C, 1);
    add_channel(CHANNEL_M, 1);
    add_channel(CHANNEL_Y, 1);
    page_rows rows(2500);
    for (auto& r : rows)
        for (int c = 0; c < 4; c++)
            r.push_back({bytes(8, 0)});
    print({rows});
    pcl_document d = decode_pcl(stream);
    ASSERT_EQ(d.error, "");
    const auto& cmds = d.pages[0].commands;
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "*b1000Y"), 2);
    // Each skip is followed by one explicitly empty row; the 498 rows after
    // them and the page end's are never sent.
    ASSERT_EQ(d.pages[0].rows.size(), 2002u);
    EXPECT_EQ(d.pages[0].rows[1000].size(), 4u);
    EXPECT_EQ(d.pages[0].rows[2001].size(), 4u);
}

TEST_F(hp_job, BlackOnlyRowOnCmykClosesWithTheLastColour) {
    doc.param[1] = 38;
    page.printerdpi_x = page.printerdpi_y = 300;
    page.ditherdpi_x = page.ditherdpi_y = 300;
    pageblock_set(page, PAGEBLOCK_PIXELS, 16);
    add_channel(CHANNEL_K, 1);
    add_channel(CHANNEL_C, 1);
    add_channel(CHANNEL_M, 1);
    add_channel(CHANNEL_Y, 1);
    page_rows rows(1);
    rows[0] = {{bytes{0xF0, 0x0F}}, {bytes(2, 0)}, {bytes(2, 0)}, {bytes(2, 0)}};
    print({rows});
    // ESC * b, the K plane with its packed bytes, then C, M and Y with length
    // 0, the last with W.
    EXPECT_NE(stream.find(std::string("\033*b3v\001\360\0170v0v0W", 14)), std::string::npos);
}

TEST_F(hp_job, DuplexJobOfThreePagesEndsWithAnEmptyBackSide) {
    doc.param[1] = 38;
    doc.duplex_param[0] = 1;
    page.printerdpi_x = page.printerdpi_y = 300;
    page.ditherdpi_x = page.ditherdpi_y = 300;
    pageblock_set(page, PAGEBLOCK_PIXELS, 16);
    add_channel(CHANNEL_K, 1);
    page_rows rows(3, {{bytes{0x80, 0x01}}});
    print({rows, rows, rows});
    pcl_document d = decode_pcl(stream);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.pages.size(), 3u);
    EXPECT_EQ(d.back_sides, 1);
    EXPECT_NE(stream.find("\033&l-2H\f\033E"), std::string::npos);
}

TEST_F(hp_job, LargeFormatAnnouncesItsComponents) {
    const struct {
        const char* id;
        int components;
    } cases[] = {{"HP130", 6}, {"HP500", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        memset(&doc, 0, sizeof doc);
        memset(&channels, 0, sizeof channels);
        strcpy(doc.id, c.id);
        doc.param[0] = 2;
        doc.param[1] = 60;
        page.printerdpi_x = page.printerdpi_y = 600;
        page.ditherdpi_x = page.ditherdpi_y = 600;
        pageblock_set(page, PAGEBLOCK_PIXELS, 32);
        add_channel(CHANNEL_K, 1);
        stream.clear();
        page_rows rows(2, {{bytes{0xAA, 0, 0x55}}});
        print({rows});
        pcl_document d = decode_pcl(stream);
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.pages[0].components, c.components);
        const int data_bytes = 6 * c.components + 2;
        const std::string config = "*g" + std::to_string(data_bytes) + "W:";
        bool found = false;
        for (const auto& cmd : d.pages[0].commands)
            found = found || (cmd.compare(0, config.size(), config) == 0 &&
                              cmd.size() == config.size() + 2 * (size_t)data_bytes);
        EXPECT_TRUE(found) << data_bytes << " bytes of configuration data";
        EXPECT_EQ(d.pjl.size(), 9u);
    }
}

// RGB pages: inkjets code each row against its seed row, colour lasers
// compress it; both decode to the page that went in (white where no ink).
TEST_F(hp_job, RgbPagesRoundTrip) {
    const struct {
        const char* name;
        int kind, level;
    } cases[] = {{"inkjet", 0, 50}, {"large format", 2, 60}, {"colour laser", 1, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memset(&doc, 0, sizeof doc);
        memset(&channels, 0, sizeof channels);
        memset(&page, 0, sizeof page);
        doc.param[0] = c.kind;
        doc.param[1] = c.level;
        page.cartridge_param[1] = 1;
        page.printerdpi_x = page.printerdpi_y = 600;
        page.ditherdpi_x = page.ditherdpi_y = 600;
        const int width = 150;
        pageblock_set(page, PAGEBLOCK_PIXELS, width);
        add_channel(CHANNEL_R, 8);
        add_channel(CHANNEL_G, 8);
        add_channel(CHANNEL_B, 8);
        std::mt19937 rng(3);
        page_rows rows(30);
        for (int y = 0; y < 30; y++) {
            // Channels 1 and 2 are shorter than channel 0 on some rows: they
            // add no ink past their end.
            int len0 = y % 5 == 4 ? 0 : width - (y % 3);
            int len12 = y % 4 == 1 ? len0 / 2 : len0;
            for (int ch = 0; ch < 3; ch++) {
                bytes b((size_t)(ch == 0 ? len0 : len12));
                for (auto& v : b)
                    v = y % 7 < 3 ? (uint8_t)(rng() % 3 * 40) : (uint8_t)rng();
                rows[(size_t)y].push_back({b});
            }
        }
        stream.clear();
        // The line data of each channel are its bytes (one per pixel).
        hp.reset(new hp_class);
        ASSERT_EQ(hp->begin_document(&port, &doc), 0);
        ASSERT_EQ(hp->begin_page(&page, &channels), 0) << log_text();
        for (auto& row : rows) {
            lineinfo line;
            memset(&line, 0, sizeof line);
            line.count = 3;
            for (int ch = 0; ch < 3; ch++) {
                line.channel[ch].desc = channels.channel[ch];
                line.channel[ch].length = (int32_t)row[(size_t)ch][0].size();
                line.channel[ch].data = row[(size_t)ch][0].data();
            }
            ASSERT_EQ(hp->addline(&line), 0);
        }
        ASSERT_EQ(hp->end_page(), 0);
        ASSERT_EQ(hp->end_document(), 0);
        ASSERT_EQ(port.flush(0), 0);

        pcl_document d = decode_pcl(stream);
        ASSERT_EQ(d.error, "");
        ASSERT_EQ(d.pages.size(), 1u);
        const auto& got = d.pages[0].rows;
        const uint8_t mask = c.kind == 1 ? 0xFF : 0xFE;
        for (size_t y = 0; y < rows.size(); y++) {
            bytes expected((size_t)width * 3, 0xFF);
            size_t len0 = rows[y][0][0].size();
            for (int ch = 0; ch < 3; ch++)
                for (size_t x = 0; x < rows[y][(size_t)ch][0].size() && x < len0; x++)
                    expected[3 * x + (size_t)ch] = (uint8_t)(255 - rows[y][(size_t)ch][0][x]);
            for (size_t x = 2; x < expected.size(); x += 3)
                expected[x] &= mask;
            if (len0 == 0) {
                EXPECT_TRUE(y >= got.size() || got[y].empty()) << y;
                continue;
            }
            ASSERT_LT(y, got.size());
            ASSERT_EQ(got[y].size(), 1u) << y;
            bytes row = got[y][0];
            row.resize(expected.size(), 0xFF);
            for (size_t x = 2; x < row.size(); x += 3)
                row[x] &= mask;
            ASSERT_EQ(hex(row), hex(expected)) << "row " << y;
        }
    }
}

// An empty line after the colour data of a group keeps the data: the group
// sends the last colour data it received.
TEST_F(hp_job, EmptyLineKeepsTheColourOfItsGroup) {
    doc.param[1] = 38;
    page.printerdpi_x = page.printerdpi_y = 600;
    page.colordpi_x = page.colordpi_y = 300;
    page.ditherdpi_x = page.ditherdpi_y = 600;
    pageblock_set(page, PAGEBLOCK_PIXELS, 32);
    add_channel(CHANNEL_K, 1);
    add_channel(CHANNEL_C, 1);
    page_rows rows(1, {{bytes(4, 0)}, {bytes{0x3C, 0x81}}});
    hp.reset(new hp_class);
    ASSERT_EQ(hp->begin_document(&port, &doc), 0);
    ASSERT_EQ(hp->begin_page(&page, &channels), 0) << log_text();
    lineinfo line;
    memset(&line, 0, sizeof line);
    line.count = 2;
    for (int c = 0; c < 2; c++) {
        line.channel[c].desc = channels.channel[c];
        line.channel[c].length = (int32_t)rows[0][(size_t)c][0].size();
        line.channel[c].data = rows[0][(size_t)c][0].data();
    }
    ASSERT_EQ(hp->addline(&line), 0);
    ASSERT_EQ(hp->addemptyline(), 0);
    ASSERT_EQ(hp->end_page(), 0);
    ASSERT_EQ(hp->end_document(), 0);
    ASSERT_EQ(port.flush(0), 0);
    pcl_document d = decode_pcl(stream);
    ASSERT_EQ(d.error, "");
    ASSERT_GE(d.pages[0].rows.size(), 1u);
    ASSERT_EQ(d.pages[0].rows[0].size(), 3u); // K rows 0 and 1, C
    EXPECT_EQ(hex(d.pages[0].rows[0][2]), "3C 81 ");
}

TEST_F(hp_job, PagesTheRowsCannotCarryAreRefused) {
    const struct {
        const char* name;
        int printer_dpi, colour_dpi;
        int colour_id;
        const char* message;
    } cases[] = {
        {"colour resolution above black", 300, 600, CHANNEL_C, "not supported"},
        {"black more than four times colour", 1200, 150, CHANNEL_C, "more than 4 times"},
        {"channel without a place in the plane order", 300, 300, CHANNEL_Y2, "plane order"},
        {"channel twice", 300, 300, CHANNEL_K, "plane order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memset(&doc, 0, sizeof doc);
        memset(&channels, 0, sizeof channels);
        doc.param[1] = 38;
        page.printerdpi_x = page.printerdpi_y = c.printer_dpi;
        page.colordpi_x = page.colordpi_y = c.colour_dpi;
        page.ditherdpi_x = page.ditherdpi_y = c.printer_dpi;
        pageblock_set(page, PAGEBLOCK_PIXELS, 16);
        add_channel(CHANNEL_K, 1);
        add_channel(c.colour_id, 1);
        hp.reset(new hp_class);
        ASSERT_EQ(hp->begin_document(&port, &doc), 0);
        EXPECT_EQ(hp->begin_page(&page, &channels), ERR_INVALID);
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        ASSERT_EQ(hp->end_document(), 0);
    }
}

// The DeskJet's canned test page, printed at build time: a band per ink and
// a nozzle ladder under each band; the maintenance test page sends it whole.
TEST_F(hp_job, CannedTestPageHoldsItsPatternAndIsSent) {
    const std::string file = read_file(path("share/dump/dj970testpage.prn"));
    ASSERT_FALSE(file.empty());
    std::string again;
    ASSERT_EQ(print_canned_page(canned_pages[0], again), 0);
    EXPECT_EQ(again, file) << "the build printed the page the code describes";

    pcl_document d = decode_pcl(file);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.pages.size(), 1u);
    // Normal quality: black 600 dpi, colour 300 dpi, so each raster row holds
    // two black rows and one row of each colour.
    const auto& rows = d.pages[0].rows;
    const int band_rows = 600 / 4, groups = band_rows / 2;
    ASSERT_GE(rows.size(), (size_t)groups + 48);
    const int width = (8500 - 250 - 250) * 600 / 1000, colour_width = (1 + width) / 2;
    for (int g = 0; g < groups; g++) {
        ASSERT_EQ(rows[(size_t)g].size(), 5u) << g;
        // Black: its quarter from the left edge, every dot set.
        bytes k = rows[(size_t)g][0];
        k.resize((size_t)(width + 7) / 8, 0);
        EXPECT_EQ(k[0], 0xFF);
        EXPECT_EQ(k[(size_t)width / 4 / 8 - 1], 0xFF);
        EXPECT_EQ(k[(size_t)width / 4 / 8 + 1], 0x00);
        // Yellow: the last quarter of the colour width.
        bytes y = rows[(size_t)g][4];
        y.resize((size_t)(colour_width + 7) / 8, 0);
        EXPECT_EQ(y[(size_t)colour_width * 3 / 4 / 8 - 1], 0x00);
        EXPECT_EQ(y[(size_t)colour_width * 3 / 4 / 8 + 1], 0xFF);
    }
    // The ladder: each black row one dash (12 dots) further right.
    for (int step = 0; step < 8; step++) {
        const bytes& k = rows[(size_t)groups + (size_t)step][0];
        const int at = 2 * step * 12;
        ASSERT_GT(k.size(), (size_t)(at / 8));
        EXPECT_NE(k[(size_t)at / 8], 0) << step;
    }

    hp_sim sim;
    port_class port;
    FILE* f = port.open_device(sim.printer().device_path().c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(port.open(f), 0);
    docinfo info;
    memset(&info, 0, sizeof info);
    strcpy(info.id, "DJ970");
    strcpy(info.module, "HP");
    controlinfo ctl;
    memset(&ctl, 0, sizeof ctl);
    ctl.type = CONTROL_TESTPAGE;
    controlstatus st;
    memset(&st, 0, sizeof st);
    hp_class drv;
    ASSERT_EQ(drv.begin_control(&port, &info, &ctl), 0);
    EXPECT_EQ(drv.printer_control(&st), 0) << log_text();
    EXPECT_EQ(st[CS_DONE], 1) << "a one-step function says it is done";
    EXPECT_EQ(drv.end_control(), 0);
    sim.printer().wait_received(file.size(), 3000);
    EXPECT_EQ(sim.printer().received(), file);
    port.close();
    fclose(f);
}

TEST_F(hp_job, AbortSequence) {
    hp_class driver;
    unsigned char buffer[20];
    int code = 0;
    EXPECT_EQ(driver.abort_sequence(buffer, 10, &code), 15);
    EXPECT_EQ(code, 9);
    EXPECT_EQ(std::string((char*)buffer, 10), std::string("\033*rbC\f\033%-1", 10));
}

} // namespace
