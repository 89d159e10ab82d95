// The HP driver and the port reading a printer's IEEE 1284 device ID: the
// ink levels of its VSTATUS field, and the match of a usb:// URI against
// it, with the fuzzer's bytes as the raw answer (two length bytes, then the
// text) through the port's device seam.
#include <cstdlib>
#include <cstring>

#include "drivers/hp.h"
#include "fuzz_env.h"
#include "settings/valuenames.h"

namespace {

// One USB node whose device ID is the fuzzer's bytes.
class fuzz_device_access : public port_device_access {
  public:
    fuzz_device_access(const uint8_t* data, size_t size) : data_(data), size_(size) {
        port_class::set_device_access(this);
    }
    ~fuzz_device_access() override { port_class::set_device_access(nullptr); }
    FILE* open_node(const char*) override { return fopen("/dev/null", "r+be"); }
    int device_id(int, unsigned char* buffer1024) override {
        memcpy(buffer1024, data_, size_ < 1024 ? size_ : 1024);
        return 0;
    }
    std::vector<std::string> usb_nodes() override { return {"/dev/usb/lp0"}; }

  private:
    const uint8_t* data_;
    size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_env();
    fuzz_device_access access(data, size);
    fuzz_link link(nullptr, 0);
    fuzz_records records("HP", "DJ970", 0, CONTROL_INK);
    hp_class drv;
    records.run(drv, link, 1);

    port_class probe;
    if (FILE* f = probe.open_device("usb://HP/DeskJet%20970C?serial=MY12345"))
        fclose(f);
    return 0;
}
