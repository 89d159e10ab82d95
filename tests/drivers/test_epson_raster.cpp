// Epson raster output: the decoder of escp2_decoder.h rebuilds the printed
// page from the stream, for every print mode of the sample description and
// a table of weaving modes; the rebuilt page must equal the rows the driver
// was given, every row and x pass must be printed once by a pass of the
// weave, and every length field must match what follows it.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "drivers/epson.h"
#include "drivers/epson_commands.h"
#include "drivers/epson_raster.h"
#include "epson_page_check.h"
#include "escp2_decoder.h"
#include "print_road.h"

namespace {

using namespace epson_page;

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
         "vertical resolution 2880 not supported (vertical unit 1/720 inch)"},
        // More rows than the printer's vertical units: two rows would share
        // one position.
        {"1440 dpi in units of 1/720", 21, 720, 1440, 0x11, 180, 120,
         "vertical resolution 1440 not supported (vertical unit 1/720 inch)"},
        {"1440 dpi, one row a pass, in units of 1/720", 19, 1440, 1440, 0x01, 1, 1440,
         "vertical resolution 1440 not supported (vertical unit 1/720 inch)"},
        {"2880 dpi with the fine unit", 4021, 1440, 2880, 0x11, 180, 180,
         "vertical resolution 2880 not supported (vertical unit 1/1440 inch)"},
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

// The sample's head offset is negative (6 - 180 thousandths): from level 19
// the 32-bit ESC ( c starts the page above the paper's top. The 16-bit form
// below level 19 cannot: its top margin is never a wrapped negative value,
// and the rows are fed so that the page lies where level 19 puts it.
TEST_F(EpsonRaster, BelowLevel19TheTopMarginIsNeverWrapped) {
    // Where the first line lies below the paper's top, in vertical units.
    auto first_line = [](const run_result& r, long* top) {
        const escp2::stream st = escp2::decode(r.stream, epson_bytes(EPSON_EJL_ENTRY_A));
        const std::string& c = st.setup.at('c');
        *top = c.size() == 8 ? escp2::le32(c, 0) : (long)escp2::le16(c, 0); // 16 bits: unsigned
        return *top + (long)r.weave.top_feed * r.weave.y_pixel_units;
    };
    for (int Y : {720, 360}) {
        SCOPED_TRACE(Y);
        long first[2], top[2], length = 0;
        for (int level : {1, 19}) {
            docinfo doc;
            pageinfo page;
            mode_records(&doc, &page, level, 720, Y, 0x11, 48, 90);
            ASSERT_LT(doc.param[1], doc.param[2]);
            channelinfo ch = print_road::make_channels({4, 5, 6, 7}, 2);
            run_result r;
            print_page(doc, page, ch, {64, 200, 0, (unsigned)level}, r);
            ASSERT_EQ(r.rc, 0) << log_text();
            check_rebuilt(r, level);
            first[level == 19] = first_line(r, &top[level == 19]);
            if (level == 1)
                length = escp2::le16(
                    escp2::decode(r.stream, epson_bytes(EPSON_EJL_ENTRY_A)).setup.at('C'), 0);
        }
        EXPECT_LT(top[1], 0);                        // level 19: above the paper's top
        EXPECT_GE(top[0], 0);                        // level 1: at or below it
        EXPECT_LT(top[0], 720 / Y);                  // by less than a row
        EXPECT_LT(top[0], length);                   // not the wrapped 65412
        EXPECT_EQ(first[0], first[1]);               // the page where level 19 puts it
    }
    EXPECT_NE(log_text().find("epson::setup_printer_info: top margin -124 above the paper's top"),
              std::string::npos);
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

// Rows are packed straight into the port's cache where they fit. When the
// port fails, at the start or part-way through a page, the failure comes
// back, what the port took before it is the start of the stream of the
// same page printed without a failure, and nothing stays allocated.
TEST_F(EpsonRaster, APortFailureEndsThePageWithItsCodeAfterTheStartOfTheStream) {
    docinfo doc;
    pageinfo page;
    mode_records(&doc, &page, 21, 1440, 720, 0x21, 180, 90);
    pageblock_set(page, PAGEBLOCK_PIXELS, 2400);
    auto print = [&](long fail_after, std::string* out) {
        epson_class d;
        print_road::memory_port port;
        port.fail_after = fail_after;
        channelinfo ch = print_road::make_channels({4, 5, 6, 7}, 2);
        int rc = d.begin_document(&port.port, &doc);
        if (rc == 0)
            rc = port.flush();
        if (rc == 0)
            rc = d.begin_page(&page, &ch);
        std::mt19937 rng(5);
        std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(600));
        for (int y = 0; rc == 0 && y < 1200; y++) {
            for (size_t j = 0; j < rows.size(); j++)
                for (auto& v : rows[j]) // random, sparse and blank stretches of rows
                    v = (y / 100 + (int)j) % 3 == 0 ? (uint8_t)rng()
                        : (y / 100) % 3 == 1        ? (uint8_t)(rng() % 29 == 0 ? rng() : 0)
                                                    : 0;
            lineinfo l = print_road::make_line(ch, rows);
            rc = d.addline(&l);
            if (rc == 0 && y % 100 == 0)
                rc = port.flush();
        }
        if (rc == 0)
            rc = d.end_page();
        if (rc == 0)
            rc = d.end_document();
        if (rc == 0)
            rc = port.flush();
        *out = port.bytes; // before the port's close writes out its cache
        d.end_page();
        d.end_document();
        return rc;
    };
    std::string whole;
    ASSERT_EQ(print(-1, &whole), 0);
    ASSERT_GT(whole.size(), 200000u);
    const escp2::stream st = escp2::decode(whole, epson_bytes(EPSON_EJL_ENTRY_A));
    EXPECT_TRUE(st.problems.empty()) << st.problems.front();
    EXPECT_FALSE(st.blocks.empty());
    for (long fail_after : {0L, 700L, 5000L, 60000L, 100001L, (long)whole.size() / 2,
                            (long)whole.size() - 10}) {
        SCOPED_TRACE(fail_after);
        std::string part;
        EXPECT_NE(print(fail_after, &part), 0); // the failure comes back
        EXPECT_LE((long)part.size(), fail_after);
        EXPECT_GT((long)part.size(), fail_after - 2 * PORT_CACHE_SIZE);
        EXPECT_EQ(part, whole.substr(0, part.size()));
        EXPECT_EQ(support_object->memcount(), 0);
    }
}

} // namespace

namespace {

// The row store hands out rows on cache lines that never overlap, across
// its blocks too, keeps them until it is released, and starts again when
// the row size changes.
TEST(EpsonRowStore, RowsAreDistinctAlignedAndLastUntilReleased) {
    epson_row_store store;
    EXPECT_EQ(store.alloc(), nullptr); // no size yet
    for (int size : {1530, 64, 4097}) {
        store.init(size);
        EXPECT_EQ(store.row_size(), size);
        EXPECT_EQ(store.bytes(), 0u);
        // More rows than one block of 4 MB holds.
        const int count = (int)((size_t)(5 << 20) / (size_t)size) + 3;
        std::vector<uint8_t*> rows;
        for (int i = 0; i < count; i++) {
            uint8_t* row = store.alloc();
            ASSERT_NE(row, nullptr);
            EXPECT_EQ((uintptr_t)row % 64, 0u);
            memset(row, (uint8_t)i, (size_t)size);
            rows.push_back(row);
        }
        EXPECT_EQ(store.bytes(), (size_t)count * (size_t)size);
        std::vector<uint8_t*> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); i++)
            EXPECT_GE(sorted[i] - sorted[i - 1], size);
        for (int i = 0; i < count; i += count / 7)
            EXPECT_EQ(rows[(size_t)i][size - 1], (uint8_t)i); // nothing written over
    }
    store.release();
    EXPECT_EQ(store.bytes(), 0u);
}

} // namespace
