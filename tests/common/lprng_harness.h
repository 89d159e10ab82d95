// LPRng's own tools as the peer of the printcap tests: checkpc checks a
// printcap file and `lpc client NAME` prints how LPRng parses one entry.
//
// The tools are unpacked (not installed) by scripts/install-deps.sh into
// $GJ_LPRNG_DIR (default /opt/gj-test/lprng). They read only the compiled-in
// /etc/lprng/lpd.conf, so each run happens in a private mount namespace with
// an overlay on /etc whose upper layer holds an lpd.conf that points every
// path of LPRng into this harness's own temporary directory, the default
// spool directory of entries without "sd" included. checkpc -f still makes
// and changes the spool directories that a printcap names: printcaps under
// test name only paths inside the test's own directories. Needs root
// (unshare -m).
#pragma once
#include <map>
#include <string>
#include <vector>

// One entry as `lpc client` prints it: the names line and the capabilities
// in the form LPRng normalises them to (":key=value" -> key "value",
// ":key#N" -> "#N", ":key" -> "", ":key@" -> "@").
struct lprng_entry {
    bool found = false;
    std::vector<std::string> names;
    std::map<std::string, std::string> caps;
};

struct lprng_options {
    // Owner and modes the site's lpd.conf gives to spool directories and
    // files, so checkpc measures the spool directories against them.
    std::string user = "lp";
    std::string group = "lp";
    int spool_dir_mode = 0755;
    int spool_file_mode = 0640;
};

class lprng_harness {
  public:
    // The printcap under test; it need not exist yet.
    explicit lprng_harness(const std::string& printcap_path, const lprng_options& options = {});
    ~lprng_harness();
    lprng_harness(const lprng_harness&) = delete;
    lprng_harness& operator=(const lprng_harness&) = delete;

    // True when the unpacked tools and a private mount namespace with an
    // overlay work here; otherwise why says what is missing.
    static bool available(std::string* why);
    static std::string tools_dir();

    // Runs checkpc (without -f: it reports, it does not fix) and returns its
    // "Warning -" lines. checkpc exits 0 even for a broken printcap.
    std::vector<std::string> checkpc_warnings();
    // Warnings that name one of words as a whole (an entry name or a path;
    // "laser" does not match "oldlaser").
    std::vector<std::string> warnings_about(const std::vector<std::string>& words);
    static std::vector<std::string> matching(const std::vector<std::string>& warnings,
                                             const std::vector<std::string>& words);
    // `lpc client NAME` parsed; found is false when LPRng has no such entry.
    lprng_entry lpc_client(const std::string& name);

    // Raw output (standard output and standard error) of one tool run.
    std::string run_tool(const std::string& tool, const std::vector<std::string>& args);

  private:
    std::string dir_;
    std::string printcap_;
    int last_status_ = -1;
};
