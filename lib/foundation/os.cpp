/*
 * Holds the installation settings of the running program and wraps the system services that depend
 * on them. The constructor leaves the paths empty; init fills in defaults, lets the system file
 * override them and finds the home directory, so it has to run before the paths are used. Setters
 * refuse what the system file could not hold, and write puts the current values back in the form
 * init reads. The remaining methods use these values to build paths, test for CUPS, start the help
 * browser and name temporary files, or deal with timers, input and dates.
 */
#include "os.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "c_locale.h"
#include "safe_file.h"
#include "spawn.h"
#include "support.h"

// Null until a system object is set, which is why the helpers here test it before logging.
os_class* os_object = nullptr;
// Shared by all os_class objects of the process, so that two of them never produce the same
// temporary name.
int temp_file_counter = 0;

namespace {
using sc = support_class;

// Written by the signal handler and read by the loop in sleep_ms: volatile makes the loop read it
// again each time, and sig_atomic_t is a type a handler may store to.
volatile sig_atomic_t alarm_fired = 0;

void alarm_handler(int) {
    alarm_fired = 1;
}

// The SIGALRM handler only marks that the timer ran out. Installed without
// SA_RESTART so that a blocked read or write returns with EINTR.
void install_alarm_handler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = alarm_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGALRM, &sa, nullptr);
}

// Starts a timer that fires once, as the interval stays zero; 1500 ms becomes 1 s and 500000
// microseconds. Zero or a negative value leaves everything zero, which stops a running timer.
void arm_timer(int ms) {
    struct itimerval t;
    std::memset(&t, 0, sizeof t);
    if (ms > 0) {
        t.it_value.tv_sec = ms / 1000;
        t.it_value.tv_usec = (ms % 1000) * 1000;
    }
    setitimer(ITIMER_REAL, &t, nullptr);
}

const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A text value of system.cfg ends at the first white space and a line break
// would start a line of its own: such a value cannot be stored and is
// refused when it is set.
bool storable(const char* key, const char* value) {
    // A cut path would name another directory.
    if (value && std::strlen(value) > 255) {
        if (os_object)
            os_object->printerror("os::set: %s cannot be longer than 255 characters", key);
        return false;
    }
    for (const char* c = value ? value : ""; *c; ++c) {
        if (static_cast<unsigned char>(*c) <= ' ' || *c == 0x7F) {
            if (os_object)
                os_object->printerror("os::set: %s cannot hold blanks, tabs or line breaks", key);
            return false;
        }
    }
    return true;
}

// The help browser is a command line: blanks separate its words, but no
// tab, line break or other control character can be stored.
bool storable_command(const char* key, const char* value) {
    // A cut command would run another one.
    if (value && std::strlen(value) > 255) {
        if (os_object)
            os_object->printerror("os::set: %s cannot be longer than 255 characters", key);
        return false;
    }
    for (const char* c = value ? value : ""; *c; ++c) {
        if ((static_cast<unsigned char>(*c) < ' ' || *c == 0x7F)) {
            if (os_object)
                os_object->printerror("os::set: %s cannot hold tabs or line breaks", key);
            return false;
        }
    }
    return true;
}

// One key of system.cfg: its name, and where init stores it. A command
// takes the rest of its line (its words are separated by blanks).
enum class key_kind { integer, text, octal, cupsfilter, command };
} // namespace

os_class::os_class()
    : log_stream_(nullptr), fatal_on_(1), error_on_(1), message_on_(1), log_opened_here_(0),
      log_stream_open_(0), spooldir_mode_(0755), spoolfile_mode_(0640), gj_cups_(0), use_locale_(0),
      installation_state_(0), system_file_(GJ_SYSTEM_CFG) {
    // An empty text means not set: open_log takes an empty log path as the sign that init has not
    // run.
    char* texts[] = {printcap_file_,   browser_,          config_path_,       home_path_,
                     user_path_,       share_path_,       spool_path_,        temp_path_,
                     log_path_,        log_file_path_,    bin_path_,          filters_path_,
                     doc_path_,        man_path_,         cupsdriver_path_,   cupssettings_path_,
                     cupsfilter_path_, cupsbackend_path_, cupsfilter64_path_, spooldir_owner_,
                     spoolfile_owner_};
    for (char* t : texts)
        t[0] = 0;
    sc::strncpy(language_, "en", sizeof language_);
    sc::strncpy(charset_, "C", sizeof charset_);
}

os_class::~os_class() {
    // Closes only a stream that open_log opened; one passed to set_logstream remains the caller's.
    close_log();
}

// Always returns 0: when the system file cannot be opened, the defaults stand. A null path selects
// the built-in file name, and write later uses the same name. The steps depend on each other: the
// file may replace the config directory that is_admin probes at the end.
int os_class::init(const char* path) {
    srand(static_cast<unsigned>(getpid()));
    system_file_ = path ? path : GJ_SYSTEM_CFG;

    // Built-in defaults; an existing file overrides what it names.
    gj_cups_ = 0;
    sc::strncpy(printcap_file_, "/etc/printcap", 256);
    sc::strncpy(browser_, "netscape", 256);
    sc::strncpy(config_path_, "/etc/glimmerjet", 256);
    sc::strncpy(share_path_, "/usr/share/glimmerjet", 256);
    sc::strncpy(spool_path_, "/var/spool/lpd", 256);
    sc::strncpy(doc_path_, "/usr/share/glimmerjet/doc", 256);
    man_path_[0] = 0;
    sc::strncpy(bin_path_, "/usr/bin", 256);
    sc::strncpy(filters_path_, "/usr/share/glimmerjet/lib", 256);
    sc::strncpy(log_path_, "/var/log", 256);
    sc::strncpy(temp_path_, "/tmp", 256);
    sc::strncpy(cupsdriver_path_, "/usr/share/cups/model", 256);
    sc::strncpy(cupssettings_path_, "/etc/cups/ppd", 256);
    // Goes through the setter because that also derives the backend directory.
    set_cupsfilter_path("/usr/lib/cups/filter");
    sc::strncpy(cupsfilter64_path_, "/usr/lib64/cups/filter", 256);
    sc::strncpy(spooldir_owner_, "lp", 256);
    sc::strncpy(spoolfile_owner_, "lp", 256);
    spooldir_mode_ = 0755;
    spoolfile_mode_ = 0640;

    struct key {
        const char* name;
        key_kind kind;
        void* target;
        int fallback; // the default of a number that is out of range
    };
    // target points to an int for integer and octal keys and to a text buffer for text and command
    // keys. The CUPS filter has no target, as its setter stores two paths. A key added here also
    // needs a line in write, or its value is lost when the file is rewritten.
    const key keys[] = {
        {"GJ_CUPS", key_kind::integer, &gj_cups_, 0},
        {"GJ_LANGUAGE", key_kind::text, language_, 0},
        {"GJ_CHARSET", key_kind::text, charset_, 0},
        {"GJ_INSTALLATIONSTATE", key_kind::integer, &installation_state_, 0},
        {"GJFILE_PRINTCAP", key_kind::text, printcap_file_, 0},
        {"GJBIN_BROWSER", key_kind::command, browser_, 0},
        {"GJPATH_CONFIG", key_kind::text, config_path_, 0},
        {"GJPATH_SHARE", key_kind::text, share_path_, 0},
        {"GJPATH_SPOOL", key_kind::text, spool_path_, 0},
        {"GJPATH_DOC", key_kind::text, doc_path_, 0},
        {"GJPATH_MAN", key_kind::text, man_path_, 0},
        {"GJPATH_BIN", key_kind::text, bin_path_, 0},
        {"GJPATH_FILTERS", key_kind::text, filters_path_, 0},
        {"GJPATH_LOG", key_kind::text, log_path_, 0},
        {"GJPATH_TEMP", key_kind::text, temp_path_, 0},
        {"GJPATH_CUPSDRIVER", key_kind::text, cupsdriver_path_, 0},
        {"GJPATH_CUPSSETTINGS", key_kind::text, cupssettings_path_, 0},
        {"GJPATH_CUPSFILTER", key_kind::cupsfilter, nullptr, 0},
        {"GJPATH_CUPSFILTER64", key_kind::text, cupsfilter64_path_, 0},
        {"GJOWN_SPOOLDIR", key_kind::text, spooldir_owner_, 0},
        {"GJOWN_SPOOLFILE", key_kind::text, spoolfile_owner_, 0},
        {"GJMOD_SPOOLDIR", key_kind::octal, &spooldir_mode_, 0755},
        {"GJMOD_SPOOLFILE", key_kind::octal, &spoolfile_mode_, 0640},
    };

    // Values that cannot be taken are reported once the whole file is read,
    // when the log directory is known.
    std::vector<std::string> refused;
    FILE* f = fopen(system_file_.c_str(), "r");
    if (f) {
        c_locale_scope c_numbers;
        char* raw = nullptr;
        size_t raw_size = 0;
        ssize_t got;
        while ((got = getline(&raw, &raw_size, f)) >= 0) {
            // Lines of up to 255 characters are read; a NUL byte ends the
            // useful part of its line, never the line itself.
            char line[256];
            size_t len = std::min(static_cast<size_t>(got), sizeof line - 1);
            std::memcpy(line, raw, len);
            line[len] = 0;
            for (const key& k : keys) {
                size_t n = strlen(k.name);
                // The test for '=' right after the name keeps GJPATH_CUPSFILTER from matching a
                // line for GJPATH_CUPSFILTER64.
                if (strncmp(line, k.name, n) != 0 || line[n] != '=')
                    continue;
                const char* value = line + n + 1;
                char word[256];
                switch (k.kind) {
                case key_kind::integer:
                case key_kind::octal: {
                    // The switches are 0 or 1; modes are permission bits.
                    bool octal = k.kind == key_kind::octal;
                    unsigned int v = 0;
                    char rest = 0;
                    int matched =
                        octal ? sscanf(value, "%o%c", &v, &rest) : sscanf(value, "%u%c", &v, &rest);
                    // rest catches the character after the number: "1" followed by a line break is
                    // accepted, "1x" is not. Signs are tested separately because sscanf would take
                    // "-1" as a huge unsigned number. A switch of 2 or a mode above 0777 is
                    // refused and replaced by the fallback.
                    bool ok = matched >= 1 &&
                              (matched == 1 || isspace(static_cast<unsigned char>(rest))) &&
                              value[0] != '-' && value[0] != '+' && v <= (octal ? 0777u : 1u);
                    *static_cast<int*>(k.target) = ok ? static_cast<int>(v) : k.fallback;
                    if (!ok)
                        refused.push_back(k.name);
                    break;
                }
                case key_kind::command: {
                    while (*value == ' ' || *value == '\t')
                        ++value;
                    std::string command(value);
                    // Removes the line break that getline keeps, and trailing blanks with it.
                    while (!command.empty() &&
                           static_cast<unsigned char>(command.back()) <= ' ')
                        command.pop_back();
                    sc::strncpy(static_cast<char*>(k.target), command.c_str(), 256);
                    break;
                }
                case key_kind::text:
                case key_kind::cupsfilter:
                    word[0] = 0;
                    // At most 255 characters, leaving room for the final NUL in word. A key with
                    // nothing after '=' stores an empty text, so it does replace the default.
                    if (sscanf(value, "%255s", word) != 1)
                        word[0] = 0;
                    if (k.kind == key_kind::text)
                        sc::strncpy(static_cast<char*>(k.target), word, 256);
                    else
                        set_cupsfilter_path(word);
                    break;
                }
                // A line sets one key. When a key occurs twice in the file, the later line wins.
                break;
            }
        }
        free(raw);
        fclose(f);
    }
    for (const std::string& name : refused)
        printerror("os::init: %s in %s is out of range; the default is used", name.c_str(),
                   system_file_.c_str());

    // The home directory comes from the password database, not from the HOME variable;
    // set_home_path can replace it afterwards.
    struct passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir) {
        sc::strncpy(home_path_, pw->pw_dir, 256);
        sc::strncpy(user_path_, home_path_, 256);
        add_path(user_path_, ".glimmerjet");
    } else {
        fputs("os_class::init: home directory not found\n", stderr);
        home_path_[0] = 0;
        user_path_[0] = 0;
    }

    // Puts /usr/sbin in front of PATH for this process and the programs it starts. The prefix test
    // keeps a second init from adding it again; an unset or empty PATH is left alone.
    if (is_admin()) {
        const char* old = getenv("PATH");
        if (old && *old && strncmp(old, "/usr/sbin:", 10) != 0) {
            std::string value = std::string("/usr/sbin:") + old;
            setenv("PATH", value.c_str(), 1);
        }
    }
    return 0;
}

// With a null path the system file is rewritten in full. With a path of its own, the file lacks
// the CUPS switch, language, charset and installation state. Returns the error of opening the
// file, or else the result of commit.
int os_class::write(const char* path) {
    safe_file_writer w;
    // The system file is the one init read: the programs' default, or the
    // private root a test or a staged installation points at.
    int rc = w.open(path ? path : system_file_.c_str(), 0644);
    if (rc)
        return rc;
    c_locale_scope c_numbers;
    if (!path) {
        w.printf("GJ_CUPS=%d\n", gj_cups_);
        // The getters are used here, so "en" and "C" are written while use_locale_ is off,
        // whatever language_ and charset_ hold.
        w.printf("GJ_LANGUAGE=%s\n", get_language());
        w.printf("GJ_CHARSET=%s\n", get_charset());
        w.printf("GJ_INSTALLATIONSTATE=%d\n", installation_state_);
    }
    w.printf("GJBIN_BROWSER=%s\n", browser_);
    w.printf("GJFILE_PRINTCAP=%s\n", printcap_file_);
    w.printf("GJPATH_CONFIG=%s\n", config_path_);
    w.printf("GJPATH_SHARE=%s\n", share_path_);
    w.printf("GJPATH_SPOOL=%s\n", spool_path_);
    w.printf("GJPATH_BIN=%s\n", bin_path_);
    w.printf("GJPATH_FILTERS=%s\n", filters_path_);
    w.printf("GJPATH_DOC=%s\n", doc_path_);
    w.printf("GJPATH_LOG=%s\n", log_path_);
    w.printf("GJPATH_TEMP=%s\n", temp_path_);
    w.printf("GJPATH_MAN=%s\n", man_path_);
    w.printf("GJPATH_CUPSDRIVER=%s\n", cupsdriver_path_);
    w.printf("GJPATH_CUPSSETTINGS=%s\n", cupssettings_path_);
    w.printf("GJPATH_CUPSFILTER=%s\n", cupsfilter_path_);
    w.printf("GJPATH_CUPSFILTER64=%s\n", cupsfilter64_path_);
    w.printf("GJOWN_SPOOLDIR=%s\n", spooldir_owner_);
    // Written with a leading 0 and in octal, as in 0755, which init reads back with %o.
    w.printf("GJMOD_SPOOLDIR=0%o\n", static_cast<unsigned>(spooldir_mode_));
    w.printf("GJOWN_SPOOLFILE=%s\n", spoolfile_owner_);
    w.printf("GJMOD_SPOOLFILE=0%o\n", static_cast<unsigned>(spoolfile_mode_));
    return w.commit();
}

const char* os_class::get_language() const {
    return use_locale_ ? language_ : "en";
}
const char* os_class::get_charset() const {
    return use_locale_ ? charset_ : "C";
}
// Like the other setters that can refuse a value, this tests before it copies, so after
// ERR_INVALID the old value still holds.
int os_class::set_language(const char* t) {
    if (!storable("GJ_LANGUAGE", t))
        return ERR_INVALID;
    sc::strncpy(language_, t, 256);
    return 0;
}
int os_class::set_charset(const char* t) {
    if (!storable("GJ_CHARSET", t))
        return ERR_INVALID;
    sc::strncpy(charset_, t, 256);
    return 0;
}
int os_class::set_browser(const char* t) {
    if (!storable_command("GJBIN_BROWSER", t))
        return ERR_INVALID;
    sc::strncpy(browser_, t, 256);
    return 0;
}

// Moves the doc and filters directories along: "/opt/gj" also sets "/opt/gj/doc" and
// "/opt/gj/lib". A different doc directory must therefore be set after this call, not before.
int os_class::set_share_path(const char* p) {
    if (!storable("GJPATH_SHARE", p))
        return ERR_INVALID;
    sc::strncpy(share_path_, p, 256);
    sc::strncpy(doc_path_, share_path_, 256);
    add_path(doc_path_, "doc");
    sc::strncpy(filters_path_, share_path_, 256);
    add_path(filters_path_, "lib");
    return 0;
}
// The copy functions are given no buffer size: out must have room for 256 bytes.
void os_class::copy_share_path(char* out) const {
    sc::strncpy(out, share_path_, 256);
}
void os_class::copy_profiles_path(char* out) const {
    sc::strncpy(out, share_path_, 256);
    add_path(out, "profiles");
}
int os_class::set_printcap_file(const char* p) {
    if (!storable("GJFILE_PRINTCAP", p))
        return ERR_INVALID;
    sc::strncpy(printcap_file_, p, 256);
    return 0;
}
void os_class::copy_printcap_file(char* out) const {
    sc::strncpy(out, printcap_file_, 256);
}
void os_class::copy_config_path(char* out) const {
    sc::strncpy(out, config_path_, 256);
}
void os_class::copy_user_path(char* out) const {
    sc::strncpy(out, user_path_, 256);
}
void os_class::copy_home_path(char* out) const {
    sc::strncpy(out, home_path_, 256);
}
// Not tested with storable, since the home path is never written to the system file.
void os_class::set_home_path(const char* home) {
    sc::strncpy(home_path_, home, 256);
    sc::strncpy(user_path_, home_path_, 256);
    // For an empty home, add_path would produce "/.glimmerjet" in the root directory; the user
    // path stays empty instead.
    if (user_path_[0])
        add_path(user_path_, ".glimmerjet");
}
int os_class::set_spool_path(const char* p) {
    if (!storable("GJPATH_SPOOL", p))
        return ERR_INVALID;
    sc::strncpy(spool_path_, p, 256);
    return 0;
}
void os_class::copy_spool_path(char* out) const {
    sc::strncpy(out, spool_path_, 256);
}
int os_class::set_bin_path(const char* p) {
    if (!storable("GJPATH_BIN", p))
        return ERR_INVALID;
    sc::strncpy(bin_path_, p, 256);
    return 0;
}
void os_class::copy_bin_path(char* out) const {
    sc::strncpy(out, bin_path_, 256);
}
void os_class::copy_filters_path(char* out) const {
    sc::strncpy(out, filters_path_, 256);
}
int os_class::set_temp_path(const char* p) {
    if (!storable("GJPATH_TEMP", p))
        return ERR_INVALID;
    sc::strncpy(temp_path_, p, 256);
    return 0;
}
void os_class::copy_temp_path(char* out) const {
    sc::strncpy(out, temp_path_, 256);
}
int os_class::set_log_path(const char* p) {
    if (!storable("GJPATH_LOG", p))
        return ERR_INVALID;
    sc::strncpy(log_path_, p, 256);
    return 0;
}
void os_class::copy_log_path(char* out) const {
    sc::strncpy(out, log_path_, 256);
}
// Builds the same path as open_log, without opening it. The result is empty when the path would be
// too long, the case in which the log goes to standard error.
std::string os_class::log_file() const {
    char path[256];
    sc::strncpy(path, log_path_, 256);
    return add_path(path, "glimmerjet.log") == 0 ? path : "";
}
int os_class::set_doc_path(const char* p) {
    if (!storable("GJPATH_DOC", p))
        return ERR_INVALID;
    sc::strncpy(doc_path_, p, 256);
    return 0;
}
int os_class::set_man_path(const char* p) {
    if (!storable("GJPATH_MAN", p))
        return ERR_INVALID;
    sc::strncpy(man_path_, p, 256);
    return 0;
}
int os_class::set_cupsdriver_path(const char* p) {
    if (!storable("GJPATH_CUPSDRIVER", p))
        return ERR_INVALID;
    sc::strncpy(cupsdriver_path_, p, 256);
    return 0;
}
int os_class::set_cupssettings_path(const char* p) {
    if (!storable("GJPATH_CUPSSETTINGS", p))
        return ERR_INVALID;
    sc::strncpy(cupssettings_path_, p, 256);
    return 0;
}

// Examples: "/usr/lib/cups/filter/" gives the backend directory "/usr/lib/cups/backend", and
// "/opt/cups/bin" gives "/opt/cups/backend".
int os_class::set_cupsfilter_path(const char* p) {
    if (!storable("GJPATH_CUPSFILTER", p))
        return ERR_INVALID;
    sc::strncpy(cupsfilter_path_, p, 256);
    // The backend directory is the filter directory's sibling "backend". A
    // directory that does not end in "filter" gets "backend" beside it too.
    std::string dir(cupsfilter_path_);
    // Trailing slashes would hide the ending "filter" from the test below. The size test keeps "/"
    // itself.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.size() >= 6 && dir.compare(dir.size() - 6, 6, "filter") == 0) {
        dir.replace(dir.size() - 6, 6, "backend");
    } else {
        size_t slash = dir.rfind('/');
        dir = (slash == std::string::npos ? std::string() : dir.substr(0, slash + 1)) + "backend";
    }
    sc::strncpy(cupsbackend_path_, dir.c_str(), 256);
    return 0;
}

void os_class::get_spooldir_owner(char* owner, int* mode) const {
    sc::strncpy(owner, spooldir_owner_, 256);
    *mode = spooldir_mode_;
}
void os_class::get_spoolfile_owner(char* owner, int* mode) const {
    sc::strncpy(owner, spoolfile_owner_, 256);
    *mode = spoolfile_mode_;
}

// Appends name to the path in buffer, which must have 256 bytes, adding a slash unless there is
// one. An empty buffer gets the slash too, so "lib" becomes "/lib". A path of 250 characters can
// still take a name of 4: 250 + 1 + 4 = 255. If the result is longer, the buffer is emptied and
// ERR_INVALID returned, so callers that ignore the code see an empty path.
int os_class::add_path(char* buffer, const char* name) {
    size_t len = strnlen(buffer, 255);
    buffer[len] = 0;
    size_t slash = (len == 0 || buffer[len - 1] != '/') ? 1 : 0;
    // A cut path would name another file: nothing is left to be used.
    if (len + slash + strlen(name) > 255) {
        buffer[0] = 0;
        return ERR_INVALID;
    }
    if (slash)
        sc::strncat(buffer, "/", 256);
    sc::strncat(buffer, name, 256);
    return 0;
}

// Any failure of unlink is reported as ERR_NOT_FOUND, missing permission included.
int os_class::remove_file(const char* path) {
    return unlink(path) == 0 ? 0 : ERR_NOT_FOUND;
}

int os_class::set_file_mode(const char* path, int mode) {
    chmod(path, static_cast<mode_t>(mode));
    return 0;
}

// mkdir fails when the directory exists already; that is ignored, so the call can be repeated.
int os_class::make_user_dir() {
    if (user_path_[0])
        mkdir(user_path_, 0755);
    return 0;
}

// Tells whether the process may change the installation, which is decided by creating a file in
// the config directory rather than by the user id alone. Uses config_path_, so the answer can
// change when init reads another one.
int os_class::is_admin() {
    char test[256];
    sc::strncpy(test, config_path_, 256);
    add_path(test, "gj_testfile.tst");
    // A probe file left by a run that was killed between creating and
    // removing it is this library's own: it goes first, or every later probe
    // would find it and never remove it. Removing a link there removes only
    // the link.
    unlink(test);
    // Create a fresh file; never open an existing path (it could be a link
    // planted by another user) for writing.
    int fd = create_exclusive(test, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(test);
        return 1;
    }
    // The probe file was there and could not be removed, for instance because another user owns it
    // in a sticky directory. The directory's write permission decides then.
    if (errno == EEXIST && access(config_path_, W_OK) == 0)
        return 1;
    // Reached when the probe could not be created, for example because the directory does not
    // exist; root still counts as administrator.
    return getuid() == 0 ? 1 : 0;
}

// Needs the driver directory and at least one of the two filter directories, as a system may have
// only the 64-bit one.
int os_class::is_cups_installed() {
    struct stat st;
    auto is_dir = [&st](const char* p) { return stat(p, &st) == 0 && S_ISDIR(st.st_mode); };
    return is_dir(cupsdriver_path_) && (is_dir(cupsfilter_path_) || is_dir(cupsfilter64_path_));
}

// Only builds a name and creates no file. The process id separates programs and the counter
// separates calls: gj4711_0.tmp is followed by gj4711_1.tmp. buffer must have room for 256 bytes.
void os_class::make_temp_name(char* buffer) {
    char name[64];
    snprintf(name, sizeof name, "gj%d_%d.tmp", static_cast<int>(getpid()), temp_file_counter++);
    sc::strncpy(buffer, temp_path_, 256);
    add_path(buffer, name);
}

// Splits a command line at blanks and tabs, with quotes and backslashes as in a shell but no
// expansion of variables or patterns. The text view -t "a b" gives three words, the last one being
// a b. A quote left open runs to the end of the text.
std::vector<std::string> os_class::command_words(const char* command) {
    std::vector<std::string> words;
    std::string word;
    // Needed besides word itself: a pair of quotes with nothing between them is an empty word,
    // which word alone could not tell from no word.
    bool in_word = false;
    char quote = 0;
    for (const char* c = command ? command : ""; *c; ++c) {
        // Inside quotes blanks belong to the word. A backslash takes the next character literally
        // within double quotes, but stands for itself within single quotes.
        if (quote) {
            if (*c == quote)
                quote = 0;
            else if (*c == '\\' && quote == '"' && c[1])
                word += *++c;
            else
                word += *c;
        } else if (*c == ' ' || *c == '\t') {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            in_word = true;
            if (*c == '"' || *c == '\'')
                quote = *c;
            else if (*c == '\\' && c[1])
                word += *++c;
            else
                word += *c;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

namespace {

// Whether a program can be run: a path as it is, a name through PATH.
bool runnable(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The comparison includes the end of the text, so an empty last entry, as in "/usr/bin:", is
    // still looked at. An empty entry means the current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Checks page and browser before starting anything, so that each failure gets its own message.
// where, if given, receives the missing file for ERR_NOT_FOUND and the browser command for
// ERR_CANNOT_OPEN; on success it is not touched.
int os_class::show_help(const char* page, std::string* where) {
    std::string path(doc_path_);
    // English pages are in "html", others in a directory per language such as "html_de". language_
    // is read directly, so use_locale_ has no influence here.
    if (sc::stricmp(language_, "en") != 0)
        path += std::string("/html_") + language_ + "/" + page;
    else
        path += std::string("/html/") + page;
    // The page's file, without the anchor within it.
    std::string file = path.substr(0, path.find('#', path.size() - std::strlen(page)));
    if (access(file.c_str(), R_OK) != 0) {
        printerror("os::show_help: help page not installed: %s", file.c_str());
        if (where)
            *where = file;
        return ERR_NOT_FOUND;
    }
    // The browser setting is a command line of the administrator's: its
    // words become the browser's arguments as they are, and the page path
    // is one more. No shell sees any of it.
    std::vector<std::string> argv = command_words(browser_);
    if (argv.empty() || !runnable(argv[0])) {
        if (argv.empty())
            printerror("os::show_help: no help browser is set (GJBIN_BROWSER)");
        else
            printerror("os::show_help: help browser not found: %s", argv[0].c_str());
        if (where)
            *where = browser_;
        return ERR_CANNOT_OPEN;
    }
    argv.push_back(path);
    spawn_options opt;
    // Keeps the browser from reading input meant for this program.
    opt.stdin_path = "/dev/null";
    if (spawn_detached(argv, opt) != 0) {
        printerror("os::show_help: help browser could not be started: %s", browser_);
        if (where)
            *where = browser_;
        return ERR_CANNOT_OPEN;
    }
    return 0;
}

// Uses the process's one real-time timer, so a running set_alarm is replaced by this call.
void os_class::sleep_ms(int ms) {
    if (ms <= 0)
        return;
    install_alarm_handler();
    // Block SIGALRM while arming so that an early signal cannot be lost
    // between arming and waiting.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    sigprocmask(SIG_BLOCK, &block, &old);
    alarm_fired = 0;
    arm_timer(ms);
    // sigsuspend lets SIGALRM through and waits in one step. The loop is needed because any other
    // handled signal also ends the wait.
    sigset_t wait_mask = old;
    sigdelset(&wait_mask, SIGALRM);
    while (!alarm_fired)
        sigsuspend(&wait_mask);
    // Gives the caller its own signal mask back, including SIGALRM if that was blocked before.
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Starts a one-shot timer whose signal interrupts a blocked read or write; 0 cancels it. Only one
// can run at a time.
void os_class::set_alarm(int ms) {
    if (ms != 0) {
        install_alarm_handler();
        // Cleared before the timer starts; the other way round, a very short one could fire first
        // and its mark be erased.
        alarm_fired = 0;
        arm_timer(ms);
    } else {
        arm_timer(0);
    }
}

// Returns 0 with a line and 1 at the end of input or for a size of 0 or less. A line longer than
// size - 1 characters arrives in pieces, one per call, and only the last piece had a line break to
// remove.
int os_class::read_input_line(char* buffer, int size) {
    if (size <= 0 || !fgets(buffer, size, stdin))
        return 1;
    size_t len = strlen(buffer);
    if (len && buffer[len - 1] == '\n')
        buffer[len - 1] = 0;
    return 0;
}

void os_class::format_date(int year, int month, int day, int hour, int minute, int second,
                           char* out) {
    // A date that is none (the zero date of an ICC profile that never had
    // one) is the empty text rather than a text that looks like a date.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1) {
        out[0] = 0;
        return;
    }
    snprintf(out, 256, "%02d-%3.3s-%d %02d:%02d:%02d", day, month_names[month - 1], year, hour,
             minute, second);
}

void os_class::format_time(time_t t, char* out) {
    struct tm tm;
    localtime_r(&t, &tm);
    // struct tm counts years from 1900 and months from 0, while format_date expects calendar
    // numbers.
    format_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                out);
}

void os_class::format_now(char* out) {
    format_time(time(nullptr), out);
}

// All five values come from one reading of the clock, so they belong to the same moment even at
// midnight.
void os_class::get_date_parts(int* day, int* month, int* year, int* hour, int* minute) {
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    *day = tm.tm_mday;
    *month = tm.tm_mon + 1;
    *year = tm.tm_year + 1900;
    *hour = tm.tm_hour;
    *minute = tm.tm_min;
}

// Processor time used by this process, not time elapsed. With 1000000 ticks per second, 2345678
// ticks give 2 seconds and 345 milliseconds; the fraction is cut, not rounded.
void os_class::get_cpu_time(int* seconds, int* milliseconds) {
    clock_t c = clock();
    *seconds = static_cast<int>(c / CLOCKS_PER_SEC);
    *milliseconds = static_cast<int>((c % CLOCKS_PER_SEC) * 1000 / CLOCKS_PER_SEC);
}

// Joins the parts as /a/b/c, drops one leading slash of b and doubles each slash within it. With a
// = "x", b = "/p/q" and c = "z" the result is "/x/p//q/z". buffer must have room for 256 bytes.
void os_class::build_nested_path(char* buffer, const char* a, const char* b, const char* c) {
    std::string out = "/";
    out += a;
    out += "/";
    if (*b == '/')
        b++;
    for (const char* p = b; *p; p++) {
        // A slash that ends b is not doubled here, but the separator added after the loop follows
        // it.
        if (*p == '/' && p[1] != 0)
            out += '/';
        out += *p;
    }
    out += "/";
    out += c;
    sc::strncpy(buffer, out.c_str(), 256);
}
