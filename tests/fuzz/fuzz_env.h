// The private root every fuzz target works in: the settings tests' fixture
// (sample package data, system.cfg pointing inside the root, the test
// spooler), set up once for the process and removed when it exits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "common/test_spooler.h"
#include "drivers/port.h"
#include "drivers/printer.h"

class fuzz_root : public settings_fixture {
  public:
    void TestBody() override {}
    void start() { SetUp(); }
    // Removes the root's directory tree; the objects made from it stay.
    void remove_root() {
        delete dir_;
        dir_ = nullptr;
    }
    using gj_root_fixture::path;
    using settings_fixture::open_prefs;
    using settings_fixture::section;
    using settings_fixture::write_system_cfg;
};

// The process's root, created on the first call.
fuzz_root& fuzz_env();

// Replaces the file at path with the fuzzer's bytes.
void fuzz_write(const std::string& path, const uint8_t* data, size_t size);

// A clock whose time moves only when the port pauses: every time-out of the
// port passes at once, so a reply target runs thousands of inputs a second.
class fuzz_clock : public port_clock {
  public:
    long long now_ms() override { return now_; }
    void pause_ms(int ms) override { now_ += ms > 0 ? ms : 0; }

  private:
    long long now_ = 0;
};

// The link to a printer that says the fuzzer's bytes and nothing more: a
// socketpair whose printer end sends them and then shuts down its sending
// side, so every read of the port ends at once, with bytes or at the end.
// The bytes go at once, or (after_request) when the host has sent its first
// bytes, for drivers that discard what came unasked before a request. The
// port is open on the host end, and every port runs on a fuzz_clock while
// the link lives. What the host sends stays unread in the printer end.
class fuzz_link {
  public:
    fuzz_link(const uint8_t* data, size_t size, bool after_request = false);
    ~fuzz_link();
    fuzz_link(const fuzz_link&) = delete;
    fuzz_link& operator=(const fuzz_link&) = delete;
    bool ok() const { return host_ != nullptr; }
    port_class port;

  private:
    fuzz_clock clock_;
    FILE* host_ = nullptr;
    int printer_fd_ = -1;
    std::thread printer_;
};

// The driver records of one maintenance call: module, model, its first
// parameter and the control type.
struct fuzz_records {
    fuzz_records(const char* module, const char* model, int param0, int type);
    // One maintenance call of drv on the link with time-out ms; status
    // starts as the maintenance control fills it (every word -1, the step
    // and answer given).
    void run(printer_class& drv, fuzz_link& link, int ms, int step = 0);
    docinfo doc;
    controlinfo control;
    controlstatus status;
};
