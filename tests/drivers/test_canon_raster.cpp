// Canon raster output: the decoder of canon_decoder.h rebuilds the page from
// the stream for every print mode of the sample description and for
// synthesized models (multi-raster, split and packed inks, head delays);
// the rebuilt page must equal the lines the driver was given, each line
// printed once, every length field must match what follows it and the
// feeds must put every line where it belongs. The page set-up commands and
// the framing are checked against their byte forms.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "canon_decoder.h"
#include "common/test_env.h"
#include "drivers/canon.h"
#include "drivers/canon_raster.h"
#include "foundation/errors.h"
#include "print_road.h"

namespace {

using canon_stream::synthesized_doc;
using canon_stream::synthesized_page;

// Drops trailing zero bytes, so a line cut short and the same line padded with blanks compare
// equal. A line of zeros only, or an empty one, becomes the empty string, which the comparisons
// below treat as "nothing printed here".
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    return s;
}

// A page: per line, per channel its bytes.
using page_rows = std::vector<std::vector<std::string>>;

page_rows make_page(int channels, int bytes, int lines, int pattern, unsigned seed) {
    // The generator is seeded from the argument, so a failing page comes out the same on each run.
    // The draws are shared by all lines and channels; changing the loop order or adding a draw
    // changes every page of patterns 0 and 2.
    std::mt19937 rng(seed);
    page_rows page((size_t)lines, std::vector<std::string>((size_t)channels));
    for (int y = 0; y < lines; y++)
        for (int j = 0; j < channels; j++) {
            std::string& r = page[(size_t)y][(size_t)j];
            r.assign((size_t)bytes, 0);
            for (int i = 0; i < bytes; i++) {
                switch (pattern) {
                case 0:
                    r[(size_t)i] = (char)rng();
                    break;
                case 1: // solid bands, thin stripes and blank lines
                    r[(size_t)i] =
                        ((y / 5 + j) % 4 == 0) ? (char)0xFF : ((i + y) % 7 == 0 ? (char)0x5A : 0);
                    break;
                default: // sparse dots with long blank bands
                    r[(size_t)i] = ((y / 30) % 3 == 0 && rng() % 19 == 0) ? (char)rng() : 0;
                    break;
                }
            }
            if (pattern == 2 && y % 13 == 4)
                r.resize((size_t)bytes / 3); // a short line
        }
    return page;
}

// What one print gave. When starting the document or page or adding a line fails, only rc and
// perhaps max_delay are set, and stream and decoded stay empty; so check rc before looking at the
// rest.
struct run_result {
    int rc = 0;
    std::string stream;
    canon_stream::stream decoded;
    std::map<char, int> letters; // channel letter by colour code (from the driver's page)
    int max_delay = 0;
};

// Prints the page through the print road into memory.
run_result print(const docinfo& doc, pageinfo page, const channelinfo& ch, const page_rows& rows,
                 int pixels, std::map<int, int>* letter_of_colour = nullptr) {
    run_result out;
    // Driver and port are new for each call, so no state passes from one printed page to the next.
    canon_class d;
    print_road::memory_port port;
    // The page record is a copy, so writing the width and the number of lines into it leaves the
    // caller's record as it was.
    pageblock_set(page, PAGEBLOCK_PIXELS, pixels);
    pageblock_set(page, PAGEBLOCK_ROWS, (int)rows.size());
    out.rc = d.begin_document(&port.port, &doc);
    if (out.rc != 0)
        return out;
    out.rc = d.begin_page(&page, &ch);
    if (out.rc != 0)
        return out;
    // The letters are read only after begin_page has succeeded, and from the driver's own raster.
    // The comparisons therefore use the letters of this model and mode instead of a fixed table.
    if (letter_of_colour && d.raster())
        for (int c = 0; c < CANON_COLOURS; c++)
            (*letter_of_colour)[c] = d.raster()->letter_of(c);
    out.max_delay = d.raster() ? d.raster()->max_delay : 0;
    for (size_t y = 0; y < rows.size(); y++) {
        const auto& line = rows[y];
        std::vector<std::vector<uint8_t>> data;
        for (const std::string& r : line)
            data.emplace_back(r.begin(), r.end());
        lineinfo l = print_road::make_line(ch, data);
        bool empty = true;
        for (const std::string& r : line)
            empty = empty && trimmed(r).empty();
        out.rc = empty && (y % 2) ? d.addemptyline() : d.addline(&l);
        if (out.rc != 0)
            return out;
    }
    out.rc = d.end_page();
    // Each closing step runs only if the one before it succeeded, so rc keeps the first error. The
    // flush has to come before the bytes are taken from the port.
    if (out.rc == 0)
        out.rc = d.end_document();
    if (out.rc == 0)
        out.rc = port.flush();
    out.stream = port.bytes;
    out.decoded = canon_stream::decode(out.stream);
    return out;
}

// Builds the channel list through the print road's helper and then sets one number of levels for
// all channels; a test with mixed inks changes single channels afterwards.
channelinfo canon_channels(const std::vector<int>& colours, int bits, int levels) {
    channelinfo c = print_road::make_channels(colours, bits);
    for (int j = 0; j < c.count; j++)
        c.channel[j].levels = (uint8_t)levels;
    return c;
}

// Every line of every channel is in the stream at its line (less the
// colour's delay), with its bytes; nothing else is.
void expect_rebuilt(const run_result& r, const page_rows& rows, const channelinfo& ch,
                    const std::map<int, int>& letter, const std::map<int, int>& delay = {}) {
    // Anything the decoder found wrong with the stream is a failure by itself, even when the
    // rebuilt rows match.
    for (const std::string& p : r.decoded.problems)
        ADD_FAILURE() << p;
    // Both maps are keyed by channel letter and line number and hold trimmed bytes. Blank lines
    // are left out on both sides, because a driver may feed over them without sending data.
    std::map<std::pair<int, long>, std::string> want;
    for (size_t y = 0; y < rows.size(); y++)
        for (int j = 0; j < ch.count; j++) {
            std::string t = trimmed(rows[y][(size_t)j]);
            if (t.empty())
                continue;
            const int colour = ch.channel[j].id;
            want[{letter.at(colour), (long)y}] = t;
        }
    std::map<std::pair<int, long>, std::string> got;
    for (const auto& e : r.decoded.rows) {
        std::string t = trimmed(e.second);
        if (t.empty())
            continue;
        // The decoder knows letters only, so the colour is looked up backwards to find its delay.
        // A letter that no colour has keeps -1 and delay 0; its row stays in the map and shows up
        // as a wrong count.
        int colour = -1;
        for (const auto& l : letter)
            if (l.second == e.first.first)
                colour = l.first;
        const long d = delay.count(colour) ? delay.at(colour) : 0;
        got[{e.first.first, e.first.second - d}] = t;
    }
    // The loop below walks only the wanted rows, so this count is what catches rows that were
    // printed but never asked for.
    EXPECT_EQ(got.size(), want.size());
    // At most five rows are reported, so that one misplaced feed does not flood the log; the first
    // report already fails the test.
    int shown = 0;
    for (const auto& e : want) {
        auto it = got.find(e.first);
        if (it == got.end() || it->second != e.second) {
            if (shown++ < 5)
                ADD_FAILURE() << "letter " << e.first.first << " line " << e.first.second
                              << (it == got.end() ? " missing" : " differs");
        }
    }
    // Exactly one page is expected, so this helper does not suit a duplex print with its added
    // back page, which ends in two form feeds.
    EXPECT_EQ(r.decoded.form_feeds, 1);
    EXPECT_EQ(r.decoded.leading_zeros, 640);
}

class CanonRaster : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
};

// High byte first: 683 becomes 02 AB. Bits above the low 16 are dropped.
std::string be16s(int v) {
    return std::string({(char)((v >> 8) & 0xFF), (char)(v & 0xFF)});
}
std::string be32s(int32_t v) {
    // Going through unsigned keeps the shifts well defined for negative offsets: -47 gives FF FF
    // FF D1.
    const uint32_t u = (uint32_t)v;
    return std::string(
        {(char)(u >> 24), (char)((u >> 16) & 0xFF), (char)((u >> 8) & 0xFF), (char)(u & 0xFF)});
}
// The 46-byte ESC ( p payload.
std::string long_area(int length, int width, int extra, int unit, int left, int top, int aw, int ah,
                      int pw, int ph) {
    // Five two-byte and nine four-byte fields make 10 + 36 = 46 bytes. The order is the wire
    // order, and length comes before width.
    return be16s(length) + be16s(0) + be16s(width) + be16s(extra) + be32s(0) + be16s(unit) +
           be32s(left) + be32s(top) + be32s(aw) + be32s(ah) + be32s(0) + be32s(0) + be32s(pw) +
           be32s(ph);
}

} // namespace

TEST_F(CanonRaster, EverySampleModeRebuildsThePage) {
    int modes = 0;
    for (int cartridge = 0; cartridge < 2; cartridge++)
        for (int paper = 0; paper < 5; paper++)
            for (int quality = 0; quality < 4; quality++) {
                docinfo doc;
                pageinfo page;
                // Combinations that cannot be completed from the description are skipped, not
                // failed; the count of modes at the end keeps the test from passing with nothing
                // printed.
                if (print_road::complete_records("Canon_PIXMA_iP4000", quality, paper, cartridge, 0,
                                                 &doc, &page) != 0)
                    continue;
                modes++;
                // This mode byte decides the pixel depth the page is built with: two bits and four
                // levels when it is 128, otherwise one bit and two levels.
                const bool extended = page.mode_param[1] == 128;
                const int bits = extended ? 2 : 1;
                channelinfo ch = cartridge == 0
                                     ? canon_channels({CANON_K, CANON_C, CANON_M, CANON_Y}, bits,
                                                      extended ? 4 : 2)
                                     : canon_channels({CANON_K}, bits, extended ? 4 : 2);
                for (int pattern = 0; pattern < 3; pattern++) {
                    SCOPED_TRACE("cartridge " + std::to_string(cartridge) + " paper " +
                                 std::to_string(paper) + " quality " + std::to_string(quality) +
                                 " pattern " + std::to_string(pattern));
                    // 203 is no multiple of eight, so the last byte is only partly used: 26 bytes
                    // at one bit per pixel, 51 at two.
                    const int pixels = 203;
                    const int bytes = (pixels * bits + 7) / 8;
                    page_rows rows = make_page(ch.count, bytes, 90, pattern, 7u + (unsigned)paper);
                    // The last byte holds only pixels of the page.
                    std::map<int, int> letter;
                    run_result r = print(doc, page, ch, rows, pixels, &letter);
                    ASSERT_EQ(r.rc, 0);
                    expect_rebuilt(r, rows, ch, letter);
                    EXPECT_EQ(letter[CANON_K], 'K');
                    // Level 3: the BJL block with media detection, the long page area.
                    ASSERT_EQ(r.decoded.bjl.size(), 1u);
                    EXPECT_NE(r.decoded.bjl[0].find("MediaDetection=ON\n"), std::string::npos);
                    EXPECT_EQ(r.decoded.setup['p'].size(), 46u);
                    // The vertical resolution goes first, then the horizontal, each high byte
                    // first.
                    EXPECT_EQ(r.decoded.setup['d'],
                              std::string({(char)(page.printerdpi_y >> 8),
                                           (char)(page.printerdpi_y & 0xFF),
                                           (char)(page.printerdpi_x >> 8),
                                           (char)(page.printerdpi_x & 0xFF)}));
                    EXPECT_EQ(r.decoded.setup['t'].size(), extended ? 30u : 3u);
                    // The mode bytes of ESC ( t as the family takes them:
                    // one-bit inks 01 00 then the colour information, 01 up
                    // to 360 dpi and 09 above (0 prints no colour); the ink
                    // descriptors follow 80 80 01.
                    const std::string want_t =
                        extended ? std::string("\x80\x80\x01", 3)
                                 : std::string("\x01\x00", 2) +
                                       (char)(page.printerdpi_x <= 360 ? 0x01 : 0x09);
                    EXPECT_EQ(r.decoded.setup['t'].substr(0, 3), want_t)
                        << page.mode_name << " at " << page.printerdpi_x << " dpi";
                    EXPECT_EQ(r.decoded.setup['c'], std::string({0, (char)page.paper_param[0],
                                                                 (char)page.mode_param[0]}));
                    EXPECT_EQ(r.decoded.resets, 1);
                }
            }
    // A lower bound rather than an exact number, so modes can be added to the sample description
    // without touching this test.
    EXPECT_GE(modes, 8);
}

// The page set-up commands of the Part's examples and the framing.
TEST_F(CanonRaster, PageSetUpAndFraming) {
    // 37 full bytes are 296 pixels and the high half of F0 gives the last 4.
    const page_rows one_line = {{std::string(37, '\xFF') + "\xF0"}}; // 300 black pixels
    const channelinfo k = canon_channels({CANON_K}, 1, 2);
    // One model with its document and page records and what its set-up must contain. Only the
    // letters listed in want are compared, so a row names just the commands it is about.
    struct row {
        const char* name;
        docinfo doc;
        pageinfo page;
        std::map<char, std::string> want; // ESC ( letter -> payload
        size_t bjl_blocks;
    };
    // Without margins the area is the whole A4 sheet: 4961 x 7016 at 600 dpi, which is 496 x 702
    // in sixtieths of an inch after rounding.
    pageinfo borderless = synthesized_page(600, 600, {1, 1, 0, 0});
    borderless.minmargin_left = borderless.minmargin_right = 0;
    borderless.minmargin_top = borderless.minmargin_bottom = 0;
    pageinfo old = synthesized_page(360, 360, {2, 1, 0, 0});
    old.paper_param[0] = 3;
    // In 1/600 inch the margins of 134, 118 and 197 thousandths round to 80, 71 and 118. The area
    // is then 4961 - 80 - 80 = 4801 wide and 7016 - 71 - 118 = 6827 high; a tenth of that,
    // rounded, gives the 480 and 683 sixtieths.
    pageinfo level3 = synthesized_page(600, 600, {1, 1, 0, 0});
    // A4 with margins 134, 134, 118, 197: 683 x 480 sixtieths, 114 x 80 tenths.
    std::vector<row> rows = {
        {"level 0, command set 1: ESC ( g in tenths, two-byte ESC ( c",
         synthesized_doc("BJC250", 1, 0),
         old,
         {{'c', std::string("\x10\x32", 2)},
          {'g', std::string({114, 1, 80, 0})},
          {'t', std::string("\x01\x00\x00", 3)},
          {'I', std::string(1, 0)}},
         0},
        {"BJC620: three-byte ESC ( c",
         synthesized_doc("BJC620", 1, 0),
         old,
         {{'c', std::string("\x10\x32\x00", 3)}},
         0},
        {"level 2: short ESC ( p in sixtieths",
         synthesized_doc("S450", 0, 2),
         synthesized_page(600, 600, {1, 1, 0, 0}),
         {{'p', be16s(683) + be16s(0) + be16s(480) + be16s(0)},
          {'c', std::string("\x00\x00\x01", 3)}},
         1},
        {"level 3: long ESC ( p with the margins in 1/600",
         synthesized_doc("iP4000", 0, 3),
         level3,
         {{'p', long_area(683, 480, 0, 600, 80, 71, 4801, 6827, 4961, 7016)}},
         1},
        {"borderless: offsets of -78/1000 inch (-47 in 1/600)",
         synthesized_doc("iP4000", 0, 3),
         borderless,
         {{'p', long_area(702, 496, 0, 600, -47, -47, 4961, 7016, 4843, 6850)}},
         1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::map<int, int> letter;
        run_result out = print(r.doc, r.page, k, one_line, 300, &letter);
        ASSERT_EQ(out.rc, 0);
        expect_rebuilt(out, one_line, k, letter);
        for (const auto& w : r.want) {
            // Must stop the test when the command is absent, because at() on the next line would
            // throw.
            ASSERT_TRUE(out.decoded.setup.count(w.first)) << w.first;
            EXPECT_EQ(out.decoded.setup.at(w.first), w.second) << "ESC ( " << w.first;
        }
        EXPECT_EQ(out.decoded.bjl.size(), r.bjl_blocks);
        // 300 black pixels: one ESC ( A "K": a run of 37 FF, then F0, and CR.
        ASSERT_EQ(out.decoded.rows.size(), 1u);
        EXPECT_EQ(out.decoded.rows.begin()->first.first, 'K');
        const std::string& s = out.stream;
        // The length 5, low byte first, counts the letter and the four packed bytes but not the
        // CR. DC is -36 as a signed byte and repeats the next byte 1 + 36 = 37 times; 00
        // introduces one literal byte. The explicit string lengths here are needed because the
        // literals contain zero bytes.
        EXPECT_NE(s.find(std::string("\x1b(A\x05\x00K\xdc\xff\x00\xf0\r", 11)), std::string::npos);
        // Document start and page header frame, page end and document end.
        EXPECT_NE(s.find(std::string("\x1b[K\x02\x00\x00\x0f", 7)), std::string::npos);
        EXPECT_NE(s.find(std::string("\x1b(b\x01\x00\x01\x1b(q\x01\x00\x01\x1b(d\x04\x00", 16)),
                  std::string::npos);
        // The stream must end with exactly these bytes: a feed of one line, the form feed, the
        // closing ESC ( b with 0 and the reset. Anything sent after the reset fails here.
        EXPECT_EQ(s.substr(s.size() - 16),
                  std::string("\x1b(e\x02\x00\x00\x01\x0c\x1b(b\x01\x00\x00\x1b@", 16));
        EXPECT_EQ(out.decoded.setup['l'].size(), 2u);
        EXPECT_EQ(out.decoded.setup['r'], "\x61");
    }
    EXPECT_NE(log_text().find("Canon init string: esc(c 0 0 1"), std::string::npos);
}

TEST_F(CanonRaster, AbortSequenceDuplexBackPageAndLongFeeds) {
    canon_class d;
    unsigned char buf[10];
    int code = 0;
    // The return value is the full length of the sequence, 16, although the buffer takes only 10
    // bytes. The compare further down shows that the part that fits is still filled in, cut off in
    // the middle of the second command.
    EXPECT_EQ(d.abort_sequence(buf, 10, &code), 16);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(std::string((char*)buf, 10), std::string("\x1b(e\x02\x00\x00\x01\x0c\x1b(", 10));

    // Duplex: the first page carries ESC ( $; one page gets an empty back page.
    docinfo doc = synthesized_doc("iP4000", 0, 3);
    doc.duplex_param[0] = 1;
    const channelinfo k = canon_channels({CANON_K}, 1, 2);
    page_rows rows = {{std::string(4, '\x81')}};
    std::map<int, int> letter;
    run_result r = print(doc, synthesized_page(600, 600, {1, 1, 0, 0}), k, rows, 32, &letter);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.decoded.setup['$'], std::string("\x01\x00\x02\x00\x00\x00\x00\x00\x02", 9));
    // One form feed for the printed front and one for the empty back, so the rebuild helper, which
    // wants a single one, is not used here.
    EXPECT_EQ(r.decoded.form_feeds, 2);
    size_t headers = 0;
    // The step of one after each hit moves the search past it; without it the same header would be
    // found forever.
    for (size_t at = 0; (at = r.stream.find("\x1b(q", at)) != std::string::npos; at++)
        headers++;
    EXPECT_EQ(headers, 2u);

    // 40000 blank lines, then one line: the feed goes out in steps of 32767.
    page_rows tall(40001, std::vector<std::string>(1));
    tall.back()[0] = std::string(2, '\x0F');
    // Duplex has to be off again, or the added back page would bring a second form feed and fail
    // the rebuild check.
    doc.duplex_param[0] = 0;
    r = print(doc, synthesized_page(600, 600, {1, 1, 0, 0}), k, tall, 16, &letter);
    ASSERT_EQ(r.rc, 0);
    expect_rebuilt(r, tall, k, letter);
    EXPECT_EQ(r.decoded.last_feed, 32767);
    // 40000 - 32767 = 7233, which is 1C 41. The count goes high byte first while the command's own
    // length, 02 00, goes low byte first.
    EXPECT_NE(r.stream.find(std::string("\x1b(e\x02\x00\x7f\xff\x1b(e\x02\x00\x1c\x41", 14)),
              std::string::npos);
}

// Head delays: the BJC6000 at 1440 dpi sends cyan 112, magenta 224 and
// yellow 336 lines after black; a light ink without a delay is refused.
TEST_F(CanonRaster, HeadDelaysOfTheOffsetModes) {
    const channelinfo ch = canon_channels({CANON_K, CANON_C, CANON_M, CANON_Y}, 1, 2);
    // The page has 60 lines, fewer than the smallest delay used below. The last yellow line, 59,
    // lands at 59 + 336 = 395, so most of the output appears only if ending the page sends the
    // lines still held back.
    page_rows rows = make_page(4, 6, 60, 0, 3);
    std::map<int, int> letter;
    pageinfo page = synthesized_page(1440, 720, {1, 1, 0, 0});
    run_result r = print(synthesized_doc("BJC6000", 0, 1), page, ch, rows, 48, &letter);
    ASSERT_EQ(r.rc, 0);
    // The largest delay of any channel, here yellow's.
    EXPECT_EQ(r.max_delay, 336);
    expect_rebuilt(r, rows, ch, letter, {{CANON_C, 112}, {CANON_M, 224}, {CANON_Y, 336}});
    // i450 offset mode: every colour but black 160 lines at 600 dpi.
    page = synthesized_page(600, 600, {1, 1, 4, 0});
    r = print(synthesized_doc("i450", 0, 1), page, ch, rows, 48, &letter);
    ASSERT_EQ(r.rc, 0);
    expect_rebuilt(r, rows, ch, letter, {{CANON_C, 160}, {CANON_M, 160}, {CANON_Y, 160}});

    const channelinfo light = canon_channels({CANON_K, CANON_LC}, 1, 2);
    page = synthesized_page(1440, 720, {1, 1, 0, 0});
    // No letters are asked for, since the print is expected to fail. The logged index 1 is the
    // light ink's place in the channel list.
    r = print(synthesized_doc("BJC6000", 0, 1), page, light, make_page(2, 6, 2, 0, 1), 48);
    EXPECT_EQ(r.rc, ERR_INVALID);
    EXPECT_NE(log_text().find("canon::alloc_head_buffers: wrong color i=1 color=8"),
              std::string::npos);
}

// Multi-raster (level 4): packages of 8 lines (16 at 1200 dpi) per channel.
TEST_F(CanonRaster, MultiRasterPackagesRebuildThePage) {
    const channelinfo ch = canon_channels({CANON_K, CANON_C, CANON_M, CANON_Y}, 1, 2);
    for (int dpi : {600, 1200})
        for (int pattern = 0; pattern < 3; pattern++) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi pattern " + std::to_string(pattern));
            // 150 lines fill neither package size evenly: 18 x 8 + 6 and 9 x 16 + 6. The last
            // package of a channel is therefore a partial one and must still come out.
            page_rows rows = make_page(4, 9, 150, pattern, 11u + (unsigned)pattern);
            std::map<int, int> letter;
            run_result r = print(synthesized_doc("iP4000", 0, 4),
                                 synthesized_page(dpi, dpi, {1, 1}), ch, rows, 70, &letter);
            ASSERT_EQ(r.rc, 0);
            expect_rebuilt(r, rows, ch, letter);
            EXPECT_EQ(r.decoded.setup['J'], std::string(1, (char)(dpi == 1200 ? 16 : 8)));
            EXPECT_EQ(r.decoded.setup['L'], "KCMY");
            EXPECT_EQ(r.decoded.setup['I'], "\x01");
            // Rebuilt rows alone would not tell how they were sent; this makes sure packages were
            // really used.
            EXPECT_GT(r.decoded.packages, 0);
        }
    EXPECT_EQ(log_text().find("negative head pos"), std::string::npos);
}

namespace {

// Reads the 4-bit pixel k, the high half of a byte first: in 4A pixel 0 is 4 and pixel 1 is 10.
// Pixels past the end of a short line read as 0.
int px4(const std::string& r, int k) {
    if (k / 2 >= (int)r.size())
        return 0;
    return k % 2 ? (unsigned char)r[(size_t)(k / 2)] & 15 : (unsigned char)r[(size_t)(k / 2)] >> 4;
}
// Writes the 2-bit pixel k, the first one in the top bits: k = 5 with v = 3 sets 30 in byte 1. It
// only ORs, so the row must start as zeros, each pixel may be set once, and v must stay within 0
// to 3.
void set2(std::string& r, int k, int v) {
    r[(size_t)(k / 4)] = (char)((unsigned char)r[(size_t)(k / 4)] | (v << (6 - 2 * (k % 4))));
}

} // namespace

// The iP4200 at 7 levels: cyan and magenta go out in three channels (dark,
// light and the third ink), yellow in two, through multi-raster packages
// with every channel delayed alike, B and W included.
TEST_F(CanonRaster, ThreeWaySplitThroughMultiRaster) {
    channelinfo ch = canon_channels({CANON_K, CANON_C, CANON_M, CANON_Y}, 4, 7);
    // Black stays a one-bit ink beside the 4-bit colours, so channels of different depth share one
    // page.
    ch.channel[0].bits = 1;
    ch.channel[0].levels = 2;
    const int pixels = 40, bytes = 20;
    // The random halves run up to 15, beyond the 7 levels, but 15 >> 2 is 3, so both parts of any
    // value still fit a 2-bit pixel.
    page_rows rows = make_page(4, bytes, 70, 0, 5);
    // 40 black pixels at one bit need 5 bytes, a quarter of a colour line.
    for (auto& line : rows)
        line[0].resize(5);
    std::map<int, int> letter;
    run_result r = print(synthesized_doc("iP4200", 0, 4),
                         synthesized_page(600, 600, {1, 128, 0, 0}), ch, rows, pixels, &letter);
    ASSERT_EQ(r.rc, 0);
    for (const std::string& p : r.decoded.problems)
        ADD_FAILURE() << p;
    EXPECT_EQ(letter[CANON_B], 0xA3);
    EXPECT_EQ(letter[CANON_W], 0xAD);
    EXPECT_EQ(r.decoded.setup['L'], std::string("KCMYcm\xA3\xAD") + "y");
    EXPECT_EQ(r.decoded.setup['t'].size(), 69u);
    // Expected channels, from the split rules.
    std::map<std::pair<int, long>, std::string> want;
    for (size_t y = 0; y < rows.size(); y++) {
        if (!trimmed(rows[y][0]).empty())
            want[{'K', (long)y}] = trimmed(rows[y][0]);
        for (int j = 1; j < 4; j++) {
            const int colour = ch.channel[j].id;
            std::string dark((size_t)bytes / 2, 0), low((size_t)bytes / 2, 0);
            std::string first((size_t)bytes / 2, 0), second((size_t)bytes / 2, 0);
            // The alternation starts anew for each channel and line, with the second ink first.
            // Moving this out of the loop would carry it across lines and give other expected
            // dots.
            bool to_second = true;
            for (int k = 0; k < pixels; k++) {
                const int v = px4(rows[y][(size_t)j], k);
                // The upper two bits of the value go to the dark ink, the lower two are shared out
                // between the lighter ones.
                set2(dark, k, v >> 2);
                const int lo = v & 3;
                set2(low, k, lo);
                // A low part of 3 sets both light inks and leaves the turn alone; 1 and 2 go to
                // one ink in turn, as 1 and 3. Values 1, 7, 2 give the second ink 1, 3, 0 and the
                // first 0, 3, 3.
                if (lo == 3) {
                    set2(first, k, 3);
                    set2(second, k, 3);
                } else if (lo) {
                    set2(to_second ? second : first, k, lo == 1 ? 1 : 3);
                    to_second = !to_second;
                }
            }
            auto put = [&](int colour_code, const std::string& s) {
                if (!trimmed(s).empty())
                    want[{letter[colour_code], (long)y}] = trimmed(s);
            };
            put(colour, dark);
            // Yellow has a single light channel, so its low part goes out as it is, with 2 staying
            // 2 and no alternation.
            if (colour == CANON_Y) {
                put(CANON_LY, low);
            } else {
                put(colour == CANON_C ? CANON_LC : CANON_LM, first);
                put(colour == CANON_C ? CANON_B : CANON_W, second);
            }
        }
    }
    std::map<std::pair<int, long>, std::string> got;
    for (const auto& e : r.decoded.rows)
        if (!trimmed(e.second).empty())
            got[e.first] = trimmed(e.second);
    // Rows are compared at their decoded line numbers with no delay subtracted, so a shift of any
    // channel against the page fails. Comparing whole maps also catches extra rows.
    EXPECT_EQ(got, want);
    EXPECT_EQ(log_text().find("negative head pos"), std::string::npos);
}

// Packed inks: 4-bit pixels of 5 and 6 levels three to a byte, 2-bit pixels
// of 3 levels five to a byte; the decoder unpacks them with the tables'
// own rules.
TEST_F(CanonRaster, PackedInksRebuildTheirPixels) {
    struct row {
        const char* id;
        int bits, levels, per_byte;
    } rows[] = {{"S800", 4, 5, 3}, {"i950", 4, 6, 3}, {"S600", 2, 3, 5}};
    for (const row& m : rows) {
        SCOPED_TRACE(m.id);
        const int pixels = 61;
        channelinfo ch = canon_channels({CANON_C}, m.bits, m.levels);
        std::mt19937 rng(9);
        page_rows page(30, std::vector<std::string>(1));
        std::vector<std::vector<int>> want(30, std::vector<int>((size_t)pixels, 0));
        for (int y = 0; y < 30; y++) {
            std::string& s = page[(size_t)y][0];
            s.assign((size_t)((pixels * m.bits + 7) / 8), 0);
            for (int k = 0; k < pixels; k++) {
                const int v = (y % 4 == 1) ? 0 : (int)(rng() % (unsigned)m.levels);
                want[(size_t)y][(size_t)k] = v;
                // The first pixel sits in the top bits: with 4 bits the shifts are 4, 0, with 2
                // bits they are 6, 4, 2, 0.
                const int shift = 8 - m.bits - (k * m.bits) % 8;
                s[(size_t)(k * m.bits / 8)] =
                    (char)((unsigned char)s[(size_t)(k * m.bits / 8)] | (v << shift));
            }
        }
        std::map<int, int> letter;
        run_result r = print(synthesized_doc(m.id, 0, 1),
                             synthesized_page(600, 600, {1, 128, 0, 0}), ch, page, pixels, &letter);
        ASSERT_EQ(r.rc, 0);
        for (const std::string& p : r.decoded.problems)
            ADD_FAILURE() << p;
        for (int y = 0; y < 30; y++) {
            // A line missing from the stream counts as all zeros, which is right for the blank
            // lines and fails for the others.
            auto it = r.decoded.rows.find({'C', (long)y});
            std::vector<int> got((size_t)pixels, 0);
            if (it != r.decoded.rows.end()) {
                const std::string& b = it->second;
                for (size_t i = 0; i < b.size(); i++) {
                    const int v = (unsigned char)b[i];
                    int p[5] = {0, 0, 0, 0, 0};
                    if (m.per_byte == 5) {
                        // Five base-3 digits with the first pixel highest, so the digits are taken
                        // from the last pixel backwards: 225 gives 2 2 1 0 0.
                        int t = v;
                        for (int f = 4; f >= 0; f--) {
                            p[f] = t % 3;
                            t /= 3;
                        }
                    } else if (m.levels == 6) {
                        // Bits 7, 6 and 5 add 3 to the first, second and third pixel; the low five
                        // bits hold the remainders as base-3 digits. For 181 the flags are 1 0 1
                        // and the low part 21 is 2 1 0, so the pixels are 5 1 3.
                        const int low = v & 31;
                        p[0] = (v >> 7 & 1) * 3 + low / 9;
                        p[1] = (v >> 6 & 1) * 3 + low / 3 % 3;
                        p[2] = (v >> 5 & 1) * 3 + low % 3;
                    } else {
                        // The middle pixel has only two bits, so its value 4 needs codes in the
                        // first field: 6 means the middle is 4 and its bits hold the first pixel,
                        // 5 means both are 4. So 138 is 4 1 2, 209 is 2 4 1 and 164 is 4 4 4.
                        const int a = v >> 5, b2 = v >> 3 & 3, c = v & 7;
                        p[0] = a == 6 ? b2 : a == 5 ? 4 : a;
                        p[1] = a == 6 || a == 5 ? 4 : b2;
                        p[2] = c;
                    }
                    for (int f = 0; f < m.per_byte; f++) {
                        const size_t k = i * (size_t)m.per_byte + (size_t)f;
                        // The last byte has room beyond the line, 63 or 65 pixels for 61, and that
                        // filling is ignored.
                        if (k < (size_t)pixels)
                            got[k] = p[f];
                    }
                }
            }
            EXPECT_EQ(got, want[(size_t)y]) << "line " << y;
        }
    }
}

// The vectors of the packing tables, and a line longer than its slot
// refused before anything is written.
TEST_F(CanonRaster, PackingVectorsAndALineTooLong) {
    canon_raster t(nullptr);
    t.pack_mode = 2;
    ASSERT_EQ(t.alloc_compress(64), 0);
    // The pixels are 3 2 1 0 and then zeros. The 3 lies above the three levels and is packed as 2,
    // hence the 2 2 1 0 0 below.
    const uint8_t e4[2] = {0xE4, 0x00};
    uint8_t out[8] = {0};
    EXPECT_EQ(t.pack_5_pixels(2, e4, out), 2); // ceil(4 x 2 / 5)
    EXPECT_EQ(out[0], 225);                    // 2 2 1 0 0 in base 3
    EXPECT_EQ(t.pack_table[0x3FF], 242);       // the last index: 2 2 2 2 2
    // The tables are released before the next mode is set up, because the same pack_table is
    // filled by different rules in each mode.
    t.free_head_buffers();
    t.pack_mode = 1;
    ASSERT_EQ(t.alloc_compress(64), 0);
    // Values above 4 are packed as 4, and three of them use the code 5 in the top field: 5 x 32 +
    // 4 = 164.
    EXPECT_EQ(t.pack_table[0x777], 5 * 32 + 4); // the last index of 0x777: 4 4 4
    const uint8_t p3[2] = {0x41, 0x20};         // pixels 4 1 2 0
    EXPECT_EQ(t.pack_3_pixels(2, p3, out), 2);  // ceil(2 x 2 / 3)
    EXPECT_EQ(out[0], 4 * 32 + 1 * 8 + 2);
    // The fourth pixel, 0, opens a second byte whose other two places are filled with zeros.
    EXPECT_EQ(out[1], 0);
    t.free_head_buffers();

    // A line much longer than the page: refused, nothing past the slot.
    const channelinfo k = canon_channels({CANON_K}, 1, 2);
    // The page is 80 pixels wide, so a line needs 10 bytes; 400 are given.
    page_rows rows = {{std::string(400, '\x55')}};
    run_result r =
        print(synthesized_doc("iP4000", 0, 3), synthesized_page(600, 600, {1, 1}), k, rows, 80);
    EXPECT_EQ(r.rc, ERR_INVALID);
    EXPECT_NE(log_text().find("canon::head_addline: data too long"), std::string::npos);
}
