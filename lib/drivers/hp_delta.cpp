// The delta-row encoder of the HP RGB rows: each row is coded against the
// row sent before it (the seed row). Pixels that repeat the seed row are
// skipped by a count, runs of one colour are sent once, and pixels close to
// the seed pixel above them go as two-byte differences instead of three-byte
// colours.
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "drivers/hp.h"

namespace {

// The path the encoder takes where the processor has it: 0 portable, 1
// AVX2, 2 AVX-512, or 3 (the default) AVX-512 or AVX2 chosen row by row.
// Set by the tests and benchmarks to run each path the machine has.
int delta_path = 3;

// Pixels compare with the lowest bit of blue cleared.
const uint32_t pixel_mask = 0xFFFFFE;

// Command byte fields.
const int literal_command = 0x00;
const int run_command = 0x80;
enum source { source_new = 0, source_west = 1, source_northeast = 2, source_cached = 3 };

inline uint32_t raw_pixel(const uint8_t* row, int i) {
    const uint8_t* p = row + 3 * i;
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

inline uint32_t pixel(const uint8_t* row, int i) {
    return raw_pixel(row, i) & pixel_mask;
}

inline void set_pixel(uint8_t* row, int i, uint32_t value) {
    uint8_t* p = row + 3 * i;
    p[0] = (uint8_t)(value >> 16);
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)value;
}

// Leading pixels of a that equal (masked) the pixels of b, at most max.
// Eight pixels (24 bytes, three words) are compared at a time, with the
// lowest bit of each blue byte masked out; in the first unlike block the
// first unlike byte gives the pixel. Fewer than eight left go pixel by pixel.
inline int equal_span(const uint8_t* a, const uint8_t* b, int max) {
    const uint64_t m0 = ~(uint64_t)0 ^ (1ull << 16 | 1ull << 40);
    const uint64_t m1 = ~(uint64_t)0 ^ (1ull << 0 | 1ull << 24 | 1ull << 48);
    const uint64_t m2 = ~(uint64_t)0 ^ (1ull << 8 | 1ull << 32 | 1ull << 56);
    int n = 0;
    while (n + 8 <= max) {
        uint64_t a0, a1, a2, b0, b1, b2;
        memcpy(&a0, a, 8), memcpy(&a1, a + 8, 8), memcpy(&a2, a + 16, 8);
        memcpy(&b0, b, 8), memcpy(&b1, b + 8, 8), memcpy(&b2, b + 16, 8);
        const uint64_t x0 = (a0 ^ b0) & m0, x1 = (a1 ^ b1) & m1, x2 = (a2 ^ b2) & m2;
        if ((x0 | x1 | x2) != 0) {
            const int byte = x0   ? __builtin_ctzll(x0) / 8
                             : x1 ? 8 + __builtin_ctzll(x1) / 8
                                  : 16 + __builtin_ctzll(x2) / 8;
            return n + byte / 3;
        }
        n += 8, a += 24, b += 24;
    }
    while (n < max && (raw_pixel(a, 0) & pixel_mask) == (raw_pixel(b, 0) & pixel_mask))
        n++, a += 3, b += 3;
    return n;
}

// Pixels in the scans are compared as the three bytes in memory order
// (red lowest), blue's lowest bit cleared, read with one 32-bit load: from
// the pixel's first byte for a pixel before the last one of the row, and up
// to its last byte for any pixel but the first. Neither reads outside the
// row.
const uint32_t scan_mask = 0xFEFFFF;

inline uint32_t scan_pixel(const uint8_t* row, int i) {
    uint32_t v;
    memcpy(&v, row + 3 * i, 4);
    return v & scan_mask;
}

inline uint32_t scan_pixel_end(const uint8_t* row, int i) {
    uint32_t v;
    memcpy(&v, row + 3 * i - 1, 4);
    return v >> 8 & scan_mask;
}

// A scanned pixel as its value (red highest).
inline uint32_t value_of(uint32_t scanned) {
    return __builtin_bswap32(scanned) >> 8;
}

// The two-byte difference of a pixel against its seed pixel, or 0 when a
// component is out of its range.
inline int small_difference(uint32_t value, uint32_t seed) {
    int dr = (int)(value >> 16) - (int)(seed >> 16);
    int dg = (int)((value >> 8) & 0xFF) - (int)((seed >> 8) & 0xFF);
    int db = (int)(value & 0xFE) - (int)(seed & 0xFE);
    const bool out =
        ((unsigned)(dr + 16) > 31) | ((unsigned)(dg + 16) > 31) | ((unsigned)(db + 32) > 62);
    const int d = 0x8000 | (dr & 31) << 10 | (dg & 31) << 5 | ((db / 2) & 31);
    return out ? 0 : d;
}

// Pixel data of one pixel against the seed pixel at the same place: the
// two-byte difference or the three-byte colour. Both forms are worked out
// and three bytes stored, without a branch on the form; the output holds
// far more than a row's commands, so the third byte of a difference is
// room that the next bytes overwrite.
inline uint8_t* put_pixel(uint8_t* out, uint32_t value, uint32_t seed) {
    const int d = small_difference(value, seed);
    const uint32_t v = value >> 1;
    out[0] = (uint8_t)(d ? d >> 8 : (int)(v >> 16));
    out[1] = (uint8_t)(d ? d : (int)(v >> 8));
    out[2] = (uint8_t)v;
    return out + 3 - (d != 0);
}

// Extension bytes of a count: 255 at a time, a further 0 after exactly 255.
inline uint8_t* put_count(uint8_t* out, int n) {
    for (;;) {
        int b = n < 255 ? n : 255;
        *out++ = (uint8_t)b;
        if (b < 255 && n >= 0)
            return out;
        n -= 255;
        if (n < 0)
            return out;
    }
}

// The extension of a seed count s (none below 3). The first byte is stored
// in any case and kept only when it belongs, without a branch on it.
inline uint8_t* put_seed_count(uint8_t* out, int s) {
    const int n = s - 3;
    if (n >= 255)
        return put_count(out, n);
    *out = (uint8_t)n;
    return out + (n >= 0);
}

inline int min3(int n) {
    return n < 3 ? n : 3;
}

// The scans and the literal data of the portable encoder. n is the row's
// length in whole pixels: the vector scans read no further than its 3 n
// bytes.
struct portable_scans {
    portable_scans(const uint8_t*, const uint8_t*, int) {}

    static int seed_span(const uint8_t* row, const uint8_t* seed, int p, int n) {
        return equal_span(row + 3 * p, seed + 3 * p, n - p);
    }

    // Pixels after p + 1 that equal pixel p + 1, up to last.
    static int run_rest(const uint8_t* row, int p, int last, int n) {
        return equal_span(row + 3 * (p + 2), row + 3 * (p + 1), last - p - 1);
    }

    // The first pixel from q on and before last that equals its right
    // neighbour or its seed pixel; last when there is none.
    static int literal_end(const uint8_t* row, const uint8_t* seed, int q, int last, int n) {
        for (; q < last; q++) {
            const uint32_t here = scan_pixel(row, q);
            if (scan_pixel_end(row, q + 1) == here || here == scan_pixel(seed, q))
                break;
        }
        return q;
    }

    // Pixel data of pixels from to to - 1 (from >= 1).
    static uint8_t* put_pixels(uint8_t* o, const uint8_t* row, const uint8_t* seed, int from,
                               int to) {
        for (int i = from; i < to; i++)
            o = put_pixel(o, value_of(scan_pixel_end(row, i)), value_of(scan_pixel_end(seed, i)));
        return o;
    }
};

// One row, its scans and literal data from Scans. Inlined into each path's
// own function, so that each is compiled for its own instruction set.
template <class Scans>
__attribute__((always_inline)) inline int encode_row(int length, uint8_t* seed, uint8_t* row,
                                                     uint8_t* out) {
    const int n = length / 3;
    if (n <= 0)
        return 0;
    const int last = n - 1;
    uint8_t* o = out;

    // Pixel last is made unlike its left neighbour and its seed pixel, so no
    // scan of equal pixels runs past it; it gets its value back when it is
    // coded. Adding 256 changes green (carrying into red) and wraps within
    // the 24 bits of a pixel.
    const uint32_t saved = raw_pixel(row, last);
    uint32_t guard = saved;
    while ((last > 0 && (guard & pixel_mask) == pixel(row, last - 1)) ||
           (guard & pixel_mask) == pixel(seed, last))
        guard = (guard + 256) & 0xFFFFFF;
    set_pixel(row, last, guard);
    Scans scans(row, seed, n);

    uint32_t cache = scan_mask; // white, as scanned
    int p = 0;
    while (p <= last) {
        // Pixels that repeat the seed row.
        const int s = scans.seed_span(row, seed, p, n);
        p += s;
        const int seed_bits = min3(s) << 3;

        if (p == last) {
            set_pixel(row, last, saved);
            *o++ = (uint8_t)(literal_command | seed_bits);
            o = put_seed_count(o, s);
            o = put_pixel(o, saved & pixel_mask, pixel(seed, last));
            p = n;
            break;
        }

        // Here p < last: pixel p is read from its first byte, pixel p + 1
        // up to its last.
        const uint32_t c = scan_pixel(row, p);
        const uint32_t east = scan_pixel_end(row, p + 1);
        int src;
        if (c == cache)
            src = source_cached;
        else if (c == scan_pixel_end(seed, p + 1))
            src = source_northeast;
        else if (p > 0 && c == scan_pixel(row, p - 1))
            src = source_west;
        else {
            src = source_new;
            cache = c;
        }

        int k;
        if (east == c) {
            k = 2 + scans.run_rest(row, p, last, n);
            if (p + k == last && (saved & pixel_mask) == value_of(c)) {
                set_pixel(row, last, saved);
                k++;
            }
            *o++ = (uint8_t)(run_command | src << 5 | seed_bits | (k - 2 < 7 ? k - 2 : 7));
            o = put_seed_count(o, s);
            if (src == source_new)
                o = put_pixel(o, value_of(c), value_of(scan_pixel(seed, p)));
            if (k - 2 >= 7)
                o = put_count(o, k - 9);
            p += k;
            continue;
        }

        // A literal up to the next pixel that equals its right neighbour or
        // its seed pixel, or to the end of the row.
        const int q = scans.literal_end(row, seed, p + 1, last, n);
        k = q - p;
        if (q == last) {
            set_pixel(row, last, saved);
            k++;
        }
        *o++ = (uint8_t)(literal_command | src << 5 | seed_bits | (k - 1 < 7 ? k - 1 : 7));
        o = put_seed_count(o, s);
        if (src == source_new)
            o = put_pixel(o, value_of(c), value_of(scan_pixel(seed, p)));
        // After the eighth pixel and every 255th after it: the count of
        // pixels still to come.
        int i = 1, next_count = 7;
        while (i < k) {
            const int end = next_count + 1 < k ? next_count + 1 : k;
            o = scans.put_pixels(o, row, seed, p + i, p + end);
            i = end;
            if (i - 1 == next_count) {
                const int rest = k - i;
                *o++ = (uint8_t)(rest < 255 ? rest : 255);
                next_count += 255;
            }
        }
        p += k;
    }

    memcpy(seed, row, (size_t)n * 3);
    return (int)(o - out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define HP_DELTA_AVX2 1

bool avx2_present() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    return yes;
}

bool have_avx2() {
    return avx2_present() && delta_path >= 1;
}

// The AVX2 scans. Seed spans end at the first set bit of a map of one bit
// a byte, set where the row's byte is unlike the seed row's (blue's lowest
// bit aside), made before the row is coded 192 bytes (six blocks of 32) at
// a time: made ahead, the map takes the compares off the chain of one
// command after another. It covers up to map_pixels pixels; the spans of a
// longer row go on through the portable scan. Long literals have their ends
// found ten pixels (30 of 32 bytes) at a time, the bytes of a pixel folded
// in the byte masks, and their colours made eight pixels at a time. Runs,
// the first pixels of a literal and whatever is left of a block are short
// and end sooner through the portable scans.
struct avx2_scans : portable_scans {
    static const int map_pixels = 16384;
    static const int words = 3 * map_pixels / 64 + 4;
    uint64_t unlike_seed[words];
    int mapped; // pixels

    // Blue's lowest bit cleared where byte j of a block at offset o has
    // (o + j) % 3 == 2: phase o % 3.
    __attribute__((target("avx2"))) static __m256i phase_mask(int phase) {
        const __m256i m0 =
            _mm256_setr_epi8(-1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2,
                             -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1);
        const __m256i m1 =
            _mm256_setr_epi8(-1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1,
                             -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2);
        const __m256i m2 =
            _mm256_setr_epi8(-2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1,
                             -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1);
        return phase == 0 ? m0 : phase == 1 ? m1 : m2;
    }

    // The map of 32 bytes.
    __attribute__((target("avx2"))) static uint32_t unlike_bits(const uint8_t* a, const uint8_t* b,
                                                                __m256i mask) {
        const __m256i x = _mm256_and_si256(_mm256_xor_si256(_mm256_loadu_si256((const __m256i*)a),
                                                            _mm256_loadu_si256((const __m256i*)b)),
                                           mask);
        return ~(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_setzero_si256()));
    }

    static uint64_t pair(uint32_t lo, uint32_t hi) { return (uint64_t)hi << 32 | lo; }

    // Whole blocks, two a word, then the bytes left one by one; every bit
    // past the mapped bytes is set, to the end of the word after them.
    __attribute__((target("avx2"))) avx2_scans(const uint8_t* row, const uint8_t* seed, int n)
        : portable_scans(row, seed, n), mapped(n < map_pixels ? n : map_pixels) {
        const __m256i m0 = phase_mask(0), m1 = phase_mask(1), m2 = phase_mask(2);
        // A row whose first ten pixels are all unlike their seed pixels is
        // taken for noise, one long literal with no span to map.
        if (n >= 11) {
            const uint32_t u = unlike_bits(row, seed, m0);
            if (((u | u >> 1 | u >> 2) & 0x09249249u) == 0x09249249u) {
                mapped = 0;
                return;
            }
        }
        const int bytes = 3 * mapped;
        int i = 0, w = 0;
        for (; i + 192 <= bytes; i += 192, w += 3) {
            const uint8_t* r = row + i;
            const uint8_t* t = seed + i;
            unlike_seed[w] = pair(unlike_bits(r, t, m0), unlike_bits(r + 32, t + 32, m2));
            unlike_seed[w + 1] =
                pair(unlike_bits(r + 64, t + 64, m1), unlike_bits(r + 96, t + 96, m0));
            unlike_seed[w + 2] =
                pair(unlike_bits(r + 128, t + 128, m2), unlike_bits(r + 160, t + 160, m1));
        }
        // At most five blocks and a part are left.
        uint32_t half[8];
        int h = 0;
        for (; i + 32 <= bytes; i += 32)
            half[h++] = unlike_bits(row + i, seed + i, phase_mask(i % 3));
        uint32_t v = ~0u;
        for (int j = i; j < bytes; j++)
            if (((row[j] ^ seed[j]) & (j % 3 == 2 ? 0xFE : 0xFF)) == 0)
                v &= ~(1u << (j - i));
        half[h++] = v;
        while (h < 8)
            half[h++] = ~0u;
        for (int k = 0; k < 4; k++)
            unlike_seed[w + k] = pair(half[2 * k], half[2 * k + 1]);
    }

    // First set bit of the map at or after bit at (there is one).
    __attribute__((target("bmi"))) int next_unlike(int at) const {
        int w = at >> 6;
        uint64_t x = unlike_seed[w] & (~(uint64_t)0 << (at & 63));
        while (!x)
            x = unlike_seed[++w];
        return w * 64 + (int)_tzcnt_u64(x);
    }

    __attribute__((target("bmi"))) int seed_span(const uint8_t* row, const uint8_t* seed, int p,
                                                 int n) const {
        if (p >= mapped)
            return portable_scans::seed_span(row, seed, p, n);
        const int q = next_unlike(3 * p) / 3;
        if (q < mapped)
            return q - p;
        return mapped - p + portable_scans::seed_span(row, seed, mapped, n);
    }

    // Blue's lowest bit cleared, bytes 30 and 31 ignored.
    __attribute__((target("avx2"))) static __m256i compare_mask() {
        return _mm256_setr_epi8(-1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1,
                                -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, 0, 0);
    }

    __attribute__((target("avx2,bmi"))) static int
    literal_end(const uint8_t* row, const uint8_t* seed, int q, int last, int n) {
        // A literal mostly ends within a few pixels: those go one by one.
        const int first = q + 4 < last ? q + 4 : last;
        q = portable_scans::literal_end(row, seed, q, first, n);
        if (q < first)
            return q;
        const __m256i mask = compare_mask();
        // The right neighbours' load ends at byte 3 q + 35.
        while (q + 10 <= last && 3 * q + 35 <= 3 * n) {
            const uint8_t* r = row + 3 * q;
            const __m256i x = _mm256_and_si256(_mm256_loadu_si256((const __m256i*)r), mask);
            const __m256i e = _mm256_and_si256(_mm256_loadu_si256((const __m256i*)(r + 3)), mask);
            const __m256i s =
                _mm256_and_si256(_mm256_loadu_si256((const __m256i*)(seed + 3 * q)), mask);
            const unsigned me = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, e));
            const unsigned ms = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, s));
            const unsigned t = ((me & me >> 1 & me >> 2) | (ms & ms >> 1 & ms >> 2)) & 0x09249249u;
            if (t)
                return q + (int)_tzcnt_u32(t) / 3;
            q += 10;
        }
        return portable_scans::literal_end(row, seed, q, last, n);
    }

    // Eight pixels at a time: when none of them has a two-byte difference,
    // their colours are the 24 bytes shifted right by one bit as one
    // stream, each pixel's first byte taking no bit from the byte before.
    // Blocks with a difference go pixel by pixel.
    __attribute__((target("avx2,bmi"))) static uint8_t*
    put_pixels(uint8_t* o, const uint8_t* row, const uint8_t* seed, int from, int to) {
        // Two windows of 16 bytes: bytes 0-15 and 8-23 of the eight pixels.
        const __m128i blue1 =
            _mm_setr_epi8(-1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1);
        const __m128i blue2 =
            _mm_setr_epi8(-2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2, -1, -1, -2);
        // A difference fits when seed - pixel <= below and pixel - seed <=
        // above, per component.
        const __m128i above1 =
            _mm_setr_epi8(15, 15, 30, 15, 15, 30, 15, 15, 30, 15, 15, 30, 15, 15, 30, 15);
        const __m128i below1 =
            _mm_setr_epi8(16, 16, 32, 16, 16, 32, 16, 16, 32, 16, 16, 32, 16, 16, 32, 16);
        const __m128i above2 =
            _mm_setr_epi8(30, 15, 15, 30, 15, 15, 30, 15, 15, 30, 15, 15, 30, 15, 15, 30);
        const __m128i below2 =
            _mm_setr_epi8(32, 16, 16, 32, 16, 16, 32, 16, 16, 32, 16, 16, 32, 16, 16, 32);
        // The bit carried in from the byte before, but not into a pixel's
        // first byte.
        const __m128i carry1 = _mm_setr_epi8(0, -128, -128, 0, -128, -128, 0, -128, -128, 0, -128,
                                             -128, 0, -128, -128, 0);
        const __m128i carry2 = _mm_setr_epi8(0, 0, -128, -128, 0, -128, -128, 0, -128, -128, 0,
                                             -128, -128, 0, -128, -128);
        const __m128i low7 = _mm_set1_epi8(0x7F);
        const __m128i zero = _mm_setzero_si128();
        int i = from;
        for (; i + 8 <= to; i += 8) {
            const uint8_t* r = row + 3 * i;
            const uint8_t* t = seed + 3 * i;
            const __m128i x1 = _mm_loadu_si128((const __m128i*)r);
            const __m128i x2 = _mm_loadu_si128((const __m128i*)(r + 8));
            const __m128i a1 = _mm_and_si128(x1, blue1), a2 = _mm_and_si128(x2, blue2);
            const __m128i b1 = _mm_and_si128(_mm_loadu_si128((const __m128i*)t), blue1);
            const __m128i b2 = _mm_and_si128(_mm_loadu_si128((const __m128i*)(t + 8)), blue2);
            const __m128i bad1 = _mm_or_si128(_mm_subs_epu8(_mm_subs_epu8(a1, b1), above1),
                                              _mm_subs_epu8(_mm_subs_epu8(b1, a1), below1));
            const __m128i bad2 = _mm_or_si128(_mm_subs_epu8(_mm_subs_epu8(a2, b2), above2),
                                              _mm_subs_epu8(_mm_subs_epu8(b2, a2), below2));
            const unsigned f1 = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(bad1, zero));
            const unsigned f2 = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(bad2, zero));
            const unsigned fits = (f1 & 0xFFFF) | (f2 & 0xFF00) << 8;
            if ((fits & fits >> 1 & fits >> 2 & 0x249249u) == 0) {
                const __m128i y1 =
                    _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x1, 1), low7),
                                 _mm_and_si128(_mm_slli_epi16(_mm_slli_si128(x1, 1), 7), carry1));
                const __m128i y2 =
                    _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x2, 1), low7),
                                 _mm_and_si128(_mm_slli_epi16(_mm_slli_si128(x2, 1), 7), carry2));
                _mm_storeu_si128((__m128i*)o, y1);
                _mm_storel_epi64((__m128i*)(o + 16), _mm_unpackhi_epi64(y2, y2));
                o += 24;
            } else {
                o = portable_scans::put_pixels(o, row, seed, i, i + 8);
            }
        }
        return portable_scans::put_pixels(o, row, seed, i, to);
    }
};

__attribute__((target("avx2,bmi"))) int encode_row_avx2(int length, uint8_t* seed, uint8_t* row,
                                                        uint8_t* out) {
    return encode_row<avx2_scans>(length, seed, row, out);
}

// The AVX-512 encoder. The row is parsed into its commands before any is
// written, from two maps of one bit a pixel, made 16 pixels at a time in
// 32-bit lanes: equal to the seed pixel (S) and equal to the right
// neighbour (E), both as the portable encoder sees them with its guard on
// the last pixel. From them, word by word and without a branch a command:
// - E falls into segments of pixels each equal to the next; the portable
//   encoder comes to a segment skipping seed pixels, and takes a run from
//   its first pixel unlike the seed (carried through the segment by adding
//   the segment starts to the seed pixels in it) to the pixel after the
//   segment.
// - Every other pixel is a seed pixel, or a literal pixel; a literal is a
//   stretch of them.
// The commands' first pixels and the pixels after their ends are listed
// and the commands written sixteen at a time in vector lanes (one after
// another where a count needs more bytes), their sources and counts
// without a branch; a literal's pixel data (two or three bytes a pixel) is
// worked out 21 pixels at a time in the row's byte order: the colours
// shifted as one stream of bytes, and where a pixel has a two-byte
// difference, the difference in its place and one byte left out by a
// compress. A row that starts in noise has its first literal coded as it
// is scanned, without maps.
// GCC 12 takes the undefined source of its AVX-512 shift and permute
// intrinsics for a read of an uninitialized value.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

#define HP_AVX512_TARGET                                                                           \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,"      \
                          "lzcnt")))

bool avx512_present() {
    static const bool yes =
        avx2_present() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt");
    return yes;
}

bool have_avx512() {
    return avx512_present() && delta_path >= 2;
}

// Flags of an entry of the list of command starts, above its pixel: the
// command is a run, and its pixel equals the one west of it.
const int start_run = 0x8000, start_west = 0x4000, start_pixel = 0x3FFF;

struct avx512_maps {
    // Longer rows go through the AVX2 encoder.
    static const int max_pixels = 16384;
    static const int words = max_pixels / 64 + 2;
    uint64_t seed_eq[words], east_eq[words];
    // Commands: first pixel with its flags (start_run, start_west), and the
    // pixel after the command's last one. Room for the 64 entries list_bits
    // stores after the last.
    uint16_t starts[max_pixels + 72], nexts[max_pixels + 72];
};

// Byte tables of the AVX-512 encoder, made when compiled (so ready before
// any constructor runs). gather: byte i of the lanes from pixel i / 4's
// bytes blue, green, red, 0 (a 32-bit value, red highest); blue: blue's
// lowest bit cleared in 21 pixels; before, next, lo, width: the
// colour stream, the two-byte difference and its fit of 21 pixels at a
// time; place: the byte positions 0 .. 63, for the command lists; east:
// each byte of a block of 20 pixels the same byte of the pixel after it.
struct lane_tables {
    uint8_t gather[64] = {}, blue[64] = {}, before[64] = {}, next[64] = {}, lo[64] = {},
            width[64] = {}, place[64] = {}, east[64] = {};
    constexpr lane_tables() {
        for (int i = 0; i < 64; i++) {
            place[i] = (uint8_t)i;
            east[i] = (uint8_t)(i + 3 < 64 ? i + 3 : 63);
            gather[i] = (uint8_t)(i % 4 == 3 ? 0 : 3 * (i / 4) + 2 - i % 4);
            blue[i] = (uint8_t)(i % 3 == 2 ? 0xFE : 0xFF);
            // The byte before (a pixel's first byte takes blue of the pixel
            // before, whose lowest bit is clear; byte 0 takes blue of pixel 0).
            before[i] = (uint8_t)(i == 0 ? 2 : i - 1);
            next[i] = (uint8_t)(i == 63 ? 63 : i + 1);
            // Per byte the range of the halved difference that fits.
            lo[i] = (uint8_t)(i % 3 == 2 ? 111 : 120);
            width[i] = (uint8_t)(i % 3 == 2 ? 31 : 15);
        }
        blue[63] = 0;
    }
};
constexpr lane_tables lanes;

// Of 21 pixels' bytes r (blue's lowest bit cleared) and their seed bytes
// t: a bit a byte, set when the byte's difference is in the range of the
// two-byte form.
HP_AVX512_TARGET inline uint64_t two_byte_fit_bytes(__m512i r, __m512i t, __m512i blue) {
    // (pixel - seed + 256) / 2 per byte, blue's (pixel - seed + 254) / 2:
    // it fits from lo to lo + width.
    const __m512i half = _mm512_avg_epu8(r, _mm512_andnot_si512(t, blue));
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(half, _mm512_loadu_si512(lanes.lo)),
                                  _mm512_loadu_si512(lanes.width));
}

// Of a bit a byte of 64 bytes from a pixel's first: the first bit of each
// of the 21 pixels there, of each of a block of 20, and of each of the 15
// pixels before a literal's count byte.
constexpr uint64_t first_bits21 = 0x1249249249249249ull;
constexpr uint64_t whole_block = first_bits21 & ((1ull << 60) - 1);
constexpr uint64_t segment_end_block = first_bits21 & ((1ull << 45) - 1);

// Of a bit a byte of pixels' bytes: bit 3 j is set when all three bytes of
// pixel j have theirs (the bits between are of no use).
inline uint64_t whole_pixels(uint64_t bytes) {
    return bytes & bytes >> 1 & bytes >> 2;
}

// Of a bit a byte of pixels' bytes, in the fields of three bits of the
// pixels whose first bits are firsts: not 0 when a field has all three
// bits set. One added at each field's first bit clears the top bit of such
// a field, and of no other below the first of them: a top bit set in the
// field and clear in the sum tells that there is one. The bits above the
// fields take no part: no carry comes down. Fewer steps than whole_pixels
// where only whether there is one counts.
HP_AVX512_TARGET inline uint64_t any_whole_pixel(uint64_t bytes, uint64_t firsts) {
    return _andn_u64(bytes + firsts, bytes) & firsts << 2;
}

// Bit 3 j is set when pixel j's difference fits in two bytes.
HP_AVX512_TARGET inline uint64_t two_byte_fits21(__m512i r, __m512i t, __m512i blue) {
    return whole_pixels(two_byte_fit_bytes(r, t, blue));
}

// The colours of 21 pixels' bytes r (blue's lowest bit cleared) as the
// format sends them: the 63 bytes shifted right by one bit as one stream,
// each pixel's first byte taking no bit from the byte before.
HP_AVX512_TARGET inline __m512i colour_stream21(__m512i r) {
    const __m512i shifted = _mm512_srli_epi16(r, 1);
    const __m512i carried =
        _mm512_slli_epi16(_mm512_permutexvar_epi8(_mm512_loadu_si512(lanes.before), r), 7);
    // Each bit from shifted where 0x7F has it, else from carried (the
    // selector in the middle: the result takes the first operand's
    // register, which then needs no copy of the constant).
    return _mm512_ternarylogic_epi32(shifted, _mm512_set1_epi8(0x7F), carried, 0xE2);
}

// The pixel data of the pixels of in (three bits each) as put_pixel
// writes them, from their bytes r and their seed bytes t (blue's lowest bit
// cleared in both), colours their colour stream and fits the first bits of
// the pixels whose difference fits (one or more): each pixel's colour, or
// for a pixel whose difference fits, the difference's first byte where the
// colour's first byte is and its second where the second is, the third
// byte left out.
HP_AVX512_TARGET inline uint8_t* put_differences21(uint8_t* o, __m512i r, __m512i t,
                                                   __m512i colours, uint64_t fits, uint64_t in) {
    // The components' differences, and each byte's next one: the first
    // byte is 1, red's five bits and green's top two; the second green's
    // low three and blue's five (its lowest bit is always clear).
    const __m512i d = _mm512_sub_epi8(r, t);
    const __m512i next = _mm512_permutexvar_epi8(_mm512_loadu_si512(lanes.next), d);
    const __m512i first =
        _mm512_or_si512(_mm512_ternarylogic_epi32(_mm512_set1_epi8(0x7C), _mm512_slli_epi16(d, 2),
                                                  _mm512_srli_epi16(next, 3), 0xCA),
                        _mm512_set1_epi8((char)0x80));
    const __m512i second = _mm512_ternarylogic_epi32(
        _mm512_set1_epi8((char)0xE0), _mm512_slli_epi16(d, 5), _mm512_srli_epi16(next, 1), 0xCA);
    const __m512i difference = _mm512_mask_blend_epi8(first_bits21, second, first);
    const __m512i bytes = _mm512_mask_blend_epi8(fits | fits << 1, colours, difference);
    const __mmask64 keep = in & ~(fits << 2);
    const unsigned count = (unsigned)_mm_popcnt_u64(keep);
    _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, count), _mm512_maskz_compress_epi8(keep, bytes));
    return o + count;
}

// A block of a literal from pixel i, bits its pixels' first bits: its
// pixel data stored when none of its pixels ends it (is like its right
// neighbour or its seed pixel, blue's lowest bit aside); false, storing
// nothing, when one does. A block with no difference stores its colour
// stream as it is; one with a difference (a few in a row of random
// colours) goes through the compress, without leaving the block loop.
// One test for both kinds of pixel: one whose bytes are each like its
// neighbour's or within a difference leaves the straight path, which then
// tells the kinds apart (one with bytes of both goes on as colours). The
// neighbours are the block's own bytes moved down a pixel, where a third
// load crossed a cache line as the other two do (with both, rows of noise
// go 1.09 times as fast, random rows 1.01-1.02). The two loads are whole,
// and so is the store of a block without a difference: the output so far
// is not much longer than the pixels before, and has room for twice the
// row. Inlined into its loops: as a call (which the compiler chose for one
// form of it) the loop took 1.7 times as long.
HP_AVX512_TARGET __attribute__((always_inline)) inline bool put_noise(uint8_t*& o,
                                                                      const uint8_t* row,
                                                                      const uint8_t* seed, int i,
                                                                      uint64_t bits, __m512i blue) {
    __m512i r = _mm512_loadu_si512(row + 3 * i);
    // Loaded once: left to itself the compiler loads the bytes again for
    // each of their two uses, and the block's loads are what it waits on.
    asm("" : "+v"(r));
    const __m512i t = _mm512_loadu_si512(seed + 3 * i);
    const __m512i rm = _mm512_and_si512(r, blue);
    // The bytes like the neighbour's (those of the block's 20 pixels: the
    // last three bytes compare with byte 63 and take no part) and those
    // within a difference.
    const __mmask64 east =
        _mm512_cmpeq_epi8_mask(rm, _mm512_permutexvar_epi8(_mm512_loadu_si512(lanes.east), rm));
    const __mmask64 fit = two_byte_fit_bytes(rm, t, blue);
    const __m512i colours = colour_stream21(rm);
    if (__builtin_expect(any_whole_pixel(_kor_mask64(east, fit), bits) == 0, 1)) {
        _mm512_storeu_si512(o, colours);
        o += _mm_popcnt_u64(bits) * 3;
        return true;
    }
    // A pixel like its neighbour, or within a difference: like its seed
    // pixel (an end), or a difference only.
    const uint64_t like = _mm512_testn_epi8_mask(_mm512_xor_si512(r, t), blue);
    if ((any_whole_pixel(east, bits) | any_whole_pixel(like, bits)) != 0)
        return false;
    const uint64_t fits = whole_pixels(fit) & bits;
    o = put_differences21(o, rm, _mm512_and_si512(t, blue), colours, fits, bits * 7);
    return true;
}

// Pixel data of m pixels (at most 21) from pixel from, as put_pixel writes
// them, worked out in the row's own byte order: the colour stream, and the
// differences put in where there are any.
HP_AVX512_TARGET inline uint8_t* put_pixels21(uint8_t* o, const uint8_t* row, const uint8_t* seed,
                                              int from, int m) {
    const __mmask64 in = _bzhi_u64(~0ull, (unsigned)(3 * m));
    const __m512i blue = _mm512_loadu_si512(lanes.blue);
    const __m512i r = _mm512_and_si512(_mm512_maskz_loadu_epi8(in, row + 3 * from), blue);
    const __m512i t = _mm512_and_si512(_mm512_maskz_loadu_epi8(in, seed + 3 * from), blue);
    const uint64_t fits = two_byte_fits21(r, t, blue) & first_bits21 & in;
    const __m512i colours = colour_stream21(r);
    if (fits == 0) {
        _mm512_mask_storeu_epi8(o, in, colours);
        return o + 3 * m;
    }
    return put_differences21(o, r, t, colours, fits, in);
}

// Pixel data of the pixels from to to - 1.
HP_AVX512_TARGET inline uint8_t* put_span(uint8_t* o, const uint8_t* row, const uint8_t* seed,
                                          int from, int to) {
    for (; from + 21 <= to; from += 21)
        o = put_pixels21(o, row, seed, from, 21);
    return from < to ? put_pixels21(o, row, seed, from, to - from) : o;
}

// The pixels of a literal of k >= 8 pixels from pixel p after its eighth:
// the count of those still to come after the eighth and every 255th after.
HP_AVX512_TARGET uint8_t* put_literal_rest(uint8_t* o, const uint8_t* row, const uint8_t* seed,
                                           int p, int k) {
    int i = 8;
    for (;;) {
        const int rest = k - i;
        *o++ = (uint8_t)(rest < 255 ? rest : 255);
        const int end = rest < 255 ? k : i + 255;
        o = put_span(o, row, seed, p + i, p + end);
        i = end;
        if (rest < 255)
            return o;
    }
}

// Of m pixels (at most 21) from pixel q: bit 3 j for each one like its
// seed pixel or, of the first east of them, like its right neighbour
// (blue's lowest bit aside). The loads are masked to those pixels.
HP_AVX512_TARGET inline uint64_t ends21(const uint8_t* row, const uint8_t* seed, int q, int m,
                                        int east, __m512i blue) {
    const __mmask64 in = _bzhi_u64(~0ull, (unsigned)(3 * m));
    const __mmask64 with_east = _bzhi_u64(~0ull, (unsigned)(3 * east));
    const __m512i r = _mm512_maskz_loadu_epi8(in, row + 3 * q);
    const uint64_t ms = _mm512_testn_epi8_mask(
        _mm512_xor_si512(r, _mm512_maskz_loadu_epi8(in, seed + 3 * q)), blue);
    const uint64_t me = _mm512_mask_testn_epi8_mask(
        with_east, _mm512_xor_si512(r, _mm512_maskz_loadu_epi8(with_east, row + 3 * q + 3)), blue);
    return (whole_pixels(ms) | whole_pixels(me)) & first_bits21 & in;
}

// The bytes of the 16 pixels from a pixel's first byte r gathered into
// 32-bit lanes.
HP_AVX512_TARGET inline __m512i gather16(__m512i r) {
    return _mm512_permutexvar_epi8(_mm512_loadu_si512(lanes.gather), r);
}

// Of 16 pixels g, their seed pixels t and their right neighbours e, each
// in 32-bit lanes: bit j where pixel j equals its seed pixel, and bit
// 16 + j where it equals its right neighbour (blue's lowest bit aside).
HP_AVX512_TARGET inline uint32_t like16(__m512i g, __m512i t, __m512i e) {
    const __m512i low = _mm512_set1_epi32(0xFFFFFE);
    const uint32_t seed_bits = _mm512_testn_epi32_mask(_mm512_xor_si512(g, t), low);
    const uint32_t east_bits = _mm512_testn_epi32_mask(_mm512_xor_si512(g, e), low);
    return seed_bits | east_bits << 16;
}

// The row's whole cache lines into the seed row from byte copied (the
// start of one of the seed row's lines) on, up to byte upto.
HP_AVX512_TARGET inline void copy_lines(uint8_t* seed, const uint8_t* row, int& copied, int upto) {
    for (; copied + 64 <= upto; copied += 64)
        _mm512_store_si512(seed + copied, _mm512_loadu_si512(row + copied));
}

// The block of 20 pixels of a literal from pixel i through put_noise;
// when it is stored, i goes on to the next block. The row goes on into the
// seed row a block or more behind (the rest when the row is coded):
// nothing reads the seed row before the block at hand again, and no load
// waits for these stores. One line a block at most: as a single store, not
// a loop, it keeps the block loop as fast as without the copy.
HP_AVX512_TARGET __attribute__((always_inline)) inline bool
noise_block(uint8_t*& o, const uint8_t* row, uint8_t* seed, int& i, int& copied, __m512i blue) {
    if (!put_noise(o, row, seed, i, whole_block, blue))
        return false;
    if (copied + 64 <= 3 * i)
        copy_lines(seed, row, copied, copied + 64);
    i += 20;
    return true;
}

// Blocks of 20 from pixel i through noise_block, one for each of b, while
// each is stored: straight code, each block's tests and branches its own.
template <size_t... b>
HP_AVX512_TARGET __attribute__((always_inline)) inline bool
noise_blocks(std::index_sequence<b...>, uint8_t*& o, const uint8_t* row, uint8_t* seed, int& i,
             int& copied, __m512i blue) {
    return (((void)b, noise_block(o, row, seed, i, copied, blue)) && ...);
}

// A literal from pixel 0 of a row whose first 21 pixels are all unlike
// their seed pixels and their right neighbours (most likely noise), coded
// as its end is found: 20 pixels at a time, their ends (a pixel like its
// right neighbour or its seed pixel) looked for in the bytes, and when
// there are none their pixel data stored at once, their colours or, where
// a pixel's difference fits, the differences put in by a compress. The
// command byte and the counts are written when known. The
// first pixel after the literal goes to end. The row goes into the seed
// row from byte copied (the start of a cache line) on: on return its bytes
// up to copied are the row's, all of them before the literal's end.
HP_AVX512_TARGET uint8_t* stream_literal(uint8_t* o, const uint8_t* row, uint8_t* seed, int n,
                                         uint32_t& cache, int& end, int& copied) {
    const int last = n - 1;
    const uint32_t c = scan_pixel(row, 0);
    const int src = c == cache                     ? source_cached
                    : c == scan_pixel_end(seed, 1) ? source_northeast
                                                   : source_new;
    cache = src == source_new ? c : cache;
    uint8_t* const head = o++; // no seed count: the row starts unlike its seed
    if (src == source_new)
        o = put_pixel(o, value_of(c), value_of(scan_pixel(seed, 0)));
    o = put_pixels21(o, row, seed, 1, 7);
    int i = 8, boundary = 8; // the pixel of the count byte at count_at
    uint8_t* count_at = o++;
    // A full segment of 255 pixels ends at i: its count byte, and the next
    // segment's.
    auto next_segment = [&] {
        *count_at = 255;
        boundary = i;
        count_at = o++;
    };
    const __m512i blue = _mm512_loadu_si512(lanes.blue);
    int k = -1;
    // A block's right neighbours end before the last pixel: the guard's
    // pixels are left to the scan below.
    while (k < 0) {
        // Whole blocks of 20 pixels (i + 21 < last, as below) go through
        // these loops while no pixel ends the literal; the block with an end
        // goes through the block below. A segment from its start, when all
        // its blocks are in the row, goes as straight code: its twelve
        // blocks of 20, then the 15 pixels up to the count byte, and on to
        // the next segment (as a loop of blocks, left at each segment's end,
        // random rows took 1.07-1.10 times as long).
        if (i == boundary && i + 240 <= n - 23)
            do {
                if (!noise_blocks(std::make_index_sequence<12>(), o, row, seed, i, copied, blue) ||
                    !put_noise(o, row, seed, i, segment_end_block, blue))
                    break;
                i += 15;
                next_segment();
            } while (i + 240 <= n - 23);
        // The blocks from one that was not stored (testing it again), and
        // those of the segment at the row's end, up to its count byte.
        for (const int top = n - 23 < boundary + 235 ? n - 23 : boundary + 235; i <= top;)
            if (!noise_block(o, row, seed, i, copied, blue))
                break;
        const int m = boundary + 255 - i < 20 ? boundary + 255 - i : 20;
        if (i + m + 1 >= last)
            break;
        const uint64_t ends = ends21(row, seed, i, m, m, blue);
        if (ends != 0) {
            k = i + (int)_tzcnt_u64(ends) / 3;
            break;
        }
        o = put_pixels21(o, row, seed, i, m);
        i += m;
        if (i == boundary + 255)
            next_segment();
    }
    if (k < 0) {
        // Near the end of the row, 21 pixels at a time, the loads masked to
        // the row; the last pixel counts as unlike its left neighbour and
        // its seed pixel, and ends in the literal.
        k = n;
        for (int q = i; q < last; q += 21) {
            // Right neighbours up to the pixel before the last.
            const int m = last - q < 21 ? last - q : 21;
            const uint64_t ends =
                ends21(row, seed, q, m, m < last - q - 1 ? m : last - q - 1, blue);
            if (ends != 0) {
                k = q + (int)_tzcnt_u64(ends) / 3;
                break;
            }
        }
    }
    // The pixels left, and the counts.
    for (;;) {
        const int next = boundary + 255;
        o = put_span(o, row, seed, i, k < next ? k : next);
        i = k < next ? k : next;
        if (k < next) {
            *count_at = (uint8_t)(k - boundary);
            break;
        }
        next_segment();
    }
    *head = (uint8_t)(literal_command | src << 5 | 7);
    end = k;
    return o;
}

inline bool bit(const uint64_t* map, int i) {
    return map[i >> 6] >> (i & 63) & 1;
}

// Writes the commands one after another, given each one's entry in the
// list of starts (its first pixel and flags) and the pixel after its last.
struct command_writer {
    uint8_t*& o;
    uint32_t& cache;
    int& from;
    const uint8_t* const row;
    const uint8_t* const seed;
    const avx512_maps& maps;

    HP_AVX512_TARGET inline void command(int entry, int next) {
        const int p = entry & start_pixel;
        const int s = p - from, k = next - p;
        from = next;
        const bool run = entry & start_run;
        // Here p < last.
        const uint32_t c = scan_pixel(row, p);
        const int src = c == cache                         ? source_cached
                        : c == scan_pixel_end(seed, p + 1) ? source_northeast
                        : entry & start_west               ? source_west
                                                           : source_new;
        cache = src == source_new ? c : cache;
        const int extra = k - 1 - run; // the command's count field, before its limit
        *o++ = (uint8_t)((run ? run_command : literal_command) | src << 5 | min3(s) << 3 |
                         (extra < 7 ? extra : 7));
        o = put_seed_count(o, s);
        uint8_t* const with_colour = put_pixel(o, value_of(c), value_of(scan_pixel(seed, p)));
        o = src == source_new ? with_colour : o;
        // A run's count byte, stored in any case and kept when it belongs.
        if (run && k - 9 >= 255) {
            o = put_count(o, k - 9);
        } else {
            *o = (uint8_t)(k - 9);
            o += run & (k >= 9);
        }
        if (!run && k > 1) {
            o = put_pixels21(o, row, seed, p + 1, (k < 8 ? k : 8) - 1);
            if (k >= 8)
                o = put_literal_rest(o, row, seed, p, k);
        }
    }
};

// Half the 32-bit lanes of v (the low eight, or the high) in 64-bit lanes.
HP_AVX512_TARGET inline __m512i wide_half(__m512i v, int half) {
    return _mm512_cvtepu32_epi64(half ? _mm512_extracti64x4_epi64(v, 1)
                                      : _mm512_castsi512_si256(v));
}

// The heads of commands a up to b of sixteen, eight to a vector, with a
// bit for each byte of a vector that belongs to its head.
HP_AVX512_TARGET inline uint8_t* put_heads(uint8_t* o, const __m512i* heads,
                                           const uint64_t* belongs, int a, int b) {
    for (int half = 0; half < 2; half++) {
        const int lo = a > 8 * half ? a - 8 * half : 0;
        const int hi = b < 8 * half + 8 ? b - 8 * half : 8;
        if (lo >= hi)
            continue;
        const uint64_t m = belongs[half] & _bzhi_u64(~0ull, (unsigned)(8 * hi)) &
                           ~_bzhi_u64(~0ull, (unsigned)(8 * lo));
        const unsigned n = (unsigned)_mm_popcnt_u64(m);
        _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, n), _mm512_maskz_compress_epi8(m, heads[half]));
        o += n;
    }
    return o;
}

// The bytes of a seed count's extension that a head's lane has room for.
const int extension_bytes = 3;

// Up to sixteen commands (m) from command i of the lists at once: their
// heads (the command byte, the seed count's extension, a new colour's pixel
// data and a run's count byte) worked out in 32-bit lanes and packed
// together by a compress, each literal's further pixels after its head. The
// colour cache goes through them as a prefix: a command's cache is the
// colour of the last one before it that is unlike its northeast and west
// pixels (a new colour, or the cache's own colour again). The lanes past m
// are masked out of the gathers and the stores. A head takes at most eight
// bytes, its lane: the command byte, a seed count's extension of up to three
// bytes (seed spans of up to 767 pixels: rows with long stretches like
// their seed have them in many groups), three of pixel data and a run's
// count byte. False, writing nothing, when a seed count or a run's count
// needs more.
HP_AVX512_TARGET inline bool heads16(command_writer& w, int i, int m) {
    const avx512_maps& maps = w.maps;
    const __mmask16 in = (__mmask16)_bzhi_u32(0xFFFF, (unsigned)m);
    const __m512i entry =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i*)(maps.starts + i)));
    const __m512i p = _mm512_and_si512(entry, _mm512_set1_epi32(start_pixel));
    const __m512i next =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i*)(maps.nexts + i)));
    const __m512i from = _mm512_alignr_epi32(next, _mm512_set1_epi32(w.from), 15);
    const __m512i s = _mm512_sub_epi32(p, from), k = _mm512_sub_epi32(next, p);
    const __m512i one = _mm512_set1_epi32(1);
    const __mmask16 is_run = _mm512_mask_test_epi32_mask(in, entry, _mm512_set1_epi32(start_run));
    if ((_mm512_mask_cmpge_epi32_mask(in, s, _mm512_set1_epi32(3 + 255 * extension_bytes)) |
         _mm512_mask_cmpge_epi32_mask(is_run, k, _mm512_set1_epi32(264))) != 0)
        return false;
    const __mmask16 west = _mm512_mask_test_epi32_mask(in, entry, _mm512_set1_epi32(start_west));
    const __m512i run = _mm512_maskz_mov_epi32(is_run, one);
    // The pixels as scanned: the command's, its northeast and its seed.
    const __m512i at = _mm512_add_epi32(p, _mm512_add_epi32(p, p));
    const __m512i mask = _mm512_set1_epi32((int)scan_mask);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i c = _mm512_and_si512(_mm512_mask_i32gather_epi32(zero, in, at, w.row, 1), mask);
    const __m512i northeast = _mm512_and_si512(
        _mm512_srli_epi32(_mm512_mask_i32gather_epi32(
                              zero, in, _mm512_add_epi32(at, _mm512_set1_epi32(2)), w.seed, 1),
                          8),
        mask);
    const __m512i above =
        _mm512_and_si512(_mm512_mask_i32gather_epi32(zero, in, at, w.seed, 1), mask);
    const __mmask16 is_northeast = _mm512_cmpeq_epi32_mask(c, northeast);
    const __mmask16 candidate = (__mmask16)(~(is_northeast | west) & in);
    // The cache before each command: the colour of the last candidate
    // before it, or the cache the sixteen start with.
    const __m512i none = _mm512_set1_epi32(-1);
    __m512i last = _mm512_mask_mov_epi32(
        none, candidate, _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    last = _mm512_max_epi32(last, _mm512_alignr_epi32(last, none, 15));
    last = _mm512_max_epi32(last, _mm512_alignr_epi32(last, none, 14));
    last = _mm512_max_epi32(last, _mm512_alignr_epi32(last, none, 12));
    last = _mm512_max_epi32(last, _mm512_alignr_epi32(last, none, 8));
    const __m512i before = _mm512_alignr_epi32(last, none, 15);
    const __m512i cache = _mm512_mask_permutexvar_epi32(
        _mm512_set1_epi32((int)w.cache), _mm512_cmpge_epi32_mask(before, _mm512_setzero_si512()),
        before, c);
    const __mmask16 cached = _mm512_cmpeq_epi32_mask(c, cache);
    const __mmask16 is_new = (__mmask16) ~(cached | is_northeast | west);
    __m512i src = _mm512_maskz_mov_epi32(west, _mm512_set1_epi32(source_west << 5));
    src = _mm512_mask_mov_epi32(src, is_northeast, _mm512_set1_epi32(source_northeast << 5));
    src = _mm512_mask_mov_epi32(src, cached, _mm512_set1_epi32(source_cached << 5));
    const __m512i three = _mm512_set1_epi32(3), seven = _mm512_set1_epi32(7);
    const __m512i command = _mm512_or_si512(
        _mm512_or_si512(_mm512_slli_epi32(run, 7), src),
        _mm512_or_si512(_mm512_slli_epi32(_mm512_min_epi32(s, three), 3),
                        _mm512_min_epi32(_mm512_sub_epi32(_mm512_sub_epi32(k, one), run), seven)));
    // The seed count's extension, as put_seed_count writes it: 255 for each
    // whole 255 of s - 3, then the rest. Its further bytes (seed spans of 258
    // pixels or more) are worked out only where there are any.
    const __mmask16 has_extension = _mm512_cmpge_epi32_mask(s, three);
    __m512i extension = _mm512_maskz_sub_epi32(has_extension, s, three);
    __m512i at_pixel = _mm512_mask_add_epi32(one, has_extension, one, one);
    if (__builtin_expect(_mm512_mask_cmpge_epi32_mask(in, s, _mm512_set1_epi32(3 + 255)) != 0, 0))
        for (int b = 1; b < extension_bytes; b++) {
            const __m512i from = _mm512_set1_epi32(3 + 255 * b);
            const __mmask16 longer = _mm512_mask_cmpge_epi32_mask(in, s, from);
            extension = _mm512_mask_or_epi32(
                extension, longer, _mm512_set1_epi32((1 << 8 * b) - 1),
                _mm512_sllv_epi32(_mm512_sub_epi32(s, from), _mm512_set1_epi32(8 * b)));
            at_pixel = _mm512_mask_add_epi32(at_pixel, longer, at_pixel, one);
        }
    // A new colour's pixel data: the two-byte difference, or the colour.
    const __m512i to_value =
        _mm512_set4_epi32((int)0x800C0D0E, (int)0x8008090A, (int)0x80040506, (int)0x80000102);
    const __m512i value = _mm512_shuffle_epi8(c, to_value);
    const __m512i seed_value = _mm512_shuffle_epi8(above, to_value);
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i dr =
        _mm512_sub_epi32(_mm512_srli_epi32(value, 16), _mm512_srli_epi32(seed_value, 16));
    const __m512i dg = _mm512_sub_epi32(_mm512_and_si512(_mm512_srli_epi32(value, 8), byte),
                                        _mm512_and_si512(_mm512_srli_epi32(seed_value, 8), byte));
    const __m512i db =
        _mm512_sub_epi32(_mm512_and_si512(value, byte), _mm512_and_si512(seed_value, byte));
    const __mmask16 fits =
        _mm512_cmple_epu32_mask(_mm512_add_epi32(dr, _mm512_set1_epi32(16)),
                                _mm512_set1_epi32(31)) &
        _mm512_cmple_epu32_mask(_mm512_add_epi32(dg, _mm512_set1_epi32(16)),
                                _mm512_set1_epi32(31)) &
        _mm512_cmple_epu32_mask(_mm512_add_epi32(db, _mm512_set1_epi32(32)), _mm512_set1_epi32(62));
    const __m512i low5 = _mm512_set1_epi32(31);
    // d = 0x8000 | dr << 10 | dg << 5 | db / 2, sent high byte first.
    const __m512i d =
        _mm512_or_si512(_mm512_or_si512(_mm512_set1_epi32(0x8000),
                                        _mm512_slli_epi32(_mm512_and_si512(dr, low5), 10)),
                        _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(dg, low5), 5),
                                        _mm512_and_si512(_mm512_srai_epi32(db, 1), low5)));
    const __m512i difference =
        _mm512_or_si512(_mm512_srli_epi32(d, 8), _mm512_slli_epi32(_mm512_and_si512(d, byte), 8));
    // The colour shifted right by one bit, red first.
    const __m512i colour = _mm512_shuffle_epi8(_mm512_srli_epi32(value, 1), to_value);
    const __m512i pixel =
        _mm512_maskz_mov_epi32(is_new, _mm512_mask_mov_epi32(colour, fits, difference));
    const __m512i pixel_bytes =
        _mm512_maskz_mov_epi32(is_new, _mm512_mask_mov_epi32(three, fits, _mm512_set1_epi32(2)));
    const __mmask16 has_count = is_run & _mm512_cmpge_epi32_mask(k, _mm512_set1_epi32(9));
    const __m512i count = _mm512_maskz_sub_epi32(has_count, k, _mm512_set1_epi32(9));
    const __m512i at_count = _mm512_add_epi32(at_pixel, pixel_bytes);
    const __m512i length = _mm512_mask_add_epi32(at_count, has_count, at_count, one);
    // The heads in 64-bit lanes, eight to a vector, and per vector a bit
    // for each byte that belongs to its head.
    const __m512i in_lane =
        _mm512_set1_epi64(0x0706050403020100ll); // each byte's place in its lane
    const __m512i lane_byte0 = _mm512_set_epi64( // each lane's first byte, in all its bytes
        0x3838383838383838ll, 0x3030303030303030ll, 0x2828282828282828ll, 0x2020202020202020ll,
        0x1818181818181818ll, 0x1010101010101010ll, 0x0808080808080808ll, 0);
    __m512i heads[2];
    uint64_t belongs[2];
    // The command byte and the extension (at most four bytes), and after
    // them from at_pixel on the pixel data and the count byte (at most four).
    const __m512i front = _mm512_or_si512(command, _mm512_slli_epi32(extension, 8));
    const __m512i back =
        _mm512_or_si512(pixel, _mm512_sllv_epi32(count, _mm512_slli_epi32(pixel_bytes, 3)));
    const __m512i back_at = _mm512_slli_epi32(at_pixel, 3);
    for (int half = 0; half < 2; half++) {
        heads[half] =
            _mm512_or_si512(wide_half(front, half),
                            _mm512_sllv_epi64(wide_half(back, half), wide_half(back_at, half)));
        belongs[half] = _mm512_cmplt_epu8_mask(
            in_lane, _mm512_permutexvar_epi8(lane_byte0, wide_half(length, half)));
    }
    unsigned tails = (unsigned)(__mmask16)(~is_run & _mm512_mask_cmpgt_epi32_mask(in, k, one));
    uint8_t* o = w.o;
    int j = 0;
    while (tails) {
        const int t = (int)_tzcnt_u32(tails);
        tails = _blsr_u32(tails);
        o = put_heads(o, heads, belongs, j, t + 1);
        j = t + 1;
        const int q = maps.starts[i + t] & start_pixel, kt = maps.nexts[i + t] - q;
        o = put_pixels21(o, w.row, w.seed, q + 1, (kt < 8 ? kt : 8) - 1);
        if (kt >= 8)
            o = put_literal_rest(o, w.row, w.seed, q, kt);
    }
    o = put_heads(o, heads, belongs, j, m);
    w.o = o;
    // The cache after them, and where the next command's seed count
    // starts.
    const int last_candidate = _mm_cvtsi128_si32(
        _mm512_castsi512_si128(_mm512_permutexvar_epi32(_mm512_set1_epi32(15), last)));
    if (last_candidate >= 0)
        w.cache = (uint32_t)_mm_cvtsi128_si32(
            _mm512_castsi512_si128(_mm512_permutexvar_epi32(_mm512_set1_epi32(last_candidate), c)));
    w.from = maps.nexts[i + m - 1];
    return true;
}

// Sixteen list entries from the low 16 bytes of places (a place 0 .. 63
// and the flags in its top two bits), plus base.
HP_AVX512_TARGET inline __m256i list_entries(__m256i places, __m256i base) {
    const __m256i v = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(places));
    return _mm256_or_si256(_mm256_add_epi16(_mm256_and_si256(v, _mm256_set1_epi16(63)), base),
                           _mm256_slli_epi16(_mm256_andnot_si256(_mm256_set1_epi16(63), v), 8));
}

// Appends the set bits of x, plus base, to list at count; the new count.
// Each entry takes the bits of run and west at its place as its flags
// (start_run, start_west). Up to 16 bits go in one store of 16 entries
// (those past the bits are left over); a word with more stores each half's
// 32.
HP_AVX512_TARGET inline int list_bits(uint16_t* list, int count, uint64_t x, int base,
                                      uint64_t run = 0, uint64_t west = 0) {
    const int bits = (int)_mm_popcnt_u64(x);
    const __m512i place = _mm512_loadu_si512(lanes.place);
    const __m512i with_run =
        _mm512_mask_blend_epi8(run, place, _mm512_or_si512(place, _mm512_set1_epi8((char)0x80)));
    const __m512i places = _mm512_maskz_compress_epi8(
        x,
        _mm512_mask_blend_epi8(west, with_run, _mm512_or_si512(with_run, _mm512_set1_epi8(0x40))));
    const __m256i b = _mm256_set1_epi16((short)base);
    _mm256_storeu_si256((__m256i*)(list + count), list_entries(_mm512_castsi512_si256(places), b));
    if (bits > 16) {
        const __m256i lanes16 = _mm512_castsi512_si256(_mm512_alignr_epi32(places, places, 4));
        const __m256i lanes32 = _mm512_extracti64x4_epi64(places, 1);
        const __m256i lanes48 = _mm512_castsi512_si256(_mm512_alignr_epi32(places, places, 12));
        _mm256_storeu_si256((__m256i*)(list + count + 16), list_entries(lanes16, b));
        _mm256_storeu_si256((__m256i*)(list + count + 32), list_entries(lanes32, b));
        _mm256_storeu_si256((__m256i*)(list + count + 48), list_entries(lanes48, b));
    }
    return count + bits;
}

// The commands of the maps' words, one word after another: the sums'
// carries and the top bits of the word before go on into the next.
struct word_commands {
    uint64_t run_start, run, starts, ends, west;
};

struct word_parse {
    unsigned char carry_start = 0, carry_run = 0;
    uint64_t e_top = 0, lit_top = 0, end_top = 0;

    // The word of E e and S s, its pixels in the row those of valid.
    HP_AVX512_TARGET inline word_commands word(uint64_t e, uint64_t s, uint64_t valid) {
        const uint64_t west = e << 1 | e_top; // like the pixel before
        const uint64_t segment_start = e & ~west;
        unsigned long long t, u;
        carry_start = _addcarry_u64(carry_start, segment_start, e & s, &t);
        const uint64_t run_start = t & e & ~s;
        carry_run = _addcarry_u64(carry_run, e, run_start, &u);
        const uint64_t run = e ^ u; // run pixels, the pixel after a segment with them
        const uint64_t lit = ~s & ~e & ~run & valid;
        const uint64_t run_end = run & ~e;
        // Commands start at a run's first pixel and a literal's; they end
        // after a run's last pixel and after a literal's last.
        const word_commands c{run_start, run, run_start | (lit & ~(lit << 1 | lit_top)),
                              (run_end << 1 | end_top) | (~lit & (lit << 1 | lit_top)), west};
        e_top = e >> 63, lit_top = lit >> 63, end_top = run_end >> 63;
        return c;
    }
};

// The row, with the maps and lists of the thread (made by the caller: in
// position-independent code each use of a thread-local variable may be a
// call that looks it up).
HP_AVX512_TARGET int encode_row_avx512(int length, uint8_t* seed, uint8_t* row, uint8_t* out,
                                       avx512_maps& maps) {
    const int n = length / 3;
    if (n > avx512_maps::max_pixels)
        return encode_row_avx2(length, seed, row, out);
    if (n <= 0)
        return 0;
    const int last = n - 1, bytes = 3 * n;
    const int nw = n / 64 + 1; // words up to and with bit n
    uint8_t* o = out;
    uint32_t cache = scan_mask; // white, as scanned

    // The row is parsed from pixel start on, after a first literal of noise.
    // It goes into the seed row in whole cache lines from the seed row's
    // first line on (a store that crosses a line is two), the bytes before
    // that line last; the bytes from head to copied are the row's already.
    const int to_line = (int)(-(uintptr_t)seed & 63);
    const int head = to_line < bytes ? to_line : bytes;
    int start = 0, copied = head;
    auto copy_rest = [&] {
        memcpy(seed, row, (size_t)head);
        memcpy(seed + copied, row + copied, (size_t)(bytes - copied));
    };
    // A row whose first 21 pixels are all unlike their seed pixels and their
    // right neighbours starts in noise.
    if (n >= 64 && ends21(row, seed, 0, 21, 21, _mm512_loadu_si512(lanes.blue)) == 0)
        o = stream_literal(o, row, seed, n, cache, start, copied);
    if (start == n) {
        copy_rest();
        return (int)(o - out);
    }
    const int w0 = start >> 6;

    // The maps, blue's lowest bit aside, 16 pixels at a time in 32-bit
    // lanes. Loads that reach past the row are masked; the bits past it are
    // cleared after.
    {
        // Whole words of 64 pixels as long as the loads stay in the row,
        // then 16 bits at a time, the loads masked to the row. In the
        // words, the right neighbours of 16 pixels are their own lanes and
        // the first of the next 16, gathered for those in any case: one
        // load less for each 16, of three that mostly cross a cache line
        // (with that load the words took 1.2 times as long, and rows with a
        // command in 12 to 50 pixels 1.04-1.14 times).
        int b = 4 * w0, off = 48 * b;
        if (off + 256 <= bytes) {
            __m512i here = gather16(_mm512_loadu_si512(row + off));
            for (; off + 256 <= bytes; off += 192, b += 4) {
                uint64_t like_seed = 0, like_east = 0;
#pragma GCC unroll 4
                for (int q = 0; q < 4; q++) {
                    const __m512i after = gather16(_mm512_loadu_si512(row + off + 48 * q + 48));
                    const uint32_t bits =
                        like16(here, gather16(_mm512_loadu_si512(seed + off + 48 * q)),
                               _mm512_alignr_epi32(after, here, 1));
                    like_seed |= (uint64_t)(bits & 0xFFFF) << 16 * q;
                    like_east |= (uint64_t)(bits >> 16) << 16 * q;
                    here = after;
                }
                maps.seed_eq[b / 4] = like_seed;
                maps.east_eq[b / 4] = like_east;
            }
        }
        for (; off < bytes; off += 48, b++) {
            const __mmask64 m = _bzhi_u64(~0ull, (unsigned)(bytes - off < 64 ? bytes - off : 64));
            const uint32_t bits = like16(gather16(_mm512_maskz_loadu_epi8(m, row + off)),
                                         gather16(_mm512_maskz_loadu_epi8(m, seed + off)),
                                         gather16(_mm512_maskz_loadu_epi8(m >> 3, row + off + 3)));
            const uint16_t like_seed = (uint16_t)bits, like_east = (uint16_t)(bits >> 16);
            memcpy(reinterpret_cast<uint8_t*>(maps.seed_eq) + 2 * b, &like_seed, 2);
            memcpy(reinterpret_cast<uint8_t*>(maps.east_eq) + 2 * b, &like_east, 2);
        }
    }
    // Past the row nothing is equal; the last pixel is unlike its seed
    // pixel and its left neighbour (the portable encoder's guard). Whether
    // it really equals the left neighbour decides whether a run ending
    // there takes it in.
    const bool last_joins = last > 0 && bit(maps.east_eq, last - 1);
    maps.seed_eq[last >> 6] &= _bzhi_u64(~0ull, (unsigned)(last & 63));
    maps.east_eq[last >> 6] &= _bzhi_u64(~0ull, (unsigned)(last & 63));
    for (int w = last / 64 + 1; w < nw; w++)
        maps.seed_eq[w] = maps.east_eq[w] = 0;
    if (last > 0)
        maps.east_eq[(last - 1) >> 6] &= ~(1ull << ((last - 1) & 63));
    // Before start: seed pixels, none equal to the next.
    maps.seed_eq[w0] |= _bzhi_u64(~0ull, (unsigned)(start & 63));
    maps.east_eq[w0] &= ~_bzhi_u64(~0ull, (unsigned)(start & 63));

    // The commands, word by word.
    word_parse parse;
    bool run_to_last = false, last_alone = false;
    int commands = 0, ends = 0;
    int w = w0;
    // The words before the word of the pixel before the last are whole and
    // in the row.
    for (const int whole = last > 0 ? (last - 1) >> 6 : 0; w < whole; w++) {
        const word_commands c = parse.word(maps.east_eq[w], maps.seed_eq[w], ~0ull);
        commands = list_bits(maps.starts, commands, c.starts, 64 * w, c.run_start, c.west);
        ends = list_bits(maps.nexts, ends, c.ends, 64 * w);
    }
    for (; w < nw; w++) {
        const uint64_t valid = 64 * w + 64 <= n ? ~0ull : _bzhi_u64(~0ull, (unsigned)(n - 64 * w));
        const word_commands c = parse.word(maps.east_eq[w], maps.seed_eq[w], valid);
        if (w == (last - 1) >> 6 && last > 0)
            run_to_last = c.run >> ((last - 1) & 63) & 1;
        // A run up to the pixel before the last that takes the last pixel
        // in: no literal of it (the last word comes after that pixel's).
        const uint64_t joined =
            w == last >> 6 && run_to_last && last_joins ? 1ull << (last & 63) : 0;
        if (w == last >> 6) // a command of the last pixel alone
            last_alone = (c.starts & ~joined) >> (last & 63) & 1;
        commands =
            list_bits(maps.starts, commands, c.starts & ~joined, 64 * w, c.run_start, c.west);
        ends = list_bits(maps.nexts, ends, c.ends & ~joined, 64 * w);
    }

    // The commands in order: each one's first pixel p and the pixel after
    // its last, next.
    int from = start;
    command_writer writer{o, cache, from, row, seed, maps};
    const int listed = commands - last_alone;
    for (int i = 0; i < listed; i += 16) {
        const int m = listed - i < 16 ? listed - i : 16;
        if (!heads16(writer, i, m))
            for (int j = i; j < i + m; j++)
                writer.command(maps.starts[j], maps.nexts[j]);
        // The commands to come read the seed row from their first pixels on:
        // the row goes into its whole lines before that, between the
        // commands' gathers.
        copy_lines(seed, row, copied, 3 * from);
    }
    if (last_alone) {
        // A literal of the last pixel alone, its colour always sent.
        const int s = last - from;
        *o++ = (uint8_t)(literal_command | min3(s) << 3);
        o = put_seed_count(o, s);
        o = put_pixel(o, pixel(row, last), pixel(seed, last));
    }

    copy_rest();
    return (int)(o - out);
}

// Whether at most a quarter of 16 blocks of 21 pixels spread over the row
// are unlike the seed row's. Such a row has few commands (about one in 60
// pixels or fewer), and the AVX2 encoder, whose work goes mostly to the
// commands, codes it sooner than the maps of every pixel.
HP_AVX512_TARGET bool mostly_like_seed(int n, const uint8_t* seed, const uint8_t* row) {
    if (n < 256)
        return false;
    const __m512i blue = _mm512_loadu_si512(lanes.blue);
    int unlike = 0;
    for (int j = 0; j < 16 && unlike <= 4; j++) {
        const int off = 3 * ((n - 22) * j / 16); // the 64 bytes end before the row's
        unlike += _mm512_test_epi8_mask(_mm512_xor_si512(_mm512_loadu_si512(row + off),
                                                         _mm512_loadu_si512(seed + off)),
                                        blue) != 0;
    }
    return unlike <= 4;
}
#pragma GCC diagnostic pop
#endif

} // namespace

void hp_class::use_vector_delta(bool on) {
    delta_path = on ? 3 : 0;
}

bool hp_class::use_delta_path(int path) {
    bool present = path == 0;
#ifdef HP_DELTA_AVX2
    present |= path == 1 && avx2_present();
    present |= path == 2 && avx512_present();
#endif
    present |= path == 3;
    if (present)
        delta_path = path;
    return present;
}

int hp_class::delta_row_encode(int length, uint8_t* seed, uint8_t* row, uint8_t* out) {
#ifdef HP_DELTA_AVX2
    if (have_avx512() && (delta_path == 2 || !mostly_like_seed(length / 3, seed, row))) {
        // The address goes in as a plain pointer the compiler cannot see
        // through, so that it makes no copy of the encoder that looks it up
        // again.
        static thread_local avx512_maps maps;
        avx512_maps* at = &maps;
        asm("" : "+r"(at));
        return encode_row_avx512(length, seed, row, out, *at);
    }
    if (have_avx2())
        return encode_row_avx2(length, seed, row, out);
#endif
    return encode_row<portable_scans>(length, seed, row, out);
}
