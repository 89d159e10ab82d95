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

// The widest vector forms that the bit-plane split and the dot sharing use,
// each only where the processor has it: 0 the portable forms, 1 up to AVX2,
// 2 up to AVX-512 (the default). The tests run every form against the same
// references.
void bitplanes_vector_limit(int widest);
