// The byte passes of the string scrambler (support_class::cryptstring and
// uncryptstring). The scrambling keeps stored passwords from being read at a
// glance; it is not encryption and gives no protection against anyone who
// can read the file and this source.
//
// Each pass runs a 16-bit state over the bytes: after each byte the state
// becomes ((state + b) * multiplier + addend) mod 65536, b being the byte in
// its scrambled form.
#pragma once
#include <cstddef>
#include <cstdint>

namespace scrambler {

// Rotates each byte left by ((state >> 8) & 7) bits; undo rotates right.
void rotate_pass(unsigned char* data, size_t length, uint16_t seed);
void undo_rotate_pass(unsigned char* data, size_t length, uint16_t seed);
// Combines each byte with (state >> 8); undo applies the same combination.
void xor_pass(unsigned char* data, size_t length, uint16_t seed);
void undo_xor_pass(unsigned char* data, size_t length, uint16_t seed);
// As the exclusive-or pass, from the last byte to the first, with its own
// constants.
void backward_xor_pass(unsigned char* data, size_t length, uint16_t seed);
void undo_backward_xor_pass(unsigned char* data, size_t length, uint16_t seed);

// The seeds cryptstring uses for its two passes.
extern const uint16_t first_seed;
extern const uint16_t second_seed;

} // namespace scrambler
