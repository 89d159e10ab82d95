// A spooler for the settings tests: answers open with a chosen result,
// fills the detected-device list on request and records what the settings
// object asked of it. Installed as the spooler factory for the lifetime of a
// test_spooler_scope.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "spooler/spoolsystem.h"

struct test_device {
    std::string info, make_and_model, uri;
};

// What the test spoolers of one scope share (the settings object makes its
// own spooler, so tests reach it through here).
struct test_spooler_state {
    int open_result = 0;                   // 0 or ERR_NO_CUPS
    bool make_array = true;                // the scan allocates the device array
    std::vector<test_device> devices;      // filled by each scan
    std::set<std::string> failing_deletes; // delete_printer fails for these
    std::vector<std::string> deleted;      // successful deletions, in order
    int scans = 0, updates = 0, writes = 0, opens = 0, closes = 0;
    int write_result = 0;
    int last_cups = -1; // the choice the factory was called with
};

class test_spooler : public spoolsystem_class {
  public:
    explicit test_spooler(test_spooler_state* state) : state_(state) {}
    int delete_printer(const char* name) override;

  protected:
    int internal_open() override;
    int internal_enum_devices() override;
    int internal_update_spooler() override;
    int internal_write_configs() override;
    void internal_close() override;

  private:
    test_spooler_state* state_;
};

// Installs the test spooler factory; restores the previous one on exit.
class test_spooler_scope {
  public:
    test_spooler_scope();
    ~test_spooler_scope();
    test_spooler_state state;

  private:
    spooler_factory previous_;
};

#include <memory>

#include "test_env.h"

class prefs_class;

// A private root with the sample package data, the test spooler installed
// and helpers for the configuration files of the settings tests.
class settings_fixture : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
    void SetUp() override;
    void TearDown() override;

    std::string system_cfg_path() const { return path("etc/glimmerjet.cfg"); }
    std::string password_path() const { return path("etc/glimmerjet.pwd"); }
    void write_system_cfg(const std::string& sections);
    // One complete configuration section (administrator and user part).
    static std::string section(int number, const std::string& name, const std::string& short_name,
                               const std::string& driver, const std::string& extra_admin = "",
                               const std::string& extra_user = "");
    // Office (short gj0) and Photo (photo) of the Epson model, then Canon of
    // the Canon model with the given short name.
    void write_three_configs(const std::string& canon_short = "canon");
    // A new settings object, opened; null (with a test failure) when open fails.
    prefs_class* open_prefs();

    std::unique_ptr<test_spooler_scope> spooler;
    std::vector<prefs_class*> opened;
};
