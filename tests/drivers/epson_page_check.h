// Test support for the Epson print road: a driver that records the rows it
// is given and the weave of its page, a page printer into memory, and the
// rebuild of the printed page from the stream (escp2_decoder.h). A row may
// be printed by several passes: the dots of all of them together must be
// the input row, and no dot may be printed twice.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "drivers/epson.h"
#include "drivers/epson_commands.h"
#include "drivers/epson_raster.h"
#include "escp2_decoder.h"
#include "print_road.h"

namespace epson_page {

// Head colour codes of the stream by channel id: ESC i colour byte, and
// (density << 8 | colour) of ESC r / ESC ( r.
const std::map<int, int> esc_i_colour = {{4, 0x00},  {6, 0x01}, {5, 0x02}, {7, 0x04},
                                         {11, 0x10}, {9, 0x11}, {8, 0x12}, {10, 0x14},
                                         {0, 0x07},  {2, 0x08}, {3, 0x09}, {12, 0x30}};
const std::map<int, int> esc_r_colour = {{4, 0x0000},  {6, 0x0001}, {5, 0x0002}, {7, 0x0004},
                                         {11, 0x0100}, {9, 0x0101}, {8, 0x0102}, {10, 0x0104},
                                         {0, 0x0007},  {2, 0x0008}, {3, 0x0009}, {12, 0x0030}};

// What the tests read of a page's weave.
struct weave_info {
    int nozzlespacing = 0, used_nozzles = 0, nozzles_per_row = 0, xpasses = 1, top_feed = 0;
    int X = 0, Y = 0, x_units = 0, unit_y = 0, y_pixel_units = 1, bits = 0;
    int page_pixels = 0, totalpasses = 0, weave = 0;
    int windowed = 0; // borderless edges printed one row at a time by the head window
    std::vector<int> feed_table, xpass_table;
    void take(const epson_raster& r) {
        nozzlespacing = r.nozzlespacing;
        used_nozzles = r.used_nozzles;
        nozzles_per_row = r.nozzles_per_row;
        xpasses = r.xpasses;
        feed_table = r.feed_table;
        xpass_table = r.xpass_table;
        top_feed = r.top_feed;
        X = r.X;
        Y = r.Y;
        x_units = r.x_units;
        unit_y = r.unit_y;
        y_pixel_units = r.y_pixel_units;
        bits = r.bits;
        page_pixels = r.page_pixels;
        totalpasses = r.totalpasses;
        weave = r.weave;
        windowed = r.window_top_rows > 0;
    }
};

// A driver that keeps the rows it hands to the Epson slots (after the base's
// z-pass split) and the weave of the page.
class recording_epson : public epson_class {
  public:
    std::vector<std::vector<std::string>> rows; // per printer row, per channel
    weave_info weave_copy;
    bool have_weave = false;

  protected:
    int driver_page_start() override {
        int rc = epson_class::driver_page_start();
        if (rc == 0 && raster()) {
            weave_copy.take(*raster());
            have_weave = true;
        }
        return rc;
    }
    int driver_addline() override {
        std::vector<std::string> row;
        for (int j = 0; j < current_line_->count; j++) {
            const line_channel& c = current_line_->channel[j];
            row.emplace_back(c.plane_data[0] ? std::string((const char*)c.plane_data[0],
                                                           (size_t)c.plane_length[0])
                                             : std::string());
        }
        rows.push_back(row);
        return epson_class::driver_addline();
    }
    int driver_addemptyline() override {
        rows.emplace_back(current_line_ ? current_line_->count : 0, std::string());
        return epson_class::driver_addemptyline();
    }
};

struct page_spec {
    int pixels;  // dithered pixels per row
    int lines;   // lines handed to the driver
    int pattern; // 0 random, 1 stripes and solids, 2 sparse with blank bands,
                 // 3 random black (the first channel) with bands of 400 rows
                 // where the other channels are blank
    unsigned seed;
};

// Pixel value k of a packed row.
inline int pixel(const std::string& row, int k, int bits) {
    long bit = (long)k * bits;
    if (bit / 8 >= (long)row.size())
        return 0;
    return ((unsigned char)row[(size_t)(bit / 8)] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
}

// Whether a printed row sets any pixel of the page (bits past the page width
// in the last byte are padding of the input rows, not pixels).
inline bool has_dots(const std::string& row, int c0, int xp, int width, int bits) {
    for (int k = 0; c0 + k * xp < width; k++)
        if (pixel(row, k, bits))
            return true;
    return false;
}

struct run_result {
    std::string stream;
    std::vector<std::vector<std::string>> rows;
    weave_info weave;
    std::vector<channel_desc> channels;
    int rc = 0;
};

// Prints one page through the print road into memory.
inline void print_page(const docinfo& doc, pageinfo page, const channelinfo& ch,
                       const page_spec& spec, run_result& out) {
    recording_epson d;
    print_road::memory_port port;
    pageblock_set(page, PAGEBLOCK_PIXELS, spec.pixels);
    pageblock_set(page, PAGEBLOCK_ROWS, spec.lines);
    pageblock_set(page, PAGEBLOCK_COLOR, ch.count > 1 ? 2 : 1);
    out.rc = d.begin_document(&port.port, &doc);
    ASSERT_EQ(out.rc, 0);
    out.rc = d.begin_page(&page, &ch);
    ASSERT_EQ(out.rc, 0);
    const int zpasses = d.get_zpasses(), xfactor = d.get_xfactor();
    const bool counts = zpasses > 1 || xfactor > 1; // one byte (dot count) per pixel
    std::mt19937 rng(spec.seed);
    const int bits = ch.channel[0].bits;
    const int bytes = counts ? spec.pixels : (spec.pixels * bits + 7) / 8;
    for (int y = 0; y < spec.lines; y++) {
        std::vector<std::vector<uint8_t>> rows(ch.count, std::vector<uint8_t>((size_t)bytes, 0));
        for (int j = 0; j < ch.count; j++) {
            for (int i = 0; i < bytes; i++) {
                uint8_t v;
                switch (spec.pattern) {
                case 0:
                    v = (uint8_t)rng();
                    break;
                case 1:
                    v = ((y / 7 + j) % 3 == 0) ? 0xFF : ((i + y) % 5 == 0 ? 0xA5 : 0);
                    break;
                case 2:
                    v = ((y / 40) % 2 == 0 && rng() % 23 == 0) ? (uint8_t)rng() : 0;
                    break;
                default:
                    v = (j == 0 || (y / 400) % 2 == 1) ? (uint8_t)rng() : 0;
                    break;
                }
                if (counts)
                    v = (uint8_t)(v % (zpasses + 1));
                rows[j][i] = v;
            }
            if (spec.pattern == 2 && y % 11 == 3)
                rows[j].resize((size_t)bytes / 2); // a short row
        }
        lineinfo l = print_road::make_line(ch, rows);
        ASSERT_EQ(d.addline(&l), 0) << "line " << y;
    }
    out.rc = d.end_page();
    ASSERT_EQ(out.rc, 0);
    ASSERT_EQ(d.end_document(), 0);
    ASSERT_EQ(port.flush(), 0);
    out.stream = port.bytes;
    out.rows = d.rows;
    ASSERT_TRUE(d.have_weave);
    out.weave = d.weave_copy;
    out.channels.assign(ch.channel, ch.channel + ch.count);
}

// A page record of the sample description with the geometry of one mode.
inline void mode_records(docinfo* doc, pageinfo* page, int level, int X, int Y, int M, int nozzles,
                         int pitch) {
    ASSERT_EQ(print_road::complete_records("Epson_Stylus_Photo_R300", 1, 0, 0, 0, doc, page), 0);
    doc->param[0] = level;
    page->printerdpi_x = page->ditherdpi_x = X;
    page->printerdpi_y = page->ditherdpi_y = Y;
    page->mode_param[1] = M;
    page->cartridge_param[0] = page->cartridge_param[2] = nozzles;
    page->cartridge_param[1] = page->cartridge_param[3] = pitch;
    page->weave[0] = 0;
    pageblock_set(*page, PAGEBLOCK_PIXELS, 64);
    pageblock_set(*page, PAGEBLOCK_ROWS, 10);
    pageblock_set(*page, PAGEBLOCK_COLOR, 2);
}

// One nozzle row of a printed pass: its raster block, the pass top, the
// nozzle and the row as printed.
struct printed_row {
    size_t block;
    int top, nozzle;
    std::string row;
};
// The nozzle rows that printed each (channel, printer row, x pass).
using rebuilt_rows = std::map<std::tuple<int, int, int>, std::vector<printed_row>>;

// Rebuilds the page from the stream and compares it with the rows the
// driver was given; rebuilt, when given, receives the printed rows.
inline void check_rebuilt(const run_result& r, int level, rebuilt_rows* rebuilt = nullptr) {
    const escp2::stream st = escp2::decode(r.stream, epson_bytes(EPSON_EJL_ENTRY_A));
    for (const std::string& p : st.problems)
        ADD_FAILURE() << p;
    EXPECT_EQ(st.leading_zeros, 640);
    EXPECT_GE(st.resets, 3); // document start twice, page end once
    EXPECT_EQ(st.form_feeds, 1);
    const weave_info& w = r.weave;
    const int s = w.nozzlespacing, xp = w.xpasses, N = w.nozzles_per_row, bits = w.bits;
    const int width = w.page_pixels;
    const int sU = s * w.used_nozzles;
    ASSERT_GT(s, 0);
    std::map<int, int> channel_of;
    for (size_t j = 0; j < r.channels.size(); j++) {
        int id = r.channels[j].id;
        int key = level >= 19 ? esc_i_colour.at(id) : esc_r_colour.at(id);
        if (level < 19 && r.channels.size() < 5)
            key &= 0xFF; // ESC r carries the colour byte only
        channel_of[key] = (int)j;
    }

    // Expected pixels by (channel, printer row).
    std::map<std::pair<int, int>, std::vector<int>> want;
    for (size_t k = 0; k < r.rows.size(); k++) {
        long row = (long)k + w.top_feed;
        if (row < 0)
            continue;
        for (size_t j = 0; j < r.rows[k].size(); j++) {
            std::vector<int> px((size_t)width, 0);
            bool any = false;
            for (int i = 0; i < width; i++)
                any |= (px[(size_t)i] = pixel(r.rows[k][j], i, bits)) != 0;
            if (any)
                want[{(int)j, (int)row}] = px;
        }
    }

    // The vertical unit of the stream (ESC ( U): 3600 / its byte below level
    // 19, else the base divided by the vertical byte.
    ASSERT_TRUE(st.setup.count('U'));
    const std::string& u = st.setup.at('U');
    ASSERT_TRUE(u.size() == 1 || u.size() == 5);
    const long vunit = u.size() == 1 ? 3600 / (unsigned char)u[0]
                                     : escp2::le16(u, 3) / (unsigned char)u[1];
    ASSERT_GT(vunit, 0);

    std::map<std::pair<int, int>, std::vector<int>> got;
    std::vector<int> prefix;
    for (int k = 0, sum = 0; k < (int)w.feed_table.size(); k++)
        prefix.push_back(sum += w.feed_table[(size_t)k]);
    // Passes whose rows are not rows of the page at their position.
    int blocks_off_weave = 0, dots_twice = 0, stray_passes = 0;
    for (size_t bi = 0; bi < st.blocks.size(); bi++) {
        const escp2::raster_block& b = st.blocks[bi];
        ASSERT_TRUE(channel_of.count(b.colour)) << "colour " << b.colour;
        const int ch = channel_of[b.colour];
        ASSERT_GE(ch, 0);
        ASSERT_EQ(b.nozzles, N);
        if (level >= 19) {
            EXPECT_EQ(b.bits, bits);
        } else {
            EXPECT_EQ(b.vdensity, 3600 / (w.Y / s)); // 3600 / nozzle pitch
        }
        const int unit = b.x_unit_dpi > 0 ? b.x_unit_dpi : w.x_units;
        const int c0 = (int)((long)b.x_units * w.X / unit);
        ASSERT_LT(c0, xp) << "x position";
        // A dot is printed when got holds it.
        auto printed = [&](int y, int col) {
            auto g = got.find({ch, y});
            return g != got.end() && g->second[(size_t)col] != 0;
        };
        // The first pixel of nozzle row i of a pass at top t that is not a
        // dot of the page still to be printed, or -1.
        auto stray_dot = [&](int t, int i) {
            const std::string& row = b.rows[(size_t)i];
            auto it = want.find({ch, t + i * s});
            auto g = got.find({ch, t + i * s});
            for (int k = 0; c0 + k * xp < width; k++) {
                const int v = pixel(row, k, bits), col = c0 + k * xp;
                if (v != 0 && (it == want.end() || v != it->second[(size_t)col] ||
                               (g != got.end() && g->second[(size_t)col] != 0)))
                    return k;
            }
            return -1;
        };
        // The pass top in rows: the pass lies where the feeds put it, in the
        // vertical unit of ESC ( U. A pass top between two positions of that
        // unit cannot be printed.
        ASSERT_EQ(b.y_units * w.Y % vunit, 0) << "a pass between two rows, y units " << b.y_units;
        const int top = (int)(b.y_units * w.Y / vunit);
        for (int i = 0; i < N; i++) {
            const int bad = stray_dot(top, i);
            if (bad < 0)
                continue;
            if (stray_passes++ >= 5)
                break;
            auto it = want.find({ch, top + i * s});
            const int col = c0 + bad * xp;
            ADD_FAILURE() << "nozzle " << i << " row " << top + i * s << " pixel " << bad << " got "
                          << pixel(b.rows[(size_t)i], bad, bits) << " want "
                          << (it == want.end() ? -1 : it->second[(size_t)col]) << " printed "
                          << printed(top + i * s, col) << " ch " << ch << " c0 " << c0 << " g "
                          << b.g << " width " << width;
            break;
        }
        if (top >= s && w.weave && !w.windowed) {
            // A regular pass: its top and x pass are those of a step of the cycle.
            bool on_weave = false;
            for (size_t k = 0; k < prefix.size() && !on_weave; k++)
                on_weave = ((top - prefix[k]) % sU + sU) % sU == 0 && w.xpass_table[k] == c0;
            if (!on_weave)
                blocks_off_weave++;
        }
        for (int i = 0; i < N; i++) {
            const std::string& row = b.rows[(size_t)i];
            const int y = top + i * s;
            if (rebuilt)
                (*rebuilt)[{ch, y, c0}].push_back({bi, top, i, row});
            if (!has_dots(row, c0, xp, width, bits))
                continue;
            std::vector<int>& px = got[{ch, y}];
            px.resize((size_t)width, 0);
            for (int k = 0; c0 + k * xp < width; k++) {
                const int v = pixel(row, k, bits), col = c0 + k * xp;
                if (v == 0)
                    continue;
                if (px[(size_t)col] != 0 && dots_twice++ < 5)
                    ADD_FAILURE() << "row " << y << " column " << col << " printed twice";
                px[(size_t)col] = v;
            }
        }
    }
    EXPECT_EQ(blocks_off_weave, 0);
    EXPECT_EQ(dots_twice, 0) << "dots printed twice";
    EXPECT_EQ(stray_passes, 0) << "passes whose dots are not the page's at their position";
    // Every row with dots is there, with each of its dots.
    for (auto& e : want) {
        auto it = got.find(e.first);
        ASSERT_NE(it, got.end()) << "channel " << e.first.first << " row " << e.first.second
                                 << " not printed";
        ASSERT_EQ(it->second, e.second) << "channel " << e.first.first << " row " << e.first.second;
    }
    EXPECT_EQ(got.size(), want.size());
    // The feeds add up: the last pass lies where the feeds put it, within the page.
    long length_units = st.setup.count('C')
                            ? (st.setup.at('C').size() == 4 ? escp2::le32(st.setup.at('C'), 0)
                                                            : escp2::le16(st.setup.at('C'), 0))
                            : 0;
    if (!st.blocks.empty()) {
        EXPECT_EQ(st.feed_units, st.blocks.back().y_units);
    }
    EXPECT_GT(length_units, 0);
}

} // namespace epson_page
