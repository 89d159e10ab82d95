// The IEEE 1284.4 transport reading whatever a printer sends: the greeting,
// the replies of channel 0 (Init, OpenChannel, Credit, CreditRequest,
// CloseChannel, Exit) and the data packets of a message, on a link that
// holds the fuzzer's bytes. Every call must end, and a read never gives more
// than was asked.
#include <cstdlib>

#include "drivers/ieee.h"
#include "fuzz_env.h"
#include "settings/valuenames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_env();
    fuzz_link link(data, size);
    fuzz_records records("Epson", "R300", 8019, CONTROL_INK);
    printer_class owner;
    // The time-out only bounds the transport's own wait for credit (the
    // port's waits are on the fake clock): kept short, as no peer answers.
    owner.set_timeout(1);
    if (owner.begin_control(&link.port, &records.doc, &records.control) != 0)
        abort();
    ieee_class ieee;
    if (ieee.init(&owner) == 0) {
        if (ieee.open_channel(2) == 0) {
            ieee.write(2, "st\x01\x00\x01", 5);
            char reply[300];
            const int n = ieee.read(2, reply, sizeof reply);
            if (n > (int)sizeof reply)
                abort();
            ieee.close_channel(2);
        }
        ieee.exit();
    }
    owner.end_control();
    return 0;
}
