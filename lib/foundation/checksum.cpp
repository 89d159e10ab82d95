// The library's 32-bit damage-detection checksum (binary ini files and
// scrambled values). It has no key and detects accidental damage only.
#include <cstdint>

#include "support.h"

// The data is read as 32-bit words, most significant byte first (a short
// last word is padded with zeros). Each word is added to the sum, which is
// then rotated left by (b mod 3) bits, b running through 2, 3, 5, 8, 13, ...
uint32_t support_class::checksum(const void* data, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t a = 1, b = 1, sum = 0;
    for (size_t pos = 0; pos < length; pos += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = word << 8 | (pos + k < length ? p[pos + k] : 0u);
        uint32_t next = a + b;
        a = b;
        b = next;
        sum += word;
        unsigned r = b % 3;
        if (r)
            sum = sum << r | sum >> (32 - r);
    }
    return sum;
}
