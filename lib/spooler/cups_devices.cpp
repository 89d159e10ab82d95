// Device discovery: the CUPS backends of the backend directory are run
// without arguments, the way the CUPS server itself asks them for devices,
// and the device lines they write fill the settings object's device list.
#include <dirent.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/os.h"
#include "foundation/spawn.h"
#include "foundation/support.h"
#include "settings/prefs.h"
#include "spooler/cups.h"

namespace {

// The only backends run, by exact name: the CUPS USB and SNMP backends and
// the package's own two USB backends.
const char* const discovery_backends[] = {"usb", "usbgb", "gusb", "snmp"};

bool is_discovery_backend(const char* name) {
    for (const char* b : discovery_backends)
        if (std::strcmp(name, b) == 0)
            return true;
    return false;
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

long long monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Copies the text between from and to (exclusive) into out, cut to size - 1.
void copy_span(char* out, int size, const char* from, const char* to) {
    int n = static_cast<int>(to - from);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, from, n);
    out[n] = 0;
}

// The text after the next double quote from p up to the following one (or
// the end of the line); p moves past the closing quote. Empty when there is
// no opening quote.
void next_quoted(const char*& p, const char** begin, const char** end) {
    const char* open = std::strchr(p, '"');
    if (!open) {
        *begin = *end = p + std::strlen(p);
        p = *end;
        return;
    }
    *begin = open + 1;
    const char* close = std::strchr(*begin, '"');
    *end = close ? close : *begin + std::strlen(*begin);
    p = close ? close + 1 : *end;
}

} // namespace

int cups_class::internal_enum_devices() {
    if (libcups_loaded == 1 && prefs() && prefs()->is_admin())
        scan_devices();
    return 0;
}

int cups_class::scan_devices() {
    device_entry* devices = prefs()->device_array();
    if (!devices)
        return 0;
    char directory[256];
    support_class::strncpy(directory, os_object->get_cupsbackend_path(), sizeof directory);

    char names[CUPS_MAX_BACKENDS][CUPS_BACKEND_NAME + 1];
    int name_count = 0;
    if (DIR* dir = opendir(directory)) {
        while (name_count < CUPS_MAX_BACKENDS) {
            struct dirent* e = readdir(dir);
            if (!e)
                break;
            if (!is_ascii_letter(e->d_name[0]) || !is_discovery_backend(e->d_name))
                continue;
            support_class::strncpy(names[name_count++], e->d_name, CUPS_BACKEND_NAME + 1);
        }
        closedir(dir);
    }

    int count = 0;
    for (int i = 0; i < name_count; ++i) {
        char path[256];
        support_class::strncpy(path, directory, sizeof path);
        if (os_class::add_path(path, names[i]) != 0)
            continue; // a cut path would run another program
        int fd = -1;
        pid_t pid = -1;
        if (run_backend(path, &fd, &pid) != 0)
            continue;
        long long deadline = monotonic_ms() + backend_timeout_ms_;
        char line[CUPS_BACKEND_LINE + 1];
        int n;
        while ((n = read_line(fd, line, CUPS_BACKEND_LINE, deadline)) > 0)
            parse_device_line(line, names[i], &count);
        if (n < 0 && monotonic_ms() >= deadline)
            os_object->printerror("cups::scan_devices: backend %s did not finish in time",
                                  names[i]);
        finish_backend(fd, pid);
    }
    prefs()->set_num_devices(count);
    return 0;
}

void cups_class::parse_device_line(const char* line, const char* backend, int* count) {
    const char* p;
    if (std::strncmp(line, "direct ", 7) == 0)
        p = line + 7;
    else if (std::strncmp(line, "network ", 8) == 0)
        p = line + 8;
    else
        return;
    while (*p == ' ')
        ++p;
    const char* uri = p;
    while (*p && *p != ' ')
        ++p;
    const char* uri_end = p;
    const char *model, *model_end, *info, *info_end;
    next_quoted(p, &model, &model_end);
    next_quoted(p, &info, &info_end);
    if (model_end - model == 7 && support_class::strnicmp(model, "Unknown", 7) == 0)
        return;
    if (*count >= DEVICE_MAX_ENTRIES)
        return; // the list is full; the rest of the output is read and ignored
    device_entry& d = prefs()->device_array()[*count];
    copy_span(d.info, DEVICE_INFO_SIZE, info, info_end);
    // make and model, " (", the backend's name and ")", all within 127
    // characters like the info text
    std::string mm(model, model_end);
    mm += std::string(" (") + backend + ")";
    support_class::strncpy(d.make_and_model, mm.c_str(), DEVICE_INFO_SIZE);
    copy_span(d.uri, DEVICE_INFO_SIZE, uri, uri_end);
    ++*count;
}

int cups_class::run_backend(const char* path, int* fd, pid_t* pid) {
    // The backend's only argument is its own name; the program is started
    // from its full path, without a PATH search.
    const char* slash = std::strrchr(path, '/');
    char* argv[] = {const_cast<char*>(slash ? slash + 1 : path), nullptr};
    return start_backend(path, argv, fd, pid);
}

int cups_class::start_backend(const char* path, char* const argv[], int* fd, pid_t* pid) {
    *fd = -1;
    *pid = -1;
    std::vector<std::string> args;
    for (int i = 0; argv && argv[i]; ++i)
        args.push_back(argv[i]);
    if (args.empty())
        args.push_back(path);
    // Standard input and standard error on /dev/null, standard output into
    // the pipe: no stream of the child stays closed, so no file the backend
    // opens can take the place of one; nothing else of the parent is
    // inherited.
    spawn_options options;
    options.stdin_path = "/dev/null";
    options.stderr_path = "/dev/null";
    options.program = path;
    int read_end = -1;
    int child = -1;
    int r = spawn_start(args, options, &read_end, &child);
    if (r != 0)
        return r;
    *fd = read_end;
    *pid = child;
    return 0;
}

int cups_class::read_line(int fd, char* buffer, int max, long long deadline_ms) {
    int n = 0;
    for (;;) {
        if (deadline_ms > 0) {
            long long left = deadline_ms - monotonic_ms();
            if (left <= 0)
                return -1;
            struct pollfd pfd = {fd, POLLIN, 0};
            int r = poll(&pfd, 1, static_cast<int>(left > 60000 ? 60000 : left));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return -1;
            if (r == 0)
                continue; // the deadline is checked again above
        }
        char c;
        ssize_t r = ::read(fd, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            return 0; // end of input; an unfinished line is dropped
        if (c == '\n' || c == 0) {
            buffer[n] = 0;
            return n + 1;
        }
        buffer[n++] = c;
        if (n >= max) {
            // An over-long line ends here; the rest is read as the next line.
            buffer[n] = 0;
            return n + 1;
        }
    }
}

void cups_class::finish_backend(int fd, pid_t pid) {
    if (fd >= 0)
        ::close(fd);
    // A backend that is still running a second after its output was read to
    // the end or past its time is ended; every child is waited for.
    if (pid > 0)
        spawn_finish(pid, 1000);
}
