// The delta-row encoder of the HP RGB rows: each row is coded against the
// row sent before it (the seed row). Pixels that repeat the seed row are
// skipped by a count, runs of one colour are sent once, and pixels close to
// the seed pixel above them go as two-byte differences instead of three-byte
// colours.
#include <cstring>

#include "drivers/hp.h"

namespace {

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

} // namespace

int hp_class::delta_row_encode(int length, uint8_t* seed, uint8_t* row, uint8_t* out) {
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

    uint32_t cache = scan_mask; // white, as scanned
    int p = 0;
    while (p <= last) {
        // Pixels that repeat the seed row.
        const int s = equal_span(row + 3 * p, seed + 3 * p, n - p);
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
            k = 2 + equal_span(row + 3 * (p + 2), row + 3 * (p + 1), last - p - 1);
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
        // its seed pixel, or to the end of the row. Pixel q (< last) and
        // its neighbour are read once each.
        k = 1;
        for (int q = p + 1;; q++) {
            if (q == last) {
                set_pixel(row, last, saved);
                k++;
                break;
            }
            const uint32_t here = scan_pixel(row, q);
            if (scan_pixel_end(row, q + 1) == here || here == scan_pixel(seed, q))
                break;
            k++;
        }
        *o++ = (uint8_t)(literal_command | src << 5 | seed_bits | (k - 1 < 7 ? k - 1 : 7));
        o = put_seed_count(o, s);
        if (src == source_new)
            o = put_pixel(o, value_of(c), value_of(scan_pixel(seed, p)));
        // After the eighth pixel and every 255th after it: the count of
        // pixels still to come.
        int next_count = 7;
        for (int i = 1; i < k; i++) {
            o = put_pixel(o, value_of(scan_pixel_end(row, p + i)),
                          value_of(scan_pixel_end(seed, p + i)));
            if (i == next_count) {
                int rest = k - 1 - i;
                *o++ = (uint8_t)(rest < 255 ? rest : 255);
                next_count += 255;
            }
        }
        p += k;
    }

    memcpy(seed, row, (size_t)n * 3);
    return (int)(o - out);
}
