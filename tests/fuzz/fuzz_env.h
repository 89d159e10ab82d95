// The private root every fuzz target works in: the settings tests' fixture
// (sample package data, system.cfg pointing inside the root, the test
// spooler), set up once for the process. libFuzzer never tears a target
// down, so the root lives until the process exits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/test_spooler.h"

class fuzz_root : public settings_fixture {
  public:
    void TestBody() override {}
    void start() { SetUp(); }
    using gj_root_fixture::path;
    using settings_fixture::open_prefs;
    using settings_fixture::section;
    using settings_fixture::write_system_cfg;
};

// The process's root, created on the first call.
fuzz_root& fuzz_env();

// Replaces the file at path with the fuzzer's bytes.
void fuzz_write(const std::string& path, const uint8_t* data, size_t size);
