// Canon weave models: the S200 (passes as ESC ( A rows) and the host-based
// i320, ip1500 and ip2200 (head sweeps in ESC ( z commands) print pages
// that a decoder of their commands rebuilds: every pixel of the page is
// printed by one pass on the nozzle row the head geometry gives for its
// line, the feeds put each pass where the weave placed it and every length
// field matches the bytes that follow. Synthesized records: the sample data
// has no description of these models.
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "canon_decoder.h"
#include "common/test_env.h"
#include "drivers/canon.h"
#include "drivers/canon_raster.h"
#include "foundation/errors.h"
#include "print_road.h"

namespace {

// What the decoder knows of a model's head: nozzle rows, the line offsets of
// each group (as black pass and as colour pass) and the column offsets of
// the inks, and the feed unit.
struct head_model {
    // Fields are filled in this order by the table in WeaveModelsRebuildThePage. The id also
    // chooses the decoder and its options there.
    const char* id;
    // A black pass uses all nozzle rows from first_offset on. In a colour pass each group has its
    // own start in group_offset, indexed K, Y, M, C.
    int nozzles, first_offset, colour_nozzles, group_offset[4];
    // interleave is the distance in page lines between neighbouring nozzle rows. A feed of
    // feed_num units moves the paper by feed_den lines, so 2 and 1 mean two units per line.
    int interleave, head_height, feed_num, feed_den;
};

// Pixels by (group, line): the set columns.
using pixel_map = std::map<std::pair<int, long>, std::set<int>>;

// The decoders collect problems as text instead of asserting, so that they can stop early and the
// test can report them under its own trace.
struct decoded {
    pixel_map pixels;
    std::vector<std::string> problems;
    std::vector<std::string> z_commands; // letter and arguments of each ESC ( z
    int sweeps = 0, passes = 0;
};

int le16(const std::string& s, size_t i) {
    // The casts keep bytes from 0x80 up from turning negative: F2 01 gives 0xF2 + 0x100 = 498.
    // Both bytes must exist, as nothing is checked here.
    return (unsigned char)s[i] | ((unsigned char)s[i + 1] << 8);
}

// Column shifts by group, then by nozzle half: the first number is for the odd rows, the second
// for the even ones. Even black rows thus sit 8 columns on from odd ones. They count 600 dpi
// columns and are halved at 300 dpi.
const int i320_shift[4][2] = {{0, 8}, {241, 247}, {274, 279}, {209, 214}};
const int ip1500_offset[4] = {0, 240, 272, 208};
const int ip2200_offset[4] = {0, -880, -848, -816};
// Groups are numbered 0 K, 1 Y, 2 M, 3 C. Ink 1 is therefore C on both models, while inks 2 and 3
// are Y and M on the ip1500 but M and Y on the ip2200.
const int ip1500_group[4] = {0, 3, 1, 2}; // printer ink number -> K, Y, M, C group
const int ip2200_group[4] = {0, 3, 2, 1};

// A pass row's line for the pass at head position P.
long line_of(const head_model& m, long P, bool black_pass, int group, int row) {
    const int offset = black_pass ? m.first_offset : m.group_offset[group];
    return P + (long)m.interleave * (offset + row);
}

// Dots are kept by nozzle row until the pass is complete, because the line also depends on whether
// it is a black pass, and for the wide models that is settled only after sweep data have been
// read.
struct pass_rows {
    // rows of a pass: pixel columns by (group, row)
    std::map<std::pair<int, int>, std::set<int>> bits;
};

// Moves a finished pass into the page. A column already set on the same line and group was printed
// by an earlier pass, which breaks the rule of one pass per pixel. The function then stops, so one
// misplaced pass gives one message and not thousands.
void merge_pass(decoded& out, const head_model& m, long P, bool black_pass, const pass_rows& pr) {
    for (const auto& e : pr.bits) {
        if (e.second.empty())
            continue;
        const long y = line_of(m, P, black_pass, e.first.first, e.first.second);
        auto& dst = out.pixels[{e.first.first, y}];
        for (int x : e.second)
            if (!dst.insert(x).second) {
                out.problems.push_back("pixel " + std::to_string(x) + " of group " +
                                       std::to_string(e.first.first) + " line " +
                                       std::to_string(y) + " printed twice");
                return;
            }
    }
}

// Decodes a host-based stream.
decoded decode_z(const std::string& s, const head_model& m, bool wide, bool ip2200, int z_pad,
                 int origin, int margin, bool x300) {
    // wide selects the ip1500 and ip2200 layout, z_pad is the number of bytes between media word
    // and kind, origin turns head positions into page columns, and margin is the extra run of a
    // wide reverse sweep. Decoding ends at the first malformed command and returns what was merged
    // up to then.
    decoded out;
    long fed = 0;
    size_t i = 0;
    while (i < s.size() && s[i] == 0)
        i++;
    // Sweep state.
    int first = 0, last = 0, blocks = 0, block_no = 0, small = 0;
    bool reverse = false, colour_sweep = false, black_ink = false;
    bool pending_pass = false;
    bool black_pass = false;
    long pass_P = 0;
    pass_rows pr;
    // Merges with the pass_P and black_pass of the pass now open, so it has to run before either
    // changes for the next one. Without an open pass it just clears the rows.
    auto finish_pass = [&]() {
        if (pending_pass)
            merge_pass(out, m, pass_P, black_pass, pr);
        pr.bits.clear();
        pending_pass = false;
    };
    while (i < s.size()) {
        canon_stream::command cmd;
        std::string problem;
        // next_command() moves i past the command it returns, so i stands on the first byte after
        // the payload. The sweep data below are read from there.
        if (!canon_stream::next_command(s, i, cmd, problem)) {
            out.problems.push_back(problem);
            return out;
        }
        if (cmd.kind != '(' || cmd.letter != 'z')
            continue;
        const std::string& payload = cmd.payload;
        const size_t n = payload.size();
        // The payload opens with the media word and the padding; the kind follows at h and the
        // letter at h + 1. With one pad byte, 18 01 00 01 'd' gives h = 3 and the letter at index
        // 4.
        const size_t h = 2 + (size_t)z_pad;
        if (n < h + 2) {
            out.problems.push_back("short ESC ( z");
            return out;
        }
        const char zl = payload[h + 1];
        const std::string args = payload.substr(h + 2);
        out.z_commands.push_back(std::string(1, zl) + args);
        switch (zl) {
        case 'n': {
            const int f = le16(args, 0);
            // On the wide models a feed of 0 with a zero third argument leaves the pass open, so
            // the sweeps before and after it count as one pass. Every other feed closes the pass
            // first.
            if (f != 0 || args[2] != 0 || !wide) {
                finish_pass();
                fed += f;
            }
            break;
        }
        case 'o': {
            const int a = le16(args, 0), b = le16(args, 2);
            // A sweep is announced by its start and end positions, and a start beyond the end
            // means that the head runs back. first and last are page columns in rising order
            // either way.
            reverse = a > b;
            if (!wide) {
                // Positions of a reverse i320 sweep lie 7 columns further on, which is taken off
                // again. Forward, 498 and 698 with an origin of -406 give columns 92 to 292.
                first = reverse ? b - 7 + origin : a + origin;
                last = reverse ? a - 7 + origin : b + origin;
                blocks = (unsigned char)args[8];
                colour_sweep = args[5] == 1;
                // On the i320 a black sweep opens a new pass each time, whereas a colour sweep
                // joins the one still open. That is how black printed with the colour nozzles and
                // the colours themselves end up in one pass.
                if (!colour_sweep) {
                    finish_pass();
                    black_pass = args[6] == 1;
                } else if (!pending_pass) {
                    black_pass = false;
                }
            } else {
                // The head runs 24 columns past the data at the end of a wide sweep, and a reverse
                // sweep has margin added to both positions. Both are removed to get the columns
                // that the blocks cover.
                first = reverse ? b - margin + 24 + origin : a + origin;
                last = reverse ? a - margin + origin : b - 24 + origin;
                blocks = (unsigned char)args[8];
                small = (unsigned char)args[9];
                colour_sweep = args[5] == 1;
            }
            // Black has to be announced anew for each sweep, by a 'p' command between this one and
            // the data.
            black_ink = false;
            block_no = 0;
            pending_pass = true;
            pass_P = -m.head_height + fed * m.feed_den / m.feed_num;
            out.sweeps++;
            break;
        }
        case 'p':
            if (args[0] == 0x10)
                black_ink = true;
            break;
        case 's': {
            const int length = le16(args, 0);
            // The data follow the command and are not part of its payload, so next_command() has
            // not checked that they are all there.
            if (i + (size_t)length > s.size()) {
                out.problems.push_back("sweep data past the stream end");
                return out;
            }
            const int bc = wide ? 128 : 256;
            const int done = bc * block_no;
            // The last block of a sweep takes what is left: columns 92 to 292 are 201 columns and
            // fill one i320 block of up to 256.
            const int columns = std::min(bc, last - first + 1 - done);
            // Blocks follow the head, so in a reverse sweep block 0 holds the rightmost columns.
            const int start = reverse ? last - done : first + done;
            // Both the announced number of blocks and the announced width limit the data. A block
            // beyond either of them is an error even if its bytes could be unpacked.
            if (columns <= 0 || block_no >= blocks) {
                out.problems.push_back("more blocks than the sweep announced");
                return out;
            }
            block_no++;
            size_t k = i;
            const size_t end = i + (size_t)length;
            // Sections carry no label of their own. Their meaning follows from the order alone, so
            // the two lists must name them exactly as the stream stores them.
            std::vector<int> groups; // pass groups in stream order, per section
            std::vector<int> halves; // first row of each section, -1: all rows
            if (!wide) {
                if (colour_sweep) {
                    // An i320 colour block has six sections: C, M and Y, each with its odd rows
                    // before its even ones.
                    for (int g = 3; g >= 1; g--)
                        for (int hf = 0; hf < 2; hf++) {
                            groups.push_back(g);
                            halves.push_back(hf == 0 ? 1 : 0);
                        }
                } else {
                    groups = {0, 0};
                    halves = {1, 0};
                }
            } else {
                const bool with_black = black_ink;
                std::vector<int> numbers;
                // Ink numbers run from 0 to 3 with black and colour, from 1 to 3 for colour alone
                // and just 0 for black alone. A sweep with neither gives an empty list, and any
                // data it carries are then reported by the length check.
                const int lo = with_black ? 0 : 1, hi = colour_sweep ? 3 : 0;
                for (int q = lo; q <= hi; q++)
                    numbers.push_back(q);
                // The ip1500 stores the highest ink number first, which makes the order M, Y, C,
                // K.
                if (!ip2200)
                    std::reverse(numbers.begin(), numbers.end());
                for (int q : numbers) {
                    const int g = ip2200 ? ip2200_group[q] : ip1500_group[q];
                    // The ip2200 colours have one section with all rows; its black is split into
                    // two halves.
                    if (ip2200 && q != 0) {
                        groups.push_back(g);
                        halves.push_back(-1);
                    } else {
                        // The ip1500 stores even rows first, except for its colours in a
                        // small-drop sweep, where the odd rows lead.
                        const bool odd_first = !ip2200 && small && q != 0;
                        groups.push_back(g);
                        halves.push_back(odd_first ? 1 : 0);
                        groups.push_back(g);
                        halves.push_back(odd_first ? 0 : 1);
                    }
                }
            }
            for (size_t sec = 0; sec < groups.size(); sec++) {
                std::string raw, problem;
                if (!canon_stream::unpack(s, k, end, true, raw, problem)) {
                    out.problems.push_back(problem);
                    return out;
                }
                if (wide && !ip2200) {
                    // The section ends with E2 00 (a run of 31 zero bytes) and 80.
                    if (raw.size() < 31 ||
                        raw.find_first_not_of('\0', raw.size() - 31) != std::string::npos) {
                        out.problems.push_back("ip1500 section without its E2 00 end");
                        return out;
                    }
                    // The end mark has to go before the size is used, since the number of nozzle
                    // rows is worked out from it and 31 extra bytes would falsify it.
                    raw.resize(raw.size() - 31);
                }
                const int g = groups[sec];
                if (!wide) {
                    int shift = i320_shift[g][halves[sec] == 1 ? 0 : 1];
                    if (x300)
                        shift /= 2;
                    // i320 data run column by column with equal bytes in each, so a remainder
                    // means that the columns can't be told apart.
                    if (raw.size() % (size_t)columns) {
                        out.problems.push_back("i320 section not a whole number of columns");
                        return out;
                    }
                    const int bytes = (int)raw.size() / columns;
                    for (int c = 0; c < columns; c++) {
                        const int column = reverse ? start - c : start + c;
                        // Bits count from the lowest one up, and a section holds every second row.
                        // Bit 3 of byte 1 is b = 11, which is row 23 in an odd section and row 22
                        // in an even one.
                        for (int b = 0; b < bytes * 8; b++)
                            if ((unsigned char)raw[(size_t)(c * bytes + b / 8)] >> (b % 8) & 1)
                                pr.bits[{g, halves[sec] + 2 * b}].insert(column + shift);
                    }
                } else {
                    // Wide data come in units of 16 columns, two bytes per nozzle row, with the
                    // last unit filled up: 100 columns take 7 units. The row count isn't stored
                    // and follows from the unpacked size.
                    const int units = (columns + 15) / 16;
                    const int per_unit = (int)raw.size() / units;
                    const int rows = per_unit / 2;
                    const int step = halves[sec] < 0 ? 1 : 2;
                    const int row0 = halves[sec] < 0 ? 0 : halves[sec];
                    int offset = ip2200 ? ip2200_offset[g] : ip1500_offset[g];
                    if (x300)
                        offset /= 2;
                    for (int u = 0; u < units; u++) {
                        const int unit = reverse ? start - 16 * u : start + 16 * u;
                        for (int r = 0; r < rows; r++) {
                            for (int j = 0; j < 16; j++) {
                                const unsigned char byte =
                                    (unsigned char)raw[(size_t)(u * per_unit + 2 * r + j / 8)];
                                // Going forward the highest bit is the first column. In a reverse
                                // sweep the bits are mirrored, and j counts to the left from the
                                // unit's right edge.
                                const bool on =
                                    reverse ? (byte >> (j % 8)) & 1 : (byte >> (7 - j % 8)) & 1;
                                if (on)
                                    pr.bits[{g, row0 + step * r}].insert(
                                        (reverse ? unit - j : unit + j) + offset);
                            }
                        }
                    }
                    // The pass kind from its rows: a black pass has all nozzles.
                    black_pass = !colour_sweep && rows * (step == 2 ? 2 : 1) == m.nozzles &&
                                 m.nozzles != m.colour_nozzles;
                }
            }
            // Unpacking has to end exactly where the length field says. i still marks the start of
            // the data here, so k - i is the size really used.
            if (k != end) {
                out.problems.push_back("z s length " + std::to_string(length) +
                                       " but its data take " + std::to_string(k - i));
                return out;
            }
            // Steps over the data; otherwise their bytes would be read as commands.
            i = end;
            break;
        }
        case 'N':
            finish_pass();
            break;
        default:
            break;
        }
    }
    // Also merges a pass that no feed or 'N' has closed by the end of the stream.
    finish_pass();
    return out;
}

// Decodes an S200 stream: ESC ( e 04 feeds, ESC ( r starts a pass, ESC ( e
// 02 00 00 01 steps a nozzle row, ESC ( A rows (K black pass; D, Y, M, C).
decoded decode_s200(const std::string& s, const head_model& m) {
    decoded out;
    size_t i = 0;
    while (i < s.size() && s[i] == 0)
        i++;
    long fed = 0, P = 0;
    int row = 0;
    while (i < s.size()) {
        canon_stream::command cmd;
        std::string problem;
        if (!canon_stream::next_command(s, i, cmd, problem)) {
            out.problems.push_back(problem);
            return out;
        }
        if (cmd.kind != '(')
            continue;
        const char letter = cmd.letter;
        const std::string& payload = cmd.payload;
        const size_t n = payload.size();
        // Two forms of ESC ( e are told apart by payload length. The four-byte form feeds the
        // paper, with the high byte first, unlike the numbers in ESC ( z, and the next pass starts
        // again at nozzle row 0.
        if (letter == 'e' && n == 4) {
            fed += ((unsigned char)payload[2] << 8) | (unsigned char)payload[3];
            P = -m.head_height + fed * m.feed_den / m.feed_num;
            row = 0;
        } else if (letter == 'e' && n == 2) {
            // Rows without dots are skipped by this step alone, so it has to be counted even when
            // no ESC ( A comes between two of them.
            row++;
        } else if (letter == 'r' && n == 3) {
            out.passes++;
        } else if (letter == 'A') {
            std::string data, problem;
            // The payload starts with the ink letter, so the packed data begin one byte after it
            // and end at i.
            size_t k = i - n + 1;
            if (!canon_stream::unpack(s, k, i, false, data, problem)) {
                out.problems.push_back(problem);
                return out;
            }
            if (i >= s.size() || s[i] != '\r') {
                out.problems.push_back("ESC ( A not ended by CR");
                return out;
            }
            const char l = payload[0];
            // K and D both print black. K is the pass with all black nozzles, D is black printed
            // along with the colours, and the two start at the same row offset on this head.
            const bool black_pass = l == 'K';
            const int g = l == 'K' || l == 'D' ? 0 : l == 'Y' ? 1 : l == 'M' ? 2 : 3;
            const long y = line_of(m, P, black_pass, g, row);
            auto& dst = out.pixels[{g, y}];
            // Columns need no origin or shift here: the highest bit of the first byte is column 0
            // of the page.
            for (size_t b = 0; b < data.size() * 8; b++)
                if ((unsigned char)data[b / 8] >> (7 - b % 8) & 1)
                    if (!dst.insert((int)b).second) {
                        out.problems.push_back("line " + std::to_string(y) + " printed twice");
                        return out;
                    }
        }
    }
    return out;
}

const int group_colours[4] = {CANON_K, CANON_Y, CANON_M, CANON_C};

// borderless sets all four page margins to 0, which also changes the column origin the test
// expects.
struct page_case {
    const char* name;
    head_model head;
    int dpi_x, dpi_y;
    bool borderless;
};

// A page of 1-bit K, C, M, Y lines.
std::vector<std::vector<std::string>> weave_page(int pixels, int bytes, int lines, int pattern,
                                                 unsigned seed) {
    // A fixed seed gives the same page on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<std::vector<std::string>> page((size_t)lines,
                                               std::vector<std::string>(4, std::string()));
    for (int y = 0; y < lines; y++)
        for (int j = 0; j < 4; j++) {
            std::string& r = page[(size_t)y][(size_t)j];
            r.assign((size_t)bytes, 0);
            for (int i = 0; i < bytes; i++) {
                bool on;
                switch (pattern) {
                case 0:
                    on = rng() % 3 == 0;
                    break;
                case 1: // black text lines, colour blocks
                    on = j == 0 ? (y / 9) % 2 == 0 : (y / 60 + j) % 3 == 0 && i < bytes / 2;
                    break;
                default: // black only
                    on = j == 0 && rng() % 5 == 0;
                    break;
                }
                // Setting the lowest bit keeps a chosen byte from coming out as 0.
                if (on)
                    r[(size_t)i] = (char)(rng() | 1);
            }
            // The print tool sets no bits past the width in the last byte.
            if (pixels % 8)
                r.back() = (char)(r.back() & (0xFF << (8 - pixels % 8)));
        }
    return page;
}

class CanonWeave : public gj_root_fixture {};

} // namespace

TEST_F(CanonWeave, WeaveModelsRebuildThePage) {
    // The offsets show where black lands. On the i320 a colour pass prints black from row 176 and
    // the colours from row 16, so the same pass puts black 160 lines further down. In the
    // borderless ip1500 case all offsets are 0, and black and colour passes cover the same lines.
    const page_case cases[] = {
        {"i320 600", {"i320", 320, 0, 128, {176, 16, 16, 16}, 1, 320, 2, 1}, 600, 600, false},
        {"ip1500 600", {"ip1500", 320, 0, 128, {176, 16, 16, 16}, 1, 320, 2, 1}, 600, 600, false},
        {"ip1500 borderless", {"ip1500", 96, 0, 96, {0, 0, 0, 0}, 1, 96, 2, 1}, 600, 600, true},
        {"ip2200 600", {"ip2200", 320, 80, 192, {192, 0, 0, 0}, 1, 400, 2, 1}, 600, 600, false},
        {"S200 720", {"S200", 64, 96, 24, {96, 0, 32, 64}, 2, 320, 1, 1}, 720, 720, false},
    };
    // 150 pixels need 19 bytes, of which the last holds 6 pixels and 2 padding bits. The width is
    // uneven on purpose for the handling of that last byte.
    const int pixels = 150, bytes = (pixels + 7) / 8;
    for (const page_case& c : cases) {
        for (int pattern = 0; pattern < 3; pattern++) {
            SCOPED_TRACE(std::string(c.name) + " pattern " + std::to_string(pattern));
            docinfo doc = canon_stream::synthesized_doc(c.head.id, 0, 1);
            doc.param[2] = 0x1234; // media word
            // Quality 2: every i320 black sweep goes forward.
            pageinfo page = canon_stream::synthesized_page(c.dpi_x, c.dpi_y, {2, 1});
            if (c.borderless)
                page.minmargin_left = page.minmargin_right = page.minmargin_top =
                    page.minmargin_bottom = 0;
            pageblock_set(page, PAGEBLOCK_PIXELS, pixels);
            // More lines than the tallest head in the table (400), so a page can't be printed
            // without feeds and several passes.
            const int lines = 700;
            pageblock_set(page, PAGEBLOCK_ROWS, lines);
            // This order matches the decoder's group numbers, so that channel g of a line can be
            // compared directly with group g.
            channelinfo ch = print_road::make_channels({CANON_K, CANON_Y, CANON_M, CANON_C}, 1);
            auto rows = weave_page(pixels, bytes, lines, pattern, 21u + (unsigned)pattern);
            canon_class d;
            print_road::memory_port port;
            ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
            ASSERT_EQ(d.begin_page(&page, &ch), 0);
            ASSERT_TRUE(d.raster());
            // Both decoders start the head at minus head_height, which holds only if the driver
            // delays its output by the same number of lines.
            EXPECT_EQ(d.raster()->max_delay, c.head.head_height);
            // Column of head position 0. With a left margin of 134/1000 inch, 80 columns at 600
            // dpi, it is -386 - 80 = -466 for the ip1500 and -114 - 80 = -194 for the ip2200.
            // Borderless pages shift it by 46, giving -340 for the ip1500, and the i320 has a
            // fixed -406.
            const int o = d.raster()->wide_columns ? (d.raster()->ip2200_mode ? -114 : -386) -
                                                         (int)(page.minmargin_left * 600 / 1000) +
                                                         (d.raster()->borderless ? 46 : 0)
                                                   : -406;
            for (int y = 0; y < lines; y++) {
                std::vector<std::vector<uint8_t>> data;
                for (const std::string& r : rows[(size_t)y])
                    data.emplace_back(r.begin(), r.end());
                lineinfo l = print_road::make_line(ch, data);
                ASSERT_EQ(d.addline(&l), 0) << y;
            }
            ASSERT_EQ(d.end_page(), 0);
            ASSERT_EQ(d.end_document(), 0);
            // The bytes are decoded only after page, document and port have been finished in this
            // order, as the last passes come out at the end of the page.
            ASSERT_EQ(port.flush(), 0);
            const bool s200 = !strcmp(c.head.id, "S200");
            decoded out = s200 ? decode_s200(port.bytes, c.head)
                               : decode_z(port.bytes, c.head, strcmp(c.head.id, "i320") != 0,
                                          !strcmp(c.head.id, "ip2200"),
                                          strcmp(c.head.id, "ip2200") != 0, o, 40, false);
            for (const std::string& p : out.problems)
                ADD_FAILURE() << p;
            // Expected pixels: the set bits of the lines within the width.
            pixel_map want;
            for (int y = 0; y < lines; y++)
                for (int g = 0; g < 4; g++) {
                    const std::string& r = rows[(size_t)y][(size_t)g];
                    std::set<int> px;
                    for (int x = 0; x < pixels; x++)
                        if ((unsigned char)r[(size_t)(x / 8)] >> (7 - x % 8) & 1)
                            px.insert(x);
                    // Lines without dots are left out on both sides, since the decoder has no
                    // entry for a line that no pass touched.
                    if (!px.empty())
                        want[{g, y}] = px;
                }
            pixel_map got;
            for (const auto& e : out.pixels) {
                std::set<int> px;
                // Only columns right of the page are dropped. One left of column 0 stays in and
                // makes the line differ.
                for (int x : e.second)
                    if (x < pixels) // the padding bits of the last byte are not pixels
                        px.insert(x);
                if (!px.empty())
                    got[e.first] = px;
            }
            // The loop below runs over the wanted lines, so a line printed where the page has none
            // shows up in this count alone.
            EXPECT_EQ(got.size(), want.size());
            int shown = 0;
            for (const auto& e : want) {
                auto it = got.find(e.first);
                // Reports the first four bad lines; one shifted pass would otherwise fill the log.
                if ((it == got.end() || it->second != e.second) && shown++ < 4)
                    ADD_FAILURE() << "group " << e.first.first << " line " << e.first.second
                                  << (it == got.end() ? " missing" : " differs");
            }
            if (!s200) {
                ASSERT_FALSE(out.z_commands.empty());
                EXPECT_EQ(out.z_commands.front(), "H");
                EXPECT_EQ(out.z_commands.back(), "N");
                // ip1500 without a left margin... here 134/1000 inch: the first
                // forward black sweep starts at column 0 widened by 32:
                // ((0 - o) & ~15) - 32 from the origin.
                if (!strcmp(c.name, "ip1500 600") && pattern == 2) {
                    for (const std::string& z : out.z_commands)
                        if (z[0] == 'o') {
                            EXPECT_EQ((unsigned char)z[1] | (unsigned char)z[2] << 8,
                                      ((0 - o) & ~15) - 32);
                            break;
                        }
                }
            }
            (void)group_colours;
        }
    }
}

// The page commands of an i320 at 300 dpi and the media word in every
// ESC ( z; the ip1500's first black position; the small-drop pass that
// cannot print.
TEST_F(CanonWeave, PageCommandsPositionsAndTheSmallDropRefusal) {
    docinfo doc = canon_stream::synthesized_doc("i320", 0, 0);
    doc.param[2] = 0x0118;
    pageinfo page = canon_stream::synthesized_page(300, 300, {});
    pageblock_set(page, PAGEBLOCK_PIXELS, 64);
    channelinfo ch = print_road::make_channels({CANON_K, CANON_Y, CANON_M, CANON_C}, 1);
    {
        // Each block has its own driver and port, but doc and page are shared. What one block's
        // set-up changes in them still holds for the next.
        canon_class d;
        print_road::memory_port port;
        ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
        ASSERT_EQ(d.begin_page(&page, &ch), 0);
        ASSERT_EQ(d.end_page(), 0);
        ASSERT_EQ(port.flush(), 0);
        const std::string& s = port.bytes;
        // ESC ( z, length, media word low then high, pad, kind, letter, arguments.
        EXPECT_NE(s.find(std::string("\x1b(z\x09\x00\x18\x01\x00\x01"
                                     "d\xb0\x04\x2c\x01",
                                     14)),
                  std::string::npos);
        EXPECT_NE(
            s.find(std::string("\x1b(z\x0b\x00\x18\x01\x00\x01h\x00\x00\x00\x00\x00\x00", 16)),
            std::string::npos);
        EXPECT_NE(s.find(std::string("\x1b(z\x05\x00\x18\x01\x00\x00N", 10)), std::string::npos);
        // The form feed must come directly after the last ESC ( e and before ESC ( b, which one
        // search over the joined bytes checks.
        EXPECT_NE(s.find(std::string("\x1b(e\x02\x00\x00\x01\x0c\x1b(b\x01\x00\x00", 14)),
                  std::string::npos);
    }
    // ip1500 at 600 dpi, 3600 dpi small drops: a colour pass with black in it.
    snprintf(doc.id, sizeof doc.id, "ip1500");
    page.printerdpi_x = page.ditherdpi_x = 600;
    page.printerdpi_y = page.ditherdpi_y = 4800; // drop mode 1: small drops everywhere
    {
        canon_class d;
        print_road::memory_port port;
        ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
        ASSERT_EQ(d.begin_page(&page, &ch), 0);
        // The refusal may come from addline() once enough lines for a pass are there, or not until
        // end_page() prints the rest. Either way the first error is kept.
        int rc = 0;
        // All four inks are solid over 64 pixels, so that black and colour are wanted in the same
        // place.
        std::vector<std::vector<uint8_t>> data(4, std::vector<uint8_t>(8, 0xFF));
        lineinfo l = print_road::make_line(ch, data);
        for (int y = 0; y < 3000 && rc == 0; y++)
            rc = d.addline(&l);
        if (rc == 0)
            rc = d.end_page();
        EXPECT_EQ(rc, ERR_INVALID);
        EXPECT_NE(log_text().find("canon::head_print_ip1500: can't print small color drops & "
                                  "black ink in one pass"),
                  std::string::npos);
    }
    // ip1500 with no left margin at 600 dpi: a forward black sweep starts at 352.
    snprintf(doc.id, sizeof doc.id, "ip1500");
    page.minmargin_left = 0;
    // Back to 600 dpi, as the small drops of the block above would still be in force.
    page.printerdpi_y = page.ditherdpi_y = 600;
    {
        canon_class d;
        print_road::memory_port port;
        ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
        ASSERT_EQ(d.begin_page(&page, &ch), 0);
        // 0x0F sets the right half of each byte, so pixel 63 is the last one printed. The three
        // empty colours leave a black sweep.
        std::vector<std::vector<uint8_t>> data = {std::vector<uint8_t>(8, 0x0F), {}, {}, {}};
        lineinfo l = print_road::make_line(ch, data);
        ASSERT_EQ(d.addline(&l), 0);
        ASSERT_EQ(d.end_page(), 0);
        ASSERT_EQ(port.flush(), 0);
        const size_t at = port.bytes.find(std::string("\x1b(z\x0f\x00\x18\x01\x00\x01o", 10));
        ASSERT_NE(at, std::string::npos);
        // (386 & ~15) - 32 = 384 - 32 = 352, which is 0x160 and is sent low byte first. The end
        // position follows in the next two bytes.
        EXPECT_EQ(port.bytes.substr(at + 10, 2), "\x60\x01");
        // Last black column 63: ((63 + 386) & ~15) + 55 = 503.
        EXPECT_EQ(port.bytes.substr(at + 12, 2), "\xf7\x01");
    }
    // i320: a black pass with pixels 100 to 300 on its first (even) row, whose
    // nozzles sit 8 columns on: columns 92 to 292, one block of 201 columns.
    snprintf(doc.id, sizeof doc.id, "i320");
    page.minmargin_left = 134;
    pageblock_set(page, PAGEBLOCK_PIXELS, 400);
    {
        canon_class d;
        print_road::memory_port port;
        ASSERT_EQ(d.begin_document(&port.port, &doc), 0);
        ASSERT_EQ(d.begin_page(&page, &ch), 0);
        std::vector<uint8_t> k(50, 0);
        for (int x = 100; x <= 300; x++)
            k[(size_t)x / 8] = (uint8_t)(k[(size_t)x / 8] | 0x80 >> (x % 8));
        std::vector<std::vector<uint8_t>> data = {k, {}, {}, {}};
        lineinfo l = print_road::make_line(ch, data);
        ASSERT_EQ(d.addline(&l), 0);
        ASSERT_EQ(d.end_page(), 0);
        ASSERT_EQ(port.flush(), 0);
        // z o: 92 + 406, 292 + 406, 01 00 01 00, B = 1.
        EXPECT_NE(port.bytes.find(std::string("\x1b(z\x0e\x00\x18\x01\x00\x01o"
                                              "\xf2\x01\xba\x02\x01\x00\x01\x00\x01",
                                              19)),
                  std::string::npos);
        // Counts the data commands themselves, so that the stream is checked against the one block
        // announced. Moving on by one byte after each match keeps the search from finding it
        // again.
        size_t blocks = 0;
        for (size_t at = 0;
             (at = port.bytes.find(std::string("\x1b(z\x07\x00\x18\x01\x00\x02s", 10), at)) !=
             std::string::npos;
             at++)
            blocks++;
        EXPECT_EQ(blocks, 1u);
    }
    // A model outside the family is refused by the weave set-up.
    canon_class d;
    canon_raster r(&d);
    EXPECT_EQ(r.init_weaving(), ERR_INVALID);
}
