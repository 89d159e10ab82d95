// The configuration file and the password file beside it: the settings
// object opens any pair of files or refuses them, selects and stores every
// configuration it read, writes them back, and what it wrote opens again.
// The input is the configuration file, optionally followed by a line
// "%%pwd%%" and the password file.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_env.h"
#include "settings/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root& env = fuzz_env();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string marker = "\n%%pwd%%\n";
    size_t split = input.find(marker);
    const std::string cfg = input.substr(0, split);
    const std::string cfg_path = env.path("etc/glimmerjet.cfg");
    const std::string pwd_path = env.path("etc/glimmerjet.pwd");
    fuzz_write(cfg_path, reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size());
    if (split != std::string::npos) {
        const std::string pwd = input.substr(split + marker.size());
        fuzz_write(pwd_path, reinterpret_cast<const uint8_t*>(pwd.data()), pwd.size());
    } else {
        unlink(pwd_path.c_str());
    }

    bool wrote = false;
    {
        prefs_class prefs;
        if (prefs.open() != 0)
            return 0;
        int n = prefs.get_num_configs();
        for (int i = 0; i < n && i < 8; i++) {
            if (prefs.select_config(i) == 0)
                prefs.store_config(1);
        }
        wrote = prefs.write_config() == 0;
        prefs.close();
    }
    if (wrote) {
        prefs_class again;
        if (again.open() != 0)
            abort(); // what the settings object wrote must open again
        again.close();
    }
    return 0;
}
