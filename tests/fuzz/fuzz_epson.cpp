// The Epson driver reading a printer's replies: the ink levels in ordinary
// remote mode and over IEEE 1284.4, and the steps of a cartridge exchange,
// on a link that holds the fuzzer's bytes after a first byte that picks the
// call. Every call must end, and levels are within what the record holds.

#include "drivers/epson.h"
#include "fuzz_env.h"
#include "settings/valuenames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_env();
    if (size < 1)
        return 0;
    // Bit 0: packet mode (command level 19, feature set 8); bit 1: the
    // cartridge exchange in place of the ink levels; bits 2-3: its step.
    const uint8_t pick = data[0];
    fuzz_link link(data + 1, size - 1);
    fuzz_records records("Epson", "R300", pick & 1 ? 8019 : 1,
                         pick & 2 ? CONTROL_CHANGEINK : CONTROL_INK);
    records.control.param[0] = 1;
    epson_class drv;
    drv.set_exchange_limit(0);
    records.run(drv, link, 1, (pick >> 2) & 3);
    return 0;
}
