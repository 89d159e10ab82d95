// The printcap reader and rewrite: any file is read, and the rewrite keeps
// every foreign entry with its device and spool directory, in order, beside
// exactly one block of the package.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_env.h"
#include "spooler/printcap_text.h"

namespace {

// The devices and spool directories of the foreign entries that have one.
// (An entry without either may be the alias "lp" alone, which moves to the
// block.)
std::vector<std::string> devices_of(const std::string& text) {
    std::vector<std::string> out;
    for (const printcap_parsed_entry& e : printcap_foreign_entries(text.data(), text.size()))
        if (!e.device.empty() || !e.spooldir.empty())
            out.push_back(e.device + '\n' + e.spooldir);
    return out;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_env();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The markers are the package's own: a file that already names them in
    // foreign text cannot tell foreign from package lines.
    if (text.find('\0') != std::string::npos)
        return 0;

    std::string block;
    printcap_queue q = {"office", "glimm1", "Office", "device", "/dev/usb/lp0", "", ""};
    printcap_append_header(block);
    printcap_append_entry(block, q, "/var/spool/glimmerjet", "/usr/lib/glimmerjet/filters", true,
                          PRINTCAP_MAIN);
    printcap_append_footer(block);

    const std::string out = printcap_rewrite(text.data(), text.size(), "office", "Office", block);
    if (count_of(out, block) != 1)
        abort(); // the block goes in exactly once
    if (devices_of(out) != devices_of(text))
        abort(); // no foreign entry lost, merged or given another device or spool directory

    // Rewriting what was written changes nothing.
    if (printcap_rewrite(out.data(), out.size(), "office", "Office", block) != out)
        abort();
    return 0;
}
