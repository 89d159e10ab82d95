// PackBits and trailing-zero trimming, which scan rows in blocks, against a
// plain byte-at-a-time form of the same rules.
#include <cstdint>
#include <random>
#include <vector>

#include "common/test_env.h"
#include "drivers/printer.h"

namespace {

// A byte of a light tone: four 2-bit pixels, each set (to 1, 2 or 3) one
// time in `density`.
unsigned char light_tone_byte(std::mt19937& rng, unsigned density) {
    unsigned char v = 0;
    for (int p = 0; p < 4; p++)
        if (rng() % density == 0)
            v = (unsigned char)(v | ((1 + rng() % 3) << (6 - 2 * p)));
    return v;
}

// One byte at a time: outside a literal run a pair starts a repeat run,
// inside one only three equal bytes do; runs hold at most 128 bytes.
std::vector<unsigned char> plain_packbits(const std::vector<unsigned char>& s) {
    std::vector<unsigned char> o;
    int n = (int)s.size();
    size_t literal = 0;
    bool open = false;
    for (int i = 0; i < n;) {
        int run = 1;
        while (i + run < n && run < 128 && s[i + run] == s[i])
            run++;
        if (run >= 3 || (run == 2 && !open)) {
            open = false;
            o.push_back((unsigned char)(1 - run));
            o.push_back(s[i]);
            i += run;
            continue;
        }
        if (!open) {
            literal = o.size();
            o.push_back(0xFF);
            open = true;
        }
        o[literal]++;
        o.push_back(s[i++]);
        if (o[literal] == 127)
            open = false;
    }
    return o;
}

// byterun1compress of the n bytes at s, into a buffer of exactly
// max_packed_size(n) bytes (so that a write past it is seen by the
// sanitizers), cut to the length it returns.
std::vector<unsigned char> packed(const unsigned char* s, int n) {
    std::vector<unsigned char> out(printer_class::max_packed_size(n));
    out.resize((size_t)printer_class::byterun1compress(n, s, out.data()));
    return out;
}

// Each case runs with the widest vector scans the processor has, with the
// AVX2 ones only, and with the portable ones.
enum scans { SCANS_WIDE, SCANS_AVX2, SCANS_PORTABLE };

class PackBitsScan : public ::testing::TestWithParam<scans> {
  protected:
    void SetUp() override {
        printer_class::use_vector_scans(GetParam() != SCANS_PORTABLE);
        printer_class::use_wide_vectors(GetParam() == SCANS_WIDE);
    }
    void TearDown() override {
        printer_class::use_vector_scans(true);
        printer_class::use_wide_vectors(true);
    }
};

TEST_P(PackBitsScan, MatchesTheByteAtATimeRules) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 4000; trial++) {
        int n = 1 + (int)(rng() % (trial < 1000 ? 300 : 3000));
        std::vector<unsigned char> s(n);
        int kind = trial % 8;
        int stretch = 0; // kind 5: bytes left in the current stretch
        unsigned char value = 0;
        for (int i = 0; i < n; i++) {
            switch (kind) {
            case 0:
                s[i] = (unsigned char)rng();
                break; // random
            case 1:
                s[i] = (unsigned char)(rng() % 3);
                break; // few values: many pairs, triples
            case 2:
                s[i] = rng() % 10 ? 0 : (unsigned char)rng();
                break; // sparse
            case 3:
                s[i] = (unsigned char)((i / (1 + rng() % 4)) & 1);
                break;
            case 4:
                s[i] = (unsigned char)(i % 130 < 128 ? i : 7);
                break; // pairs at 128 edges
            case 5:    // stretches of equal bytes of every length up to 140
                if (stretch == 0) {
                    stretch = 1 + (int)(rng() % (rng() % 4 ? 40 : 140));
                    value = (unsigned char)(rng() % 4 == 0 ? value : rng() % 3);
                }
                stretch--;
                s[i] = value;
                break;
            case 6: // short literals between triples: the output is as long as the row
                s[i] =
                    i % (4 + trial / 8 % 4) < 1 + trial / 8 % 4 ? (unsigned char)(i * 7 + 1) : 0xEE;
                break;
            default: // a light tone: 2-bit pixels, about one in sixteen set
                s[i] = light_tone_byte(rng, 4 + trial % 29);
                break;
            }
        }
        if (trial % 7 == 0 && n > 130) // a pair right where a 128-byte literal piece ends
            s[128] = s[129] = 0x55, s[127] = 0x11, s[130] = 0x22;
        ASSERT_EQ(packed(s.data(), n), plain_packbits(s)) << "trial " << trial << " n " << n;
    }
}

// Light tones of every density with stretches of equal bytes and of unlike
// bytes whose lengths sit at the block paths' limits (32, 64 and 96 bytes;
// runs that end in the next block) and at the 128-byte run limit, anywhere
// in rows of any length: the row's end falls on every kind of run.
TEST_P(PackBitsScan, LightTonesWithStretchesAtTheLimitsMatch) {
    std::mt19937 rng(77);
    const int edges[] = {2, 3, 4, 31, 32, 33, 63, 64, 65, 95, 96, 97, 126, 127, 128, 129, 130, 257};
    for (int trial = 0; trial < 6000; trial++) {
        const int n = 1 + (int)(rng() % (trial % 3 == 0 ? 200 : 3000));
        const unsigned density = 1 + trial % 40; // one pixel in `density` set
        std::vector<unsigned char> s(n, 0);
        for (int i = 0; i < n; i++)
            s[i] = light_tone_byte(rng, density);
        for (int k = (int)(rng() % 4); k > 0; k--) {
            const int len = edges[rng() % (sizeof edges / sizeof edges[0])];
            const int at = (int)(rng() % (unsigned)n);
            const bool equal = rng() % 2 == 0;
            const unsigned char v = (unsigned char)(rng() % 3 == 0 ? 0 : rng());
            for (int i = at; i < at + len && i < n; i++)
                s[i] = equal ? v : (unsigned char)(i * 37 + 11);
        }
        if (trial % 5 == 0 && n > 2) // a pair or a triple where the row ends
            s[n - 1] = s[n - 2] = (unsigned char)(trial % 10 == 0 ? 0 : 0x40);
        ASSERT_EQ(packed(s.data(), n), plain_packbits(s)) << "trial " << trial << " n " << n;
    }
}

// The block paths run to the row's end themselves: the row ends at every
// offset from where they begin (after a long run, which is written before
// them), on every kind of run, so the last run ends in either of a block's
// halves, right at a block's end or one byte past it, and the row's last
// bytes are read from a copy of them.
TEST_P(PackBitsScan, RowsEndOnEveryKindOfRunAtEveryBlockOffset) {
    // The row's last bytes: a single after a repeat run, a pair inside a
    // literal run, a repeat run after one, a long literal run, a pair.
    const std::vector<std::vector<unsigned char>> ends = {
        {0, 0, 0, 9},    {0, 0, 7, 9, 9},    {0, 0, 5, 6, 6, 6},
        {3, 0, 5, 8, 8}, {0, 7, 0, 4, 4, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        {0, 0}};
    std::mt19937 rng(5);
    for (int lead : {0, 1, 40, 63, 64, 65, 130})
        for (int n = lead + 96; n <= lead + 96 + 140; n++)
            for (const auto& end : ends) {
                std::vector<unsigned char> s(n, 0);
                for (int i = lead; i < n; i++)
                    s[i] = light_tone_byte(rng, 8);
                for (int i = 0; i < lead; i++)
                    s[i] = 0xC3; // a long repeat run first
                std::copy(end.begin(), end.end(), s.end() - (long)end.size());
                ASSERT_EQ(packed(s.data(), n), plain_packbits(s))
                    << "lead " << lead << " n " << n << " end " << end.size();
            }
}

// The bytes just before and after a row are none of its runs: rows lie in a
// larger buffer among copies of their first and last bytes, starting on a
// cache line (as the driver's rows do) or off one, and begin on a single, a
// pair or a stretch (the block path starts at the row's first byte).
TEST_P(PackBitsScan, BytesAroundTheRowAreNotTakenIn) {
    std::mt19937 rng(31);
    for (int n : {96, 97, 130, 200, 1530})
        for (int start = 0; start < 3; start++)
            for (int off_line : {0, 1}) {
                std::vector<unsigned char> row(n, 0);
                for (int i = 0; i < n; i++)
                    row[i] = light_tone_byte(rng, 8);
                row[0] = 0x40;
                row[1] = start >= 1 ? 0x40 : 0x15;
                row[2] = start == 2 ? 0x40 : 0x2A;
                std::vector<unsigned char> around(128 + n + 128, row[n - 1]);
                const int offset = 64 + (int)((64 - (uintptr_t)around.data() % 64) % 64) + off_line;
                std::fill(around.begin(), around.begin() + offset, row[0]);
                std::copy(row.begin(), row.end(), around.begin() + offset);
                ASSERT_EQ(packed(around.data() + offset, n), plain_packbits(row))
                    << "n " << n << " start " << start << " off a line " << off_line;
            }
}

// Literal runs of unlike bytes, written in pieces of 128: rows of every
// length up to 400 end a piece at every offset, and lie in a buffer among
// copies of their last byte (three equal bytes there if the row's end were
// read past); then three equal bytes at every offset of a long run.
TEST_P(PackBitsScan, LiteralRunsEndAtTheRowsEndAndAtEveryTriple) {
    auto unlike = [](int n) {
        std::vector<unsigned char> s(n);
        for (int i = 0; i < n; i++)
            s[i] = (unsigned char)(i * 37 + 11);
        return s;
    };
    for (int n = 1; n <= 400; n++) {
        const std::vector<unsigned char> row = unlike(n);
        std::vector<unsigned char> around(n + 4, row[n - 1]);
        std::copy(row.begin(), row.end(), around.begin());
        ASSERT_EQ(packed(around.data(), n), plain_packbits(row)) << "n " << n;
    }
    for (int at = 1; at < 300; at++) {
        std::vector<unsigned char> s = unlike(700);
        s[at] = s[at + 1] = s[at + 2] = 0x99;
        ASSERT_EQ(packed(s.data(), 700), plain_packbits(s)) << "triple at " << at;
    }
}

// Rows of whole 64-byte blocks and a byte either side, and long rows on
// either side of the length up to which the row's pairs are marked as bits
// (longer ones take the vector scans alone), in the kinds of row a page has:
// random, light tones, text (a few short stretches of dots between long
// blank ones), few values, long stretches, a blank margin before long
// literal runs with a pair right after each 128 of their bytes, and blank
// rows (one run, which leaves a single byte where it is 128 k + 1 long).
TEST_P(PackBitsScan, RowsOfWholeBlocksAndLongRowsMatch) {
    std::mt19937 rng(909);
    for (int n :
         {63, 64, 65, 127, 128, 129, 191, 192, 193, 8191, 8192, 8193, 16383, 16384, 16385, 20000})
        for (int kind = 0; kind < 7; kind++) {
            std::vector<unsigned char> s(n, 0);
            for (int i = 0; i < n; i++)
                s[i] = kind == 0   ? (unsigned char)rng()
                       : kind == 1 ? light_tone_byte(rng, 16)
                       : kind == 3 ? (unsigned char)(rng() % 3)
                       : kind == 4 ? (unsigned char)(i / 200 % 2 ? 0x11 : 0)
                       : kind == 5 && i >= 40
                           ? (unsigned char)((i - 40) % 130 < 128 ? i * 7 + 1 : 0x55)
                           : 0;
            if (kind == 2)
                for (int k = 0; k < 6 + n / 500; k++) {
                    const int at = (int)(rng() % (unsigned)n), len = 4 + (int)(rng() % 24);
                    for (int i = at; i < at + len && i < n; i++)
                        s[i] = (unsigned char)rng();
                }
            ASSERT_EQ(packed(s.data(), n), plain_packbits(s)) << "n " << n << " kind " << kind;
        }
}

// Text rows (a blank margin, a stretch of dots, a blank stretch) that end
// in a literal run, at every length of the row's last 64-byte word and with
// runs on either side of 64 and 128 bytes: the last word of the pair bits
// and the last bytes of the run are read from the bytes that end the row.
TEST_P(PackBitsScan, TextRowsEndingInALiteralRunMatch) {
    std::mt19937 rng(4242);
    for (int n = 300; n < 364; n++)
        for (int run : {1, 2, 3, 31, 63, 64, 65, 66, 127, 128, 129, 140}) {
            std::vector<unsigned char> s(n, 0);
            for (int i = 40; i < 100; i++)
                s[i] = (unsigned char)(rng() | 1);
            for (int i = n - run; i < n; i++)
                s[i] = (unsigned char)((i * 37 + 11) | 1); // no two alike in a row
            ASSERT_EQ(packed(s.data(), n), plain_packbits(s)) << "n " << n << " run " << run;
        }
}

TEST_P(PackBitsScan, TrimZerosFindsTheLastSetByteAtAnyPosition) {
    for (int n : {1, 2, 31, 32, 33, 64, 100, 1440}) {
        std::vector<unsigned char> s(n, 0);
        EXPECT_EQ(printer_class::trim_zeros(n, s.data()), 0);
        for (int last = 0; last < n; last++) {
            s.assign(n, 0);
            s[last] = 1;
            s[0] |= 2;
            ASSERT_EQ(printer_class::trim_zeros(n, s.data()), last + 1) << n << " " << last;
        }
    }
    EXPECT_EQ(printer_class::trim_zeros(0, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Scans, PackBitsScan,
                         ::testing::Values(SCANS_WIDE, SCANS_AVX2, SCANS_PORTABLE),
                         [](const ::testing::TestParamInfo<scans>& info) {
                             return info.param == SCANS_WIDE   ? "Vector"
                                    : info.param == SCANS_AVX2 ? "Avx2"
                                                               : "Portable";
                         });

} // namespace
