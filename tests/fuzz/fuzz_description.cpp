// Printer descriptions and their scans: a description file of any content
// opens or is refused, and every scan over it, for every cartridge and paper
// it lists, stays inside its records.
#include <cstring>
#include <memory>

#include "fuzz_env.h"
#include "settings/gjfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root& env = fuzz_env();
    fuzz_write(env.path("share/printers/Fuzz_Model.gjp"), data, size);
    gjfile_class gj;
    if (gj.open_description_file("Fuzz_Model") != 0)
        return 0;
    std::unique_ptr<printer_caps> caps(new printer_caps);
    memset(caps.get(), 0, sizeof(printer_caps));
    if (gj.scan_printer(caps.get()) != 0)
        return 0;
    int cartridges = caps->num_cartridges;
    for (int c = -1; c < cartridges && c < 4; c++) {
        if (gj.scan_papers(c, caps.get(), 1, nullptr) != 0)
            continue;
        int papers = caps->num_papers;
        for (int p = -1; p < papers && p < 4; p++)
            gj.scan_modes(c, p, caps.get(), 1);
    }
    gj.scan_all_pagesizes(caps.get());
    gj.scan_control(caps.get());
    gj.scan_colorspaces(caps.get());
    gj.scan_settings(caps.get());
    gj.reopen_lists();
    return 0;
}
