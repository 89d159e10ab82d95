// The ini parser in both forms, the cursor and the writers: whatever parses
// must walk without fault, survive cursor edits, and read back the same
// after the text and the binary writer stored it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ini.h"
#include "fuzz_env.h"

namespace {

// Every section, item and parameter as one text.
std::string walk(ini_class& ini) {
    std::string out;
    for (const char* s = ini.first_section(); s; s = ini.next_section()) {
        out += "[" + std::string(s) + "]\n";
        for (const char* i = ini.first_item(); i; i = ini.next_item()) {
            out += std::string(i) + "=";
            for (const char* p = ini.first_param(); p; p = ini.next_param())
                out += "<" + std::string(p) + ">";
            out += "\n";
        }
    }
    return out;
}

void check_round_trip(ini_class& ini, const std::string& before, const std::string& file,
                      bool binary) {
    int rc = binary ? ini.get_file()->write_binary(file.c_str()) : ini.write(file.c_str());
    if (rc != 0)
        return; // refused values (line ends) write nothing
    ini_class again;
    if (again.open(file.c_str()) != 0)
        abort(); // what the writer stored must parse
    const std::string after = walk(again);
    if (after != before) {
        // and read back as it was
        fprintf(stderr, "%s form changed the file:\n--- before\n%s--- after\n%s",
                binary ? "binary" : "text", before.c_str(), after.c_str());
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root& env = fuzz_env();
    const std::string in = env.path("tmp/in.ini");
    fuzz_write(in, data, size);
    ini_class ini;
    if (ini.open(in.c_str()) != 0)
        return 0;
    const std::string before = walk(ini);
    check_round_trip(ini, before, env.path("tmp/out.ini"), false);
    check_round_trip(ini, before, env.path("tmp/out.bin"), true);

    // Cursor edits in every position the walk reaches.
    long value = 0;
    for (const char* s = ini.first_section(); s; s = ini.next_section()) {
        if (ini.first_item()) {
            ini.first_param_int(&value);
            ini.delete_param();
            ini.add_param_int(value);
            ini.delete_item();
        }
        ini.add_item("Fuzz");
        ini.add_param_string("x");
    }
    if (ini.select_section("glimm1") == 0)
        ini.delete_section();
    walk(ini);
    return 0;
}
