// printer_class: PackBits, zero runs and the canned command files.
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "drivers/printer.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// Cleared by the tests to run the portable scans on a machine with AVX2.
bool vector_scans_allowed = true;
// Cleared by the tests to run the AVX2 block path on a machine with AVX-512.
bool wide_vectors_allowed = true;

#if defined(__x86_64__) && defined(__GNUC__)
bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && vector_scans_allowed;
}

bool have_avx2_bmi() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                            __builtin_cpu_supports("popcnt");
    return yes && vector_scans_allowed;
}

// The 64-byte block path: AVX-512 with byte compress and permutes, and
// BMI2's masks of the bits below a position (bzhi).
bool have_avx512() {
    static const bool yes =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return yes && wide_vectors_allowed;
}

// First p in [from, limit) with src[p] == src[p + 1] == src[p + 2]; limit
// when there is none. limit + 2 <= n.
__attribute__((target("avx2"))) int find_triple_avx2(const unsigned char* s, int from, int limit) {
    int p = from;
    for (; p + 32 <= limit; p += 32) {
        __m256i a = _mm256_loadu_si256((const __m256i*)(s + p));
        __m256i b = _mm256_loadu_si256((const __m256i*)(s + p + 1));
        __m256i c = _mm256_loadu_si256((const __m256i*)(s + p + 2));
        unsigned m = (unsigned)_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, b), _mm256_cmpeq_epi8(b, c)));
        if (m)
            return p + __builtin_ctz(m);
    }
    for (; p < limit; p++)
        if (s[p] == s[p + 1] && s[p + 1] == s[p + 2])
            return p;
    return limit;
}

// Number of bytes from i equal to src[i], at most max.
__attribute__((target("avx2"))) int run_length_avx2(const unsigned char* s, int i, int max) {
    __m256i v = _mm256_set1_epi8((char)s[i]);
    int r = 1;
    while (r + 32 <= max) {
        unsigned m = ~(unsigned)_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(v, _mm256_loadu_si256((const __m256i*)(s + i + r))));
        if (m)
            return r + __builtin_ctz(m);
        r += 32;
    }
    while (r < max && s[i + r] == s[i])
        r++;
    return r;
}

__attribute__((target("avx2"))) int last_nonzero_avx2(const unsigned char* s, int n) {
    // Empty stretches 64 bytes at a time, one test each.
    for (; n >= 64; n -= 64) {
        const __m256i v = _mm256_or_si256(_mm256_loadu_si256((const __m256i*)(s + n - 32)),
                                          _mm256_loadu_si256((const __m256i*)(s + n - 64)));
        if (!_mm256_testz_si256(v, v))
            break;
    }
    while (n >= 32) {
        __m256i v = _mm256_loadu_si256((const __m256i*)(s + n - 32));
        unsigned m = ~(unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
        if (m)
            return n - 32 + (31 - __builtin_clz(m)) + 1;
        n -= 32;
    }
    while (n > 0 && s[n - 1] == 0)
        n--;
    return n;
}
#else
bool have_avx2() {
    return false;
}
bool have_avx2_bmi() {
    return false;
}
int find_triple_avx2(const unsigned char*, int from, int) {
    return from;
}
int run_length_avx2(const unsigned char*, int, int) {
    return 1;
}
int last_nonzero_avx2(const unsigned char*, int n) {
    return n;
}
#endif

inline uint64_t load8(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Index of the lowest zero byte of v (little-endian), 8 when none. The
// classic test marks the lowest zero byte exactly; higher marks may be false.
inline int first_zero_byte(uint64_t v) {
    uint64_t z = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
    return z ? __builtin_ctzll(z) / 8 : 8;
}

// Short stretches and runs are the rule in light tones: eight positions at
// a time in a 64-bit word, without a branch per byte; the vector scan takes
// over for long stretches.
int find_triple(const unsigned char* s, int from, int limit) {
    // limit + 2 <= n: the bytes s[p], s[p+1], s[p+2] exist for p < limit.
    int p = from;
    for (int words = 0; p + 8 <= limit && words < 4; words++, p += 8) {
        uint64_t a = load8(s + p), b = load8(s + p + 1), c = load8(s + p + 2);
        int k = first_zero_byte((a ^ b) | (b ^ c));
        if (k < 8)
            return p + k;
    }
    if (p + 8 <= limit && have_avx2())
        return find_triple_avx2(s, p, limit);
    for (; p < limit; p++)
        if (s[p] == s[p + 1] && s[p + 1] == s[p + 2])
            return p;
    return limit;
}

// Bytes from i equal to s[i], at most max (bytes i .. i + max - 1 exist).
// One 64-bit word settles short runs; long ones (blank stretches) go on
// in 32-byte vector steps.
int run_length(const unsigned char* s, int i, int max) {
    const uint64_t v = 0x0101010101010101ull * s[i];
    if (max >= 9) {
        uint64_t x = load8(s + i + 1) ^ v;
        if (x)
            return 1 + __builtin_ctzll(x) / 8;
        if (max >= 41 && have_avx2())
            return 8 + run_length_avx2(s, i + 8, max - 8);
    }
    int r = 1;
    while (r < max && s[i + r] == s[i])
        r++;
    return r;
}

// Repeat runs for a stretch of `run` equal bytes v at i: runs of 128, then
// the rest; a single byte left over is not written (it opens a literal run).
inline void put_repeats(unsigned char*& o, int& i, int run, unsigned char v) {
    for (; run >= 128; run -= 128, i += 128) {
        *o++ = 0x81;
        *o++ = v;
    }
    if (run >= 2) {
        *o++ = (unsigned char)(1 - run);
        *o++ = v;
        i += run;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Whether a literal run whose full piece of 128 bytes ends before i ends
// there too: at the row's end, or at a pair.
inline bool literal_ends_at(const unsigned char* s, int i, int n) {
    return i >= n || (i + 1 < n && s[i] == s[i + 1]);
}

// The literal run from i (no run open there, and no pair at i) up to the
// next three equal bytes, in pieces of 128; the next pair after a full piece
// ends it too. Copy and scan go together, 32 bytes at a time; near the end
// of the row or of the output (cap bytes) the rest of a piece is found and
// copied byte-wise. Returns the position after the run.
__attribute__((target("avx2"))) int literal_avx2(const unsigned char* s, int i, int n,
                                                 unsigned char*& out, long cap,
                                                 const unsigned char* dst) {
    unsigned char* o = out;
    for (;;) {
        unsigned char* h = o; // the piece's header
        int k = 0, len = -1;
        for (; k < 128 && i + k + 34 <= n && (h - dst) + k + 33 <= cap; k += 32) {
            const __m256i a = _mm256_loadu_si256((const __m256i*)(s + i + k));
            const __m256i b = _mm256_loadu_si256((const __m256i*)(s + i + k + 1));
            const __m256i c = _mm256_loadu_si256((const __m256i*)(s + i + k + 2));
            _mm256_storeu_si256((__m256i*)(h + 1 + k), a);
            const unsigned m = (unsigned)_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(a, b), _mm256_cmpeq_epi8(b, c)));
            if (m) { // bit 0 of the first step is never set: no pair at i
                len = k + __builtin_ctz(m);
                break;
            }
        }
        if (len < 0 && k == 128) {
            len = 128;
        } else if (len < 0) { // the rest of the piece byte-wise
            int end = n;
            const int from = i + (k > 0 ? k : 1);
            if (from < n - 2) {
                const int p = find_triple(s, from, n - 2);
                if (p < n - 2)
                    end = p;
            }
            len = end - i < 128 ? end - i : 128;
            std::memcpy(h + 1 + k, s + i + k, (size_t)(len - k));
        }
        h[0] = (unsigned char)(len - 1);
        o = h + 1 + len;
        i += len;
        if (len < 128 || literal_ends_at(s, i, n))
            break;
    }
    out = o;
    return i;
}

// True when 33 bytes change between stretches of equal bytes and single
// bytes often: many short runs, as in light tones, which the block path
// writes faster than run by run. Bit j of eq: byte j equals byte j + 1.
__attribute__((target("popcnt"))) inline bool short_runs(unsigned eq) {
    return _mm_popcnt_u32(eq ^ (eq >> 1)) >= 6;
}

// short_runs of the 33 bytes at p.
__attribute__((target("avx2,popcnt"))) inline bool short_runs_avx2(const unsigned char* p) {
    return short_runs((unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_loadu_si256((const __m256i*)p), _mm256_loadu_si256((const __m256i*)(p + 1)))));
}

// Whether the block path takes the row of n bytes from i: its first block
// has the row's bytes to read, and short runs begin there.
__attribute__((target("avx2,popcnt"))) inline bool block_path_at(const unsigned char* s, int i,
                                                                 int n) {
    return i + 96 <= n && short_runs_avx2(s + i);
}

// Where the output runs of a 64-byte block begin, from eq (bit j: byte j
// equals byte j + 1) and eq64 (the same for byte 64), block after block.
struct block_masks {
    uint64_t eq_before = 0;       // eq of the position before the block
    unsigned char open_carry = 0; // a literal run open before the block
    // Of the last block: a byte equals the one before; a stretch of equal
    // bytes begins; one of three or more begins; a literal run is open
    // before the position.
    uint64_t same = 0, start = 0, close = 0, open = 0;

    // The beginnings of the output runs.
    uint64_t runs(uint64_t eq, uint64_t eq64) {
        same = (eq << 1) | eq_before;
        start = ~same;
        close = start & eq & ((eq >> 1) | (eq64 << 63));
        const uint64_t single = start & ~eq; // a byte unlike the next
        unsigned long long sum;
        open_carry = _addcarry_u64(open_carry, ~close, single, &sum);
        open = sum ^ ~close ^ single;
        eq_before = eq >> 63;
        return start & (~open | close);
    }
};

// Shuffle controls that gather the bytes of 8 whose bits are set in an
// 8-bit mask to the front: for the low half of a register and for the high.
struct gather_table {
    alignas(64) unsigned char index[2][256][8];
    constexpr gather_table() : index() {
        for (int m = 0; m < 256; m++) {
            int k = 0;
            for (int j = 0; j < 8; j++)
                if (m >> j & 1) {
                    index[0][m][k] = (unsigned char)j;
                    index[1][m][k] = (unsigned char)(8 + j);
                    k++;
                }
            for (; k < 8; k++)
                index[0][m][k] = index[1][m][k] = 0x80;
        }
    }
};
constexpr gather_table gather{};

// Writes the bytes of v whose bits are set in keep (16 bits) at o, in
// order; 16 bytes are stored. Returns the end of what is kept.
__attribute__((target("avx2,popcnt"))) inline unsigned char* put_kept(unsigned char* o, __m128i v,
                                                                      unsigned keep) {
    const unsigned k0 = keep & 0xFF, k1 = (keep >> 8) & 0xFF;
    __m128i ctl = _mm_loadl_epi64((const __m128i*)gather.index[0][k0]);
    // movhps loads and stores: 8 bytes at any address (the pd forms assume
    // the alignment of a double).
    ctl = _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(ctl), (const __m64*)(const void*)gather.index[1][k1]));
    const __m128i r = _mm_shuffle_epi8(v, ctl);
    _mm_storel_epi64((__m128i*)o, r);
    o += _mm_popcnt_u32(k0);
    _mm_storeh_pi((__m64*)(void*)o, _mm_castsi128_ps(r));
    return o + _mm_popcnt_u32(k1);
}

// The bit masks of the blocks of pack_stream_avx2, one after the other.
struct block_runs {
    // Of a block of positions q .. q + 63: bit k of eq, byte q + k equals
    // the next; of same, the one before; of slots, slot q - 1 + k holds a
    // header; of kept, slot q - 1 + k is written.
    struct of_block {
        uint64_t eq, same, slots, kept;
    };
    block_masks masks;
    // The last byte of the block before: a header slot in its own run (and
    // so byte 0 is the run's second, written); written at all (the slot
    // before the first block is).
    uint64_t own_carry = 0;
    uint64_t keep_carry = 1;

    // The block whose bytes are read at p (p[0] .. p[65]).
    __attribute__((target("avx2,bmi,popcnt"), always_inline)) inline of_block
    scan(const unsigned char* p) {
        const __m256i e0 = _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i*)p),
                                             _mm256_loadu_si256((const __m256i*)(p + 1)));
        const __m256i e1 = _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i*)(p + 32)),
                                             _mm256_loadu_si256((const __m256i*)(p + 33)));
        const uint64_t eq = (uint64_t)(uint32_t)_mm256_movemask_epi8(e0) |
                            (uint64_t)(uint32_t)_mm256_movemask_epi8(e1) << 32;
        masks.runs(eq, p[64] == p[65]);
        const uint64_t inner = masks.same & eq;                  // inside a stretch
        const uint64_t after_repeat = masks.start & ~masks.open; // header in the byte before
        const uint64_t own = masks.close & masks.open;           // header in its own first byte
        const uint64_t keep = ~(inner & ~((own << 1) | own_carry));
        const of_block b = {eq, masks.same, after_repeat | (own << 1) | own_carry,
                            (keep << 1) | keep_carry};
        own_carry = own >> 63;
        keep_carry = keep >> 63;
        return b;
    }
};

// The bulk of a row of short runs (light tones), 64 positions at a time,
// from i (no run open there) on. Bit masks of a block (eq: a byte equals the
// next; start: a stretch of equal bytes begins there) give where the output
// runs begin: a literal run opens at a single byte while none is open and
// ends at the next stretch of three or more; a pair opens and closes
// nothing. Whether a literal run is open before a position is the carry of
// one addition: a single generates it, a stretch of three kills it, every
// other position passes it on.
//
// The output is the row's bytes with some left out and some replaced by
// headers, gathered in order with shuffles: no step per run. A repeat run
// writes two bytes and leaves out the rest, so it has room for a header: a
// run that follows a repeat run (or begins the path) has its header in the
// last byte of that run (the byte before the path for the first one), a
// repeat run that follows a literal run has its header in its own first
// byte and its byte in the second. Between one header slot h and the next,
// h2, a literal run's header is h2 - h - 2, a repeat run's h - h2 + 1, or
// h - h2 when the header is in its own first byte; the next slot of every
// position comes from a running minimum in vector registers. A block of
// positions q .. q + 63 holds the slots q - 1 .. q + 62 (the header slot of
// a run at q is q - 1); the header of its last slot waits for the next
// block's first one.
//
// Returns n when it has written the whole row, else the start of the first
// run not written (no run open there): one that reaches 32 bytes at the end
// of a block (long runs go faster byte-wise, with the vector scans), or one
// too near the end of the output (cap bytes). Runs written here are at most
// 96 bytes long.
__attribute__((target("avx2,bmi,popcnt"))) int pack_stream_avx2(const unsigned char* s, int i,
                                                                int n, unsigned char*& out,
                                                                long cap,
                                                                const unsigned char* dst) {
    // A block writes at most 64 bytes and stores 8 more; 192 bytes of room
    // cover it.
    const unsigned char* const o_last = dst + cap - 192;
    const unsigned char* pb = s + i; // start of the open run
    unsigned char scratch;
    unsigned char* hp = &scratch; // its header slot (none before the first block)
    // The open run's header is ((next slot - wp) ^ sp) - sp, wp = pb + 1 + sp:
    // a repeat run's (sp = -1) counts from its first byte, a literal run's
    // from the byte after it.
    long sp = 0;
    unsigned char* o = out;
    // The blocks at the end of the row read a copy of its last 96 bytes
    // followed by bytes unlike the last one: a stretch of them begins a run
    // where the row ends, so the row's last run ends there as it should.
    alignas(32) unsigned char tail[192];
    const unsigned char* const end = s + n;
    const unsigned char* const q_end = end - 66; // blocks that read the row itself
    {
        const __m256i pad = _mm256_set1_epi8((char)(end[-1] ^ 1));
        for (int k = 0; k < 96; k += 32) {
            _mm256_store_si256((__m256i*)(tail + k),
                               _mm256_loadu_si256((const __m256i*)(end - 96 + k)));
            _mm256_store_si256((__m256i*)(tail + 96 + k), pad);
        }
    }
    const unsigned char* r = pb; // where q's bytes are read
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bit = _mm256_set1_epi64x((long long)0x8040201008040201ull);
    const __m256i spread0 =
        _mm256_set_epi64x(0x0303030303030303ll, 0x0202020202020202ll, 0x0101010101010101ll, 0);
    const __m256i spread1 = _mm256_add_epi8(spread0, _mm256_set1_epi8(4));
    const __m256i iota0 =
        _mm256_set_epi8(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                        12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i iota0_2 = _mm256_add_epi8(iota0, _mm256_set1_epi8(2));
    const __m256i iota1_2 = _mm256_add_epi8(iota0, _mm256_set1_epi8(34));
    const __m256i iota1 = _mm256_add_epi8(iota0, _mm256_set1_epi8(32));
    // The bit masks of a block are worked out one block ahead: their chain of
    // scalar steps then overlaps the vector steps of the block before.
    block_runs runs;
    const unsigned char* q = pb;
    block_runs::of_block ahead = runs.scan(r);
    for (; q < end && o <= o_last; q += 64) {
        const block_runs::of_block cur = ahead;
        const unsigned char* const rn = q + 64 <= q_end ? q + 64
                                        : q + 64 < end  ? tail + 96 - (end - q - 64)
                                                        : tail + 96; // read, not used
        ahead = runs.scan(rn);
        const uint64_t eq = cur.eq, slots = cur.slots, kept = cur.kept;
        // Slot bytes (from q - 1), the bytes after them and the ones after those.
        const __m256i a1 = _mm256_loadu_si256((const __m256i*)(r + 31));
        const __m256i b0 = _mm256_loadu_si256((const __m256i*)r);
        const __m256i b1 = _mm256_loadu_si256((const __m256i*)(r + 32));
        const __m256i c0 = _mm256_loadu_si256((const __m256i*)(r + 1));
        const __m256i c1 = _mm256_loadu_si256((const __m256i*)(r + 33));
        const __m256i e0 = _mm256_cmpeq_epi8(b0, c0), e1 = _mm256_cmpeq_epi8(b1, c1);
        // The first block's slot before i: byte i - 1 may not exist, and it
        // must differ from byte i; it is made in the register, from byte i.
        const __m256i a0 =
            q != s + i
                ? _mm256_loadu_si256((const __m256i*)(r - 1))
                : _mm256_alignr_epi8(
                      b0, _mm256_permute2x128_si256(_mm256_set1_epi8((char)(pb[0] ^ 1)), b0, 0x20),
                      15);
        const __m256i f0 = _mm256_cmpeq_epi8(a0, b0), f1 = _mm256_cmpeq_epi8(a1, b1);
        r = rn;

        // The bytes with the headers in their slots. rep: the slot belongs
        // to a repeat run's header; same: its byte equals the next.
        const __m256i rep0 = _mm256_or_si256(f0, e0), rep1 = _mm256_or_si256(f1, e1);
        const __m256i sm = _mm256_broadcastq_epi64(_mm_cvtsi64_si128((long long)slots));
        const __m256i is0 =
            _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(sm, spread0), bit), bit);
        const __m256i is1 =
            _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(sm, spread1), bit), bit);
        // Running minimum of the slot positions from the end of each 16-byte
        // lane, then across lanes: the next slot after each position.
        __m256i u0 = _mm256_blendv_epi8(ones, iota0, is0);
        __m256i u1 = _mm256_blendv_epi8(ones, iota1, is1);
        u0 = _mm256_min_epu8(u0, _mm256_alignr_epi8(ones, u0, 1));
        u1 = _mm256_min_epu8(u1, _mm256_alignr_epi8(ones, u1, 1));
        u0 = _mm256_min_epu8(u0, _mm256_alignr_epi8(ones, u0, 2));
        u1 = _mm256_min_epu8(u1, _mm256_alignr_epi8(ones, u1, 2));
        u0 = _mm256_min_epu8(u0, _mm256_alignr_epi8(ones, u0, 4));
        u1 = _mm256_min_epu8(u1, _mm256_alignr_epi8(ones, u1, 4));
        u0 = _mm256_min_epu8(u0, _mm256_alignr_epi8(ones, u0, 8));
        u1 = _mm256_min_epu8(u1, _mm256_alignr_epi8(ones, u1, 8));
        const __m256i l1 = _mm256_shuffle_epi8(_mm256_permute2x128_si256(u1, ones, 0x21), zero);
        const __m256i g1 = _mm256_min_epu8(u1, l1);
        const __m256i l0 =
            _mm256_min_epu8(_mm256_shuffle_epi8(_mm256_permute2x128_si256(u0, g1, 0x21), zero),
                            _mm256_broadcastb_epi8(_mm256_castsi256_si128(g1)));
        const __m256i g0 = _mm256_min_epu8(u0, l0);
        const __m256i next0 = _mm256_alignr_epi8(l0, g0, 1);
        const __m256i next1 = _mm256_alignr_epi8(l1, g1, 1);
        // ((next - w) ^ rep) - rep, w = slot + 2, + 1, + 0 for a literal, a
        // repeat with its header before it, one with its header in its byte.
        const __m256i w0 = _mm256_add_epi8(iota0_2, _mm256_add_epi8(rep0, f0));
        const __m256i w1 = _mm256_add_epi8(iota1_2, _mm256_add_epi8(rep1, f1));
        const __m256i h0 =
            _mm256_sub_epi8(_mm256_xor_si256(_mm256_sub_epi8(next0, w0), rep0), rep0);
        const __m256i h1 =
            _mm256_sub_epi8(_mm256_xor_si256(_mm256_sub_epi8(next1, w1), rep1), rep1);
        const __m256i m0 = _mm256_blendv_epi8(a0, h0, is0);
        const __m256i m1 = _mm256_blendv_epi8(a1, h1, is1);

        unsigned char* const o0 = o;
        o = put_kept(o, _mm256_castsi256_si128(m0), (unsigned)kept & 0xFFFF);
        o = put_kept(o, _mm256_extracti128_si256(m0, 1), (unsigned)(kept >> 16) & 0xFFFF);
        o = put_kept(o, _mm256_castsi256_si128(m1), (unsigned)(kept >> 32) & 0xFFFF);
        o = put_kept(o, _mm256_extracti128_si256(m1, 1), (unsigned)(kept >> 48));

        if (slots) {
            // The first slot ends the open run; the last one opens a run
            // whose header waits.
            const long k = (long)_tzcnt_u64(slots);
            *hp = (unsigned char)(((q - 2 - pb - sp + k) ^ sp) - sp);
            const long last = 63 - (long)__builtin_clzll(slots);
            const long e_at = (long)(cur.same >> last & 1);
            const long rep = e_at | (long)(eq >> last & 1);
            sp = -rep;
            hp = o0 + _mm_popcnt_u64(kept & ((1ull << last) - 1));
            pb = q + last - e_at;
        }
        if (q + 64 - pb >= 32)
            break;
    }
    out = hp == &scratch ? out : hp;
    return (int)(pb - s);
}

// Bytes 0, 1, .. 63.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i byte_positions() {
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                           45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                           27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The block path of pack_stream_avx2 on processors with AVX-512 VBMI2: the
// same runs and the same header slots, but a block's output is one byte
// compress of its slot bytes (q - 1 .. q + 62) with the headers merged into
// their slots. The headers come from the slot positions: compressed in
// order, each one's next is the one after it, and expanded back, the
// distance to it gives the run's length. The masks are worked out one block
// ahead, so the last slot's next is the next block's first one and every
// header is whole when it is stored. A run that ends there holds at most
// 128 bytes, as many as a run may (from slot 0, with its header in its own
// first byte, to the next block's slot 63), so the long blank stretches
// between the dots of the lightest tones are written here too.
//
// The blocks at the end of the row read a copy of its last bytes followed
// by bytes unlike the last one, so the row's last run ends where the row
// does and the path ends the row itself. Returns n then, else the start of
// the first run not written (no run open there): one that goes on past the
// next block, or one too near the end of the output (cap bytes).
#define GJ_TARGET_512 target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")
struct stream_masks {
    // Of a block: its slot bytes; the positions of its slots, in order, then
    // 0xFF; slot k (position p = q - 1 + k) holds a header; byte p equals
    // the next; byte p + 1 does; slot k holds a repeat run's header in its
    // own first byte; is written.
    struct of_block {
        __m512i bytes, at;
        __mmask64 same, eq;
        uint64_t slots, own, kept;
    };
    uint64_t open_carry = 0; // a literal run open before the block
    uint64_t own_carry = 0;  // a header in its own first byte at slot 64
    uint64_t drop_carry = 0; // slot 64 not written (slot 0 of the first block is)

    // The block read at r (r[-1] .. r[65]; r[-1] not for the first block:
    // no run is open before it). The first block's slot bytes are its own
    // bytes moved up one, not a load from r - 1: that byte lies on the cache
    // line before the row, mostly one that nothing else reads, and a masked
    // load still waits for its line.
    __attribute__((GJ_TARGET_512, always_inline)) inline of_block scan(const unsigned char* r,
                                                                       bool first, __m512i iota) {
        of_block b;
        const uint64_t lm = first ? ~1ull : ~0ull;
        const __m512i x = _mm512_loadu_si512(r), y = _mm512_loadu_si512(r + 1);
        b.bytes =
            first ? _mm512_maskz_permutexvar_epi8(lm, _mm512_sub_epi8(iota, _mm512_set1_epi8(1)), x)
                  : _mm512_loadu_si512(r - 1);
        b.same = _mm512_mask_cmpeq_epi8_mask(lm, b.bytes, x);
        b.eq = _mm512_cmpeq_epi8_mask(x, y);
        // Of byte q + j: it equals the one before, the next; the next equals
        // the one after it.
        const uint64_t same = b.same, eq = b.eq;
        const uint64_t eq2 = _mm512_cmpeq_epi8_mask(y, _mm512_loadu_si512(r + 2));
        // A stretch of three or more begins; of one. Whether a literal run is
        // open before a position is the carry of one addition: a single
        // generates it, a stretch of three kills it, the rest pass it on.
        const uint64_t close = eq & eq2 & ~same;
        const uint64_t single = ~(same | eq);
        // (In one add with carry: the compiler's forms of it go through memory.)
        uint64_t sum = ~close;
        __asm__("addb $0xFF, %b[c]\n\tadcq %[x], %[s]\n\tsetc %b[c]"
                : [s] "+r"(sum), [c] "+q"(open_carry)
                : [x] "r"(single)
                : "cc");
        const uint64_t open = sum ^ ~close ^ single;
        // Runs that follow a repeat run have their header in the byte
        // before; a repeat run that follows a literal run, in its own first
        // byte (and its byte in the next, which is kept).
        const uint64_t own = close & open;
        b.own = (own << 1) | own_carry;
        b.slots = ~(same | open) | b.own;
        // Left out: the bytes inside a stretch, unless one follows a header.
        const uint64_t drop = same & eq & ~b.own;
        b.kept = ~((drop << 1) | drop_carry);
        own_carry = own >> 63;
        drop_carry = drop >> 63;
        // Compresses merge into registers made here: a compress waits for
        // its destination register's old value on some processors, which
        // the zero-masked form leaves to chance.
        b.at = _mm512_mask_compress_epi8(_mm512_set1_epi8(-1), b.slots, iota);
        return b;
    }
};

// Writes block b at o (64 bytes stored), followed by block next. Returns
// the end of what is written.
__attribute__((GJ_TARGET_512, always_inline)) inline unsigned char*
put_block(unsigned char* o, const stream_masks::of_block& b, const stream_masks::of_block& next,
          __m512i iota, __m512i shift1) {
    // The next slot of each slot, in order: the one after it, or the next
    // block's first (+ 64) for the last one; then back in place. (The masked
    // permute: the plain one trips a false uninitialized warning.)
    const __m512i following =
        _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(~0ull, _mm512_setzero_si512(), next.at),
                        _mm512_set1_epi8(64));
    const __m512i after =
        _mm512_min_epu8(_mm512_maskz_permutexvar_epi8(~0ull, shift1, b.at), following);
    const __m512i d = _mm512_sub_epi8(_mm512_mask_expand_epi8(iota, b.slots, after), iota);
    // From the distance d: d - 2 for a literal run's header (byte p + 1
    // unlike the next), 1 - d for a repeat run's in the byte before, -d for
    // one in its own first byte (byte p like the next).
    __m512i head = _mm512_sub_epi8(d, _mm512_set1_epi8(2));
    head = _mm512_mask_sub_epi8(head, b.eq, _mm512_set1_epi8(1), d);
    head = _mm512_mask_sub_epi8(head, b.same, _mm512_setzero_si512(), d);
    const __m512i merged = _mm512_mask_mov_epi8(b.bytes, b.slots, head);
    _mm512_storeu_si512(o, _mm512_mask_compress_epi8(b.bytes, b.kept, merged));
    return o + _mm_popcnt_u64(b.kept);
}

// Where the path stops after block b (of positions q ..), written at o0:
// the output ends at the header of the run open after it, which begins at
// the returned position.
__attribute__((GJ_TARGET_512, always_inline)) inline long
open_run(const stream_masks::of_block& b, long q, unsigned char* o0, unsigned char*& out) {
    const unsigned last = 63 - (unsigned)__builtin_clzll(b.slots);
    out = o0 + _mm_popcnt_u64(_bzhi_u64(b.kept, last));
    return q + (long)last - (long)(b.own >> last & 1);
}

__attribute__((GJ_TARGET_512)) int pack_stream_avx512(const unsigned char* s, int i, int n,
                                                      unsigned char*& out, long cap,
                                                      const unsigned char* dst) {
    // A block writes at most 64 bytes and stores 64.
    const unsigned char* const o_last = dst + cap - 64;
    if (out > o_last)
        return i;
    // The row's last 128 bytes (what there is of them) and bytes unlike
    // the last one, as far as the block two after the one after the row's
    // end reads.
    constexpr int tail_bytes = 384;
    alignas(64) unsigned char tail[tail_bytes];
    const __m512i pad = _mm512_set1_epi8((char)(s[n - 1] ^ 1));
    for (int k = 128; k < tail_bytes; k += 64)
        _mm512_store_si512(tail + k, pad);
    if (n >= 128) {
        _mm512_store_si512(tail, _mm512_loadu_si512(s + n - 128));
        _mm512_store_si512(tail + 64, _mm512_loadu_si512(s + n - 64));
    } else {
        std::memset(tail, 0, 128);
        std::memcpy(tail + 128 - n, s, (size_t)n);
    }
    const __m512i iota = byte_positions();
    const __m512i shift1 = _mm512_add_epi8(iota, _mm512_set1_epi8(1));

    stream_masks m;
    unsigned char* o = out;
    long q = i; // i + 96 <= n: the first block reads the row
    // The block after the one at q reads the row while all it reads lies
    // in it, then the copy.
    auto after = [&](long at) -> const unsigned char* {
        return at + 64 + 66 <= n ? s + at + 64 : tail + 128 - (n - at - 64);
    };
    // The run open after a block ends the path when the next block holds no
    // slot (the run goes on past it), or when the next block may not fit.
    // The run of the bytes after the row is one of them: no slot follows it.
    // A block is written after the scan of the block two after it, not of
    // the one after it: what its output waits for (its masks, the next
    // block's first slot) is then worked out a scan earlier, and its write
    // does not wait for the scan just before it. Three blocks a round, each
    // in turn the one scanned, the next one and the one written: a block's
    // masks stay where its scan left them instead of being copied to the
    // next round's.
    //
    // One step: scans the block two after the one at `at` (of masks w)
    // into `scanned`, then writes w followed by `next`, and ends the path
    // there when it ends. (A macro: as a lambda, the same steps measured
    // slower than written out.)
#define GJ_PACK_STEP(scanned, w, next, at)                                                         \
    {                                                                                              \
        scanned = m.scan(after((at) + 64), false, iota);                                           \
        unsigned char* const o0 = o;                                                               \
        o = put_block(o0, w, next, iota, shift1);                                                  \
        if (next.slots == 0 || o > o_last) {                                                       \
            /* A run open only in the bytes after the row: the row is written. */                  \
            const long pb = open_run(w, at, o0, out);                                              \
            return pb < n ? (int)pb : n;                                                           \
        }                                                                                          \
    }
    stream_masks::of_block a = m.scan(s + q, true, iota), b = m.scan(after(q), false, iota), c;
    for (;; q += 192) {
        GJ_PACK_STEP(c, a, b, q)
        GJ_PACK_STEP(a, b, c, q + 64)
        GJ_PACK_STEP(b, c, a, q + 128)
    }
#undef GJ_PACK_STEP
}

// The literal run from i as literal_avx2 writes it, each whole piece of 128
// bytes in two 64-byte steps; from a piece that the row or the output has
// no room for, literal_avx2 writes the rest of the run.
__attribute__((GJ_TARGET_512)) int literal_avx512(const unsigned char* s, int i, int n,
                                                  unsigned char*& out, long cap,
                                                  const unsigned char* dst) {
    unsigned char* o = out;
    for (;;) {
        // A piece reads its 128 bytes and the two after them, and stores
        // its header and 128 bytes.
        if (i + 130 > n || (o - dst) + 129 > cap) {
            out = o;
            return literal_avx2(s, i, n, out, cap, dst);
        }
        const __m512i a0 = _mm512_loadu_si512(s + i), b0 = _mm512_loadu_si512(s + i + 1);
        const __m512i a1 = _mm512_loadu_si512(s + i + 64), b1 = _mm512_loadu_si512(s + i + 65);
        _mm512_storeu_si512(o + 1, a0);
        _mm512_storeu_si512(o + 65, a1);
        // Three equal bytes from a position (never from i: no pair there).
        const uint64_t t0 = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(a0, b0), b0,
                                                        _mm512_loadu_si512(s + i + 2));
        const uint64_t t1 = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(a1, b1), b1,
                                                        _mm512_loadu_si512(s + i + 66));
        if (t0 | t1) {
            const int len = t0 ? (int)_tzcnt_u64(t0) : 64 + (int)_tzcnt_u64(t1);
            *o = (unsigned char)(len - 1);
            o += 1 + len;
            i += len;
            break;
        }
        *o = 127;
        o += 129;
        i += 128;
        if (literal_ends_at(s, i, n))
            break;
    }
    out = o;
    return i;
}

// The row's equal neighbours as bits: bit j of word j / 64 is set when
// byte j equals byte j + 1. Bits from n - 1 on are clear, and so are the
// two words after the row's last. Only the words from that of byte `from`
// on are made, and read.
struct pair_bits {
    static constexpr int max_bytes = 16384;
    uint64_t w[max_bytes / 64 + 2];
    int n;

    __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2")))
    pair_bits(const unsigned char* s, int bytes, int from)
        : n(bytes) {
        int k = from >> 6;
        // Each block is read once while the next is in the row: the bytes
        // after its own come from its bytes and the next block's by a
        // permute, where a second load of them would cross a cache line.
        if (64 * k + 128 <= n) {
            const __m512i after = _mm512_add_epi8(byte_positions(), _mm512_set1_epi8(1));
            __m512i x = _mm512_loadu_si512(s + 64 * k);
            for (; 64 * k + 128 <= n; k++) {
                const __m512i next = _mm512_loadu_si512(s + 64 * k + 64);
                w[k] = _mm512_cmpeq_epi8_mask(x, _mm512_permutex2var_epi8(x, after, next));
                x = next;
            }
        }
        for (; 64 * k + 65 <= n; k++)
            w[k] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + 64 * k),
                                          _mm512_loadu_si512(s + 64 * k + 1));
        // The last word (r bytes, 1 to 64), if any: pairs j < n - 1 only,
        // and nothing past the row is read. In a row of 65 bytes or more it
        // comes from loads that end with the row: masked loads from the
        // word's start would cover the lines after the row, and a masked
        // load waits for all the lines of its 64 bytes. Those lines are
        // mostly no longer in the cache, as nothing else reads them.
        if (64 * k < n) {
            if (n >= 65) {
                const uint64_t e = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + n - 65),
                                                          _mm512_loadu_si512(s + n - 64));
                w[k] = e >> 1 >> (64 - (n - 64 * k)); // bit t of e: pair n - 65 + t
            } else {
                const __mmask64 in = _bzhi_u64(~0ull, (unsigned)(n - 1 - 64 * k));
                w[k] = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, s + 64 * k),
                                                   _mm512_maskz_loadu_epi8(in, s + 64 * k + 1));
            }
            k++;
        }
        w[k] = w[k + 1] = 0;
    }
    bool at(int j) const { return w[j >> 6] >> (j & 63) & 1; }
    // Bits j .. j + 63.
    uint64_t field64(int j) const {
        const int b = j & 63;
        const uint64_t lo = w[j >> 6] >> b;
        return b == 0 ? lo : lo | w[(j >> 6) + 1] << (64 - b);
    }
    // Whether the 64 bytes from j change between stretches of equal bytes
    // and single bytes four times or more: two dots or more of a light tone
    // ahead, which the block path writes faster than run by run. One change
    // (the end of a stretch of text, the start of a blank one) does not pay
    // for the block path's start.
    __attribute__((target("popcnt"))) bool dots_ahead(int j) const {
        const uint64_t e = field64(j);
        return _mm_popcnt_u64((e ^ (e >> 1)) & ~(1ull << 63)) >= 4;
    }
    // Bytes from i equal to byte i (at most to the row's end).
    __attribute__((target("bmi"))) int run(int i) const {
        int k = i >> 6;
        const int b = i & 63;
        const uint64_t x = ~(w[k] >> b); // the bits shifted in read as unlike
        int r = (int)_tzcnt_u64(x);
        if (r < 64 - b)
            return r + 1;
        for (k++;; k++, r += 64)
            if (~w[k])
                return r + (int)_tzcnt_u64(~w[k]) + 1;
    }
    // The first p >= from with bytes p, p + 1 and p + 2 equal; n when none.
    __attribute__((target("bmi"))) int triple(int from) const {
        int k = from >> 6;
        uint64_t t = w[k] & (w[k] >> 1 | w[k + 1] << 63) & (~0ull << (from & 63));
        while (!t && 64 * ++k < n)
            t = w[k] & (w[k] >> 1 | w[k + 1] << 63);
        return t ? 64 * k + (int)_tzcnt_u64(t) : n;
    }
};

// The rest of a row from i on (no run open there; its output so far ends
// at o, in a buffer of cap bytes) on processors with the AVX-512 block
// path: the runs are found in the row's pair bits, made once, where the
// vector scans load and compare the row's bytes again at each run; every
// run then costs a few scalar steps. (Random rows and light tones, which
// the vector scans and the block path write in a few long steps, are
// faster without the bits.) Returns the length of the whole output.
__attribute__((GJ_TARGET_512)) int pack_bits_avx512(int n, const unsigned char* src,
                                                    unsigned char* dst, long cap, int i,
                                                    unsigned char* o) {
    const unsigned char* const o_end = dst + cap;
    const pair_bits pairs(src, n, i);
    while (i < n) {
        // No run open at i.
        if (i + 96 <= n && pairs.dots_ahead(i)) {
            i = pack_stream_avx512(src, i, n, o, cap, dst);
            if (i >= n)
                break;
        }
        if (pairs.at(i)) {
            put_repeats(o, i, pairs.run(i), src[i]);
            continue;
        }
        // A literal run up to the next triple, in pieces of 128; a pair
        // after a full piece ends it.
        const int end = i + 1 < n ? pairs.triple(i + 1) : n;
        while (i < end) {
            const int k = end - i < 128 ? end - i : 128;
            *o++ = (unsigned char)(k - 1);
            if (i + 128 <= n && o_end - o >= 128) {
                _mm512_storeu_si512(o, _mm512_loadu_si512(src + i));
                if (k > 64)
                    _mm512_storeu_si512(o + 64, _mm512_loadu_si512(src + i + 64));
            } else if (i + k >= 64 && o - dst >= 64) {
                // Near the row's end: the piece's last bytes are loaded as the
                // 64 bytes that end with it, and stored by a masked store that
                // begins in the output already written, so that no load
                // covers the lines after the row (as above).
                const int last = k > 64 ? k - 64 : k;
                if (k > 64)
                    _mm512_storeu_si512(o, _mm512_loadu_si512(src + i));
                _mm512_mask_storeu_epi8(o + k - 64, ~_bzhi_u64(~0ull, (unsigned)(64 - last)),
                                        _mm512_loadu_si512(src + i + k - 64));
            } else {
                const __mmask64 m0 = _bzhi_u64(~0ull, (unsigned)(k < 64 ? k : 64));
                const __mmask64 m1 = _bzhi_u64(~0ull, (unsigned)(k > 64 ? k - 64 : 0));
                _mm512_mask_storeu_epi8(o, m0, _mm512_maskz_loadu_epi8(m0, src + i));
                _mm512_mask_storeu_epi8(o + 64, m1, _mm512_maskz_loadu_epi8(m1, src + i + 64));
            }
            o += k;
            i += k;
            if (k == 128 && i < end && pairs.at(i))
                break;
        }
    }
    return (int)(o - dst);
}
#undef GJ_TARGET_512

// The whole row on processors with AVX2: short runs in blocks, long repeat
// runs with the vector scan, literal runs copied while they are scanned.
__attribute__((target("avx2,bmi,popcnt"))) int pack_avx2(int n, const unsigned char* src,
                                                         unsigned char* dst) {
    unsigned char* o = dst;
    // Block and literal paths write past a run in fixed-size copies, up to
    // cap: the caller's buffer holds max_packed_size(n) bytes.
    const long cap = (long)printer_class::max_packed_size((unsigned)n);
    const bool wide = have_avx512();
    int i = 0;
    while (i < n) {
        // No run open at i. The block path writes what it can; the run where
        // it stops is written here.
        if (block_path_at(src, i, n)) {
            i = wide ? pack_stream_avx512(src, i, n, o, cap, dst)
                     : pack_stream_avx2(src, i, n, o, cap, dst);
            if (i >= n) // the block path ends the row itself
                break;
        }
        if (i + 1 < n && src[i] == src[i + 1]) {
            const bool first = i == 0;
            put_repeats(o, i, run_length_avx2(src, i, n - i), src[i]);
            // A row that begins with a stretch of equal bytes (a blank
            // margin) and goes on in something other than light tones:
            // text, line art, a few short stretches of dots between long
            // blank ones. Its runs are found faster in its pair bits.
            if (first && wide && i < n && n <= pair_bits::max_bytes && !block_path_at(src, i, n))
                return pack_bits_avx512(n, src, dst, cap, i, o);
        } else {
            i = wide ? literal_avx512(src, i, n, o, cap, dst)
                     : literal_avx2(src, i, n, o, cap, dst);
        }
    }
    return (int)(o - dst);
}

#else
int pack_avx2(int, const unsigned char*, unsigned char*) {
    return 0;
}
#endif

} // namespace

// PackBits (ByteRun1): literal runs k-1 + k bytes, repeat runs 1-k + byte.
// Outside a literal run two equal bytes start a repeat run; inside one only
// three do, so a pair costs nothing extra. A literal run is found as the
// stretch up to the next three equal bytes and written in pieces of 128;
// where a piece ends no run is open, so a pair there starts a repeat run.
int printer_class::byterun1compress(int n, const unsigned char* src, unsigned char* dst) {
    if (n <= 0) {
        os_object->printerror("printer::byterun1compress: length of 0");
        return 0;
    }
    if (have_avx2_bmi())
        return pack_avx2(n, src, dst);
    unsigned char* o = dst;
    int i = 0;
    while (i < n) {
        // No run open at i.
        if (i + 1 < n && src[i] == src[i + 1]) {
            put_repeats(o, i, run_length(src, i, n - i), src[i]);
            continue;
        }
        // A literal run from i up to the next triple (or the end). Byte i is
        // taken whatever follows it.
        int end = n;
        if (i + 1 < n - 2) {
            int p = find_triple(src, i + 1, n - 2);
            if (p < n - 2)
                end = p;
        }
        while (i < end) {
            int k = end - i < 128 ? end - i : 128;
            *o++ = (unsigned char)(k - 1);
            std::memcpy(o, src + i, (size_t)k);
            o += k;
            i += k;
            // A full piece closes the run: a pair at the next byte starts a
            // repeat run, even inside the stretch.
            if (k == 128 && i < end && i + 1 < n && src[i] == src[i + 1])
                break;
        }
    }
    return (int)(o - dst);
}

int printer_class::pack_zeros(int n, unsigned char* dst) {
    unsigned char* o = dst;
    while (n > 0) {
        int m = n < 128 ? n : 128;
        *o++ = (unsigned char)(1 - m);
        *o++ = 0;
        n -= m;
    }
    return (int)(o - dst);
}

void printer_class::use_vector_scans(bool on) {
    vector_scans_allowed = on;
}

void printer_class::use_wide_vectors(bool on) {
    wide_vectors_allowed = on;
}

int printer_class::trim_zeros(int n, const unsigned char* data) {
    if (n <= 0)
        return 0;
    if (have_avx2())
        return last_nonzero_avx2(data, n);
    while (n > 0 && data[n - 1] == 0)
        n--;
    return n;
}

int printer_class::get_dump_file(const char* name, unsigned char** buffer, int* length) {
    *buffer = nullptr;
    *length = 0;
    char path[256];
    os_object->copy_share_path(path);
    if (os_class::add_path(path, "dump") != 0 || os_class::add_path(path, name) != 0 ||
        std::strlen(path) + 4 > 255) {
        os_object->printerror("printer::get_dump_file: path too long");
        return ERR_CANNOT_OPEN;
    }
    support_class::strncat(path, ".prn", sizeof path);
    support_class::strncpy(dump_path_, path, sizeof dump_path_);
    FILE* f = fopen(path, "rb");
    if (!f) {
        os_object->printerror("printer::get_dump_file: file not found");
        os_object->printerror("%s", path);
        return ERR_CANNOT_OPEN;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size < 0 || size > 0x7FFFFF00L || fseek(f, 0, SEEK_SET) != 0) {
        os_object->printerror("printer::get_dump_file: could not read file: %s", path);
        fclose(f);
        return ERR_NOT_FOUND;
    }
    unsigned char* data =
        (unsigned char*)support_object->memalloc((int)size + 1, "printer::get_dump_file(buffer)");
    if (!data) {
        os_object->printerror("printer::get_dump_file: could not alloc input buffer");
        fclose(f);
        return ERR_NO_MEMORY;
    }
    size_t got = fread(data, 1, (size_t)size, f);
    fclose(f);
    if (got != (size_t)size) {
        os_object->printerror("printer::get_dump_file: could not read file: %s", path);
        support_object->memfree(data);
        return ERR_NOT_FOUND;
    }
    data[size] = 0;
    *buffer = data;
    *length = (int)size;
    return 0;
}

void printer_class::free_dump_file(unsigned char* buffer) {
    if (buffer)
        support_object->memfree(buffer);
}

int printer_class::print_dump_file(const char* name) {
    unsigned char* data;
    int length;
    int rc = get_dump_file(name, &data, &length);
    if (rc != 0)
        return rc;
    rc = length > 0 ? print_direct(data, length) : 0;
    free_dump_file(data);
    return rc;
}
