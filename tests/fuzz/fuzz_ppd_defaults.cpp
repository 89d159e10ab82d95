// The PPD defaults read back into the settings: "*Default" lines of any
// content, read as the CUPS spooler reads a queue's PPD, applied to a
// configuration of each sample model. The first byte picks the model.
#include <memory>
#include <sstream>
#include <string>

#include "common/ppd_defaults_text.h"
#include "foundation/ini.h"
#include "fuzz_env.h"
#include "settings/prefs.h"
#include "spooler/ppdfile.h"

namespace {

const char* const models[] = {"Epson_Stylus_Photo_R300", "Canon_PIXMA_iP4000", "HP_DeskJet_970C",
                              "Image_PNG"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    fuzz_root& env = fuzz_env();
    const char* model = models[data[0] % 4];
    env.write_system_cfg(fuzz_root::section(1, "Office", "office", model));
    prefs_class prefs;
    if (prefs.open() != 0 || prefs.select_config(0) != 0)
        return 0;
    auto ini = defaults_of_ppd(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    ppdfile_class ppd;
    ppd.read_defaults(&prefs, ini.get());
    // Everything the settings now hold is read once more, as the programs
    // do after a queue's defaults came in.
    for (int item = 0; item < GJI_NUM_ITEMS; item++) {
        prefs.get_item_value(static_cast<prefs_item>(item));
        prefs.get_item_strval(static_cast<prefs_item>(item));
    }
    prefs.store_config(1);
    prefs.close();
    return 0;
}
