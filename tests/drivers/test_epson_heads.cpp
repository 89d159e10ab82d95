// Epson heads with staggered colour rows and borderless pages: the decoder
// of escp2_decoder.h rebuilds the page from the stream, placing each nozzle
// row where the model's head has it (the layouts below are the printers'
// own, written down here and not read from the driver). The rebuilt page
// must equal the rows handed over with no dot printed twice (a row that two
// passes cover may be shared between them), the regular passes must lie on
// the weave, and on borderless pages the rows at the top and bottom edges
// must be printed by the head window's nozzles only.
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "drivers/epson.h"
#include "drivers/epson_commands.h"
#include "drivers/epson_raster.h"
#include "escp2_decoder.h"
#include "print_road.h"

namespace {

// ESC i colour byte by channel id.
const std::map<int, int> colour_byte = {{4, 0x00},  {6, 0x01}, {5, 0x02}, {7, 0x04},
                                        {11, 0x10}, {9, 0x11}, {8, 0x12}, {10, 0x14},
                                        {0, 0x07},  {2, 0x08}, {3, 0x09}, {12, 0x30}};

// A head: per channel id the offset of its nozzle row below the head's top,
// in rows of pitch / scale.
struct head_shape {
    std::map<int, int> offsets;
    int shift = 0, scale = 1;
};

const std::vector<int> cmyk = {4, 5, 6, 7};
const std::vector<int> six = {4, 5, 6, 7, 8, 9};

struct mode {
    const char* model;
    int level, X, Y, M, nozzles, pitch;
};

// Page records of the sample description with the geometry of a mode and
// the model's name; borderless pages have no margins.
void head_records(const mode& m, bool borderless, docinfo* doc, pageinfo* page) {
    ASSERT_EQ(print_road::complete_records("Epson_Stylus_Photo_R300", 1, 0, 0, 0, doc, page), 0);
    memset(doc->id, 0, sizeof doc->id);
    memcpy(doc->id, m.model, strlen(m.model));
    doc->param[0] = m.level;
    page->printerdpi_x = page->ditherdpi_x = m.X;
    page->printerdpi_y = page->ditherdpi_y = m.Y;
    page->mode_param[1] = m.M;
    page->cartridge_param[0] = page->cartridge_param[2] = m.nozzles;
    page->cartridge_param[1] = page->cartridge_param[3] = m.pitch;
    page->weave[0] = 0;
    if (borderless) {
        page->margin_left = page->margin_right = page->margin_top = page->margin_bottom = 0;
        doc->param[2] = doc->param[1]; // no head offset: the page starts at the top edge
    }
}

struct printed_page {
    int rc = 0;
    std::string stream, log;
    std::vector<std::vector<std::string>> rows; // per line handed over, per channel
    // Values of the page as the driver set it up.
    int s = 0, N = 0, xpasses = 1, X = 0, x_units = 0, y_pixel_units = 1, bits = 2;
    int top_feed = 0, lead_rows = 0, page_rows = 0, weave = 0, used = 0, unitpixels = 0;
    int buildup = 0, builddown = 0, pixels = 0, borderless = 0, head_window[4] = {0, 0, 0, 0};
    bool photo_black = false; // model flag bit 2
    std::vector<int> feed_table, xpass_table;
};

// Prints one page of random rows with gaps and short rows.
void print_page(const docinfo& doc, pageinfo page, const std::vector<int>& ids, int pixels,
                int lines, unsigned seed, printed_page& out) {
    epson_class d;
    print_road::memory_port port;
    channelinfo ch = print_road::make_channels(ids, 2);
    pageblock_set(page, PAGEBLOCK_PIXELS, pixels);
    pageblock_set(page, PAGEBLOCK_ROWS, lines);
    pageblock_set(page, PAGEBLOCK_COLOR, ids.size() > 1 ? 2 : 1);
    ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
    out.rc = d.begin_page(&page, &ch);
    if (out.rc != 0)
        return;
    ASSERT_EQ(d.get_zpasses(), 1);
    ASSERT_EQ(d.get_xfactor(), 1);
    const epson_raster& r = *d.raster();
    out.s = r.nozzlespacing;
    out.N = r.nozzles_per_row;
    out.xpasses = r.xpasses;
    out.X = r.X;
    out.x_units = r.x_units;
    out.y_pixel_units = r.y_pixel_units;
    out.bits = r.bits;
    out.top_feed = r.top_feed;
    out.lead_rows = r.lead_rows;
    out.page_rows = r.page_rows;
    out.weave = r.weave;
    out.used = r.used_nozzles;
    out.unitpixels = r.unitpixels;
    out.buildup = r.buildup;
    out.builddown = r.builddown;
    out.borderless = r.borderless;
    memcpy(out.head_window, r.head_window, sizeof out.head_window);
    out.feed_table = r.feed_table;
    out.xpass_table = r.xpass_table;
    out.pixels = pixels;
    out.photo_black = (d.model_flags() & 4) != 0;
    std::mt19937 rng(seed);
    const int bytes = (pixels * 2 + 7) / 8;
    for (int y = 0; y < lines; y++) {
        std::vector<std::vector<uint8_t>> rows(ids.size(), std::vector<uint8_t>((size_t)bytes));
        std::vector<std::string> kept;
        for (size_t j = 0; j < ids.size(); j++) {
            if ((y / 30 + (int)j) % 4 != 3)
                for (auto& v : rows[j])
                    v = (uint8_t)rng();
            if (y % 13 == 5)
                rows[j].resize((size_t)bytes / 2);
            kept.emplace_back((const char*)rows[j].data(), rows[j].size());
        }
        out.rows.push_back(kept);
        lineinfo l = print_road::make_line(ch, rows);
        ASSERT_EQ(d.addline(&l), 0) << "line " << y;
    }
    ASSERT_EQ(d.end_page(), 0);
    ASSERT_EQ(d.end_document(), 0);
    ASSERT_EQ(port.flush(), 0);
    out.stream = port.bytes;
}

int pixel(const std::string& row, int k, int bits) {
    long bit = (long)k * bits;
    if (bit / 8 >= (long)row.size())
        return 0;
    return ((unsigned char)row[(size_t)(bit / 8)] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
}

// One printed nozzle row: which pass printed it and with which nozzle.
struct print_mark {
    int top, nozzle;
};

// Rebuilds the page: nozzle i of a channel with offset o prints row
// top + i x s + o x (s / scale). Returns, per channel and row, the nozzle
// that printed it.
using print_marks = std::multimap<std::tuple<int, int, int>, print_mark>;

print_marks check_rebuilt(const printed_page& p, const std::vector<int>& ids,
                          const head_shape& head) {
    print_marks marks; // channel, row, x pass
    const escp2::stream st = escp2::decode(p.stream, epson_bytes(EPSON_EJL_ENTRY_A));
    for (const std::string& e : st.problems)
        ADD_FAILURE() << e;
    const int s = p.s, xp = p.xpasses, bits = p.bits, width = p.pixels;
    const int unit = s / head.scale;
    std::map<int, int> channel_of;
    for (size_t j = 0; j < ids.size(); j++)
        channel_of[colour_byte.at(ids[j])] = (int)j;
    if (ids.size() == 7 && p.photo_black && channel_of.count(0x00)) {
        channel_of[0x40] = channel_of[0x00]; // black of the 7-colour photo heads
        channel_of.erase(0x00);
    }
    // Expected pixels by (channel, row of the head's travel).
    std::map<std::pair<int, int>, std::vector<int>> want, got;
    for (size_t k = 0; k < p.rows.size(); k++) {
        if ((long)k + p.top_feed < 0)
            continue; // above the paper
        const int row = (int)k + p.top_feed + p.lead_rows;
        for (size_t j = 0; j < ids.size(); j++) {
            std::vector<int> px((size_t)width);
            bool any = false;
            for (int i = 0; i < width; i++)
                any |= (px[(size_t)i] = pixel(p.rows[k][j], i, bits)) != 0;
            if (any)
                want[{(int)j, row}] = px;
        }
    }
    std::vector<int> prefix;
    for (int k = 0, sum = 0; k < (int)p.feed_table.size(); k++)
        prefix.push_back(sum += p.feed_table[(size_t)k]);
    const int sU = s * p.used;
    int off_weave = 0, dots_twice = 0;
    for (const escp2::raster_block& b : st.blocks) {
        EXPECT_TRUE(channel_of.count(b.colour)) << "colour " << b.colour;
        if (!channel_of.count(b.colour))
            continue;
        const int ch = channel_of[b.colour];
        auto o = head.offsets.find(ids[(size_t)ch]);
        const int offset = (o == head.offsets.end() ? 0 : o->second) * unit;
        EXPECT_EQ(b.nozzles, p.N); // one colour row's nozzles
        EXPECT_EQ(b.y_units % p.y_pixel_units, 0);
        const int c0 = (int)((long)b.x_units * p.X / (b.x_unit_dpi > 0 ? b.x_unit_dpi : p.x_units));
        EXPECT_LT(c0, xp);
        int top = (int)(b.y_units / p.y_pixel_units);
        if (!p.borderless && top >= s && p.weave) {
            bool on = false;
            for (size_t k = 0; k < prefix.size() && !on; k++)
                on = ((top - prefix[k]) % sU + sU) % sU == 0 && p.xpass_table[k] == c0;
            off_weave += !on;
        }
        for (int i = 0; i < b.nozzles && i < (int)b.rows.size(); i++) {
            const std::string& row = b.rows[(size_t)i];
            bool dots = false;
            for (int k = 0; c0 + k * xp < width && !dots; k++)
                dots = pixel(row, k, bits) != 0;
            if (!dots)
                continue;
            // A row that two passes cover may be shared between them, dot
            // by dot: no dot may come twice.
            const int y = top + i * s + offset;
            marks.insert({{ch, y, c0}, {top, i}});
            std::vector<int>& px = got[{ch, y}];
            px.resize((size_t)width);
            for (int k = 0; c0 + k * xp < width; k++) {
                const int v = pixel(row, k, bits);
                if (v && px[(size_t)(c0 + k * xp)] && dots_twice++ < 5)
                    ADD_FAILURE() << "channel " << ch << " row " << y << " pixel " << c0 + k * xp
                                  << " printed twice";
                if (v)
                    px[(size_t)(c0 + k * xp)] = v;
            }
        }
    }
    EXPECT_EQ(off_weave, 0) << "regular passes off the weave";
    EXPECT_EQ(dots_twice, 0);
    int wrong = 0;
    for (const auto& e : want) {
        auto it = got.find(e.first);
        if (it == got.end() || it->second != e.second) {
            if (wrong++ < 5)
                ADD_FAILURE() << "channel " << e.first.first << " row " << e.first.second
                              << (it == got.end() ? " not printed" : " differs");
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(got.size(), want.size()) << "rows printed that the page does not have";
    if (!st.blocks.empty()) {
        EXPECT_EQ(st.feed_units, st.blocks.back().y_units); // the feeds add up
    }
    return marks;
}

// Where the first line handed over lies below the paper's top: the top
// margin of the stream plus the rows fed before it.
long first_line_units(const printed_page& p) {
    const escp2::stream st = escp2::decode(p.stream, epson_bytes(EPSON_EJL_ENTRY_A));
    const std::string& c = st.setup.at('c');
    // 16 bits below level 19: the printer reads them unsigned.
    const long top = c.size() == 8 ? escp2::le32(c, 0) : (long)escp2::le16(c, 0);
    return top + (long)(p.top_feed + p.lead_rows) * p.y_pixel_units;
}

class EpsonHeads : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
};

struct layout_case {
    mode m;
    std::vector<int> ids;
    const char* word; // null: a straight head
    head_shape head;
};

// clang-format off
const std::vector<layout_case> layouts = {
    {{"STC480", 1, 720, 720, 0x11, 32, 90}, cmyk, "stc480", {{{4, 16}, {5, 0}, {6, 16}, {7, 32}}, 32, 1}},
    {{"C70", 1, 720, 720, 0x11, 48, 180}, cmyk, "c70", {{{4, 120}, {5, 120}, {6, 60}, {7, 0}}, 120, 1}},
    {{"C82", 19, 1440, 720, 0x21, 48, 180}, cmyk, "c70", {{{4, 120}, {5, 120}, {6, 60}, {7, 0}}, 120, 1}},
    {{"C64", 19, 720, 360, 0x11, 90, 120}, cmyk, "c64", {{{4, 60}, {5, 60}, {6, 30}, {7, 0}}, 60, 1}},
    {{"STP950", 19, 1440, 720, 0x21, 96, 180}, six, "stp950", {{{4, 1}}, 1, 2}},
    {{"STP2100", 19, 720, 720, 0x11, 96, 180}, {4, 5, 6, 7, 8, 9, 11}, "stp2100",
     {{{11, 1}, {9, 1}, {8, 1}}, 1, 2}},
    {{"RX640", 19, 720, 720, 0x11, 90, 90}, six, "stp1400", {{{4, 1}, {5, 1}, {9, 1}}, 1, 2}},
    {{"RX560", 19, 720, 360, 0x11, 90, 90}, six, "stp1400", {{{4, 1}, {5, 1}, {9, 1}}, 1, 2}},
    {{"STP1400", 19, 2880, 720, 0x41, 90, 90}, six, "stp1400", {{{4, 1}, {5, 1}, {9, 1}}, 1, 2}},
    {{"DX4250", 19, 720, 720, 0x11, 60, 120}, cmyk, "dx4250", {{{4, 2}, {7, 2}, {6, 1}}, 2, 3}},
    {{"R2400", 4021, 1440, 1440, 0x21, 180, 180}, {12, 9, 8, 11, 4, 5, 6, 7}, "r2400",
     {{{9, 1}, {11, 1}, {5, 1}, {7, 1}}, 1, 2}},
    {{"R800", 21, 1440, 720, 0x21, 180, 180}, {7, 6, 5, 4, 0, 2, 3}, "r800/1800",
     {{{6, 1}, {0, 1}, {3, 1}}, 1, 2}},
    {{"R1800", 21, 720, 720, 0x11, 180, 180}, {7, 6, 5, 4, 0, 2}, "r800/1800",
     {{{6, 1}, {4, 1}, {0, 1}}, 1, 2}},
    // One nozzle a pass (the printer's own weave): the rows still lie apart.
    {{"C70", 19, 720, 720, 0x01, 48, 180}, cmyk, "c70", {{{4, 120}, {5, 120}, {6, 60}, {7, 0}}, 120, 1}},
    // Outside their conditions the heads print straight; black pages too.
    {{"C70", 1, 720, 720, 0x11, 48, 180}, {4}, nullptr, {}},
    {{"STP950", 19, 720, 720, 0x10, 96, 180}, six, nullptr, {}},
    {{"RX640", 19, 720, 90, 0x11, 1, 90}, six, nullptr, {}},
    {{"DX4250", 19, 720, 120, 0x11, 1, 120}, cmyk, nullptr, {}},
    {{"R2400", 21, 720, 180, 0x11, 180, 180}, six, nullptr, {}},
    {{"R300", 19, 720, 720, 0x11, 180, 90}, six, nullptr, {}},
};
// clang-format on

TEST_F(EpsonHeads, StaggeredLayoutsPrintEveryRowWithTheRightNozzles) {
    for (const layout_case& c : layouts) {
        SCOPED_TRACE(testing::Message() << c.m.model << " " << c.m.Y << " dpi M " << c.m.M);
        docinfo doc;
        pageinfo page;
        head_records(c.m, false, &doc, &page);
        size_t before = log_text().size();
        printed_page p;
        const int lines = 700;
        print_page(doc, page, c.ids, 37, lines, (unsigned)c.m.Y + c.m.M, p);
        ASSERT_EQ(p.rc, 0) << log_text().substr(before);
        const std::string log = log_text().substr(before);
        if (c.word) {
            EXPECT_NE(log.find(std::string("epson::setup_printer_info: ") + c.word +
                               " nonstandard head layout"),
                      std::string::npos);
            // Every channel reaches the page's first row.
            EXPECT_GE(p.top_feed + p.lead_rows, c.head.shift * p.s / c.head.scale);
        } else {
            EXPECT_EQ(log.find("nonstandard head layout"), std::string::npos);
        }
        // Without the layout's offsets, or without the head starting high
        // enough for its deepest channel, rows would land elsewhere or fail.
        print_marks marks = check_rebuilt(p, c.ids, c.head);
        // Rows that two passes cover are shared in every channel alike,
        // the staggered ones too.
        std::vector<int> shared(c.ids.size(), 0);
        for (auto it = marks.begin(); it != marks.end(); it = marks.upper_bound(it->first))
            if (marks.count(it->first) > 1)
                shared[(size_t)std::get<0>(it->first)]++;
        for (size_t j = 0; j < c.ids.size() && c.word && p.N > 1; j++)
            EXPECT_GT(shared[j], 0) << "channel " << j << " shares no row";
        if (c.word) {
            // The page lies where a straight head puts it: the top margin
            // starts higher by the rows travelled first.
            mode straight = c.m;
            straight.model = "R300";
            docinfo sdoc;
            pageinfo spage;
            head_records(straight, false, &sdoc, &spage);
            printed_page sp;
            print_page(sdoc, spage, c.ids, 37, 3, 1, sp);
            ASSERT_EQ(sp.rc, 0);
            EXPECT_EQ(sp.lead_rows, 0);
            if (c.m.level >= 19) {
                EXPECT_EQ(first_line_units(p), first_line_units(sp));
            } else {
                // The 16-bit margin cannot start the head above the paper's
                // top: the page lies lower by what the margin could not
                // carry, never at a wrapped margin: the head starts at the
                // paper's top and its deepest channel prints the first row.
                const long need = (long)c.head.shift * p.s / c.head.scale * p.y_pixel_units;
                EXPECT_GT(first_line_units(p), first_line_units(sp));
                EXPECT_GE(first_line_units(p), need);
                EXPECT_LT(first_line_units(p), need + p.y_pixel_units);
                EXPECT_NE(log.find("epson::setup_printer_info: top margin"), std::string::npos);
            }
        }
    }
    EXPECT_EQ(support_object->memcount(), 0);
}

// How the rows of the top edge (the build-up) and of the bottom edge (the
// build-down) were printed: the nozzles outside the head window's pairs.
struct window_use {
    int top_rows = 0, bottom_rows = 0, outside_top = 0, outside_bottom = 0;
};
window_use check_window(const printed_page& p, const print_marks& marks,
                        const std::vector<int>& ids, const head_shape& head) {
    window_use w;
    const int unit = p.s / head.scale;
    const int* win = p.head_window;
    for (const auto& e : marks) {
        const int ch = std::get<0>(e.first), y = std::get<1>(e.first);
        auto o = head.offsets.find(ids[(size_t)ch]);
        const int row = y - (o == head.offsets.end() ? 0 : o->second) * unit;
        const int nozzle = e.second.nozzle;
        if (row < p.buildup - 1) {
            w.top_rows++;
            w.outside_top += nozzle > win[1];
        } else if (row >= p.page_rows - p.builddown) {
            w.bottom_rows++;
            w.outside_bottom += nozzle < win[2] || nozzle > win[3];
        }
    }
    return w;
}

struct borderless_case {
    mode m;
    std::vector<int> ids;
    head_shape head;
    int window[4]; // the model's head window
    int lines;
};

TEST_F(EpsonHeads, BorderlessEdgesArePrintedByTheHeadWindow) {
    const head_shape straight;
    const head_shape r2400 = {{{9, 1}, {11, 1}, {5, 1}, {7, 1}}, 1, 2};
    const head_shape c70 = {{{4, 120}, {5, 120}, {6, 60}, {7, 0}}, 120, 1};
    const head_shape c64 = {{{4, 60}, {5, 60}, {6, 30}, {7, 0}}, 60, 1};
    // clang-format off
    const borderless_case cases[] = {
        {{"R2400", 4021, 1440, 720, 0x21, 180, 180}, {12, 9, 8, 11, 4, 5, 6, 7}, r2400, {0, 23, 156, 179}, 1900},
        {{"STP950", 19, 1440, 720, 0x21, 96, 180}, six, {{{4, 1}}, 1, 2}, {0, 21, 57, 78}, 1200},
        {{"RX640", 19, 720, 720, 0x11, 90, 90}, six, {{{4, 1}, {5, 1}, {9, 1}}, 1, 2}, {0, 21, 68, 89}, 2000},
        {{"R200", 21, 720, 360, 0x11, 90, 90}, cmyk, straight, {0, 19, 70, 89}, 1000},
        {{"DX4250", 19, 720, 720, 0x11, 90, 120}, cmyk, {{{4, 2}, {7, 2}, {6, 1}}, 2, 3}, {0, 19, 70, 89}, 1500},
        {{"C82", 19, 720, 720, 0x11, 48, 180}, cmyk, c70, {0, 44, 0, 44}, 1200},
        {{"C64", 19, 720, 360, 0x11, 90, 120}, cmyk, c64, {0, 11, 0, 11}, 1000},
        {{"R300", 19, 2880, 720, 0x41, 180, 90}, six, straight, {0, 4, 29, 33}, 2600},
        {{"R300", 19, 720, 720, 0x10, 96, 180}, six, straight, {0, 4, 29, 33}, 900},
    };
    // clang-format on
    for (const borderless_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.m.model << " " << c.m.X << "x" << c.m.Y << " M " << c.m.M);
        docinfo doc;
        pageinfo page;
        head_records(c.m, true, &doc, &page);
        size_t before = log_text().size();
        printed_page p;
        print_page(doc, page, c.ids, 29, c.lines, (unsigned)c.m.X + c.m.M, p);
        ASSERT_EQ(p.rc, 0) << log_text().substr(before);
        ASSERT_EQ(p.borderless, 1);
        EXPECT_EQ(log_text().find("too short for the head window", before), std::string::npos);
        EXPECT_EQ(std::vector<int>(p.head_window, p.head_window + 4),
                  std::vector<int>(c.window, c.window + 4));
        const int tp = p.s * p.xpasses;
        EXPECT_EQ(p.buildup, (p.weave ? tp : 0) + c.m.Y / 10);
        EXPECT_EQ(p.builddown, (p.weave ? tp : 0) + c.m.Y * 150 / 1000);
        // The paper is fed borderless on the sides only by the models with
        // flag bit 0 (R200); the R2400 and the others send no "FP".
        const escp2::stream st = escp2::decode(p.stream, epson_bytes(EPSON_EJL_ENTRY_A));
        std::vector<std::string> fp;
        for (const std::string& r : st.remote)
            if (r.compare(0, 2, "FP") == 0)
                fp.push_back(r.substr(2));
        const std::vector<std::string> sides = {std::string("\x00\xd5\xff", 3)};
        EXPECT_EQ(fp, strcmp(c.m.model, "R200") == 0 ? sides : std::vector<std::string>());
        window_use w = check_window(p, check_rebuilt(p, c.ids, c.head), c.ids, c.head);
        EXPECT_GT(w.top_rows, 0);
        EXPECT_GT(w.bottom_rows, 0);
        EXPECT_EQ(w.outside_top + w.outside_bottom, 0) << "edge rows outside the head window";
    }
    EXPECT_EQ(support_object->memcount(), 0);
}

TEST_F(EpsonHeads, ShortBorderlessPagesPrintEveryRow) {
    // Pages shorter than the head: the edges overlap and the head's middle
    // nozzles would reach no row; every row is still printed.
    for (int lines : {1, 40, 300, 700}) {
        for (int M : {0x11, 0x21}) {
            SCOPED_TRACE(testing::Message() << lines << " lines, M " << M);
            docinfo doc;
            pageinfo page;
            head_records({"R300", 19, 720 * (M >> 4), 720, M, 180, 90}, true, &doc, &page);
            printed_page p;
            print_page(doc, page, six, 21, lines, (unsigned)lines, p);
            ASSERT_EQ(p.rc, 0) << log_text();
            window_use w = check_window(p, check_rebuilt(p, six, head_shape()), six, head_shape());
            // The top edge keeps to the window; the bottom edge of a page
            // shorter than the head cannot reach the bottom nozzles.
            EXPECT_EQ(w.outside_top, 0) << "top rows outside the head window";
            EXPECT_EQ(log_text().find("too short for the head window"), std::string::npos);
        }
    }
    EXPECT_EQ(support_object->memcount(), 0);
}

TEST_F(EpsonHeads, WeaveValuesOfStaggeredHeads) {
    struct value_case {
        mode m;
        bool borderless;
        int unitpixels, head_rows, numbuffers, below_limit; // page rows - bottom limit
        const char* log;
    } const cases[] = {
        // Layouts of the first kind double the head buffers.
        {{"C70", 19, 720, 720, 0x11, 48, 180}, false, 4, 168, 19, 4 + 47 * 4, "num_headbuffers=19"},
        {{"C82", 19, 720, 720, 0x11, 48, 180},
         true,
         4,
         168,
         27,
         4 + 108 + 47 * 4,
         "num_headbuffers=27"},
        // A scale of 2 or 3: rows of pitch / scale.
        {{"STP950", 19, 1440, 720, 0x21, 96, 180}, false, 2, 193, 17, 8 + 191 * 2, nullptr},
        {{"DX4250", 19, 720, 720, 0x11, 60, 120}, false, 2, 182, 13, 6 + 179 * 2, nullptr},
        // One nozzle a pass: the rows of a scaled layout cannot be placed.
        {{"STP950", 19, 720, 720, 0x01, 96, 180}, false, 1, 1, 3, 1, "printed as a straight head"},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m.model << " M " << c.m.M);
        docinfo doc;
        pageinfo page;
        head_records(c.m, c.borderless, &doc, &page);
        pageblock_set(page, PAGEBLOCK_PIXELS, 16);
        pageblock_set(page, PAGEBLOCK_ROWS, 500);
        pageblock_set(page, PAGEBLOCK_COLOR, 2);
        epson_class d;
        print_road::memory_port port;
        channelinfo ch = print_road::make_channels(cmyk, 2);
        size_t before = log_text().size();
        ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
        ASSERT_EQ(d.begin_page(&page, &ch), 0) << log_text().substr(before);
        const epson_raster& r = *d.raster();
        EXPECT_EQ(r.unitpixels, c.unitpixels);
        EXPECT_EQ(r.head_rows, c.head_rows);
        EXPECT_EQ(r.numbuffers, c.numbuffers);
        EXPECT_EQ(r.page_rows - r.bottom_limit, c.below_limit);
        if (c.log) {
            EXPECT_NE(log_text().find(c.log, before), std::string::npos);
        }
        if (c.borderless) {
            // The first rows of the head are fed past the top edge: a fifth
            // of an inch on top of the rows the deepest channel needs.
            EXPECT_GE(r.top_feed, 144);
        }
        EXPECT_EQ(d.end_page(), 0);
        EXPECT_EQ(d.end_document(), 0);
    }
    EXPECT_EQ(support_object->memcount(), 0);
}

TEST_F(EpsonHeads, Stc300IsRefusedAndStc480UsesItsColourRowsForBlack) {
    docinfo doc;
    pageinfo page;
    head_records({"STC300", 1, 720, 720, 0x11, 32, 90}, false, &doc, &page);
    printed_page p;
    size_t before = log_text().size();
    print_page(doc, page, cmyk, 16, 10, 1, p);
    EXPECT_EQ(p.rc, ERR_INVALID);
    EXPECT_NE(log_text().find("epson::setup_printer_info: stc300 nonstandard head layout not yet "
                              "supported",
                              before),
              std::string::npos);
    // A black page prints on the STC300's straight black row.
    printed_page black;
    print_page(doc, page, {4}, 16, 100, 2, black);
    ASSERT_EQ(black.rc, 0) << log_text();
    check_rebuilt(black, {4}, head_shape());

    // The STC480 prints small-dot black with its colour head: K becomes 2
    // and black sits 16 rows down the staggered head.
    head_records({"STC480", 1, 720, 720, 0x11, 32, 90}, false, &doc, &page);
    page.mode_param[0] = 16;
    before = log_text().size();
    printed_page stc480;
    print_page(doc, page, {4}, 23, 400, 3, stc480);
    ASSERT_EQ(stc480.rc, 0) << log_text();
    EXPECT_NE(log_text().find("epson::setup_printer_info: stc480 reducing nozzle number", before),
              std::string::npos);
    EXPECT_NE(log_text().find("epson::setup_printer_info: stc480 nonstandard head layout", before),
              std::string::npos);
    const escp2::stream st = escp2::decode(stc480.stream, epson_bytes(EPSON_EJL_ENTRY_A));
    EXPECT_EQ(st.setup.at('K'), std::string("\x00\x02", 2));
    check_rebuilt(stc480, {4}, {{{4, 16}}, 32, 1});
    EXPECT_EQ(support_object->memcount(), 0);
}

} // namespace
