// Weave engine: the ring and start position of each head geometry, the
// steps on empty and black-only pages, the ring overflow, the shrinking of
// a pass that follows the last one by one line, and a differential check
// that every raster line with data reaches exactly one pass, on the nozzle
// row that the head geometry gives for it.
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "drivers/weave.h"
#include "foundation/errors.h"

namespace {

struct model_geometry {
    const char* name;
    weave_geometry g;
    int interleave;
    int head_height; // lines: the page-end flush steps
};

weave_geometry geometry(int nozzles, int first, int colour, int o0, int o1, int o2, int o3) {
    weave_geometry g{};
    g.nozzles = (uint16_t)nozzles;
    g.first_offset = (uint16_t)first;
    g.colour_nozzles = (uint16_t)colour;
    g.group_offset[0] = (uint16_t)o0;
    g.group_offset[1] = (uint16_t)o1;
    g.group_offset[2] = (uint16_t)o2;
    g.group_offset[3] = (uint16_t)o3;
    g.groups = 4;
    return g;
}

weave_lines lines(int width, int interleave) {
    weave_lines l{};
    l.width = width;
    l.line_bytes = (width + 7) / 8;
    l.line_count = 1000;
    l.interleave = interleave;
    for (uint16_t& b : l.bits)
        b = 1;
    return l;
}

// One raster line: per group its bytes (empty: no data).
struct test_line {
    std::string group[4];
};

weave_line record(int number, const test_line& t, int direction = 0) {
    weave_line l{};
    l.number = number;
    l.count = 1;
    l.direction = direction;
    l.all_empty = 1;
    for (int g = 0; g < 4; g++) {
        l.data[g] = t.group[g].empty() ? nullptr : (const uint8_t*)t.group[g].data();
        l.length[g] = (int32_t)t.group[g].size();
        if (!t.group[g].empty())
            l.all_empty = 0;
    }
    return l;
}

bool zero(const uint8_t* p, int n) {
    for (int i = 0; i < n; i++)
        if (p[i])
            return false;
    return true;
}

// Where the rows of a pass come from: the raster line of pass row k of
// group g.
int source_line(const weave_geometry& g, int interleave, const weave_pass& p, int group, int k) {
    const int offset = p.kind == 1 ? g.first_offset : g.group_offset[group];
    return p.head_pos + interleave * (offset + k);
}

class Weave : public gj_root_fixture {};

} // namespace

TEST_F(Weave, RingSizeAndStartPositionFollowTheHeadGeometry) {
    struct row {
        const char* name;
        weave_geometry g;
        int interleave, ring, head;
    } rows[] = {
        {"i320", geometry(320, 0, 128, 176, 16, 16, 16), 1, 640, -320},
        {"i320 at 1200 dpi", geometry(320, 0, 128, 176, 16, 16, 16), 2, 1280, -640},
        {"S200 at 720 dpi", geometry(64, 96, 24, 96, 0, 32, 64), 2, 640, -320},
        {"ip1500 borderless", geometry(96, 0, 96, 0, 0, 0, 0), 1, 192, -96},
        {"ip2200 at 1200 dpi", geometry(320, 80, 192, 192, 0, 0, 0), 2, 1600, -800},
        // A colour group further down the head than the black nozzles sizes the ring.
        {"colour below black", geometry(10, 0, 8, 20, 0, 0, 0), 3, 168, -84},
    };
    for (const row& r : rows) {
        weave w;
        ASSERT_EQ(w.set_geometry(r.g), 0);
        ASSERT_EQ(w.init(lines(100, r.interleave)), 0) << r.name;
        EXPECT_EQ(w.ring_size(), r.ring) << r.name;
        EXPECT_EQ(w.head_pos(), r.head) << r.name;
        EXPECT_EQ(w.fill(), 0) << r.name;
    }
    EXPECT_NE(log_text().find("initial head_pos=-320 num_scan_buffers=640 num_nozzle_buffers=320"),
              std::string::npos);
}

TEST_F(Weave, AnEmptyPageNeverMakesAPassAndFreesEveryLine) {
    weave w;
    w.set_geometry(geometry(320, 0, 128, 176, 16, 16, 16));
    ASSERT_EQ(w.init(lines(64, 1)), 0);
    test_line empty;
    for (int y = 0; y < 2000; y++) {
        ASSERT_EQ(w.send_line(record(y, empty)), 0) << y;
        const weave_pass* p = nullptr;
        ASSERT_EQ(w.get_head_any(&p), 0);
        EXPECT_EQ(p, nullptr) << y;
        EXPECT_EQ(w.fill(), 0) << y; // nothing pending: freed at once
    }
}

TEST_F(Weave, BlackOnlyLinesMakeOnlyBlackPassesAndColourMakesColourPasses) {
    for (int with_colour = 0; with_colour < 2; with_colour++) {
        weave w;
        const weave_geometry g = geometry(320, 0, 128, 176, 16, 16, 16);
        w.set_geometry(g);
        ASSERT_EQ(w.init(lines(64, 1)), 0);
        test_line t;
        t.group[0] = std::string(8, '\xF0');
        if (with_colour)
            t.group[2] = std::string(8, '\x0F');
        std::map<int, int> kinds;
        for (int y = 0; y < 1500 + 320; y++) {
            if (y < 1500) {
                ASSERT_EQ(w.send_line(record(y, t)), 0);
            }
            const weave_pass* p = nullptr;
            ASSERT_EQ(w.get_head_any(&p), 0);
            if (p)
                kinds[p->kind]++;
        }
        EXPECT_GT(kinds[1], 0);
        if (with_colour) {
            EXPECT_GT(kinds[0], 0);
        } else {
            EXPECT_EQ(kinds.count(0), 0u);
        }
        EXPECT_EQ(w.fill(), 0);
    }
}

TEST_F(Weave, AFullRingRefusesTheNextLineAndKeepsTheOldest) {
    weave w;
    w.set_geometry(geometry(4, 0, 2, 0, 0, 0, 0));
    ASSERT_EQ(w.init(lines(16, 1)), 0);
    ASSERT_EQ(w.ring_size(), 8);
    for (int y = 0; y < 8; y++) {
        test_line t;
        t.group[0] = std::string(2, (char)(y + 1));
        ASSERT_EQ(w.send_line(record(y, t)), 0) << y;
    }
    test_line late;
    late.group[0] = "\x7F\x7F";
    EXPECT_EQ(w.send_line(record(8, late)), ERR_INVALID);
    EXPECT_NE(log_text().find("weave::send_line: cyclic buffer overflow"), std::string::npos);
    EXPECT_EQ(w.fill(), 8);
    // Line 0 is still the one that was stored: the first pass prints it.
    const weave_pass* p = nullptr;
    for (int step = 0; step < 20 && !p; step++)
        ASSERT_EQ(w.get_head_any(&p), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->head_pos, 0);
    EXPECT_EQ(p->row(0, 0)[0], 1);
}

TEST_F(Weave, APassOneLineAfterTheLastShrinksByHalfTheNozzles) {
    // Interleave 2, 8 nozzles: a black pass at 0 prints lines 0, 2, .. 14;
    // the pass at 1 follows it by one line (A = 1) and keeps
    // min(8, 8) - (2 / 2 + 8) / 2 = 4 rows: lines 1, 3, 5, 7.
    weave w;
    w.set_geometry(geometry(8, 0, 1, 0, 100, 100, 100));
    ASSERT_EQ(w.init(lines(8, 2)), 0);
    for (int y = 0; y < 16; y++) {
        test_line t;
        t.group[0] = std::string(1, (char)(y + 1));
        ASSERT_EQ(w.send_line(record(y, t)), 0);
    }
    std::vector<std::vector<int>> passes; // per pass: head position, then the row bytes
    for (int step = 0; step < 400 && passes.size() < 2; step++) {
        const weave_pass* p = nullptr;
        ASSERT_EQ(w.get_head(&p), 0);
        if (!p) {
            // get_head does not move the head; the any-group step does.
            ASSERT_EQ(w.get_head_any(&p), 0);
        }
        if (p) {
            std::vector<int> v{p->head_pos};
            for (int k = 0; k < p->rows; k++)
                v.push_back(p->row(k, 0)[0]);
            passes.push_back(v);
        }
    }
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0], (std::vector<int>{0, 1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(passes[1], (std::vector<int>{1, 2, 4, 6, 8, 0, 0, 0, 0}));
}

// Every line with data in a group reaches one pass, on the row that the
// geometry gives for it, with its bytes; none twice, none lost.
TEST_F(Weave, EveryLineReachesExactlyThePassAndNozzleOfTheGeometry) {
    const model_geometry models[] = {
        {"S200 720", geometry(64, 96, 24, 96, 0, 32, 64), 2, 160 * 2},
        {"S200 1440", geometry(64, 96, 24, 96, 0, 32, 64), 4, 160 * 4},
        {"i320 600", geometry(320, 0, 128, 176, 16, 16, 16), 1, 320},
        {"i320 1200", geometry(320, 0, 128, 176, 16, 16, 16), 2, 640},
        {"ip1500 3600", geometry(320, 0, 128, 176, 16, 16, 16), 6, 320 * 6},
        {"ip1500 borderless", geometry(96, 0, 96, 0, 0, 0, 0), 1, 96},
        {"ip2200 600", geometry(320, 80, 192, 192, 0, 0, 0), 1, 400},
        {"ip2200 1800", geometry(320, 80, 192, 192, 0, 0, 0), 3, 1200},
    };
    const int width = 37, bytes = (width + 7) / 8;
    for (const model_geometry& m : models) {
        for (int pattern = 0; pattern < 3; pattern++) {
            SCOPED_TRACE(std::string(m.name) + " pattern " + std::to_string(pattern));
            weave w;
            w.set_geometry(m.g);
            ASSERT_EQ(w.init(lines(width, m.interleave)), 0);
            std::mt19937 rng(1234u + (unsigned)pattern);
            const int count = 900;
            std::vector<test_line> page((size_t)count);
            for (int y = 0; y < count; y++) {
                for (int g = 0; g < 4; g++) {
                    bool on;
                    switch (pattern) {
                    case 0: // random rows of every group
                        on = rng() % 3 != 0;
                        break;
                    case 1: // black text with colour bands
                        on = g == 0 ? (y / 30) % 2 == 0 : (y / 100) % 3 == g - 1;
                        break;
                    default: // colour only, sparse
                        on = g != 0 && rng() % 17 == 0;
                        break;
                    }
                    if (!on)
                        continue;
                    std::string s((size_t)bytes, 0);
                    for (char& c : s)
                        c = (char)rng();
                    s[0] = (char)((y & 0x7F) | 0x80);   // never all zero
                    s[(size_t)bytes - 1] &= (char)0xF8; // padding past the width
                    page[(size_t)y].group[g] = s;
                }
            }
            std::set<std::pair<int, int>> printed;
            int errors = 0;
            auto take = [&](const weave_pass* p) {
                ASSERT_EQ(p->width, width);
                const int groups = p->kind == 1 ? 1 : 4;
                for (int g = 0; g < groups; g++) {
                    for (int k = 0; k < p->rows; k++) {
                        const uint8_t* row = p->row(k, g);
                        if (zero(row, bytes))
                            continue;
                        const int y = source_line(m.g, m.interleave, *p, g, k);
                        if (y < 0 || y >= count || page[(size_t)y].group[g].empty() ||
                            page[(size_t)y].group[g] !=
                                std::string((const char*)row, (size_t)bytes)) {
                            if (errors++ < 5)
                                ADD_FAILURE() << "pass at " << p->head_pos << " kind " << p->kind
                                              << " group " << g << " row " << k << " holds data "
                                              << "not of line " << y;
                            continue;
                        }
                        if (!printed.insert({y, g}).second && errors++ < 5)
                            ADD_FAILURE() << "line " << y << " group " << g << " printed twice";
                    }
                }
            };
            test_line empty;
            for (int y = 0; y < count + m.head_height; y++) {
                if (y < count) {
                    ASSERT_EQ(w.send_line(record(y, page[(size_t)y])), 0) << y;
                }
                const weave_pass* p = nullptr;
                ASSERT_EQ(w.get_head_any(&p), 0) << y;
                if (p)
                    take(p);
            }
            int lost = 0;
            for (int y = 0; y < count; y++)
                for (int g = 0; g < 4; g++)
                    if (!page[(size_t)y].group[g].empty() && !printed.count({y, g}) && lost++ < 5)
                        ADD_FAILURE() << "line " << y << " group " << g << " never printed";
            EXPECT_EQ(w.fill(), 0);
        }
    }
}
