#include "common/cupsd_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/spawn.h"

namespace {

// Socket paths longer than this are silently ignored by cupsd.
const size_t max_socket_path = 100;

const char* const environment_names[] = {"CUPS_SERVER", "CUPS_SERVERROOT", "HOME", "TMPDIR"};

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The directory of this process's servers. libcups stays loaded and keeps
// HOME and CUPS_SERVERROOT of its first use, so both point into this one
// directory for the whole test process, before any test runs: every server
// of the process lives there (its contents are made afresh for each), and
// no use of the library, with or without a server, reaches the real home
// or /etc/cups. Short: under $TMPDIR when the socket path still fits, else
// under /tmp.
std::string& process_dir() {
    static std::string dir;
    return dir;
}
bool dir_in_use = false;

// A unique name for the directory, reserved by mkdtemp and released again:
// the directory itself is made when a server starts, so a process that runs
// none (a death test's child, say) leaves nothing behind.
bool name_process_dir() {
    const char* base = getenv("TMPDIR");
    std::string root = base && *base ? base : "/tmp";
    if (root.size() + std::strlen("/gjc.XXXXXX/state/cups.sock") > max_socket_path)
        root = "/tmp";
    std::string tmpl = root + "/gjc.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        return false;
    rmdir(buf.data());
    process_dir() = buf.data();
    return true;
}

// The directory with the two entries the environment names, made anew for
// each server (the last one removed it): a directory that is already there
// belongs to someone else.
bool make_process_dir(std::string* why) {
    const std::string& dir = process_dir();
    if (dir.empty()) {
        *why = "no name for the server directory";
        return false;
    }
    for (const char* sub : {"", "/home", "/etc"}) {
        std::string d = dir + sub;
        if (mkdir(d.c_str(), 0755) != 0) {
            *why = "cannot create " + d + ": " + strerror(errno);
            return false;
        }
    }
    chmod(dir.c_str(), 0755);
    return true;
}

pid_t process_dir_owner = 0;

void remove_process_dir() {
    struct stat st;
    if (!process_dir().empty() && lstat(process_dir().c_str(), &st) == 0)
        spawn_wait({"rm", "-rf", "--", process_dir()});
}

// At exit of the process that made the directory; a forked child that
// exits (a death test, a setuid helper) leaves it to its parent.
void remove_process_dir_at_exit() {
    if (getpid() == process_dir_owner)
        remove_process_dir();
}

bool fix_process_environment() {
    if (!name_process_dir())
        return false;
    setenv("HOME", (process_dir() + "/home").c_str(), 1);
    setenv("CUPS_SERVERROOT", (process_dir() + "/etc").c_str(), 1);
    process_dir_owner = getpid();
    atexit(remove_process_dir_at_exit);
    return true;
}
const bool environment_fixed = fix_process_environment();

// The cupsd binary: through PATH, else where Debian installs it.
std::string find_cupsd() {
    const char* path = getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/cupsd";
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

} // namespace

cupsd_harness::cupsd_harness(const cupsd_options& options) : options_(options) {}

cupsd_harness::~cupsd_harness() {
    stop();
    if (owns_dir_) {
        remove_process_dir();
        dir_in_use = false;
    }
}

std::string cupsd_harness::error_log() const {
    return read_file(dir_ + "/log/error_log");
}

std::vector<std::string> cupsd_harness::client_env() const {
    return {"CUPS_SERVER=" + socket_path(), "CUPS_SERVERROOT=" + server_root(), "HOME=" + home(),
            "TMPDIR=" + tmp()};
}

void cupsd_harness::write_config(std::string* why, bool* ok) {
    *ok = false;
    const char* subdirs[] = {"etc",   "etc/ppd", "spool", "spool/tmp", "cache",
                             "state", "log",     "home",  "tmp"};
    for (const char* s : subdirs) {
        if (mkdir((dir_ + "/" + s).c_str(), 0755) != 0 && errno != EEXIST) {
            *why = "cannot create " + dir_ + "/" + s;
            return;
        }
    }
    // Filters run as user lp and need to pass through the directory.
    chmod(dir_.c_str(), 0755);

    std::string files;
    files += "ServerRoot " + server_root() + "\n";
    files += "RequestRoot " + dir_ + "/spool\n";
    files += "TempDir " + dir_ + "/spool/tmp\n";
    files += "CacheDir " + dir_ + "/cache\n";
    files += "StateDir " + dir_ + "/state\n";
    files += "ErrorLog " + dir_ + "/log/error_log\n";
    files += "AccessLog " + dir_ + "/log/access_log\n";
    files += "PageLog " + dir_ + "/log/page_log\n";
    files += "Printcap " + dir_ + "/state/printcap\n";
    if (!options_.server_bin.empty())
        files += "ServerBin " + options_.server_bin + "\n";
    files += "FileDevice Yes\n";
    files += "SystemGroup root\n";
    files += "CreateSelfSignedCerts no\n";
    write_text_file(server_root() + "/cups-files.conf", files);

    std::string conf;
    conf += "LogLevel debug\n";
    conf += "Listen " + socket_path() + "\n";
    conf += "Browsing Off\n";
    conf += "BrowseLocalProtocols none\n";
    conf += "DefaultShared No\n";
    conf += "WebInterface No\n";
    conf += "DefaultAuthType None\n";
    for (const std::string& line : options_.cupsd_conf_lines)
        conf += line + "\n";
    conf += "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
    conf += "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    write_text_file(server_root() + "/cupsd.conf", conf);

    // Without its own cups-files.conf cupsd falls back to the machine's
    // directories: never start it then.
    if (read_file(server_root() + "/cups-files.conf") != files ||
        read_file(server_root() + "/cupsd.conf") != conf) {
        *why = "cannot write the server configuration in " + server_root();
        return;
    }
    *ok = true;
}

bool cupsd_harness::start(std::string* why) {
    std::string ignored;
    if (!why)
        why = &ignored;
    if (running())
        return true;
    std::string cupsd = find_cupsd();
    if (cupsd.empty()) {
        *why = "cupsd is not installed (package cups-daemon)";
        return false;
    }
    if (!owns_dir_) {
        if (dir_in_use) {
            *why = "another private server of this process is still there";
            return false;
        }
        if (!environment_fixed || !make_process_dir(why)) {
            if (why->empty())
                *why = "no directory for the private server";
            return false;
        }
        dir_ = process_dir();
        dir_in_use = owns_dir_ = true;
    }
    if (socket_path().size() > max_socket_path) {
        *why = "no short temporary directory for the server socket";
        return false;
    }
    bool ok = false;
    write_config(why, &ok);
    if (!ok)
        return false;

    // cupsd keeps its own pid with -f; the harness must know that pid to
    // stop exactly this server, so it is started here rather than through
    // the library's spawn helpers (which do not hand out the pid).
    std::string conf = server_root() + "/cupsd.conf";
    std::string files = server_root() + "/cups-files.conf";
    std::string stderr_path = dir_ + "/log/cupsd.stderr";
    std::vector<std::string> args = {cupsd, "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        *why = std::string("fork: ") + strerror(errno);
        return false;
    }
    if (pid == 0) {
        // The server ends with the test process, even when that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        int in = open("/dev/null", O_RDONLY);
        int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0)
            _exit(127);
        dup2(in, 0);
        dup2(err, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    pid_ = pid;

    // Ready: the pid file exists and lpstat -r reads "scheduler is running".
    // The bound only keeps a broken server from hanging the test run.
    const long long deadline = now_ms() + 15000;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            *why = "cupsd exited at start: " + read_file(stderr_path) + error_log();
            return false;
        }
        if (file_exists(dir_ + "/state/cupsd.pid") && answers())
            break;
        if (now_ms() > deadline) {
            *why = "cupsd did not answer: " + error_log();
            stop();
            return false;
        }
        usleep(20000);
    }
    set_environment();
    return true;
}

void cupsd_harness::pause() {
    if (pid_ > 0 && !paused_) {
        kill(pid_, SIGSTOP);
        paused_ = true;
    }
}

void cupsd_harness::resume() {
    if (pid_ > 0 && paused_) {
        kill(pid_, SIGCONT);
        paused_ = false;
    }
}

void cupsd_harness::stop() {
    resume();
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        const long long deadline = now_ms() + 10000;
        bool ended = false;
        while (!ended && now_ms() < deadline) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno == ECHILD))
                ended = true;
            else
                usleep(5000);
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        unlink(socket_path().c_str());
        unlink((dir_ + "/state/cupsd.pid").c_str());
    }
    restore_environment();
}

int cupsd_harness::run_client(const std::vector<std::string>& argv, std::string* out) const {
    spawn_options opt;
    opt.env = client_env();
    opt.stdin_path = "/dev/null";
    std::string err_path = dir_ + "/log/client.stderr";
    opt.stderr_path = err_path;
    opt.timeout_ms = 30000;
    std::string text;
    int rc = spawn_capture(argv, text, opt);
    text += read_file(err_path);
    unlink(err_path.c_str());
    if (out)
        *out = text;
    return rc;
}

bool cupsd_harness::answers() const {
    std::string out;
    run_client({"lpstat", "-r"}, &out);
    return out == "scheduler is running\n";
}

void cupsd_harness::set_environment() {
    if (!saved_.empty())
        return;
    std::vector<std::string> values = client_env();
    for (size_t i = 0; i < values.size(); ++i) {
        const char* name = environment_names[i];
        const char* old = getenv(name);
        saved_.push_back({name, old != nullptr, old ? old : ""});
        setenv(name, values[i].c_str() + std::strlen(name) + 1, 1);
    }
}

void cupsd_harness::restore_environment() {
    for (const saved_var& v : saved_) {
        if (v.had)
            setenv(v.name.c_str(), v.value.c_str(), 1);
        else
            unsetenv(v.name.c_str());
    }
    saved_.clear();
}

// ----------------------------------------------------------------- fixture

void cupsd_fixture::SetUp() {
    cupsd = new cupsd_harness(server_options());
    std::string why;
    bool started = cupsd->start(&why);
    gj_root_fixture::SetUp();
    ASSERT_TRUE(started) << why;
}

void cupsd_fixture::TearDown() {
    gj_root_fixture::TearDown();
    delete cupsd;
    cupsd = nullptr;
}

std::string cupsd_fixture::extra_system_cfg() const {
    return "GJ_CUPS=1\nGJPATH_CUPSSETTINGS=" + cupsd->ppd_dir() + "\n";
}
