// The string scrambler: a stored value becomes "$&" and two letters for each
// byte of a record of 4 salt bytes, the text and its checksum, after two
// keyed byte passes. It keeps a password from being read at a glance and
// lets damage be detected; it is not encryption.
#include "scrambler.h"

#include <cstdlib>
#include <cstring>

#include "os.h"
#include "support.h"

namespace scrambler {

namespace {

// Generator constants of one pass kind.
struct pass_constants {
    uint16_t multiplier;
    uint16_t addend;
};
const pass_constants rotate_constants = {0x6F2D, 0x3A91};
const pass_constants xor_constants = {0x8E35, 0x1C4B};
const pass_constants backward_constants = {0x5BD1, 0x2E67};

// Unsigned throughout: the 16-bit values would otherwise be promoted to int,
// whose product can overflow. Modulo 65536 the result is the same.
uint16_t advance(uint16_t state, unsigned char scrambled, const pass_constants& k) {
    uint32_t sum = static_cast<uint32_t>(state) + scrambled;
    return static_cast<uint16_t>(sum * k.multiplier + k.addend);
}

unsigned char rotl8(unsigned char b, unsigned n) {
    return n ? static_cast<unsigned char>(b << n | b >> (8 - n)) : b;
}
unsigned char rotr8(unsigned char b, unsigned n) {
    return n ? static_cast<unsigned char>(b >> n | b << (8 - n)) : b;
}

// One exclusive-or pass in either direction; scrambling and undoing differ
// only in which form of the byte drives the state.
void xor_walk(unsigned char* data, size_t length, uint16_t state, const pass_constants& k,
              bool backward, bool undo) {
    for (size_t n = 0; n < length; ++n) {
        unsigned char& b = data[backward ? length - 1 - n : n];
        unsigned char in = b;
        b = static_cast<unsigned char>(b ^ (state >> 8));
        state = advance(state, undo ? in : b, k);
    }
}

} // namespace

const uint16_t first_seed = 0xA53C;
const uint16_t second_seed = 0x4E1B;

void rotate_pass(unsigned char* data, size_t length, uint16_t state) {
    for (size_t n = 0; n < length; ++n) {
        data[n] = rotl8(data[n], (state >> 8) & 7);
        state = advance(state, data[n], rotate_constants);
    }
}

void undo_rotate_pass(unsigned char* data, size_t length, uint16_t state) {
    for (size_t n = 0; n < length; ++n) {
        unsigned char scrambled = data[n];
        data[n] = rotr8(scrambled, (state >> 8) & 7);
        state = advance(state, scrambled, rotate_constants);
    }
}

void xor_pass(unsigned char* data, size_t length, uint16_t seed) {
    xor_walk(data, length, seed, xor_constants, false, false);
}
void undo_xor_pass(unsigned char* data, size_t length, uint16_t seed) {
    xor_walk(data, length, seed, xor_constants, false, true);
}
void backward_xor_pass(unsigned char* data, size_t length, uint16_t seed) {
    xor_walk(data, length, seed, backward_constants, true, false);
}
void undo_backward_xor_pass(unsigned char* data, size_t length, uint16_t seed) {
    xor_walk(data, length, seed, backward_constants, true, true);
}

} // namespace scrambler

namespace {

// The sixteen letters of a nibble, and for each digit and capital letter its
// position in that alphabet plus one (0: not a letter of the alphabet).
const char alphabet[] = "7KQ2WX9FH4MZ3RTB";

struct reverse_table {
    unsigned char entry[36];
    reverse_table() {
        std::memset(entry, 0, sizeof entry);
        for (int i = 0; i < 16; ++i) {
            char c = alphabet[i];
            entry[c <= '9' ? c - '0' : c - 'A' + 10] = static_cast<unsigned char>(i + 1);
        }
    }
};
const reverse_table reverse;

// Nibble of one letter; a character that is no digit or capital letter
// counts as the one at the same place of the previous pair.
int nibble_of(char c, int previous) {
    int entry;
    if (c >= '0' && c <= '9')
        entry = reverse.entry[c - '0'];
    else if (c >= 'A' && c <= 'Z')
        entry = reverse.entry[c - 'A' + 10];
    else
        return previous;
    return (entry - 1) & 15;
}

uint32_t read_be32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

const char marker[] = "$&";
const size_t record_extra = 8; // salt and check value

} // namespace

const char* support_class::cryptstring(const char* text) {
    if (scramble_result_)
        memfree(scramble_result_);
    scramble_result_ = nullptr;
    if (!text)
        text = "";
    size_t plain = std::strlen(text);
    size_t n = plain + record_extra;
    if (2 * n + 3 > 0x7FFFFFFF)
        return nullptr;
    char* out = static_cast<char*>(memalloc(static_cast<int>(2 * n + 3), "support::cryptstring"));
    if (!out)
        return nullptr;
    scramble_result_ = out;
    std::memcpy(out, marker, 2);

    // The record sits in the upper part of the buffer, so writing two letters
    // per byte from position 2 never overtakes a byte still to be read.
    unsigned char* record = reinterpret_cast<unsigned char*>(out) + n + 2;
    for (int k = 0; k < 4; ++k)
        record[k] = static_cast<unsigned char>(std::rand() & 0xFF);
    std::memcpy(record + 4, text, plain);
    uint32_t check = checksum(text, plain);
    for (int k = 0; k < 4; ++k)
        record[4 + plain + k] = static_cast<unsigned char>(check >> (24 - 8 * k));
    scrambler::rotate_pass(record, n, scrambler::first_seed);
    scrambler::xor_pass(record, n, scrambler::second_seed);

    for (size_t k = 0; k < n; ++k) {
        unsigned char b = record[k];
        out[2 + 2 * k] = alphabet[b >> 4];
        out[3 + 2 * k] = alphabet[b & 15];
    }
    out[2 + 2 * n] = 0;
    return out;
}

int support_class::uncryptstring(char* text) {
    if (!text || std::strncmp(text, marker, 2) != 0)
        return ERR_NOT_FOUND;
    size_t length = std::strlen(text);
    size_t n = length / 2 - 1;
    bool ok = false;
    if (length >= 2 + 2 * record_extra) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(text);
        int high = 0, low = 0;
        for (size_t k = 0; k < n; ++k) {
            high = nibble_of(text[2 + 2 * k], high);
            low = nibble_of(text[3 + 2 * k], low);
            bytes[k] = static_cast<unsigned char>(high << 4 | low);
        }
        scrambler::undo_xor_pass(bytes, n, scrambler::second_seed);
        scrambler::undo_rotate_pass(bytes, n, scrambler::first_seed);
        size_t plain = n - record_extra;
        uint32_t check = read_be32(bytes + 4 + plain);
        std::memmove(bytes, bytes + 4, plain);
        bytes[plain] = 0;
        ok = checksum(bytes, plain) == check;
    }
    if (ok)
        return 0;
    os_object->printlogfile("support::uncryptstring: wrong crc");
    text[0] = 0;
    return ERR_NOT_FOUND;
}
