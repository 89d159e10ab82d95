/*
 * Looks up the fixed command bytes of the printer's remote and 1284.4 modes by enumerator and
 * returns them as a std::string, to which a caller can append a last parameter byte.
 */
#include "drivers/epson_commands.h"

namespace {

struct sequence {
    epson_sequence which;
    const char* bytes;
    int length;
};

// The length comes from sizeof less the closing zero, because strlen would stop at the zero bytes
// inside the sequences.
#define SEQ(w, s)                                                                                  \
    { w, s, (int)sizeof(s) - 1 }
#define EJL_A "\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL     \n"
// The count 08 00 covers the zero byte and the seven characters of REMOTE1.
#define ENTER_REMOTE "\x1b(R\x08\x00\x00REMOTE1"

// EPSON_NOZZLE_CHECK announces two parameter bytes but holds one, as nozzle_check appends the
// variant.
const sequence sequences[] = {
    SEQ(EPSON_ENTER_REMOTE, ENTER_REMOTE),
    SEQ(EPSON_EXIT_REMOTE, "\x1b\x00\x00\x00"),
    SEQ(EPSON_EJL_ENTRY_A, EJL_A),
    SEQ(EPSON_EJL_ENTRY_B, "\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL\n@EJL\n"),
    SEQ(EPSON_INK_QUERY, EJL_A ENTER_REMOTE "IQ\x01\x00\x01"),
    SEQ(EPSON_STATUS_ON, "ST\x02\x00\x00\x11"),
    SEQ(EPSON_STATUS_OFF, "ST\x02\x00\x00\x10"),
    SEQ(EPSON_NOZZLE_CHECK, "NC\x02\x00\x00"),
    SEQ(EPSON_HEAD_CLEANING, "CH\x02\x00\x00\x00"),
    SEQ(EPSON_SAVE_ALIGNMENT, "SV\x00\x00"),
    SEQ(EPSON_IEEE_STATUS, "st\x01\x00\x01"),
    SEQ(EPSON_IEEE_EXCHANGE, "xi\x01\x00"),
    SEQ(EPSON_IEEE_POLL, "cx\x01\x00\x01"),
    SEQ(EPSON_IEEE_END_EXCHANGE, "ei\x01\x00\x00"),
};

} // namespace

std::string epson_bytes(epson_sequence which) {
    for (const sequence& s : sequences)
        if (s.which == which)
            return std::string(s.bytes, (size_t)s.length);
    // An enumerator without a row in the table ends here and yields no bytes.
    return std::string();
}
