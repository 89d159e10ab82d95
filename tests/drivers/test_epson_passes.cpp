// Epson passes: black passes printed in groups behind group marks when the
// page is printed without weave, the dots of rows that two passes cover
// shared between them, and the fixed borderless media commands of the
// R200, R220 and RX600. The stream is rebuilt by the decoder of
// escp2_decoder.h: the dots of all passes on a row together must be the
// input row, and no dot may be printed twice.
#include <cstring>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "epson_page_check.h"
#include "escp2_decoder.h"
#include "print_road.h"

namespace {

using namespace epson_page;

class EpsonPasses : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
};

struct mode {
    const char* what;
    int level, X, Y, M, nozzles, pitch;
};

// Page records of the sample description with the geometry of a mode.
struct mode_pages {
    docinfo doc;
    pageinfo page;
    explicit mode_pages(const mode& m) {
        mode_records(&doc, &page, m.level, m.X, m.Y, m.M, m.nozzles, m.pitch);
    }
};

// The stream in print order: each raster block with the last group mark
// before it (-1 none) and whether a mark came since the block before.
struct marked_block {
    const escp2::raster_block* block;
    int mark;
    bool marked;
};
std::vector<marked_block> marked_blocks(const escp2::stream& st) {
    std::vector<marked_block> out;
    size_t m = 0;
    int last = -1;
    for (size_t b = 0; b < st.blocks.size(); b++) {
        bool marked = false;
        for (; m < st.group_marks.size() && st.group_marks[m].blocks <= b; m++) {
            last = st.group_marks[m].complete;
            marked = true;
        }
        out.push_back({&st.blocks[b], last, marked});
    }
    return out;
}

TEST_F(EpsonPasses, BlackPassesWithoutWeavePrintInGroupsBehindGroupMarks) {
    const mode modes[] = {
        {"720 dpi, 8 rows between nozzles", 21, 720, 720, 0x10, 180, 90},
        {"360 dpi, 4 rows between nozzles, level 1", 1, 360, 360, 0x10, 48, 90},
        {"1440x720, two x passes", 21, 1440, 720, 0x20, 96, 180},
    };
    for (const mode& m : modes) {
        SCOPED_TRACE(m.what);
        mode_pages rec(m);
        docinfo& doc = rec.doc;
        pageinfo& page = rec.page;
        const int s = m.Y / m.pitch, xp = m.M >> 4;
        const int unit = 720 / m.Y; // vertical units a row
        const std::string black_mark = "\x1b(K\x03\x00\x00\x01\x01";
        for (int pattern : {0, 2}) {
            // A black page. After a complete mark come the passes of its
            // group: at most s, of s consecutive tops.
            run_result r;
            print_page(doc, page, print_road::make_channels({4}, 2), {97, 1500, pattern, 5u}, r);
            ASSERT_EQ(r.rc, 0) << log_text();
            check_rebuilt(r, m.level);
            const escp2::stream st = escp2::decode(r.stream, epson_bytes(EPSON_EJL_ENTRY_A));
            EXPECT_NE(r.stream.find(black_mark), std::string::npos);
            int in_group = 0, complete_groups = 0;
            long first_top = 0;
            for (const marked_block& b : marked_blocks(st)) {
                const long top = b.block->y_units / unit;
                if (b.marked) {
                    in_group = 0;
                    first_top = top;
                    complete_groups += b.mark;
                }
                if (b.mark == 1) {
                    EXPECT_LE(++in_group, s) << "more passes than a group holds";
                    EXPECT_LT(top - first_top, s) << "a group of passes that are not neighbours";
                } else {
                    EXPECT_GT(xp, 1) << "a black pass outside a complete group";
                }
            }
            EXPECT_GT(complete_groups, 0);
            // With one x pass the passes come in groups from the top of the
            // page: s - 1 marks 0 while a group is collected, then 1.
            for (size_t i = 0; xp == 1 && i < st.group_marks.size(); i++)
                ASSERT_EQ(st.group_marks[i].complete, (int)((i + 1) % s == 0)) << "mark " << i;
        }
        // Bands of colour (400 rows, longer than a group covers with a head
        // of 24 nozzles) break the groups: a colour pass gets a mark 0 and
        // ends the group collected before it, which is then printed without
        // a complete mark.
        page.cartridge_param[0] = page.cartridge_param[2] = 24;
        run_result r;
        print_page(doc, page, print_road::make_channels({4, 5, 6}, 2), {97, 2000, 3, 9u}, r);
        ASSERT_EQ(r.rc, 0) << log_text();
        check_rebuilt(r, m.level);
        const escp2::stream st = escp2::decode(r.stream, epson_bytes(EPSON_EJL_ENTRY_A));
        int complete_groups = 0, black_outside = 0;
        bool colour_since_mark = false;
        for (const marked_block& b : marked_blocks(st)) {
            if (b.marked)
                colour_since_mark = false;
            const bool colour = (b.block->colour & 0xFF) != 0; // black is colour 0
            if (colour) {
                EXPECT_EQ(b.mark, 0) << "a colour pass in a group";
                colour_since_mark = true;
            } else if (b.mark == 1) {
                EXPECT_FALSE(colour_since_mark) << "a group mixes colour and black passes";
                complete_groups += b.marked;
            } else {
                black_outside++;
            }
        }
        EXPECT_GT(complete_groups, 0);
        EXPECT_GT(black_outside, 0);
    }
    // With weave, or one row between nozzles, there are no groups.
    for (const mode& m : {mode{"weave", 21, 720, 720, 0x11, 180, 90},
                          mode{"one row between nozzles", 21, 360, 360, 0x10, 48, 360}}) {
        SCOPED_TRACE(m.what);
        mode_pages rec(m);
        docinfo& doc = rec.doc;
        pageinfo& page = rec.page;
        run_result r;
        print_page(doc, page, print_road::make_channels({4}, 2), {97, 600, 0, 5u}, r);
        ASSERT_EQ(r.rc, 0) << log_text();
        check_rebuilt(r, m.level);
        EXPECT_TRUE(escp2::decode(r.stream, epson_bytes(EPSON_EJL_ENTRY_A)).group_marks.empty());
    }
    EXPECT_EQ(support_object->memcount(), 0);
}

// The sharing rule for a row that pass a and a later pass f cover, f holding
// the row: each of f's dots lowers a sum by rate; a dot moves to a when the
// sum falls below -100, which then rises by 100. Returns a's pixels.
std::vector<int> share_of_a(const std::vector<int>& row, int rate) {
    std::vector<int> a(row.size(), 0);
    int acc = 0;
    for (size_t k = 0; k < row.size(); k++) {
        if (!row[k])
            continue;
        acc -= rate;
        if (acc < -100) {
            a[k] = row[k];
            acc += 100;
        }
    }
    return a;
}

TEST_F(EpsonPasses, RowsThatTwoPassesCoverShareTheirDotsByTheNozzlesPlaces) {
    const mode modes[] = {
        {"720 dpi weave, 159 of 180 nozzles", 21, 720, 720, 0x11, 180, 90},
        {"1440x720 two x passes", 21, 1440, 720, 0x21, 180, 90},
        {"1440 dpi, 12 rows between nozzles", 4021, 1440, 1440, 0x11, 180, 120},
    };
    for (const mode& m : modes) {
        SCOPED_TRACE(m.what);
        mode_pages rec(m);
        docinfo& doc = rec.doc;
        pageinfo& page = rec.page;
        run_result r;
        print_page(doc, page, print_road::make_channels({4, 5}, 2), {131, 2400, 0, 17u}, r);
        ASSERT_EQ(r.rc, 0) << log_text();
        rebuilt_rows rebuilt;
        check_rebuilt(r, m.level % 1000, &rebuilt); // every dot once, the page complete
        const weave_info& w = r.weave;
        const int s = w.nozzlespacing, N = w.nozzles_per_row, xp = w.xpasses;
        ASSERT_LT(w.used_nozzles, N);
        // Rows of two passes: the shares of a (the lower top) follow the rate
        // of both nozzles' places; a pass above row s is a regular one.
        int regular_pairs = 0, top_pairs = 0;
        for (const auto& e : rebuilt) {
            const int ch = std::get<0>(e.first), y = std::get<1>(e.first),
                      c0 = std::get<2>(e.first);
            const std::vector<printed_row>& by = e.second;
            const int line = y - w.top_feed; // the input line printed on row y
            if (by.size() != 2 || line < 0 || line >= (int)r.rows.size())
                continue;
            const printed_row& a = by[0].top < by[1].top ? by[0] : by[1];
            const printed_row& f = by[0].top < by[1].top ? by[1] : by[0];
            std::vector<int> input, got_a, got_f;
            for (int k = 0; c0 + k * xp < w.page_pixels; k++) {
                input.push_back(pixel(r.rows[(size_t)line][(size_t)ch], c0 + k * xp, w.bits));
                got_a.push_back(pixel(a.row, k, w.bits));
                got_f.push_back(pixel(f.row, k, w.bits));
            }
            const bool a_regular = a.top >= s, f_regular = f.top >= s;
            const int q = 100 - a.nozzle * 100 / N, qf = f.nozzle * 100 / N;
            int rate = (100 * q + 1000) / (q + qf + 20);
            if (f_regular && !a_regular)
                rate = rate / 4;
            else if (a_regular && !f_regular)
                rate = (rate + 300) / 4;
            ASSERT_EQ(got_a, share_of_a(input, rate))
                << "row " << y << " channel " << ch << " nozzles " << a.nozzle << " and "
                << f.nozzle << " rate " << rate;
            for (size_t k = 0; k < input.size(); k++)
                ASSERT_EQ(got_f[k], got_a[k] ? 0 : input[k]) << "row " << y << " pixel " << k;
            (a_regular ? regular_pairs : top_pairs)++;
        }
        // The overlap of each regular pass with the next one of its phase,
        // and the passes that start the page with the first regular ones.
        EXPECT_GT(regular_pairs, 0);
        EXPECT_GT(top_pairs, 0);
    }
    EXPECT_EQ(support_object->memcount(), 0);
}

TEST_F(EpsonPasses, BorderlessPagesBelowLevel21CarryTheModelsFixedMediaCommands) {
    struct model_case {
        const char* model;
        int size; // bytes of the fixed series
    } const models[] = {{"R200", 84}, {"R220", 86}, {"RX600", 80}};
    for (const model_case& c : models)
        for (int level : {19, 20, 21})
            for (bool borderless : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.model << " level " << level
                                                << (borderless ? " borderless" : " with borders"));
                mode_pages rec({"", level, 720, 720, 0x11, 180, 90});
                docinfo& doc = rec.doc;
                pageinfo& page = rec.page;
                memcpy(doc.id, c.model, strlen(c.model) + 1);
                if (borderless)
                    page.margin_left = page.margin_right = page.margin_top = page.margin_bottom = 0;
                run_result r;
                print_page(doc, page, print_road::make_channels({4, 5}, 2), {64, 120, 0, 3u}, r);
                ASSERT_EQ(r.rc, 0) << log_text();
                check_rebuilt(r, level);
                const escp2::stream st = escp2::decode(r.stream, epson_bytes(EPSON_EJL_ENTRY_A));
                // The remote commands of the page set-up: the media block lies
                // between the media and thickness settings (level 20) or the
                // job start (level 19) and "FP".
                std::vector<std::string> names;
                for (const std::string& cmd : st.remote)
                    names.push_back(cmd.substr(0, 2));
                size_t fp = 0;
                while (fp < names.size() && names[fp] != "FP")
                    fp++;
                ASSERT_LT(fp, names.size());
                size_t first = level >= 20 ? 3 : 1; // after JS and two SN at level 20
                std::vector<std::string> sn;
                for (size_t k = first; k < fp; k++)
                    if (names[k] == "SN")
                        sn.push_back(st.remote[k]);
                if (level < 21 && borderless) {
                    int series = 0;
                    for (const std::string& cmd : sn) {
                        // 00, the parameter number and a value of one or two bytes.
                        EXPECT_TRUE(cmd.size() == 5 || cmd.size() == 6);
                        EXPECT_EQ(cmd[2], '\0');
                        series += 4 + (int)cmd.size() - 2;
                    }
                    EXPECT_EQ(series, c.size);
                    EXPECT_GT(sn.size(), 9u);
                    EXPECT_EQ(st.remote[fp], std::string("FP\x00\xd5\xff", 5));
                } else if (level >= 21) {
                    EXPECT_EQ(sn, std::vector<std::string>{std::string("SN\0", 3)});
                } else {
                    EXPECT_TRUE(sn.empty());
                }
            }
    EXPECT_EQ(support_object->memcount(), 0);
}

} // namespace
