// The fixed command byte sequences of the Epson driver's maintenance road.
#pragma once
#include <string>

enum epson_sequence {
    EPSON_ENTER_REMOTE, // ESC ( R 08 00 00 "REMOTE1"
    EPSON_EXIT_REMOTE,  // ESC 00 00 00
    EPSON_EJL_ENTRY_A,  // switch to IEEE 1284.4, then remote mode follows
    EPSON_EJL_ENTRY_B,  // switch to IEEE 1284.4 for channel 2
    EPSON_INK_QUERY,    // EJL entry A, enter remote, "IQ" 01 00 01
    EPSON_STATUS_ON,
    EPSON_STATUS_OFF,
    EPSON_NOZZLE_CHECK, // "NC" 02 00 00, then the variant byte
    EPSON_HEAD_CLEANING,
    EPSON_SAVE_ALIGNMENT,
    EPSON_IEEE_STATUS,       // channel 2: "st" 01 00 01
    EPSON_IEEE_EXCHANGE,     // channel 2: "xi" 01 00, then the position byte
    EPSON_IEEE_POLL,         // channel 2: "cx" 01 00 01
    EPSON_IEEE_END_EXCHANGE, // channel 2: "ei" 01 00 00
};

std::string epson_bytes(epson_sequence which);
