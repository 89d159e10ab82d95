// Language files: any file opens or is refused, and every section and key
// looked up returns a text.
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/locale.h"
#include "fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root& env = fuzz_env();
    fuzz_write(env.path("share/locale/glimmerjet_fz.loc"), data, size);
    locale_class loc;
    if (loc.open("fz") != 0)
        return 0;
    const char* sections[] = {"xgjsetup_strings", "xgjconfig_widgets", "paper", "No_Such_Section"};
    for (const char* s : sections) {
        loc.select_section(s);
        // A lookup moves the cursor, so the keys are collected first.
        std::vector<std::string> keys;
        for (const char* key = loc.first_item(); key && keys.size() < 64; key = loc.next_item())
            keys.push_back(key);
        for (const std::string& key : keys) {
            if (!loc.get_string(key.c_str(), "default") || !loc.get_tooltip(key.c_str(), "tip"))
                abort();
        }
        if (!loc.get_string("No_Such_Key", "default"))
            abort();
    }
    return 0;
}
