// A private CUPS server for the tests: its own short temporary directory,
// its own cups-files.conf and cupsd.conf, started with `cupsd -f` on a local
// socket inside that directory and stopped by its own pid. The code under
// test reaches it only through CUPS_SERVER, CUPS_SERVERROOT, HOME and
// TMPDIR, which start() points into the directory and stop() restores; the
// machine's own spooler, /etc/cups and /root/.cups are never used.
//
// Load the client library (open the spooler) after start(), unload it
// before stop(). Each load reads CUPS_SERVER afresh; HOME and
// CUPS_SERVERROOT libcups keeps from its first use in the process, so every
// server of a process uses the same directory path, and only one server
// runs at a time.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "common/test_env.h"

struct cupsd_options {
    // Private ServerBin (backend/ and filter/ below it); empty: the
    // package's own /usr/lib/cups. Its files and directories must be
    // root-owned and not group/other writable.
    std::string server_bin;
    // Extra lines for cupsd.conf (an unknown directive makes cupsd exit).
    std::vector<std::string> cupsd_conf_lines;
};

class cupsd_harness {
  public:
    explicit cupsd_harness(const cupsd_options& options = {});
    // Stops the server, restores the environment and removes the directory.
    ~cupsd_harness();
    cupsd_harness(const cupsd_harness&) = delete;
    cupsd_harness& operator=(const cupsd_harness&) = delete;

    // Writes the configuration, starts cupsd and waits until it answers;
    // then points the environment at it. False with the reason in why.
    bool start(std::string* why);
    // SIGTERM to the server's own pid, waits for it (SIGKILL when it does
    // not end), removes a stale socket and pid file, restores the
    // environment. Safe to call twice.
    void stop();
    bool running() const { return pid_ > 0; }
    // A server that hangs: SIGSTOP to its pid (it still takes connections
    // and requests into its sockets, and answers none); resume sends
    // SIGCONT. stop() resumes a paused server first.
    void pause();
    void resume();
    bool paused() const { return paused_; }
    pid_t pid() const { return pid_; }

    const std::string& dir() const { return dir_; }
    // Value of CUPS_SERVER: the server's socket.
    std::string socket_path() const { return dir_ + "/state/cups.sock"; }
    // Value of CUPS_SERVERROOT; the server keeps its queues' PPDs in ppd/.
    std::string server_root() const { return dir_ + "/etc"; }
    std::string ppd_dir() const { return dir_ + "/etc/ppd"; }
    std::string home() const { return dir_ + "/home"; }
    std::string tmp() const { return dir_ + "/tmp"; }
    std::string error_log() const;

    // "NAME=value" entries that point a client at this server.
    std::vector<std::string> client_env() const;
    // Runs a CUPS client tool (lpstat, lp, lpadmin, ...) against this server
    // with standard output and standard error in out; its exit status, or a
    // negative code when it could not run.
    int run_client(const std::vector<std::string>& argv, std::string* out) const;
    // True when `lpstat -r` answers "scheduler is running".
    bool answers() const;

  private:
    void write_config(std::string* why, bool* ok);
    void set_environment();
    void restore_environment();

    cupsd_options options_;
    bool owns_dir_ = false;
    std::string dir_;
    pid_t pid_ = -1;
    bool paused_ = false;
    // Saved environment: name, had a value, the value.
    struct saved_var {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<saved_var> saved_;
};

// A test with a private installation root (gj_root_fixture, GJ_CUPS=1) and a
// private CUPS server started before it; GJPATH_CUPSSETTINGS is the
// server's PPD directory. The server is stopped on teardown, also when the
// test failed.
class cupsd_fixture : public gj_root_fixture {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string extra_system_cfg() const override;
    // Options for the server of every test of the fixture.
    virtual cupsd_options server_options() const { return {}; }

    cupsd_harness* cupsd = nullptr;
};
