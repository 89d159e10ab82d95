// The ini parser in both forms, the cursor and the writers: whatever parses
// must walk without fault, survive cursor edits, and read back the same
// after the text and the binary writer stored it; and every tree that the
// cursor builds from nothing is either refused by the writer or reads back
// the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ini.h"
#include "foundation/inifile.h"
#include "foundation/support.h"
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

// The values a cursor-built tree must read back as: an item without
// parameters reads with one empty parameter (the file cannot tell them
// apart), and a last parameter that is a whole scrambled form (how
// add_param_crypt stores a value) reads as its plain text.
std::string expected_walk(ini_class& ini) {
    std::string out;
    for (const char* s = ini.first_section(); s; s = ini.next_section()) {
        out += "[" + std::string(s) + "]\n";
        for (const char* i = ini.first_item(); i; i = ini.next_item()) {
            out += std::string(i) + "=";
            const char* p = ini.first_param();
            if (!p)
                out += "<>";
            while (p) {
                std::string text(p);
                const char* next = ini.next_param();
                std::string plain(text);
                if (!next && text.compare(0, 2, "$&") == 0 &&
                    support_object->uncryptstring(&plain[0]) == 0)
                    text = plain.c_str();
                out += "<" + text + ">";
                p = next;
            }
            out += "\n";
        }
    }
    return out;
}

// Builds a tree through the cursor alone, led by the input: one byte picks
// the operation, names and texts take a length byte and that many bytes.
void build_with_cursor(ini_class& ini, const uint8_t* data, size_t size) {
    ini.create();
    size_t at = 0;
    auto text = [&]() {
        size_t n = at < size ? data[at++] % 24 : 0;
        if (n > size - at)
            n = size - at;
        std::string t(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return std::string(t.c_str()); // up to a zero byte, as a C text
    };
    long value = 0;
    while (at < size) {
        switch (data[at++] % 12) {
        case 0: ini.add_section(text().c_str()); break;
        case 1: ini.add_item(text().c_str()); break;
        case 2: ini.add_param_string(text().c_str()); break;
        case 3: ini.add_param_int(at < size ? static_cast<int8_t>(data[at++]) * 997L : 0); break;
        case 4: ini.add_param(); break;
        case 5: ini.delete_param(); break;
        case 6: ini.delete_item(); break;
        case 7: ini.delete_section(); break;
        case 8: ini.select_section(text().c_str()); break;
        case 9: ini.select_item(text().c_str()); break;
        case 10: ini.next_section() || ini.first_section(); break;
        default: ini.next_item() || ini.first_item() || ini.first_param_int(&value); break;
        }
    }
}

// Every tree the cursor can build either is refused by the writer or reads
// back with the same values, in the text and in the binary form.
void check_cursor_tree(const uint8_t* data, size_t size, fuzz_root& env) {
    ini_class ini;
    build_with_cursor(ini, data, size);
    const std::string want = expected_walk(ini);
    for (bool binary : {false, true}) {
        const std::string file = env.path(binary ? "tmp/cursor.bin" : "tmp/cursor.ini");
        int rc = binary ? ini.get_file()->write_binary(file.c_str()) : ini.write(file.c_str());
        if (rc != 0)
            continue;
        ini_class again;
        int open_rc = again.open(file.c_str());
        const std::string got = open_rc == 0 ? walk(again) : "(open " + std::to_string(open_rc) + ")";
        if (got != want) {
            fprintf(stderr, "%s form of a cursor-built tree reads back changed:\n--- built\n%s"
                    "--- read\n%s", binary ? "binary" : "text", want.c_str(), got.c_str());
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root& env = fuzz_env();
    const std::string in = env.path("tmp/in.ini");
    fuzz_write(in, data, size);
    check_cursor_tree(data, size, env);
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
