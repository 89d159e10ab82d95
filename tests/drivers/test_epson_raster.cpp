// Epson raster output: the decoder of escp2_decoder.h rebuilds the printed
// page from the stream, for every print mode of the sample description and
// a table of weaving modes; the rebuilt page must equal the rows the driver
// was given, every row and x pass must be printed once by a pass of the
// weave, and every length field must match what follows it.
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
    int X = 0, Y = 0, x_units = 0, unit_y = 0, y_pixel_units = 1, half = 0, bits = 0;
    int page_pixels = 0, totalpasses = 0, weave = 0;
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
        half = r.half;
        bits = r.bits;
        page_pixels = r.page_pixels;
        totalpasses = r.totalpasses;
        weave = r.weave;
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
    int pattern; // 0 random, 1 stripes and solids, 2 sparse with blank bands
    unsigned seed;
};

// Pixel value k of a packed row.
int pixel(const std::string& row, int k, int bits) {
    long bit = (long)k * bits;
    if (bit / 8 >= (long)row.size())
        return 0;
    return ((unsigned char)row[(size_t)(bit / 8)] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
}

// Whether a printed row sets any pixel of the page (bits past the page width
// in the last byte are padding of the input rows, not pixels).
bool has_dots(const std::string& row, int c0, int xp, int width, int bits) {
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
void print_page(const docinfo& doc, pageinfo page, const channelinfo& ch, const page_spec& spec,
                run_result& out) {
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
                default:
                    v = ((y / 40) % 2 == 0 && rng() % 23 == 0) ? (uint8_t)rng() : 0;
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

// Rebuilds the page from the stream and compares it with the rows the
// driver was given.
void check_rebuilt(const run_result& r, int level) {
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

    std::map<std::pair<int, int>, std::vector<int>> got;
    std::set<std::tuple<int, int, int>> printed; // channel, row, x pass
    std::vector<int> prefix;
    for (int k = 0, sum = 0; k < (int)w.feed_table.size(); k++)
        prefix.push_back(sum += w.feed_table[(size_t)k]);
    int blocks_off_weave = 0;
    for (const escp2::raster_block& b : st.blocks) {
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
        // The pass top in rows. In half units two rows share a position: the
        // parity is the one whose rows match and are not printed yet.
        std::vector<int> tops;
        if (w.half) {
            tops = {(int)(2 * b.y_units), (int)(2 * b.y_units + 1)};
        } else {
            ASSERT_EQ(b.y_units % w.y_pixel_units, 0);
            tops = {(int)(b.y_units / w.y_pixel_units)};
        }
        int top = -1;
        for (int t : tops) {
            bool fits = true;
            for (int i = 0; i < N && fits; i++) {
                const std::string& row = b.rows[(size_t)i];
                if (!has_dots(row, c0, xp, width, bits))
                    continue;
                auto it = want.find({ch, t + i * s});
                if (it == want.end() || printed.count({ch, t + i * s, c0})) {
                    fits = false;
                    break;
                }
                for (int k = 0; c0 + k * xp < width && fits; k++)
                    fits = pixel(row, k, bits) == it->second[(size_t)(c0 + k * xp)];
            }
            if (fits) {
                top = t;
                break;
            }
        }
        if (top < 0) {
            for (int i = 0; i < N; i++) {
                const std::string& row = b.rows[(size_t)i];
                if (!has_dots(row, c0, xp, width, bits))
                    continue;
                int t = tops[0];
                auto it = want.find({ch, t + i * s});
                int bad = -1;
                for (int k = 0; c0 + k * xp < width && bad < 0; k++)
                    if (it == want.end() ||
                        pixel(row, k, bits) != it->second[(size_t)(c0 + k * xp)])
                        bad = k;
                if (bad < 0)
                    continue;
                ADD_FAILURE() << "nozzle " << i << " row " << t + i * s << " pixel " << bad
                              << " got " << pixel(row, bad, bits) << " want "
                              << (it == want.end() ? -1 : it->second[(size_t)(c0 + bad * xp)])
                              << " printed " << printed.count({ch, t + i * s, c0}) << " ch " << ch
                              << " c0 " << c0 << " g " << b.g << " width " << width;
                break;
            }
        }
        ASSERT_GE(top, 0) << "a pass whose rows are not on the page, y units " << b.y_units;
        if (top >= s && w.weave) {
            // A regular pass: its top and x pass are those of a step of the cycle.
            bool on_weave = false;
            for (size_t k = 0; k < prefix.size() && !on_weave; k++)
                on_weave = ((top - prefix[k]) % sU + sU) % sU == 0 && w.xpass_table[k] == c0;
            if (!on_weave)
                blocks_off_weave++;
        }
        for (int i = 0; i < N; i++) {
            const std::string& row = b.rows[(size_t)i];
            if (!has_dots(row, c0, xp, width, bits))
                continue;
            const int y = top + i * s;
            EXPECT_TRUE(printed.insert({ch, y, c0}).second)
                << "row " << y << " x pass " << c0 << " printed twice";
            std::vector<int>& px = got[{ch, y}];
            px.resize((size_t)width, 0);
            for (int k = 0; c0 + k * xp < width; k++)
                px[(size_t)(c0 + k * xp)] = pixel(row, k, bits);
        }
    }
    EXPECT_EQ(blocks_off_weave, 0);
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

class EpsonRaster : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
};

TEST_F(EpsonRaster, EverySampleModeRebuildsThePage) {
    // Every mode of the sample description that some paper and quality select.
    std::set<std::string> seen;
    int modes = 0;
    for (int paper = 0; paper < 4; paper++)
        for (int quality = 0; quality < 6; quality++) {
            docinfo doc;
            pageinfo page;
            if (print_road::complete_records("Epson_Stylus_Photo_R300", quality, paper, 0, 0, &doc,
                                             &page) != 0)
                continue;
            if (!seen.insert(page.mode_name).second)
                continue;
            modes++;
            SCOPED_TRACE(std::string("mode ") + page.mode_name);
            channelinfo ch = print_road::make_channels({4, 5, 6, 7, 8, 9}, 2);
            for (int pattern = 0; pattern < 3; pattern++) {
                run_result r;
                print_page(doc, page, ch, {333, 150, pattern, (unsigned)(quality * 7 + pattern)},
                           r);
                ASSERT_EQ(r.rc, 0) << log_text();
                check_rebuilt(r, doc.param[0] % 1000);
            }
        }
    EXPECT_EQ(modes, 6);
    // A borderless size: the first rows, above the paper, are dropped and the
    // rest rebuild the page.
    for (int quality : {1, 2}) {
        docinfo doc;
        pageinfo page;
        ASSERT_EQ(
            print_road::complete_records("Epson_Stylus_Photo_R300", quality, 0, 0, 3, &doc, &page),
            0);
        ASSERT_EQ(page.margin_left + page.margin_right + page.margin_top + page.margin_bottom, 0u);
        SCOPED_TRACE(std::string("borderless ") + page.mode_name);
        channelinfo ch = print_road::make_channels({4, 5, 6, 7, 8, 9}, 2);
        run_result r;
        print_page(doc, page, ch, {200, 400, 0, 99u + quality}, r);
        ASSERT_EQ(r.rc, 0) << log_text();
        EXPECT_LT(r.weave.top_feed, 0);
        check_rebuilt(r, doc.param[0] % 1000);
    }
    // The sample's weave texts are no weave strings: logged and not used.
    EXPECT_NE(log_text().find("epson::calculate_weave_parameters: wrong weave string length"),
              std::string::npos);
    EXPECT_EQ(support_object->memcount(), 0);
}

struct weave_mode {
    const char* what;
    int level; // command level and feature set (param 0 of the Driver section)
    int X, Y, M, nozzles, pitch, channels, bits, pixels, lines;
    const char* weave = ""; // the mode's Weave string
};

TEST_F(EpsonRaster, WeavingModesRebuildThePage) {
    const weave_mode modes[] = {
        {"720 dpi without weave", 21, 720, 720, 0x10, 180, 90, 4, 2, 101, 2000},
        {"720 dpi weave", 21, 720, 720, 0x11, 180, 90, 4, 2, 101, 2000},
        {"1440x720 two x passes", 21, 1440, 720, 0x21, 180, 90, 6, 2, 203, 2000},
        {"2880x720 four x passes", 21, 2880, 720, 0x41, 180, 90, 2, 2, 157, 1800},
        {"5760x720 eight x passes", 21, 5760, 720, 0x81, 180, 120, 2, 2, 413, 1200},
        {"360 dpi weave, 96 nozzles", 21, 360, 360, 0x11, 96, 90, 4, 2, 77, 900},
        {"1440 dpi fine units", 4021, 1440, 1440, 0x11, 180, 120, 2, 2, 99, 4000},
        {"1440 dpi in 720 units", 21, 720, 1440, 0x11, 180, 120, 2, 2, 99, 4000},
        {"level 1, ESC r colours", 1, 720, 720, 0x11, 48, 90, 4, 2, 64, 800},
        {"level 1, ESC ( r, two x passes", 1, 1440, 720, 0x21, 48, 90, 6, 1, 130, 800},
        {"no weave, two x passes", 21, 1440, 720, 0x20, 96, 180, 2, 2, 90, 900},
        {"a weave string", 21, 360, 360, 0x11, 8, 180, 2, 2, 50, 200, "07B009A0"},
    };
    for (const weave_mode& m : modes) {
        SCOPED_TRACE(m.what);
        docinfo doc;
        pageinfo page;
        ASSERT_EQ(print_road::complete_records("Epson_Stylus_Photo_R300", 1, 0, 0, 0, &doc, &page),
                  0);
        doc.param[0] = m.level;
        page.printerdpi_x = page.ditherdpi_x = m.X;
        page.printerdpi_y = page.ditherdpi_y = m.Y;
        page.mode_param[1] = m.M;
        page.cartridge_param[0] = page.cartridge_param[2] = m.nozzles;
        page.cartridge_param[1] = page.cartridge_param[3] = m.pitch;
        support_class::strncpy(page.weave, m.weave, sizeof page.weave);
        std::vector<int> ids = {4, 5, 6, 7, 8, 9};
        ids.resize((size_t)m.channels);
        channelinfo ch = print_road::make_channels(ids, m.bits);
        for (int pattern = 0; pattern < 3; pattern++) {
            run_result r;
            print_page(doc, page, ch, {m.pixels, m.lines, pattern, (unsigned)(m.M + pattern)}, r);
            ASSERT_EQ(r.rc, 0) << log_text();
            check_rebuilt(r, m.level % 1000);
            if (*m.weave) {
                EXPECT_EQ(r.weave.feed_table, (std::vector<int>{7, 9}));
                EXPECT_EQ(r.weave.used_nozzles, 8);
            }
        }
    }
    EXPECT_NE(log_text().find("weave string used, y=360 nozzles used:8"), std::string::npos);
    EXPECT_EQ(support_object->memcount(), 0);
}

} // namespace

namespace {

// A page record of the sample description with the geometry of one mode.
void mode_records(docinfo* doc, pageinfo* page, int level, int X, int Y, int M, int nozzles,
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

TEST_F(EpsonRaster, WeaveValuesFollowTheModeTables) {
    struct weave_case {
        int Y, pitch, M, nozzles, level;
        int s, totalpasses, used, numbuffers;
        std::vector<int> feeds, xpasses;
    } const cases[] = {
        // clang-format off
        {720, 90, 0x21, 180, 21, 8, 16, 159, 33,
         {79, 76, 82, 76, 85, 76, 82, 76, 79, 84, 82, 76, 77, 84, 74, 84},
         {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1}},
        // 180 nozzles at 1440 dpi: 159 of them.
        {1440, 120, 0x11, 180, 4021, 12, 12, 159, 25,
         {155, 164, 152, 162, 164, 152, 165, 152, 164, 162, 152, 164}, std::vector<int>(12, 0)},
        // Without weave every nozzle is used, above 360 dpi too.
        {720, 90, 0x10, 180, 21, 8, 8, 180, 17, {1, 1, 1, 1, 1, 1, 1, 1433}, std::vector<int>(8, 0)},
        {360, 90, 0x11, 96, 21, 4, 4, 96, 9, {95, 98, 93, 98}, {0, 0, 0, 0}},
        {720, 60, 0x11, 90, 21, 12, 12, 81, 25,
         {83, 80, 80, 78, 80, 80, 81, 80, 80, 90, 80, 80}, std::vector<int>(12, 0)},
        // 90 % of 10 nozzles is below 2 s and is raised, but not above the head.
        {720, 90, 0x11, 10, 21, 8, 8, 10, 17, {7, 12, 10, 12, 5, 12, 10, 12}, std::vector<int>(8, 0)},
        {720, 180, 0x20, 96, 21, 4, 8, 96, 17, {1, 1, 1, 1, 1, 1, 1, 377}, {1, 0, 1, 0, 0, 1, 0, 1}},
        {720, 120, 0x81, 180, 21, 6, 48, 159, 97,
         {21, 18, 18, 24, 20, 18, 18, 24, 14, 24, 18, 18, 21, 24, 18, 18,
          22, 18, 18, 24, 16, 18, 24, 18, 21, 18, 24, 18, 20, 18, 24, 18,
          20, 18, 18, 24, 21, 18, 18, 24, 16, 24, 18, 18, 22, 18, 18, 24},
         {7, 3, 5, 1, 6, 2, 4, 0, 7, 3, 5, 1, 6, 2, 4, 0, 7, 3, 5, 1, 6, 2, 4, 0,
          6, 2, 4, 0, 7, 3, 5, 1, 6, 2, 4, 0, 7, 3, 5, 1, 6, 2, 4, 0, 7, 3, 5, 1}},
        // One nozzle, one pass a row.
        {360, 360, 0x01, 1, 1, 1, 1, 1, 3, {1}, {0}},
        // clang-format on
    };
    for (const weave_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Y " << c.Y << " pitch " << c.pitch << " M " << c.M);
        docinfo doc;
        pageinfo page;
        int xp = (c.M >> 4) ? (c.M >> 4) : 1;
        mode_records(&doc, &page, c.level, 720 * xp, c.Y, c.M, c.nozzles, c.pitch);
        epson_class d;
        print_road::memory_port port;
        channelinfo ch = print_road::make_channels({4, 5}, 2);
        ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
        ASSERT_EQ(d.begin_page(&page, &ch), 0) << log_text();
        ASSERT_NE(d.raster(), nullptr);
        const epson_raster& r = *d.raster();
        EXPECT_EQ(r.nozzlespacing, c.s);
        EXPECT_EQ(r.totalpasses, c.totalpasses);
        EXPECT_EQ(r.used_nozzles, c.used);
        EXPECT_EQ(r.numbuffers, c.numbuffers);
        EXPECT_EQ(r.feed_table, c.feeds);
        EXPECT_EQ(r.xpass_table, c.xpasses);
        EXPECT_GE(r.ring_size, 2);
        EXPECT_EQ(d.end_page(), 0);
        EXPECT_EQ(d.end_document(), 0);
    }
}

TEST_F(EpsonRaster, ModesThatCannotPrintAreRefusedWithAReason) {
    struct bad_mode {
        const char* what;
        int level, X, Y, M, nozzles, pitch;
        const char* message;
    } const cases[] = {
        {"three x passes", 21, 2160, 720, 0x31, 180, 90, "3 x passes not supported"},
        {"five x passes", 21, 3600, 720, 0x51, 180, 90, "5 x passes not supported"},
        {"six x passes", 21, 4320, 720, 0x61, 180, 90, "6 x passes not supported"},
        {"seven x passes", 21, 5040, 720, 0x71, 180, 90, "7 x passes not supported"},
        {"fewer dots than x passes", 21, 4, 720, 0x81, 180, 90,
         "8 x passes not supported at 4 dpi"},
        {"2880 dpi without the fine unit", 21, 1440, 2880, 0x11, 180, 180,
         "vertical resolution 2880 not supported"},
        {"no nozzle pitch", 21, 720, 720, 0x11, 180, 0, "wrong nozzle spacing"},
        {"pitch that does not divide", 21, 720, 720, 0x11, 180, 100, "wrong nozzle spacing"},
        {"more than 16 rows between nozzles", 21, 720, 720, 0x11, 180, 40, "wrong nozzle spacing"},
        {"zero resolution", 21, 0, 720, 0x11, 180, 90, "zero resolution"},
        {"too many nozzles", 21, 720, 720, 0x11, 800, 90, "too many nozzles"},
    };
    for (const bad_mode& c : cases) {
        SCOPED_TRACE(c.what);
        docinfo doc;
        pageinfo page;
        mode_records(&doc, &page, c.level, c.X, c.Y, c.M, c.nozzles, c.pitch);
        page.ditherdpi_x = c.X > 0 ? c.X : 1;
        epson_class d;
        print_road::memory_port port;
        channelinfo ch = print_road::make_channels({4, 5}, 2);
        ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
        size_t before = log_text().size();
        int rc = d.begin_page(&page, &ch);
        if (c.X == 0) {
            EXPECT_NE(rc, 0); // the base refuses it before the driver sees it
            continue;
        }
        EXPECT_EQ(rc, ERR_INVALID);
        EXPECT_NE(log_text().find(c.message, before), std::string::npos) << log_text();
        EXPECT_EQ(d.raster(), nullptr);
        std::vector<std::vector<uint8_t>> rows = {{1}, {2}};
        lineinfo l = print_road::make_line(ch, rows);
        EXPECT_EQ(d.addline(&l), ERR_INVALID); // no page open
        EXPECT_EQ(d.end_page(), ERR_INVALID);
    }
    EXPECT_EQ(support_object->memcount(), 0);
}

TEST_F(EpsonRaster, ARowLongerThanThePageIsRefusedAndNothingIsWrittenPastABuffer) {
    docinfo doc;
    pageinfo page;
    mode_records(&doc, &page, 21, 1440, 720, 0x21, 180, 90);
    epson_class d;
    print_road::memory_port port;
    channelinfo ch = print_road::make_channels({4, 5}, 2);
    ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
    ASSERT_EQ(d.begin_page(&page, &ch), 0);
    // 64 pixels of 2 bits are 16 bytes; one byte more is refused.
    std::vector<std::vector<uint8_t>> rows = {std::vector<uint8_t>(16, 0xFF),
                                              std::vector<uint8_t>(17, 0xFF)};
    lineinfo l = print_road::make_line(ch, rows);
    EXPECT_EQ(d.addline(&l), ERR_INVALID);
    EXPECT_NE(log_text().find("epson::head_addpass: data too long"), std::string::npos);
    rows[1].resize(16);
    l = print_road::make_line(ch, rows);
    EXPECT_EQ(d.addline(&l), 0);
    EXPECT_EQ(d.end_page(), 0);
    EXPECT_EQ(d.end_document(), 0);
    EXPECT_EQ(log_text().find("memfree:"), std::string::npos) << log_text();
}

TEST_F(EpsonRaster, DocumentFramingRemoteSetUpAndLongFeeds) {
    // Level 21 on a model with flag bit 0: the remote block with its media
    // commands, and the remote end of the document.
    docinfo doc;
    pageinfo page;
    mode_records(&doc, &page, 21, 720, 720, 0x11, 180, 90);
    memcpy(doc.id, "R200", 5);
    page.choice_param[0][0] = 3; // "PH" with value 5
    page.choice_param[0][1] = 5;
    epson_class d;
    print_road::memory_port port;
    channelinfo ch = print_road::make_channels({4}, 2);
    pageblock_set(page, PAGEBLOCK_COLOR, 1);
    ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
    ASSERT_EQ(d.begin_page(&page, &ch), 0);
    // One row at the top and one 50 inches further: feeds above 0x7FFF units.
    std::vector<std::vector<uint8_t>> dots = {std::vector<uint8_t>(16, 0x40)};
    std::vector<std::vector<uint8_t>> none = {std::vector<uint8_t>(16, 0)};
    lineinfo l = print_road::make_line(ch, dots);
    ASSERT_EQ(d.addline(&l), 0);
    lineinfo e = print_road::make_line(ch, none);
    for (int y = 1; y < 36000; y++)
        ASSERT_EQ(d.addline(&e), 0);
    ASSERT_EQ(d.addline(&l), 0);
    ASSERT_EQ(d.end_page(), 0);
    ASSERT_EQ(d.end_document(), 0);
    ASSERT_EQ(port.flush(), 0);
    unsigned char abort_seq[8] = {0};
    int code = -1;
    EXPECT_EQ(d.abort_sequence(abort_seq, sizeof abort_seq, &code), 4);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string((char*)abort_seq, 4), "\r\x0c\x1b@");
    EXPECT_EQ(d.abort_sequence(nullptr, 0, &code), 4);

    const escp2::stream st = escp2::decode(port.bytes, epson_bytes(EPSON_EJL_ENTRY_A));
    for (const std::string& p : st.problems)
        ADD_FAILURE() << p;
    EXPECT_EQ(port.bytes.compare(640, epson_bytes(EPSON_EJL_ENTRY_A).size(),
                                 epson_bytes(EPSON_EJL_ENTRY_A)),
              0);
    std::vector<std::string> remote_names;
    for (const std::string& r : st.remote)
        remote_names.push_back(r.substr(0, 2));
    const std::vector<std::string> want = {"JS", "SN", "SN", "SN", "MI", "DP", "US", "US",
                                           "US", "FP", "SN", "PH", "IK", "LD", "JE"};
    EXPECT_EQ(remote_names, want);
    EXPECT_EQ(st.blocks.size(), 2u);
    EXPECT_GT(st.feed_commands, 2); // the long feed came in pieces
    if (st.blocks.size() == 2) {
        // The printed rows lie 36000 rows (units at 720 dpi) apart: pass top
        // plus the nozzle's place in the head.
        auto row_of = [](const escp2::raster_block& b) {
            for (size_t i = 0; i < b.rows.size(); i++)
                if (b.rows[i].find_first_not_of('\0') != std::string::npos)
                    return b.y_units + (long)i * 8;
            return -1L;
        };
        EXPECT_EQ(row_of(st.blocks[1]) - row_of(st.blocks[0]), 36000);
    }
    EXPECT_EQ(st.feed_units, st.blocks.empty() ? 0 : st.blocks.back().y_units);
}

} // namespace

namespace {

TEST_F(EpsonRaster, APortFailureEndsThePageWithItsCodeAndLeavesNothingAllocated) {
    for (long fail_after : {0L, 700L, 5000L, 60000L}) {
        SCOPED_TRACE(fail_after);
        docinfo doc;
        pageinfo page;
        mode_records(&doc, &page, 21, 1440, 720, 0x21, 180, 90);
        pageblock_set(page, PAGEBLOCK_PIXELS, 400);
        {
            epson_class d;
            print_road::memory_port port;
            port.fail_after = fail_after;
            channelinfo ch = print_road::make_channels({4, 5, 6, 7}, 2);
            int rc = d.begin_document(&port.port, &doc);
            if (rc == 0)
                rc = port.flush();
            if (rc == 0)
                rc = d.begin_page(&page, &ch);
            std::mt19937 rng(3);
            std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(100));
            for (int y = 0; rc == 0 && y < 3000; y++) {
                for (auto& r : rows)
                    for (auto& v : r)
                        v = (uint8_t)rng();
                lineinfo l = print_road::make_line(ch, rows);
                rc = d.addline(&l);
                if (rc == 0 && y % 100 == 0)
                    rc = port.flush();
            }
            if (rc == 0)
                rc = d.end_page();
            if (rc == 0)
                rc = port.flush();
            EXPECT_NE(rc, 0); // the failure comes back
            d.end_page();
            d.end_document();
        }
        EXPECT_EQ(support_object->memcount(), 0);
    }
}

} // namespace
