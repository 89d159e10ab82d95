#include "fuzz_env.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/os.h"

fuzz_root& fuzz_env() {
    static fuzz_root* root = [] {
        // Every write of the safe writer ends with fsync: on tmpfs that costs
        // nothing, so the fuzzer keeps its pace.
        struct stat st;
        if (!getenv("TMPDIR") && stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode))
            setenv("TMPDIR", "/dev/shm", 1);
        auto* r = new fuzz_root;
        r->start();
        // libFuzzer never tears the target down, so the root (on RAM when
        // on tmpfs) would outlive every run and every fork-mode job: it goes
        // when the process exits normally. A crashing input leaves it.
        atexit([] { fuzz_env().remove_root(); });
        // Parsers log every complaint; the fuzzer would spend its time there.
        // GJ_FUZZ_LOG=1 keeps the log on stderr, to follow one input.
        os_object->set_logstream(getenv("GJ_FUZZ_LOG") ? stderr : fopen("/dev/null", "w"));
        return r;
    }();
    return *root;
}

void fuzz_write(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
}

namespace {

void send_all(int fd, const uint8_t* data, size_t size) {
    // Inputs beyond what the socket holds are cut: the fuzzer's inputs are
    // a few kilobytes, far below it.
    size_t done = 0;
    while (done < size) {
        ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
}

} // namespace

fuzz_link::fuzz_link(const uint8_t* data, size_t size, bool after_request) {
    port_class::set_clock(&clock_);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        abort();
    printer_fd_ = fds[1];
    if (after_request) {
        printer_ = std::thread([fd = printer_fd_, data, size] {
            char first;
            // The host's first byte, or the end when it closes without one.
            if (recv(fd, &first, 1, MSG_PEEK) > 0)
                send_all(fd, data, size);
        });
    } else {
        send_all(printer_fd_, data, size);
    }
    host_ = fdopen(fds[0], "r+b");
    if (!host_ || port.open(host_) != 0)
        abort();
}

fuzz_link::~fuzz_link() {
    port.close();
    fclose(host_);
    if (printer_.joinable())
        printer_.join();
    close(printer_fd_);
    port_class::set_clock(nullptr);
}

fuzz_records::fuzz_records(const char* module, const char* model, int param0, int type) {
    memset(&doc, 0, sizeof doc);
    memset(&control, 0, sizeof control);
    strncpy(doc.module, module, sizeof doc.module - 1);
    strncpy(doc.id, model, sizeof doc.id - 1);
    doc.param[0] = param0;
    control.type = type;
}

void fuzz_records::run(printer_class& drv, fuzz_link& link, int ms, int step) {
    memset(&status, 0xFF, sizeof status);
    status[CS_STEP] = step;
    status[CS_ANSWER] = 0;
    drv.set_timeout(ms);
    if (drv.begin_control(&link.port, &doc, &control) != 0)
        abort();
    drv.printer_control(&status);
    drv.end_control();
}
