// Bit planes and row operations of the support object: the split of packed
// pixel rows into the bit planes of the printers' raster commands, the
// sharing of dots between two rows, 1-bit scaling, bit copies and patterns.
//
// chunky2planar runs once per raster row and channel of a page. Its portable
// form works with byte tables; on x86-64 processors with AVX2 the bulk of a
// row goes through vector forms of the same tables (nibble lookups, multiply
// adds and packs), the few bytes at the end through the portable form. With
// AVX-512 and GFNI the two-plane split and the sharing of dots into an
// empty row take 64 bytes at a time, the last ones through masked loads and
// stores.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "errors.h"
#include "os.h"
#include "bitplanes.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GJ_HAVE_AVX2_PATH 1
#endif

namespace {

// Bit k of the index goes to dest[k] (dest lists the targets of bits 7..0).
uint8_t permute_bits(int i, const int (&dest)[8]) {
    int out = 0;
    for (int k = 0; k < 8; k++)
        if (i & (0x80 >> k))
            out |= 1 << dest[k];
    return (uint8_t)out;
}

// The affine transform of one byte that moves its bits as tab does and
// keeps those landing in the high nibble (high) or the low one, moved to
// the low nibble: row 7 - d of the matrix selects the bit that goes to d.
uint64_t nibble_matrix(const uint8_t* tab, bool high) {
    uint64_t m = 0;
    for (int bit = 0; bit < 8; bit++) {
        const int to = __builtin_ctz(tab[1 << bit]);
        const int d = high ? to - 4 : to;
        if (d >= 0 && d < 4)
            m |= (uint64_t)1 << (8 * (7 - d) + bit);
    }
    return m;
}

struct plane_tables {
    uint8_t two_1[256];  // 2 planes, 1 bit: high bits of 4 pixels to 7..4, low to 3..0
    uint8_t two_2[256];  // 2 planes, 2 bits: high halves of 2 pixels to 7..4
    uint8_t ident[256];  // 2 planes, 4 bits
    uint8_t four_1[256]; // 4 planes, 1 bit: pairs (A3,B3)..(A0,B0) to 7-6..1-0
    uint16_t spread16[256];
    uint32_t spread32[256];
    // The permutation tables as two nibble lookups each, T[x] = T[x & 0xF0]
    // | T[x & 0x0F], for the vector forms: 16 entries of the high nibble,
    // twice, then 16 of the low nibble, twice.
    alignas(32) uint8_t nib_two_1[64], nib_two_2[64], nib_ident[64], nib_four_1[64];
    // The two-plane tables as the affine byte transforms of their low and
    // high nibbles (nibble_matrix), for the 64-byte forms.
    uint64_t matrix_two_1[2], matrix_two_2[2], matrix_ident[2];

    const uint64_t* matrices(const uint8_t* tab) const {
        return tab == two_1 ? matrix_two_1 : tab == two_2 ? matrix_two_2 : matrix_ident;
    }

    const uint8_t* nibbles(const uint8_t* tab) const {
        return tab == two_1    ? nib_two_1
               : tab == two_2  ? nib_two_2
               : tab == four_1 ? nib_four_1
                               : nib_ident;
    }

    plane_tables() {
        static const int d21[8] = {7, 3, 6, 2, 5, 1, 4, 0};
        static const int d22[8] = {7, 6, 3, 2, 5, 4, 1, 0};
        static const int d41[8] = {7, 5, 3, 1, 6, 4, 2, 0};
        for (int i = 0; i < 256; i++) {
            two_1[i] = permute_bits(i, d21);
            two_2[i] = permute_bits(i, d22);
            ident[i] = (uint8_t)i;
            four_1[i] = permute_bits(i, d41);
            uint16_t s16 = 0;
            uint32_t s32 = 0;
            for (int k = 0; k < 8; k++)
                if (i & (1 << k)) {
                    s16 |= (uint16_t)(1u << (2 * k));
                    s32 |= 1u << (4 * k);
                }
            spread16[i] = s16;
            spread32[i] = s32;
        }
        for (int high = 0; high < 2; high++) {
            matrix_two_1[high] = nibble_matrix(two_1, high != 0);
            matrix_two_2[high] = nibble_matrix(two_2, high != 0);
            matrix_ident[high] = nibble_matrix(ident, high != 0);
        }
        const uint8_t* tabs[4] = {two_1, two_2, ident, four_1};
        uint8_t* nibs[4] = {nib_two_1, nib_two_2, nib_ident, nib_four_1};
        for (int t = 0; t < 4; t++)
            for (int n = 0; n < 16; n++) {
                nibs[t][n] = nibs[t][n + 16] = tabs[t][n << 4];
                nibs[t][n + 32] = nibs[t][n + 48] = tabs[t][n];
            }
    }
};

// Built on first use, then kept for the process.
const plane_tables& tables() {
    static const plane_tables t;
    return t;
}

// Portable forms. Each converts source bytes [from, count) of a row whose
// output for byte `from` starts at the plane rows' own offsets (from is a
// multiple of the group size).
void two_planes(const uint8_t* tab, int from, int count, const uint8_t* s, uint8_t* p0,
                uint8_t* p1) {
    int j = from / 2;
    int i = from;
    for (; i + 1 < count; i += 2, j++) {
        uint8_t a = tab[s[i]], b = tab[s[i + 1]];
        p0[j] = (uint8_t)((a << 4) | (b & 0x0F));
        p1[j] = (uint8_t)((a & 0xF0) | (b >> 4));
    }
    if (i < count) {
        uint8_t a = tab[s[i]];
        p0[j] = (uint8_t)(a << 4);
        p1[j] = (uint8_t)(a & 0xF0);
    }
}

// Four bytes a, b, c, d (2-bit groups) to one byte of each of four planes.
inline void four_from(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t* const* p, int j) {
    for (int k = 0; k < 4; k++) {
        int sh = 2 * k;
        p[k][j] = (uint8_t)((((a >> sh) & 3) << 6) | (((b >> sh) & 3) << 4) |
                            (((c >> sh) & 3) << 2) | ((d >> sh) & 3));
    }
}

inline uint8_t at(const uint8_t* s, int i, int count, const uint8_t* tab) {
    if (i >= count)
        return 0;
    return tab ? tab[s[i]] : s[i];
}

void four_planes(const uint8_t* tab, int from, int count, const uint8_t* s, uint8_t* const* p) {
    for (int i = from, j = from / 4; i < count; i += 4, j++)
        four_from(at(s, i, count, tab), at(s, i + 1, count, tab), at(s, i + 2, count, tab),
                  at(s, i + 3, count, tab), p, j);
}

// 2-bit groups, 16-bit pixels: groups 7..4 in the even byte, 3..0 in the odd.
void eight_planes_2(int from, int count, const uint8_t* s, uint8_t* const* p) {
    for (int i = from, j = from / 8; i < count; i += 8, j++) {
        four_from(at(s, i + 1, count, nullptr), at(s, i + 3, count, nullptr),
                  at(s, i + 5, count, nullptr), at(s, i + 7, count, nullptr), p, j);
        four_from(at(s, i, count, nullptr), at(s, i + 2, count, nullptr),
                  at(s, i + 4, count, nullptr), at(s, i + 6, count, nullptr), p + 4, j);
    }
}

// 1-bit groups, 8-bit pixels: plane k gets bit k of eight consecutive bytes.
void eight_planes_1(int from, int count, const uint8_t* s, uint8_t* const* p) {
    for (int i = from, j = from / 8; i < count; i += 8, j++) {
        uint8_t out[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int m = 0; m < 8; m++) {
            uint8_t v = at(s, i + m, count, nullptr);
            for (int k = 0; k < 8; k++)
                out[k] = (uint8_t)(out[k] | (((v >> k) & 1) << (7 - m)));
        }
        for (int k = 0; k < 8; k++)
            p[k][j] = out[k];
    }
}

// The widest vector forms allowed (bitplanes_vector_limit).
int vector_limit = 2;

#ifdef GJ_HAVE_AVX2_PATH
bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && vector_limit >= 1;
}

// The 64-byte forms: AVX-512 byte operations, byte permutes and the GF(2)
// affine byte transform.
bool have_avx512() {
    static const bool yes = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("gfni");
    return yes && vector_limit >= 2;
}

// The same with byte population counts, byte permutes and 64-bit products.
bool have_avx512_bitalg() {
    static const bool yes = __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("avx512bitalg");
    return yes && have_avx512();
}

// A byte table that is a bit permutation, applied through two nibble
// lookups: T[x] = T[x & 0xF0] | T[x & 0x0F].
struct nibble_luts {
    __m256i hi, lo;
};

// Built once with the tables; loaded per row.
__attribute__((target("avx2"))) nibble_luts make_luts(const uint8_t* tab) {
    const uint8_t* nib = tables().nibbles(tab);
    return {_mm256_load_si256((const __m256i*)nib), _mm256_load_si256((const __m256i*)(nib + 32))};
}

__attribute__((target("avx2"))) inline __m256i lookup(const nibble_luts& t, __m256i x) {
    const __m256i m = _mm256_set1_epi8(0x0F);
    __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), m);
    return _mm256_or_si256(_mm256_shuffle_epi8(t.hi, hi),
                           _mm256_shuffle_epi8(t.lo, _mm256_and_si256(x, m)));
}

// 64 source bytes to 32 bytes of each of two planes; returns the bytes done.
// Per 16-bit lane the multiply-add gives even byte x 16 + odd byte, which is
// one plane byte; the packs of two vectors are put back in order at the end.
__attribute__((target("avx2"))) int two_planes_avx2(const uint8_t* tab, int count, const uint8_t* s,
                                                    uint8_t* p0, uint8_t* p1) {
    const nibble_luts t = make_luts(tab);
    const __m256i m = _mm256_set1_epi8(0x0F);
    const __m256i w = _mm256_set1_epi16(0x0110); // even byte x 16 + odd byte x 1
    const int blocks = count / 64;
    const uint8_t* from = s;
    uint8_t *to0 = p0, *to1 = p1;
    for (int k = 0; k < blocks; k++, from += 64, to0 += 32, to1 += 32) {
        const __m256i x0 = _mm256_loadu_si256((const __m256i*)from);
        const __m256i x1 = _mm256_loadu_si256((const __m256i*)(from + 32));
        const __m256i any = _mm256_or_si256(x0, x1);
        if (_mm256_testz_si256(any, any)) {
            // Blank stretches, common in text and line art, stay blank.
            _mm256_storeu_si256((__m256i*)to0, any);
            _mm256_storeu_si256((__m256i*)to1, any);
            continue;
        }
        __m256i y0 = lookup(t, x0);
        __m256i y1 = lookup(t, x1);
        __m256i lo0 = _mm256_maddubs_epi16(_mm256_and_si256(y0, m), w);
        __m256i lo1 = _mm256_maddubs_epi16(_mm256_and_si256(y1, m), w);
        __m256i hi0 = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(y0, 4), m), w);
        __m256i hi1 = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(y1, 4), m), w);
        _mm256_storeu_si256((__m256i*)to0,
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(lo0, lo1), 0xD8));
        _mm256_storeu_si256((__m256i*)to1,
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(hi0, hi1), 0xD8));
    }
    int i = blocks * 64;
    if (i + 32 <= count) { // one half block
        __m256i y = lookup(t, _mm256_loadu_si256((const __m256i*)(s + i)));
        __m256i lo = _mm256_maddubs_epi16(_mm256_and_si256(y, m), w);
        __m256i hi = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(y, 4), m), w);
        __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm_storeu_si128((__m128i*)(p0 + i / 2), _mm256_castsi256_si128(r));
        _mm_storeu_si128((__m128i*)(p1 + i / 2), _mm256_extracti128_si256(r, 1));
        i += 32;
    }
    if (i < count) {
        // The last bytes through the same form, padded with blank bytes (a
        // blank byte gives blank plane bits, as the portable form pads).
        alignas(32) uint8_t last[32] = {}, out0[16], out1[16];
        memcpy(last, s + i, (size_t)(count - i));
        __m256i y = lookup(t, _mm256_load_si256((const __m256i*)last));
        __m256i lo = _mm256_maddubs_epi16(_mm256_and_si256(y, m), w);
        __m256i hi = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(y, 4), m), w);
        __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm_storeu_si128((__m128i*)out0, _mm256_castsi256_si128(r));
        _mm_storeu_si128((__m128i*)out1, _mm256_extracti128_si256(r, 1));
        const size_t n = (size_t)(count - i + 1) / 2;
        memcpy(p0 + i / 2, out0, n);
        memcpy(p1 + i / 2, out1, n);
        i = count;
    }
    return i;
}

// 64 source bytes to 32 bytes of each of two planes: one affine transform
// per plane puts its nibble of each byte in the low nibble, a multiply-add
// joins the nibbles of a byte pair (even byte x 16 + odd byte) and a
// narrowing move stores the 16-bit lanes as bytes in order. The last bytes
// go through masked loads and stores, as the portable form pads a lone
// last byte with a blank one.
__attribute__((target("avx512f,avx512bw,avx512vl,gfni"))) inline __m256i
plane_of_avx512(__m512i x, __m512i matrix) {
    const __m512i w = _mm512_set1_epi16(0x0110); // even byte x 16 + odd byte x 1
    return _mm512_maskz_cvtepi16_epi8(
        ~(__mmask32)0, _mm512_maddubs_epi16(_mm512_gf2p8affine_epi64_epi8(x, matrix, 0), w));
}

__attribute__((target("avx512f,avx512bw,avx512vl,gfni"))) int
two_planes_avx512(const uint8_t* tab, int count, const uint8_t* s, uint8_t* p0, uint8_t* p1) {
    const uint64_t* m = tables().matrices(tab);
    const __m512i lo_m = _mm512_set1_epi64((long long)m[0]);
    const __m512i hi_m = _mm512_set1_epi64((long long)m[1]);
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i x = _mm512_loadu_si512((const void*)(s + i));
        _mm256_storeu_si256((__m256i*)(p0 + i / 2), plane_of_avx512(x, lo_m));
        _mm256_storeu_si256((__m256i*)(p1 + i / 2), plane_of_avx512(x, hi_m));
    }
    if (i < count) {
        const int n = count - i;
        const __m512i x = _mm512_maskz_loadu_epi8(((__mmask64)1 << n) - 1, s + i);
        const __mmask32 out = (__mmask32)(((uint64_t)1 << ((n + 1) / 2)) - 1);
        _mm256_mask_storeu_epi8(p0 + i / 2, out, plane_of_avx512(x, lo_m));
        _mm256_mask_storeu_epi8(p1 + i / 2, out, plane_of_avx512(x, hi_m));
        i = count;
    }
    return i;
}

// 32 bytes of 2-bit groups (already regrouped) to 8 bytes of each of four
// planes: plane k byte = bit pair k of four consecutive bytes. In each
// 32-bit lane the four bytes are a 4 x 4 matrix of 2-bit elements (byte =
// row, pair = column); with the row order reversed, two delta swaps
// transpose it, so that byte k of the lane is the plane-k byte.
__attribute__((target("avx2"))) inline __m256i transpose_lanes_avx2(__m256i y) {
    const __m256i rev = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                         1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i gather = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                            4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m256i x = _mm256_shuffle_epi8(y, rev);
    __m256i t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi32(x, 6)),
                                 _mm256_set1_epi32(0x00CC00CC));
    x = _mm256_xor_si256(x, _mm256_xor_si256(t, _mm256_slli_epi32(t, 6)));
    t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi32(x, 12)),
                         _mm256_set1_epi32(0x0000F0F0));
    x = _mm256_xor_si256(x, _mm256_xor_si256(t, _mm256_slli_epi32(t, 12)));
    return _mm256_shuffle_epi8(x, gather); // per 128 bits: plane 0 x4, plane 1 x4, ...
}

__attribute__((target("avx2"))) inline void four_from_avx2(__m256i y, uint8_t* p0, uint8_t* p1,
                                                           uint8_t* p2, uint8_t* p3) {
    __m256i x = _mm256_permutevar8x32_epi32(transpose_lanes_avx2(y),
                                            _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    __m128i lo = _mm256_castsi256_si128(x), hi = _mm256_extracti128_si256(x, 1);
    _mm_storel_epi64((__m128i*)p0, lo);
    _mm_storel_epi64((__m128i*)p1, _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64((__m128i*)p2, hi);
    _mm_storel_epi64((__m128i*)p3, _mm_unpackhi_epi64(hi, hi));
}

// 64 bytes of 2-bit groups to 16 bytes of each of four planes: the lane
// transposes of two 32-byte halves, whose plane pieces of four bytes are
// then put in order so that each plane is stored with one 16-byte move.
__attribute__((target("avx2"))) inline void
four_from64_avx2(__m256i y0, __m256i y1, uint8_t* p0, uint8_t* p1, uint8_t* p2, uint8_t* p3) {
    // Per 128 bits after the transpose: plane 0 x4, plane 1 x4, plane 2 x4,
    // plane 3 x4 (one 32-bit piece each).
    const __m256i x0 = transpose_lanes_avx2(y0), x1 = transpose_lanes_avx2(y1);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // a: pieces of planes 0 and 1, b: planes 2 and 3, each as
    // x0.lo, x1.lo, x0.hi, x1.hi after the unpack.
    const __m256i a = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi32(x0, x1), order);
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi32(x0, x1), order);
    _mm_storeu_si128((__m128i*)p0, _mm256_castsi256_si128(a));
    _mm_storeu_si128((__m128i*)p1, _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128((__m128i*)p2, _mm256_castsi256_si128(b));
    _mm_storeu_si128((__m128i*)p3, _mm256_extracti128_si256(b, 1));
}

__attribute__((target("avx2"))) int four_planes_avx2(const uint8_t* tab, int count,
                                                     const uint8_t* s, uint8_t* const* p) {
    uint8_t *p0 = p[0], *p1 = p[1], *p2 = p[2], *p3 = p[3];
    nibble_luts t{};
    if (tab)
        t = make_luts(tab);
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        __m256i y0 = _mm256_loadu_si256((const __m256i*)(s + i));
        __m256i y1 = _mm256_loadu_si256((const __m256i*)(s + i + 32));
        if (tab) {
            y0 = lookup(t, y0);
            y1 = lookup(t, y1);
        }
        four_from64_avx2(y0, y1, p0 + i / 4, p1 + i / 4, p2 + i / 4, p3 + i / 4);
    }
    for (; i + 32 <= count; i += 32) {
        __m256i y = _mm256_loadu_si256((const __m256i*)(s + i));
        if (tab)
            y = lookup(t, y);
        four_from_avx2(y, p0 + i / 4, p1 + i / 4, p2 + i / 4, p3 + i / 4);
    }
    return i;
}

// The even bytes (groups 7..4) and the odd bytes (groups 3..0) of 64
// source bytes, each 32 bytes in order.
__attribute__((target("avx2"))) inline void even_odd_avx2(const uint8_t* from, __m256i split,
                                                          __m256i& even, __m256i& odd) {
    __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i*)from), split);
    __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i*)(from + 32)), split);
    a = _mm256_permute4x64_epi64(a, 0xD8); // evens | odds
    b = _mm256_permute4x64_epi64(b, 0xD8);
    even = _mm256_permute2x128_si256(a, b, 0x20);
    odd = _mm256_permute2x128_si256(a, b, 0x31);
}

__attribute__((target("avx2"))) int eight_planes_2_avx2(int count, const uint8_t* s,
                                                        uint8_t* const* p) {
    const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0,
                                           2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    uint8_t* q[8];
    for (int k = 0; k < 8; k++)
        q[k] = p[k];
    int i = 0;
    for (; i + 128 <= count; i += 128) {
        __m256i even0, odd0, even1, odd1;
        even_odd_avx2(s + i, split, even0, odd0);
        even_odd_avx2(s + i + 64, split, even1, odd1);
        const int j = i / 8;
        four_from64_avx2(odd0, odd1, q[0] + j, q[1] + j, q[2] + j, q[3] + j);
        four_from64_avx2(even0, even1, q[4] + j, q[5] + j, q[6] + j, q[7] + j);
    }
    for (; i + 64 <= count; i += 64) {
        __m256i even, odd;
        even_odd_avx2(s + i, split, even, odd);
        const int j = i / 8;
        four_from_avx2(odd, q[0] + j, q[1] + j, q[2] + j, q[3] + j);
        four_from_avx2(even, q[4] + j, q[5] + j, q[6] + j, q[7] + j);
    }
    return i;
}

__attribute__((target("avx2"))) int eight_planes_1_avx2(int count, const uint8_t* s,
                                                        uint8_t* const* p) {
    // Byte 8j + 7 - m to position 8j + m, so that the mask bit of position
    // 8j + 7 (the top bit of output byte j) comes from source byte 8j.
    const __m256i rev = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                         5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    uint8_t* q[8];
    for (int k = 0; k < 8; k++)
        q[k] = p[k];
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i r = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i*)(s + i)), rev);
        for (int k = 0; k < 8; k++) {
            __m256i v = r;
            switch (7 - k) { // the shift count must be a constant
            case 1:
                v = _mm256_slli_epi16(r, 1);
                break;
            case 2:
                v = _mm256_slli_epi16(r, 2);
                break;
            case 3:
                v = _mm256_slli_epi16(r, 3);
                break;
            case 4:
                v = _mm256_slli_epi16(r, 4);
                break;
            case 5:
                v = _mm256_slli_epi16(r, 5);
                break;
            case 6:
                v = _mm256_slli_epi16(r, 6);
                break;
            case 7:
                v = _mm256_slli_epi16(r, 7);
                break;
            default:
                break;
            }
            uint32_t mask = (uint32_t)_mm256_movemask_epi8(v);
            std::memcpy(q[k] + i / 8, &mask, 4);
        }
    }
    return i;
}
#endif

} // namespace

int support_class::chunky2planar(int planes, int bits, int count, const uint8_t* source,
                                 uint8_t* const* plane_rows) {
    if (count <= 0)
        return 0;
    const plane_tables& t = tables();
#ifdef GJ_HAVE_AVX2_PATH
    const bool vec = have_avx2();
#else
    const bool vec = false;
#endif
    int done = 0;
    switch (planes) {
    case 2: {
        const uint8_t* tab = bits == 1 ? t.two_1 : bits == 2 ? t.two_2 : t.ident;
        int rc = 0;
        if (bits != 1 && bits != 2 && bits != 4) {
            if (os_object)
                os_object->printerror("support::chunky2planar: %d bits not supported", bits);
            rc = ERR_INVALID;
        }
#ifdef GJ_HAVE_AVX2_PATH
        if (have_avx512())
            done = two_planes_avx512(tab, count, source, plane_rows[0], plane_rows[1]);
        else if (vec)
            done = two_planes_avx2(tab, count, source, plane_rows[0], plane_rows[1]);
#endif
        two_planes(tab, done, count, source, plane_rows[0], plane_rows[1]);
        return rc;
    }
    case 4:
    case 8:
        if (bits != 1 && bits != 2) {
            if (os_object)
                os_object->printerror("support::chunky2planar: %d bits not supported", bits);
            return ERR_INVALID;
        }
        if (planes == 4) {
            const uint8_t* tab = bits == 1 ? t.four_1 : nullptr;
#ifdef GJ_HAVE_AVX2_PATH
            if (vec)
                done = four_planes_avx2(tab, count, source, plane_rows);
#endif
            four_planes(tab, done, count, source, plane_rows);
        } else if (bits == 2) {
#ifdef GJ_HAVE_AVX2_PATH
            if (vec)
                done = eight_planes_2_avx2(count, source, plane_rows);
#endif
            eight_planes_2(done, count, source, plane_rows);
        } else {
#ifdef GJ_HAVE_AVX2_PATH
            if (vec)
                done = eight_planes_1_avx2(count, source, plane_rows);
#endif
            eight_planes_1(done, count, source, plane_rows);
        }
        return 0;
    default:
        if (os_object)
            os_object->printerror("support::chunky2planar: %d planes not supported", planes);
        return ERR_INVALID;
    }
    (void)vec;
}

int support_class::chunky2planar_bits1(int planes, int count, const uint8_t* source,
                                       uint8_t* const* plane_rows) {
    return chunky2planar(planes, 1, count, source, plane_rows);
}

void support_class::planar2chunky(int depth, int count, const uint8_t* const* plane_rows,
                                  uint8_t* destination) {
    const plane_tables& t = tables();
    if (depth == 2) {
        for (int j = 0; j < count; j++) {
            unsigned w =
                t.spread16[plane_rows[0][j]] | (unsigned)(t.spread16[plane_rows[1][j]] << 1);
            destination[2 * j] = (uint8_t)(w >> 8);
            destination[2 * j + 1] = (uint8_t)w;
        }
    } else if (depth == 4) {
        for (int j = 0; j < count; j++) {
            uint32_t w = 0;
            for (int k = 0; k < 4; k++)
                w |= t.spread32[plane_rows[k][j]] << k;
            for (int b = 0; b < 4; b++)
                destination[4 * j + b] = (uint8_t)(w >> (24 - 8 * b));
        }
    } else if (os_object) {
        os_object->printerror("support::planar2chunky: bitdepth %d not supported", depth);
    }
}

namespace {

// Moves share per cent of the dots of from, whose partner row to is empty
// everywhere, into to. Pixel by pixel the rule keeps a running sum that
// drops by share for each dot and moves the dot when the sum falls below
// -100 (then it rises by 100); with no other case the sum never leaves
// -100..0. So the rule is a machine of 101 states, and four pixel fields at
// a time go through a table of that machine: for each state and each
// pattern of set fields, the next state and the fields that move. The
// table of a share is built on its first use and kept.
struct share_step {
    uint8_t state, moves;
};
struct share_table {
    std::atomic<bool> built{false};
    share_step step[101][16];
    // (e * share) mod 100 for e = 16 * hi + lo, as two nibble tables: for
    // the vector forms, which number the dots.
    alignas(16) uint8_t times_lo[16], times_hi[16];
    // For 2-bit fields, by the state a of a byte's first field (0 .. 99,
    // padded to 128): bit 6 - 2 j is set when a field with j dots before
    // it in its byte moves, (a + j * share) mod 100 >= 100 - share.
    alignas(64) uint8_t moves_after[128];
};
share_table share_tables[101];
std::mutex share_tables_mutex;

const share_table& table_of(int share) {
    share_table& t = share_tables[share];
    if (t.built.load(std::memory_order_acquire))
        return t;
    std::lock_guard<std::mutex> lock(share_tables_mutex);
    if (!t.built.load(std::memory_order_relaxed)) {
        for (int state = 0; state <= 100; state++)
            for (int pattern = 0; pattern < 16; pattern++) {
                int acc = -state, moves = 0;
                for (int k = 0; k < 4; k++) {
                    if (!(pattern & (8 >> k)))
                        continue;
                    acc -= share;
                    if (acc < -100) {
                        acc += 100;
                        moves |= 8 >> k;
                    }
                }
                t.step[state][pattern] = {(uint8_t)-acc, (uint8_t)moves};
            }
        for (int k = 0; k < 16; k++) {
            t.times_lo[k] = (uint8_t)(k * share % 100);
            t.times_hi[k] = (uint8_t)(16 * k * share % 100);
        }
        for (int a = 0; a < 128; a++) {
            uint8_t bits = 0;
            for (int j = 0; j < 4; j++)
                if (a < 100 && (a + j * share) % 100 >= 100 - share)
                    bits = (uint8_t)(bits | 0x40 >> (2 * j));
            t.moves_after[a] = bits;
        }
        t.built.store(true, std::memory_order_release);
    }
    return t;
}

// Set-field patterns of a byte in groups of four fields (the first field in
// bit 3) and the byte mask of a group's moving fields.
template <int BITS> struct field_groups {
    static constexpr int groups = BITS == 1 ? 2 : 1;
    uint8_t pattern[256][2];
    uint8_t mask[2][16];
    field_groups() {
        constexpr unsigned field = (1u << BITS) - 1;
        constexpr int per_byte = 8 / BITS;
        for (int v = 0; v < 256; v++)
            for (int k = 0; k < per_byte; k++)
                if ((v >> (8 - BITS * (k + 1))) & field)
                    pattern[v][k / 4] |= (uint8_t)(8 >> (k % 4));
        for (int g = 0; g < groups; g++)
            for (int m = 0; m < 16; m++)
                for (int k = 0; k < 4 && g * 4 + k < per_byte; k++)
                    if (m & (8 >> k))
                        mask[g][m] |= (uint8_t)(field << (8 - BITS * (g * 4 + k + 1)));
    }
};

// The first byte from i on that is not 0 (bytes when none): 32 bytes at a
// time, as rows often begin or end in long blank stretches.
int first_set(const uint8_t* p, int i, int bytes) {
    for (; i + 128 <= bytes; i += 128) {
        uint64_t w[16];
        memcpy(w, p + i, sizeof w);
        uint64_t any = 0;
        for (uint64_t x : w)
            any |= x;
        if (any)
            break;
    }
    for (; i + 32 <= bytes; i += 32) {
        uint64_t w[4];
        memcpy(w, p + i, sizeof w);
        if (w[0] | w[1] | w[2] | w[3])
            break;
    }
    while (i < bytes && p[i] == 0)
        i++;
    return i;
}

// Runs the table machine over bytes [i, end) from state; returns the state.
template <int BITS>
int share_walk(const share_table& t, int state, int i, int end, uint8_t* from, uint8_t* to) {
    static const field_groups<BITS> fields{};
    for (; i < end; i++) {
        const unsigned v = from[i];
        if (v == 0)
            continue;
        unsigned moving = 0;
        for (int g = 0; g < field_groups<BITS>::groups; g++) {
            const share_step& st = t.step[state][fields.pattern[v][g]];
            state = st.state;
            moving |= fields.mask[g][st.moves];
        }
        from[i] = (uint8_t)(v & ~moving);
        to[i] = (uint8_t)(v & moving);
    }
    return state;
}

#ifdef GJ_HAVE_AVX2_PATH
// x - 100 in the bytes where x >= 100 (bytes up to 198).
__attribute__((target("avx2"))) inline __m256i less_100(__m256i x, __m256i hundred) {
    return _mm256_min_epu8(x, _mm256_sub_epi8(x, hundred));
}

// The machine's state after k >= 1 dots depends on k alone: it is
// ((k * share - 1) mod 100) + 1, and dot k + 1 moves when that state plus
// share passes 100. So once the first dot has been seen, the dots of 32
// bytes at a time are numbered by a prefix sum of their counts, and each
// dot's move follows from its number without waiting for the dots before
// it. b is (k * share - 1) mod 100 for the k dots before the bytes; the
// vector form works from i (after the first dot) and returns where it
// stopped, with b updated.
template <int BITS>
__attribute__((target("avx2"))) int share_avx2(const share_table& t, int share, int i, int bytes,
                                               int& b_io, uint8_t* from, uint8_t* to) {
    constexpr int per_byte = 8 / BITS;
    constexpr unsigned field = (1u << BITS) - 1;
    const __m256i lo_t = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)t.times_lo));
    const __m256i hi_base =
        _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)t.times_hi));
    const __m256i nibble = _mm256_set1_epi8(0x0F), one = _mm256_set1_epi8(1);
    const __m256i hundred = _mm256_set1_epi8(100);
    const __m256i least = _mm256_set1_epi8((char)(100 - share)); // a state past this moves
    __m256i masks[per_byte];
    for (int f = 0; f < per_byte; f++)
        masks[f] = _mm256_set1_epi8((char)(field << (8 - BITS * (f + 1))));
    int b = b_io;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i v = _mm256_loadu_si256((const __m256i*)(from + i));
        if (_mm256_testz_si256(v, v))
            continue;
        __m256i sets[per_byte], count = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (int f = 0; f < per_byte; f++) {
            sets[f] = _mm256_min_epu8(_mm256_and_si256(v, masks[f]), one);
            count = _mm256_add_epi8(count, sets[f]);
        }
        // Dots before each byte of the 32 (mod 256; at most 255 here).
        __m256i sum = _mm256_add_epi8(count, _mm256_slli_si256(count, 1));
        sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 2));
        sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 4));
        sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 8));
        const __m256i low_total = _mm256_shuffle_epi8(
            _mm256_permute2x128_si256(sum, sum, 0x08), _mm256_set1_epi8(15));
        sum = _mm256_add_epi8(sum, low_total);
        const __m256i before = _mm256_sub_epi8(sum, count);
        // The remainder at each byte's first field; a later field adds the
        // dots before it in its byte (k * share mod 100 for small k is lo_t).
        const __m256i hi_t = less_100(_mm256_add_epi8(hi_base, _mm256_set1_epi8((char)b)), hundred);
        const __m256i at_byte = less_100(
            _mm256_add_epi8(
                _mm256_shuffle_epi8(lo_t, _mm256_and_si256(before, nibble)),
                _mm256_shuffle_epi8(hi_t, _mm256_and_si256(_mm256_srli_epi16(before, 4), nibble))),
            hundred);
        __m256i moving = _mm256_setzero_si256(), in_byte = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (int f = 0; f < per_byte; f++) {
            const __m256i state =
                f == 0 ? at_byte
                       : less_100(_mm256_add_epi8(at_byte, _mm256_shuffle_epi8(lo_t, in_byte)),
                                  hundred);
            const __m256i moves = _mm256_cmpeq_epi8(_mm256_max_epu8(state, least), state);
            moving = _mm256_or_si256(moving, _mm256_and_si256(moves, masks[f]));
            in_byte = _mm256_add_epi8(in_byte, sets[f]);
        }
        const __m256i moved = _mm256_and_si256(v, moving);
        _mm256_storeu_si256((__m256i*)(from + i), _mm256_xor_si256(v, moved));
        _mm256_storeu_si256((__m256i*)(to + i), moved);
        // Dots of the 32 bytes: at least one, so 0 is 256 (possible with 1 bit).
        int total = (uint8_t)_mm256_extract_epi8(sum, 31);
        total += total == 0 ? 256 : 0;
        b = (b + total * share) % 100;
    }
    b_io = b;
    return i;
}
#endif

__attribute__((target("avx512f,avx512bw"))) inline __m512i less_100(__m512i x, __m512i hundred) {
    return _mm512_min_epu8(x, _mm512_sub_epi8(x, hundred));
}

// The moving fields of a byte of 2-bit fields, by its dots (the top bit of
// each set field: bits 7, 5, 3, 1) and the moves of its state
// (moves_after, in bits 6, 4, 2, 0): field f moves when the bit of the
// number of dots before it is set.
struct field_moves {
    alignas(64) uint8_t mask[256] = {};
    constexpr field_moves() {
        for (int i = 0; i < 256; i++) {
            int before = 0;
            for (int f = 0; f < 4; f++) {
                if (i & 0x40 >> (2 * before))
                    mask[i] = (uint8_t)(mask[i] | 0xC0 >> (2 * f));
                before += i >> (7 - 2 * f) & 1;
            }
        }
    }
};
constexpr field_moves moves_of_fields;

// share_avx2 64 bytes at a time, for fields of 2 bits or more. Each set
// field is marked by one bit (its top one) and the marks are counted per
// byte by a byte population count. Counts of eight bytes add up within
// their 64-bit lane by one multiplication (at most 32 dots a lane, so no
// byte carries), and the lanes' totals, gathered into one word, by another
// (at most 256 dots in 64 bytes: a total of 0 is 256, as there is a dot).
// Of 2-bit fields, a byte's moving fields come from two byte lookups: the
// moves of the state of its first field, then its dots with those moves.
// The last bytes go through masked loads and stores; it returns bytes.
template <int BITS>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,avx512bitalg"))) int
share_avx512(const share_table& t, int share, int i, int bytes, int& b_io, uint8_t* from,
             uint8_t* to) {
    static_assert(BITS >= 2, "up to 256 dots in 64 bytes");
    constexpr int per_byte = 8 / BITS;
    constexpr unsigned field = (1u << BITS) - 1;
    constexpr uint64_t ones = 0x0101010101010101ULL;
    // (The masked broadcast: the plain one trips a false uninitialized
    // warning.)
    const __m512i lo_t =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128((const __m128i*)t.times_lo));
    const __m512i hi_base =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128((const __m128i*)t.times_hi));
    // Byte k: its 64-bit lane's number, k / 8.
    const __m512i spread =
        _mm512_set_epi64((long long)(7 * ones), (long long)(6 * ones), (long long)(5 * ones),
                         (long long)(4 * ones), (long long)(3 * ones), (long long)(2 * ones),
                         (long long)ones, 0);
    const __m512i nibble = _mm512_set1_epi8(0x0F), hundred = _mm512_set1_epi8(100);
    const __m512i least = _mm512_set1_epi8((char)(100 - share)); // a state past this moves
    // The top bit of every field, and those of the fields before field f.
    uint8_t tops = 0;
    for (int f = 0; f < per_byte; f++)
        tops = (uint8_t)(tops | 0x80 >> (BITS * f));
    __m512i masks[per_byte], earlier[per_byte];
    for (int f = 0; f < per_byte; f++) {
        masks[f] = _mm512_set1_epi8((char)(field << (8 - BITS * (f + 1))));
        earlier[f] = _mm512_set1_epi8((char)(tops & ~(0xFFu >> (BITS * f))));
    }
    // The tables of the two lookups (2-bit fields only).
    [[maybe_unused]] const __m512i after_lo = _mm512_load_si512(t.moves_after),
                                   after_hi = _mm512_load_si512(t.moves_after + 64);
    [[maybe_unused]] const __m512i fields[4] = {_mm512_load_si512(moves_of_fields.mask),
                                                _mm512_load_si512(moves_of_fields.mask + 64),
                                                _mm512_load_si512(moves_of_fields.mask + 128),
                                                _mm512_load_si512(moves_of_fields.mask + 192)};
    int b = b_io;
    for (; i < bytes; i += 64) {
        const __mmask64 in = bytes - i >= 64 ? ~(__mmask64)0 : ((__mmask64)1 << (bytes - i)) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(in, from + i);
        if (_mm512_test_epi8_mask(v, v) == 0)
            continue;
        __m512i marks = v;
        for (int shift = 1; shift < BITS; shift *= 2)
            marks = _mm512_or_si512(marks, _mm512_slli_epi16(marks, shift));
        marks = _mm512_and_si512(marks, _mm512_set1_epi8((char)tops));
        const __m512i count = _mm512_popcnt_epi8(marks);
        const __m512i upto = _mm512_mullo_epi64(count, _mm512_set1_epi64((long long)ones));
        const uint64_t lanes = (uint64_t)_mm_cvtsi128_si64(
            _mm512_maskz_cvtepi64_epi8(0xFF, _mm512_maskz_srli_epi64(0xFF, upto, 56)));
        const uint64_t through = lanes * ones; // dots up to the end of each lane
        const __m512i below = _mm512_maskz_permutexvar_epi8(
            ~(__mmask64)0, spread, _mm512_set1_epi64((long long)(through << 8)));
        const __m512i before = _mm512_sub_epi8(_mm512_add_epi8(upto, below), count);
        // (dots before the byte) x share mod 100 from its two nibbles, then
        // the remainder of the dots before the block added.
        const __m512i low = _mm512_shuffle_epi8(lo_t, _mm512_and_si512(before, nibble));
        const __m512i high =
            _mm512_shuffle_epi8(hi_base, _mm512_and_si512(_mm512_srli_epi16(before, 4), nibble));
        const __m512i at_byte =
            less_100(_mm512_add_epi8(less_100(_mm512_add_epi8(low, high), hundred),
                                     _mm512_set1_epi8((char)b)),
                     hundred);
        __m512i moving = _mm512_setzero_si512();
        if constexpr (BITS == 2) {
            // One lookup of the state's moves, one of the byte's moving
            // fields by its dots and those moves (256 entries: two
            // two-register lookups, chosen by the top bit).
            const __m512i index =
                _mm512_or_si512(marks, _mm512_permutex2var_epi8(after_lo, at_byte, after_hi));
            moving = _mm512_mask_blend_epi8(_mm512_movepi8_mask(index),
                                            _mm512_permutex2var_epi8(fields[0], index, fields[1]),
                                            _mm512_permutex2var_epi8(fields[2], index, fields[3]));
        } else {
#pragma GCC unroll 8
            for (int f = 0; f < per_byte; f++) {
                const __m512i state =
                    f == 0 ? at_byte
                           : less_100(_mm512_add_epi8(at_byte,
                                                      _mm512_shuffle_epi8(
                                                          lo_t, _mm512_popcnt_epi8(_mm512_and_si512(
                                                                    marks, earlier[f])))),
                                      hundred);
                moving = _mm512_mask_add_epi8(moving, _mm512_cmpge_epu8_mask(state, least), moving,
                                              masks[f]);
            }
        }
        const __m512i moved = _mm512_and_si512(v, moving);
        _mm512_mask_storeu_epi8(from + i, in, _mm512_xor_si512(v, moved));
        _mm512_mask_storeu_epi8(to + i, in, moved);
        int total = (int)(through >> 56);
        total += total == 0 ? 256 : 0;
        b = (b + total * share) % 100;
    }
    b_io = b;
    return bytes;
}

template <int BITS> void share_into_empty(int share, int bytes, uint8_t* from, uint8_t* to) {
    const share_table& t = table_of(share);
    int i = 0, state = 0;
#ifdef GJ_HAVE_AVX2_PATH
    if (share > 0 && have_avx2()) {
        i = first_set(from, 0, bytes);
        if (i == bytes)
            return;
        state = share_walk<BITS>(t, 0, i, i + 1, from, to); // the first dot never moves
        int b = state - 1;
        if constexpr (BITS >= 2) {
            if (have_avx512_bitalg()) {
                share_avx512<BITS>(t, share, i + 1, bytes, b, from, to);
                return;
            }
        }
        i = share_avx2<BITS>(t, share, i + 1, bytes, b, from, to);
        if (i < bytes) {
            // The last bytes, short of 32, through the same form, padded with
            // blank bytes (which hold no dots).
            alignas(32) uint8_t last_from[32] = {}, last_to[32] = {};
            memcpy(last_from, from + i, (size_t)(bytes - i));
            share_avx2<BITS>(t, share, 0, 32, b, last_from, last_to);
            memcpy(from + i, last_from, (size_t)(bytes - i));
            memcpy(to + i, last_to, (size_t)(bytes - i));
        }
        return;
    }
#endif
    share_walk<BITS>(t, state, i, bytes, from, to);
}

// The rule pixel by pixel, for rows that both hold dots: without branches,
// as the dots are random and a branch on each would often be mispredicted.
template <int BITS> void share_both(int rate, int bytes, uint8_t* a, uint8_t* b) {
    constexpr unsigned field = (1u << BITS) - 1;
    constexpr int per_byte = 8 / BITS;
    int acc = 0;
    for (int i = 0; i < bytes; i++) {
        const unsigned va = a[i], vb = b[i];
        if ((va | vb) == 0)
            continue;                // no pixel of this byte is set in either row
        unsigned to_b = 0, to_a = 0; // fields that move
        for (int k = 0; k < per_byte; k++) {
            const int sh = 8 - BITS * (k + 1);
            const int in_a = ((va >> sh) & field) != 0, in_b = ((vb >> sh) & field) != 0;
            const int only_a = in_a & (in_b ^ 1), only_b = in_b & (in_a ^ 1);
            acc &= -(1 - (in_a & in_b)); // set in both: 0
            acc += ((100 - rate) & -only_a) - (rate & -only_b);
            const int mb = only_a & (acc > 100), ma = only_b & (acc < -100);
            acc += (100 & -ma) - (100 & -mb);
            to_b |= (field << sh) & (0u - (unsigned)mb);
            to_a |= (field << sh) & (0u - (unsigned)ma);
        }
        a[i] = (uint8_t)((va & ~to_b) | (vb & to_a));
        b[i] = (uint8_t)((vb & ~to_a) | (va & to_b));
    }
}

bool all_zero(const uint8_t* p, int bytes) {
    return first_set(p, 0, bytes) == bytes;
}

// a_empty and b_empty: whether the row holds no dot, or -1 for not known.
template <int BITS> void balance(int rate, int bytes, uint8_t* a, uint8_t* b, int a_empty,
                                 int b_empty) {
    if (rate >= 0 && rate <= 100) {
        // One row empty, as in two passes over one row: a running sum of
        // the other row's dots alone.
        if (a_empty < 0 ? all_zero(a, bytes) : a_empty != 0)
            return share_into_empty<BITS>(rate, bytes, b, a);
        if (b_empty < 0 ? all_zero(b, bytes) : b_empty != 0)
            return share_into_empty<BITS>(100 - rate, bytes, a, b);
    }
    share_both<BITS>(rate, bytes, a, b);
}

void balance_any(int bits, int rate, int bytes, uint8_t* a, uint8_t* b, int a_empty,
                 int b_empty) {
    if (bytes <= 0)
        return;
    switch (bits) {
    case 1:
        return balance<1>(rate, bytes, a, b, a_empty, b_empty);
    case 2:
        return balance<2>(rate, bytes, a, b, a_empty, b_empty);
    case 4:
        return balance<4>(rate, bytes, a, b, a_empty, b_empty);
    case 8:
        return balance<8>(rate, bytes, a, b, a_empty, b_empty);
    default:
        return;
    }
}

} // namespace

void bitplanes_vector_limit(int widest) {
    vector_limit = widest;
}

void support_class::balance_dots(int bits, int rate, int bytes, uint8_t* a, uint8_t* b) {
    balance_any(bits, rate, bytes, a, b, -1, -1);
}

void support_class::balance_dots(int bits, int rate, int bytes, uint8_t* a, uint8_t* b,
                                 bool a_empty, bool b_empty) {
    balance_any(bits, rate, bytes, a, b, a_empty, b_empty);
}

int16_t* support_class::build_scale_array(int count, int target) {
    if (count <= 0)
        return nullptr;
    int16_t* array =
        (int16_t*)memalloc(count * (int)sizeof(int16_t), "support_class::build_scale_array: array");
    if (!array) {
        if (os_object)
            os_object->printerror("support_class::build_scale_array: no memory for array");
        return nullptr;
    }
    long sum = 0;
    for (int i = 0; i < count; i++) {
        sum += target;
        int v = -1;
        while (sum >= count) {
            v++;
            sum -= count;
        }
        array[i] = (int16_t)v;
    }
    return array;
}

void support_class::free_scale_array(int16_t* array) {
    if (array)
        memfree(array);
}

void support_class::copy_bits(const uint8_t* source, int s, uint8_t* destination, int d, int n) {
    for (int i = 0; i < n; i++) {
        int sb = s + i, db = d + i;
        int bit = (source[sb >> 3] >> (7 - (sb & 7))) & 1;
        uint8_t mask = (uint8_t)(0x80 >> (db & 7));
        if (bit)
            destination[db >> 3] |= mask;
        else
            destination[db >> 3] &= (uint8_t)~mask;
    }
}

uint8_t* support_class::fill_pattern(uint8_t* destination, uint8_t a, uint8_t b, uint8_t c,
                                     uint8_t d, int count) {
    for (int i = 0; i < count; i++) {
        *destination++ = a;
        *destination++ = b;
        *destination++ = c;
        *destination++ = d;
    }
    return destination;
}

int pdriver_class::scale_bitmap(const uint8_t* source, int count, uint8_t* destination,
                                int expected, const int16_t* array) {
    int written = 0;
    uint8_t acc = 0;
    for (int i = 0; i < count; i++) {
        int bit = (source[i >> 3] >> (7 - (i & 7))) & 1;
        for (int c = 0; c <= array[i]; c++) {
            if (bit)
                acc = (uint8_t)(acc | (0x80 >> (written & 7)));
            written++;
            if ((written & 7) == 0) {
                destination[written / 8 - 1] = acc;
                acc = 0;
            }
        }
    }
    if (written & 7)
        destination[written / 8] = acc;
    if (written != expected && os_object)
        os_object->printfatal("pdriver_class::scale_bitmap: wrong length should be %d was %d",
                              expected, written);
    return written;
}
