// The Canon driver reading a printer's status reply (the CHD, DWS and CIR
// fields of the ink levels) on a link that holds the fuzzer's bytes, for a
// model that the first byte picks. Every call must end.

#include "drivers/canon.h"
#include "fuzz_env.h"
#include "settings/valuenames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_env();
    if (size < 1)
        return 0;
    static const char* const models[] = {"iP4000", "iP6600", "i950", "S820"};
    const char* model = models[data[0] & 3];
    // The driver discards what came before its request: the reply follows it.
    fuzz_link link(data + 1, size - 1, true);
    fuzz_records records("Canon", model, 0, CONTROL_INK);
    canon_class drv;
    // The port's waits are on the fake clock; poll waits at most until the
    // printer end has sent.
    records.run(drv, link, 3000);
    return 0;
}
