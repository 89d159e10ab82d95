/*
 * Runs LPRng's tools on a test printcap and turns their text output into lists and maps a test can
 * compare. The constructor lays out a temporary directory with an overlay layer and an lpd.conf,
 * run_tool mounts that layer over /etc in a fresh namespace for each run, and checkpc_warnings and
 * lpc_client parse what it returns. The availability check takes the same path with /bin/true to
 * learn whether such runs work at all.
 */
#include "common/lprng_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/test_env.h"
#include "foundation/spawn.h"

namespace {

// Mounts the overlay on /etc inside the new mount namespace, then runs the
// tool. Paths reach the script only as positional arguments.
const char* const overlay_script =
    "mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$1,workdir=$2\" /etc || exit 97\n"
    "shift 2\n"
    "exec \"$@\" 2>&1\n";

bool is_executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// Returns an empty string on failure, which the constructor and destructor test for. mkdtemp fills
// in the X's in place, so the pattern is copied to a writable, zero-terminated buffer.
std::string make_dir() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gjlprng.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return std::string();
    std::string dir(buf.data());
    // LPRng checks spool paths as its configured user: the directory must be
    // searchable by it.
    chmod(dir.c_str(), 0755);
    return dir;
}

// Keeps empty lines, since lpc_client tells a missing names line by one; a final newline adds no
// extra entry.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace

std::string lprng_harness::tools_dir() {
    const char* dir = getenv("GJ_LPRNG_DIR");
    return dir && *dir ? dir : "/opt/gj-test/lprng";
}

bool lprng_harness::available(std::string* why) {
    std::string tools = tools_dir();
    if (!is_executable(tools + "/usr/sbin/checkpc") || !is_executable(tools + "/usr/sbin/lpc")) {
        if (why)
            *why = "LPRng tools not unpacked in " + tools + " (scripts/install-deps.sh)";
        return false;
    }
    if (geteuid() != 0) {
        if (why)
            *why = "a private mount namespace needs root";
        return false;
    }
    // Kept for the whole process: -1 means not tried yet, then 0 or 1. The probe gives 0 as status
    // only when unshare, the mount and the exec all succeed.
    static int probed = -1;
    if (probed < 0) {
        lprng_harness probe("/nonexistent/printcap");
        probe.run_tool("/bin/true", {});
        probed = probe.last_status_ == 0;
    }
    if (!probed && why)
        *why = "unshare -m with an overlay on /etc does not work here";
    return probed == 1;
}

lprng_harness::lprng_harness(const std::string& printcap_path, const lprng_options& options)
    : dir_(make_dir()), printcap_(printcap_path) {
    if (dir_.empty())
        return;
    // A file in upper/lprng appears under /etc/lprng once mounted. Overlayfs needs the work
    // directory on the same file system as the upper one, so both sit under dir_.
    mkdir((dir_ + "/upper").c_str(), 0755);
    mkdir((dir_ + "/upper/lprng").c_str(), 0755);
    mkdir((dir_ + "/work").c_str(), 0755);
    mkdir((dir_ + "/run").c_str(), 0755);
    std::ofstream conf(dir_ + "/upper/lprng/lpd.conf");
    char modes[64];
    snprintf(modes, sizeof modes, "spool_dir_perms=0%o\nspool_file_perms=0%o\n",
             static_cast<unsigned>(options.spool_dir_mode),
             static_cast<unsigned>(options.spool_file_mode));
    conf << "printcap_path=" << printcap_path << "\n"
         << "lpd_printcap_path=" << dir_ << "/lpd_printcap\n"
         << "perms_path=" << tools_dir() << "/etc/lprng/lpd.perms\n"
         << "lockfile=" << dir_ << "/run/lpd\n"
         << "unix_socket_path=" << dir_
         << "/run/socket\n"
         // Entries without a spool directory of their own get one in here,
         // not in the machine's /var/spool/lpd (checkpc -f makes it).
         << "sd=" << dir_ << "/spool/%P\n"
         << "user=" << options.user << "\n"
         << "group=" << options.group << "\n"
         << modes;
}

lprng_harness::~lprng_harness() {
    if (dir_.empty())
        return;
    // The overlay's work directory holds a root-only subdirectory; the
    // delete runs as the same root user and never follows links.
    std::vector<std::string> argv = {"rm", "-rf", "--one-file-system", "--", dir_};
    spawn_wait(argv, spawn_options{});
}

std::string lprng_harness::run_tool(const std::string& tool, const std::vector<std::string>& args) {
    std::string program = tool;
    // A bare name such as lpc comes from the unpacked tools; one with a slash, such as /bin/true,
    // is used as given.
    if (program.find('/') == std::string::npos)
        program = tools_dir() + "/usr/sbin/" + tool;
    // The word after the script becomes $0 and the two directories $1 and $2, so after shift 2
    // just the program and its arguments are left for exec. Private propagation keeps the mount
    // out of the namespace the test runs in.
    std::vector<std::string> argv = {"unshare",       "-m",           "--propagation", "private",
                                     "/bin/sh",       "-c",           overlay_script,  "sh",
                                     dir_ + "/upper", dir_ + "/work", program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    spawn_options options;
    options.timeout_ms = 60000;
    last_status_ = spawn_capture(argv, out, options);
    if (last_status_ == 97)
        out += "\n(exit 97: overlay mount failed)\n";
    return out;
}

std::vector<std::string> lprng_harness::checkpc_warnings() {
    std::vector<std::string> warnings;
    for (const std::string& line : split_lines(run_tool("checkpc", {}))) {
        if (line.compare(0, 9, "Warning -") == 0)
            warnings.push_back(line);
    }
    return warnings;
}

std::vector<std::string> lprng_harness::warnings_about(const std::vector<std::string>& words) {
    return matching(checkpc_warnings(), words);
}

std::vector<std::string> lprng_harness::matching(const std::vector<std::string>& warnings,
                                                 const std::vector<std::string>& words) {
    std::vector<std::string> hits;
    auto is_name_char = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (const std::string& line : warnings) {
        bool hit = false;
        for (const std::string& word : words) {
            // Tries each occurrence until one stands alone: for "laser" in "oldlaser laser" the
            // match at 3 fails on the d before it and the one at 9 passes. A hyphen ends a name,
            // an underscore does not, so "lp" matches in "lp-2" but not in "lp_2". An empty word
            // would be found everywhere and is skipped.
            for (size_t at = line.find(word); !word.empty() && at != std::string::npos && !hit;
                 at = line.find(word, at + 1)) {
                size_t after = at + word.size();
                hit = (at == 0 || !is_name_char(line[at - 1])) &&
                      (after >= line.size() || !is_name_char(line[after]));
            }
            if (hit)
                break;
        }
        if (hit)
            hits.push_back(line);
    }
    return hits;
}

lprng_entry lprng_harness::lpc_client(const std::string& name) {
    lprng_entry entry;
    std::vector<std::string> lines = split_lines(run_tool("lpc", {"client", name}));
    size_t i = 0;
    while (i < lines.size() && lines[i] != "# Printcap Information")
        ++i;
    // Steps to the names line. Without the heading i already equals the line count, so this
    // returns with found still false.
    if (++i >= lines.size() || lines[i].empty())
        return entry;
    entry.found = true;
    std::string names = lines[i];
    size_t start = 0;
    for (size_t bar; (bar = names.find('|', start)) != std::string::npos; start = bar + 1) {
        entry.names.push_back(names.substr(start, bar - start));
    }
    entry.names.push_back(names.substr(start));
    for (++i; i < lines.size() && lines[i].compare(0, 2, " :") == 0; ++i) {
        std::string cap = lines[i].substr(2);
        // The first separator decides; later ones stay in the value. For " :mx#0" cap is "mx#0",
        // sep is 2 and the stored value "#0". A repeated key keeps its last value.
        size_t sep = cap.find_first_of("=#@");
        if (sep == std::string::npos) {
            entry.caps[cap] = "";
        } else if (cap[sep] == '=') {
            entry.caps[cap.substr(0, sep)] = cap.substr(sep + 1);
        } else {
            entry.caps[cap.substr(0, sep)] = cap.substr(sep);
        }
    }
    return entry;
}
