// Bit planes, row operations and the buffer pool.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/test_env.h"
#include "foundation/bitplanes.h"
#include "foundation/bufferlist.h"
#include "foundation/errors.h"

namespace {

// The vector limit is set through a free function and outlives a test. The destructor puts it back
// to 2, the widest entry of vector_forms, and it also runs when an ASSERT leaves the test body
// early, so a later test never inherits a narrower limit.
class BitPlanes : public gj_root_fixture {
  protected:
    ~BitPlanes() override { bitplanes_vector_limit(2); }
};

// The vector forms a test runs, each as the widest allowed: the portable
// forms, up to AVX2 and up to AVX-512 (each where the processor has it).
const int vector_forms[] = {0, 1, 2};

// Bit 0 is the most significant bit of byte 0, so bit 9 is found in byte 1 with a shift of 6.
int get_bit(const uint8_t* p, long bit) {
    return (p[bit >> 3] >> (7 - (bit & 7))) & 1;
}
// It can only turn a bit on. A caller that needs an exact value clears the bit first or starts
// from zeroed bytes.
void set_bit(uint8_t* p, long bit) {
    p[bit >> 3] = (uint8_t)(p[bit >> 3] | (0x80 >> (bit & 7)));
}

// Plain per-bit reference: a pixel is planes x bits bits, packed first pixel
// first, most significant bit first; plane k receives bit group k counted
// from the least significant end. A partial pixel at the end reads zeros.
std::vector<std::vector<uint8_t>> reference_planes(int planes, int bits, const uint8_t* src,
                                                   int count) {
    const int pixel_bits = planes * bits;
    // Rounded up, so a cut-off last pixel still counts: 3 bytes with 8 planes of 2 bits are 24
    // bits, which gives (24 + 15) / 16 = 2 pixels, the second half filled.
    const long pixels = ((long)count * 8 + pixel_bits - 1) / pixel_bits;
    // Each plane holds its share of the source bytes, rounded up. Because bits divides 8, the bits
    // of the rounded-up pixel count still fit in this size.
    const int out_bytes = (count + planes - 1) / planes;
    std::vector<std::vector<uint8_t>> out(planes, std::vector<uint8_t>(out_bytes, 0));
    // With 2 planes of 2 bits, pixel 0 is source bits 0 to 3. Group 0, bit 0 reads source bit 3
    // and lands in plane 0 at bit 1; group 1, bit 1 reads source bit 0 and lands in plane 1 at bit
    // 0. The order inside a group is therefore kept.
    for (long i = 0; i < pixels; i++)
        for (int k = 0; k < planes; k++)
            for (int b = 0; b < bits; b++) {
                // bit b of group k, counted from the pixel's least significant end
                long src_bit = (i + 1) * pixel_bits - 1 - (k * bits + b);
                // The bound check keeps the read inside src when the last pixel is partial, and
                // supplies the zeros for it.
                int v = src_bit < (long)count * 8 ? get_bit(src, src_bit) : 0;
                if (v)
                    set_bit(out[k].data(), i * bits + (bits - 1 - b));
            }
    return out;
}

TEST_F(BitPlanes, Chunky2PlanarMatchesThePerBitReference) {
    struct combo {
        int planes, bits;
    } const combos[] = {{2, 1}, {2, 2}, {2, 4}, {4, 1}, {4, 2}, {8, 1}, {8, 2}};
    std::mt19937 rng(12345);
    std::vector<int> counts;
    // Every length up to 70 puts each possible tail behind a 64-byte block; the longer ones below
    // sit on and beside larger multiples.
    for (int n = 1; n <= 70; n++)
        counts.push_back(n);
    for (int n : {127, 128, 129, 191, 255, 257, 1439, 1440, 1441, 2881})
        counts.push_back(n);
    for (int widest : vector_forms)
        for (const combo& c : combos)
            for (int count : counts)
                for (int pattern = 0; pattern < 4; pattern++) {
                    // The limit has to be in place before chunky2planar runs, since the call
                    // itself has no argument for the vector form. The reference does not depend on
                    // it.
                    bitplanes_vector_limit(widest);
                    // random, sparse, solid, and text-like: dots in short
                    // stretches between blank ones longer than a vector block
                    std::vector<uint8_t> src(count);
                    // One random byte is drawn per position whether or not the pattern uses it.
                    // The last pattern repeats 20 random bytes and 140 zero bytes, so its blank
                    // stretch shows only in counts above 20.
                    for (int i = 0; i < count; i++) {
                        uint8_t r = (uint8_t)rng();
                        src[(size_t)i] = pattern == 0   ? r
                                         : pattern == 1 ? (rng() % 8 == 0 ? r : 0)
                                         : pattern == 2 ? 0xFF
                                                        : (i % 160 < 20 ? r : 0);
                    }
                    auto want = reference_planes(c.planes, c.bits, src.data(), count);
                    // The size comes from the reference, so the guard byte sits directly behind
                    // the last byte that the conversion may write.
                    const int out_bytes = (int)want[0].size();
                    // Each plane row gets a guard byte that must stay untouched.
                    std::vector<std::vector<uint8_t>> got(
                        c.planes, std::vector<uint8_t>(out_bytes + 1, 0xA5));
                    std::vector<uint8_t*> rows;
                    for (auto& g : got)
                        rows.push_back(g.data());
                    ASSERT_EQ(support_class::chunky2planar(c.planes, c.bits, count, src.data(),
                                                           rows.data()),
                              0);
                    for (int k = 0; k < c.planes; k++) {
                        SCOPED_TRACE(testing::Message()
                                     << "vectors " << widest << " planes " << c.planes << " bits "
                                     << c.bits << " count " << count << " plane " << k
                                     << " pattern " << pattern);
                        ASSERT_EQ(std::vector<uint8_t>(got[k].begin(), got[k].begin() + out_bytes),
                                  want[k]);
                        ASSERT_EQ(got[k][out_bytes], 0xA5);
                    }
                }
    // The log is checked once for all combinations: none of the accepted plane and bit pairs may
    // leave a message.
    EXPECT_EQ(log_text(), "");
}

TEST_F(BitPlanes, Chunky2PlanarWorkedExamplesAndRefusals) {
    uint8_t p0 = 0, p1 = 0, p2 = 0, p3 = 0;
    uint8_t* two[2] = {&p0, &p1};
    const uint8_t b1 = 0xD8; // pixels 3, 1, 2, 0
    // 0xD8 is 11 01 10 00. The high bits 1, 0, 1, 0 make 0xA0 in plane 1 and the low bits 1, 1, 0,
    // 0 make 0xC0 in plane 0; the unused half of each plane byte is zero.
    ASSERT_EQ(support_class::chunky2planar(2, 1, 1, &b1, two), 0);
    EXPECT_EQ(p1, 0xA0);
    EXPECT_EQ(p0, 0xC0);

    uint8_t* four[4] = {&p0, &p1, &p2, &p3};
    // Four planes of two bits make this byte a single pixel, 11 10 01 00. Plane 0 takes the lowest
    // pair, 00, and plane 3 the highest, 11, each placed at the top of its output byte.
    const uint8_t e4 = 0xE4;
    ASSERT_EQ(support_class::chunky2planar(4, 2, 1, &e4, four), 0);
    EXPECT_EQ(p3, 0xC0);
    EXPECT_EQ(p2, 0x80);
    EXPECT_EQ(p1, 0x40);
    EXPECT_EQ(p0, 0x00);
    // The one-bit entry point is called directly. Plane 1 still held 0x40 from the call before, so
    // 0xA0 proves that it was written again.
    ASSERT_EQ(support_class::chunky2planar_bits1(2, 1, &b1, two), 0);
    EXPECT_EQ(p1, 0xA0);

    // Two planes with an unknown bit count still split the bytes in nibbles.
    const uint8_t ab[2] = {0x12, 0x34};
    // The return value is an error although output is written: the high nibbles 1 and 3 go to
    // plane 1 and the low nibbles 2 and 4 to plane 0. A caller must not take ERR_INVALID to mean
    // untouched planes.
    EXPECT_EQ(support_class::chunky2planar(2, 3, 2, ab, two), ERR_INVALID);
    EXPECT_EQ(p0, 0x24);
    EXPECT_EQ(p1, 0x13);
    // Resets all four outputs to one filler value, because the calls before left different bytes
    // in them and the refusals below are compared against it.
    p0 = p1 = p2 = p3 = 0x5A;
    EXPECT_EQ(support_class::chunky2planar(4, 4, 1, &e4, four), ERR_INVALID);
    EXPECT_EQ(support_class::chunky2planar(3, 1, 1, &e4, four), ERR_INVALID);
    EXPECT_EQ(support_class::chunky2planar(6, 1, 1, &e4, four), ERR_INVALID);
    EXPECT_EQ(p0 | p1 | p2 | p3, 0x5A); // nothing written
    // The log gathers over the whole test, so the first message belongs to the nibble split above
    // and the other three follow in call order.
    EXPECT_EQ(log_text(), "ERROR:\nsupport::chunky2planar: 3 bits not supported\n"
                          "ERROR:\nsupport::chunky2planar: 4 bits not supported\n"
                          "ERROR:\nsupport::chunky2planar: 3 planes not supported\n"
                          "ERROR:\nsupport::chunky2planar: 6 planes not supported\n");
}

TEST_F(BitPlanes, Planar2ChunkyInvertsTheOneBitSplit) {
    std::mt19937 rng(7);
    for (int depth : {2, 4}) {
        // An odd length, so the bytes do not divide evenly into vector blocks.
        const int count = 37; // bytes per plane
        std::vector<uint8_t> src(count * depth);
        for (auto& b : src)
            b = (uint8_t)rng();
        std::vector<std::vector<uint8_t>> planes(depth, std::vector<uint8_t>(count));
        std::vector<uint8_t*> rows;
        for (auto& p : planes)
            rows.push_back(p.data());
        // The two directions count differently: chunky2planar takes the total of source bytes, 74
        // or 148 here, while planar2chunky takes the bytes of one plane, 37.
        ASSERT_EQ(support_class::chunky2planar(depth, 1, (int)src.size(), src.data(), rows.data()),
                  0);
        std::vector<uint8_t> back(src.size());
        support_class::planar2chunky(depth, count, rows.data(), back.data());
        EXPECT_EQ(back, src) << "depth " << depth;
    }
    uint8_t x = 0;
    // The array holds just one row pointer, so depth 3 has to be refused before a second or third
    // plane is looked up.
    uint8_t* one[1] = {&x};
    support_class::planar2chunky(3, 1, one, &x);
    EXPECT_EQ(log_text(), "ERROR:\nsupport::planar2chunky: bitdepth 3 not supported\n");
}

TEST_F(BitPlanes, BalanceDotsKeepsEveryDotAndFollowsTheRate) {
    std::mt19937 rng(99);
    for (int bits : {1, 2, 4, 8})
        for (int rate : {0, 25, 50, 100}) {
            std::vector<uint8_t> a(61), b(61);
            for (size_t i = 0; i < a.size(); i++) {
                // The AND of two random bytes sets about a quarter of the bits, which leaves room
                // for pixels that are in one row, in both and in neither.
                a[i] = (uint8_t)(rng() & rng());
                b[i] = (uint8_t)(rng() & rng());
            }
            // Keep pixels exclusive, as in two rows of one overlap, except a few.
            const unsigned field = (1u << bits) - 1;
            for (size_t i = 0; i < a.size(); i++)
                for (int k = 0; k < 8 / bits; k++) {
                    // The mask selects pixel k from the left: with 2 bits, k = 0 gives 0xC0 and k
                    // = 3 gives 0x03; with 8 bits the single pixel is the whole byte.
                    unsigned m = field << (8 - bits * (k + 1));
                    // Three out of four collisions on average are removed from b. The rest stay so
                    // that the branch for pixels present in both rows is reached.
                    if ((a[i] & m) && (b[i] & m) && rng() % 4)
                        b[i] = (uint8_t)(b[i] & ~m);
                }
            std::vector<uint8_t> a0 = a, b0 = b;
            support_class::balance_dots(bits, rate, (int)a.size(), a.data(), b.data());
            for (size_t i = 0; i < a.size(); i++)
                for (int k = 0; k < 8 / bits; k++) {
                    unsigned m = field << (8 - bits * (k + 1));
                    unsigned before_a = a0[i] & m, before_b = b0[i] & m;
                    unsigned after_a = a[i] & m, after_b = b[i] & m;
                    // A pixel that is set in both rows must keep both values. Any other pixel
                    // moves whole, so the OR of the two rows is the same before and after.
                    if (before_a && before_b) {
                        EXPECT_EQ(after_a, before_a);
                        EXPECT_EQ(after_b, before_b);
                    } else {
                        EXPECT_EQ(after_a | after_b, before_a | before_b); // moved, not lost
                        EXPECT_FALSE(after_a && after_b);
                        // At rate 100 an a-only dot adds 100 - 100 = 0 to the running balance, so
                        // it can never trigger a move out of a. Rate 0 mirrors this for b.
                        if (rate == 100) {
                            EXPECT_FALSE(before_a && !after_a) << "rate 100 moved a dot to b";
                        }
                        if (rate == 0) {
                            EXPECT_FALSE(before_b && !after_b) << "rate 0 moved a dot to a";
                        }
                    }
                }
        }
    // Rate 100: every b-only dot after the first moves to a; rate 0 the opposite.
    uint8_t a = 0x00, b = 0xF0;
    // The first b dot brings the balance to -100, which is not below -100, so it stays. The second
    // reaches -200, moves and returns the balance to -100, and so do the third and fourth: a gets
    // 0x70 and b keeps 0x80.
    support_class::balance_dots(1, 100, 1, &a, &b);
    EXPECT_EQ(a, 0x70);
    EXPECT_EQ(b, 0x80);
    a = 0xF0, b = 0x00;
    support_class::balance_dots(1, 0, 1, &a, &b);
    EXPECT_EQ(a, 0x80);
    EXPECT_EQ(b, 0x70);
}

// The sharing rule pixel by pixel, as a plain reference.
void balance_reference(int bits, int rate, std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
    const unsigned field = (1u << bits) - 1;
    // The balance runs on across byte borders. At rate 50, a-only dots bring it to 50, 100 and
    // 150; the third moves and leaves 50, then the fifth moves, and so on. Pixels empty in both
    // rows do not change it.
    int acc = 0;
    for (size_t i = 0; i < a.size(); i++)
        for (int k = 0; k < 8 / bits; k++) {
            const unsigned m = field << (8 - bits * (k + 1));
            const bool in_a = (a[i] & m) != 0, in_b = (b[i] & m) != 0;
            if (in_a && !in_b) {
                acc += 100 - rate;
                // The comparison is strict: a balance of exactly 100 moves nothing, which is why
                // the first dot stays in its row at rate 0.
                if (acc > 100) {
                    // The copy has to come before the clear in the next statement, or the pixel
                    // value would be lost.
                    b[i] = (uint8_t)(b[i] | (a[i] & m));
                    a[i] = (uint8_t)(a[i] & ~m);
                    acc -= 100;
                }
            } else if (in_b && !in_a) {
                acc -= rate;
                if (acc < -100) {
                    a[i] = (uint8_t)(a[i] | (b[i] & m));
                    b[i] = (uint8_t)(b[i] & ~m);
                    acc += 100;
                }
            } else if (in_a && in_b) {
                // A pixel in both rows drops the balance gathered so far, so sharing starts afresh
                // after it.
                acc = 0;
            }
        }
}

TEST_F(BitPlanes, BalanceDotsEqualsThePixelRuleForEveryRateAndRowPair) {
    std::mt19937 rng(5);
    for (int widest : vector_forms)
        for (int bits : {1, 2, 4, 8})
            for (int rate = -10; rate <= 110; rate += 3)
                for (int rows : {0, 1, 2}) { // the dots in a, in b, or in both
                    bitplanes_vector_limit(widest);
                    SCOPED_TRACE(testing::Message() << "vectors " << widest << " bits " << bits
                                                    << " rate " << rate << " rows " << rows);
                    // Lengths from 1 to 300 bytes, so short rows without a full vector block occur
                    // as well as long ones.
                    const size_t n = 1 + rng() % 300;
                    std::vector<uint8_t> a(n, 0), b(n, 0);
                    for (size_t i = 0; i < n; i++) {
                        // Each 37 bytes start with 9 blank ones, over which the balance has to be
                        // carried unchanged.
                        uint8_t v = (uint8_t)(i % 37 < 9 ? 0 : rng());
                        if (rows == 0 || rows == 2)
                            a[i] = v;
                        // With both rows filled, b avoids the set bits of a, not its pixels.
                        // One-bit pixels are thus never in both rows, while wider ones can be, and
                        // those reach the reset of the balance.
                        if (rows == 1 || rows == 2)
                            b[i] = (uint8_t)(rows == 2 ? rng() & ~v : v);
                    }
                    std::vector<uint8_t> ra = a, rb = b;
                    // The reference works on copies taken before the call, because both functions
                    // change their rows in place.
                    balance_reference(bits, rate, ra, rb);
                    support_class::balance_dots(bits, rate, (int)n, a.data(), b.data());
                    EXPECT_EQ(a, ra);
                    EXPECT_EQ(b, rb);
                }
}

// Page-long rows with one of them empty, as in two passes over one row:
// dense, sparse, full and mostly blank rows of lengths around the 32- and
// 64-byte blocks the sharing takes at a time.
TEST_F(BitPlanes, BalanceDotsIntoAnEmptyRowEqualsThePixelRuleOnLongRows) {
    std::mt19937 rng(11);
    for (int widest : vector_forms)
        for (int bits : {1, 2, 4, 8})
            for (int rate : {0, 1, 33, 50, 77, 99, 100})
                for (int content = 0; content < 4; content++)
                    for (size_t n : {31, 32, 33, 63, 64, 65, 95, 129, 1530, 3060}) {
                        bitplanes_vector_limit(widest);
                        SCOPED_TRACE(testing::Message()
                                     << "vectors " << widest << " bits " << bits << " rate " << rate
                                     << " content " << content << " n " << n);
                        std::vector<uint8_t> dots(n, 0), empty(n, 0);
                        for (size_t i = 0; i < n; i++) {
                            const unsigned r = rng();
                            // In the sparse content, the low four bits of r decide whether a byte
                            // has a dot and bits from 8 up choose which, so the two choices use
                            // different bits. The mostly blank content starts with 190 zero bytes,
                            // so up to length 129 both rows are empty and only 1530 and 3060 carry
                            // dots.
                            dots[i] = content == 0 ? (uint8_t)r
                                      : content == 1
                                          ? (uint8_t)(r % 16 == 0 ? 1u << (r >> 8) % 8 : 0)
                                      : content == 2 ? 0xFF
                                                     : (uint8_t)(i % 200 < 190 ? 0 : r);
                        }
                        for (bool dots_in_a : {true, false}) {
                            std::vector<uint8_t> a = dots_in_a ? dots : empty;
                            std::vector<uint8_t> b = dots_in_a ? empty : dots;
                            // The second pair of copies is for the call with the two flags, which
                            // say that a is empty and that b is empty, in that order.
                            std::vector<uint8_t> ra = a, rb = b, ha = a, hb = b;
                            balance_reference(bits, rate, ra, rb);
                            support_class::balance_dots(bits, rate, (int)n, a.data(), b.data());
                            EXPECT_EQ(a, ra);
                            EXPECT_EQ(b, rb);
                            // Told which row is empty, as the Epson passes tell it.
                            support_class::balance_dots(bits, rate, (int)n, ha.data(), hb.data(),
                                                        !dots_in_a, dots_in_a);
                            // The flags may change how the work is done but not its result, so the
                            // same reference applies.
                            EXPECT_EQ(ha, ra);
                            EXPECT_EQ(hb, rb);
                        }
                    }
}

TEST_F(BitPlanes, ScaleArrayScaleBitmapCopyBitsAndPatterns) {
    // An entry tells how many extra times its pixel is repeated, and -1 drops it. The four entries
    // plus the source width give the output width: 4 + 2 = 6 here and 4 - 2 = 2 for the array
    // below.
    int16_t* up = support_object->build_scale_array(4, 6);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(std::vector<int16_t>(up, up + 4), (std::vector<int16_t>{0, 1, 0, 1}));
    int16_t* down = support_object->build_scale_array(4, 2);
    EXPECT_EQ(std::vector<int16_t>(down, down + 4), (std::vector<int16_t>{-1, 0, -1, 0}));

    const uint8_t src = 0xA0; // 1 0 1 0
    // Starting from all ones shows that the bits behind the sixth pixel are cleared too.
    uint8_t out = 0xFF;
    EXPECT_EQ(pdriver_class::scale_bitmap(&src, 4, &out, 6, up), 6);
    EXPECT_EQ(out, 0x90); // 1, 00, 1, 00 then zero bits
    // The array yields 2 pixels while 3 are announced. The call still writes and returns the real
    // count, and the mismatch appears only in the log.
    EXPECT_EQ(pdriver_class::scale_bitmap(&src, 4, &out, 3, down), 2);
    EXPECT_EQ(out, 0x00); // pixels 1 and 3 kept: 0, 0
    support_object->free_scale_array(up);
    support_object->free_scale_array(down);
    EXPECT_EQ(log_text(), "FATAL ERROR:\npdriver_class::scale_bitmap: wrong length should be 3 "
                          "was 2\n");

    std::mt19937 rng(3);
    for (int trial = 0; trial < 200; trial++) {
        uint8_t s[8], d[8], want[8];
        for (int i = 0; i < 8; i++)
            s[i] = (uint8_t)rng(), d[i] = want[i] = (uint8_t)rng();
        // The largest offset and length end at bit 19 + 38 = 57, inside the 64 bits of each array.
        // A length of 0 occurs too and must leave the target as it was.
        int so = rng() % 20, dof = rng() % 20, n = rng() % 40;
        for (int i = 0; i < n; i++) {
            long db = dof + i;
            // The target starts with random bits, so the position is cleared first; set_bit alone
            // could not store a zero.
            want[db >> 3] = (uint8_t)(want[db >> 3] & ~(0x80 >> (db & 7)));
            if (get_bit(s, so + i))
                set_bit(want, db);
        }
        support_class::copy_bits(s, so, d, dof, n);
        // All 8 bytes are compared, so bits beside the copied range must survive as well.
        ASSERT_EQ(0, std::memcmp(d, want, 8)) << so << " " << dof << " " << n;
    }

    uint8_t pat[9] = {0};
    // The four values are written twice and the result points behind the last byte written. The
    // ninth byte of pat stays 0 to show that the fill stops there.
    uint8_t* end = support_class::fill_pattern(pat, 1, 2, 3, 4, 2);
    EXPECT_EQ(end, pat + 8);
    EXPECT_EQ(std::vector<uint8_t>(pat, pat + 9),
              (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 0}));
}

class BufferPool : public gj_root_fixture {};

TEST_F(BufferPool, ReusesFreedBuffersNewestFirstAndKeepsPayloadsAligned) {
    bufferlist_class pool;
    EXPECT_EQ(pool.in_use_count(), 0);
    EXPECT_STREQ(pool.name(), "");
    pool.init(100, "rows");
    EXPECT_STREQ(pool.name(), "rows");
    // The payload follows the header, so a header size that is a multiple of 16 carries the
    // alignment of the node over to the payload.
    EXPECT_GE(bufferlist_class::header_bytes, (int)sizeof(bufferlist_node));
    EXPECT_EQ(bufferlist_class::header_bytes % 16, 0);
    void* a = pool.alloc();
    void* b = pool.alloc();
    void* c = pool.alloc();
    for (void* p : {a, b, c}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 16, 0u);
        std::memset(p, 0x55, 100 + bufferlist_class::slack_bytes); // payload and slack usable
    }
    EXPECT_EQ(pool.in_use_count(), 3);
    pool.free(b); // a middle node
    pool.free(c); // the head
    EXPECT_EQ(pool.in_use_count(), 1);
    EXPECT_EQ(pool.free_count(), 2);
    // The free list works as a stack: b went in first and c after it, so c comes out first.
    EXPECT_EQ(pool.alloc(), c);
    EXPECT_EQ(pool.alloc(), b);
    EXPECT_EQ(pool.free_count(), 0);
    pool.free(a); // the last node
    pool.free(b);
    pool.free(c);
    EXPECT_EQ(pool.in_use_count(), 0);
    EXPECT_EQ(pool.free_count(), 3);
    pool.delete_buffers();
    EXPECT_EQ(pool.free_count(), 0);
    EXPECT_EQ(log_text(), "");
}

TEST_F(BufferPool, DoubleFreesAndForeignPointersAreRefused) {
    bufferlist_class pool;
    pool.init(16, "twice");
    void* a = pool.alloc();
    void* b = pool.alloc();
    void* c = pool.alloc();
    pool.free(a);
    // The free list is now b, then a, with c the one buffer in use. The two repeated frees that
    // follow must change neither count.
    pool.free(b);
    pool.free(b); // the newest free buffer again
    pool.free(a); // a free buffer that is not the newest
    EXPECT_EQ(pool.in_use_count(), 1);
    EXPECT_EQ(pool.free_count(), 2);
    // The lists are intact: the two free buffers come back, then fresh ones.
    void* x = pool.alloc();
    void* y = pool.alloc();
    // The order b, a matches the two accepted frees. A repeated free that had been linked in again
    // would hand out one buffer twice.
    EXPECT_EQ(x, b);
    EXPECT_EQ(y, a);

    // The pointer passed below lies header_bytes into this array, so the place where a node header
    // would be holds zeros and is reported as damaged.
    alignas(16) unsigned char foreign[64] = {0};
    pool.free(foreign + bufferlist_class::header_bytes);
    // A null pointer is ignored without a message, which is why the log below has three entries
    // for four refused calls.
    pool.free(nullptr);
    EXPECT_EQ(pool.in_use_count(), 3);
    pool.free(c);
    pool.free(x);
    pool.free(y);
    pool.delete_buffers();
    EXPECT_EQ(log_text(), "ERROR:\nbuffer_list::free: buffer freed twice\n"
                          "ERROR:\nbuffer_list::free: buffer freed twice\n"
                          "ERROR:\nbuffer_list::free: damaged node freed\n");
}

// Takes the place of malloc in the allocation hook, so that running out of memory can be produced
// at will.
void* no_memory(size_t) {
    return nullptr;
}

TEST_F(BufferPool, ExhaustionReturnsNullAndCountsNothing) {
    bufferlist_class pool;
    pool.init(64, "tight");
    void* a = pool.alloc();
    ASSERT_NE(a, nullptr);
    pool.free(a);
    // The hook is a static member shared by all pools. Up to the line that restores malloc there
    // are only EXPECT checks, which do not leave the function, so it cannot stay replaced for
    // later tests.
    bufferlist_class::allocate_node = no_memory;
    EXPECT_EQ(pool.alloc(), a); // the free buffer needs no new memory
    EXPECT_EQ(pool.alloc(), nullptr);
    bufferlist_class::allocate_node = std::malloc;
    // Only the reused buffer counts; the failed request must not raise the number in use.
    EXPECT_EQ(pool.in_use_count(), 1);
    EXPECT_EQ(pool.free_count(), 0);

    bufferlist_class huge;
    // The size is 15 below the largest int, and the header adds at least 16. malloc is back in
    // place here, so the null result does not come from no_memory.
    huge.init(0x7FFFFFF0, "huge"); // the node size would not fit an int
    EXPECT_EQ(huge.alloc(), nullptr);
    // Buffer a is still in use at this point. delete_buffers drops it as well and sets the count
    // to 0, so its pointer must not be used afterwards.
    pool.delete_buffers();
    EXPECT_EQ(pool.in_use_count(), 0);
    EXPECT_EQ(log_text(), "buffer_list::alloc: out of memory\nbuffer_list::alloc: out of memory\n");
}

} // namespace
