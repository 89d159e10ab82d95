// Row operations of the printer drivers next to the support object's bit
// planes (support_class::chunky2planar and the others in support.h).
#pragma once
#include <cstdint>

#include "support.h"

struct pdriver_class {
    // Writes array[i] + 1 copies of each of the count source bits (most
    // significant first) to destination, a partial last byte padded with
    // zero bits; logs at fatal level when the bits written differ from
    // expected. Returns the number of bits written.
    static int scale_bitmap(const uint8_t* source, int count, uint8_t* destination, int expected,
                            const int16_t* array);
};
