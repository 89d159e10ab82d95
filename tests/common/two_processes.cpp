/*
 * Forks a child per step and synchronises them with two kinds of pipe. The go pipe is shared and
 * carries no data: closing its last write end releases the waiting children together. A report
 * pipe per child brings back a ready byte and then the int result. One deadline covers both
 * phases, and the children that were started are reaped before run_at_once returns.
 */
#include "two_processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Reads exactly length bytes before the deadline; false otherwise.
bool read_all(int fd, void* data, size_t length, long deadline) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        // Worked out anew on each pass, so interrupted calls and short reads do not extend the
        // deadline.
        long left = deadline - now_ms();
        if (left <= 0)
            return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        int r = poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        ssize_t n = read(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void write_all(int fd, const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        length -= static_cast<size_t>(n);
    }
}

} // namespace

std::vector<int> run_at_once(const std::vector<process_step>& steps, int timeout_ms) {
    std::vector<int> results(steps.size(), INT_MIN);
    int go[2];
    if (pipe(go) != 0)
        return results;
    struct child {
        pid_t pid = -1;
        int ready = -1; // the child writes one byte when ready, then its result
    };
    std::vector<child> children(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        int report[2];
        if (pipe(report) != 0)
            break;
        pid_t pid = fork();
        if (pid == 0) {
            // A child that kept this write end would hold the go pipe open and never see the end
            // of file that releases it.
            close(go[1]);
            close(report[0]);
            auto start = [&] {
                char ready = 1;
                write_all(report[1], &ready, 1);
                char c;
                // Released when the parent closes its end of the pipe.
                while (read(go[0], &c, 1) < 0 && errno == EINTR) {
                }
            };
            int result = steps[i](start);
            // A step that skipped start() has the first byte of this result taken as its ready
            // byte; with a 4-byte int, 3 bytes remain, read_all meets end of file and the slot
            // stays INT_MIN.
            write_all(report[1], &result, sizeof result);
            // No exit handlers of the test program run in the copy.
            _exit(0);
        }
        // With the parent's copy closed, a child's exit shows up as end of file in read_all.
        close(report[1]);
        if (pid < 0) {
            close(report[0]);
            break;
        }
        children[i].pid = pid;
        children[i].ready = report[0];
    }
    close(go[0]);
    const long deadline = now_ms() + timeout_ms;
    bool all_ready = true;
    for (child& c : children) {
        char ready = 0;
        if (c.pid < 0 || !read_all(c.ready, &ready, 1, deadline))
            all_ready = false;
    }
    // Everyone at the start line (or some never will be): release them all.
    close(go[1]);
    for (size_t i = 0; i < children.size(); ++i) {
        child& c = children[i];
        if (c.pid < 0)
            continue;
        int result = 0;
        // One process that failed to get ready voids the whole run: no result is read and the
        // slots stay INT_MIN.
        if (all_ready && read_all(c.ready, &result, sizeof result, deadline))
            results[i] = result;
        close(c.ready);
        int status = 0;
        // Zero means still running. A child that has reported is about to exit and is waited for;
        // one without a result is killed first so that the blocking wait can end.
        if (waitpid(c.pid, &status, WNOHANG) == 0) {
            if (results[i] == INT_MIN)
                kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
        }
    }
    return results;
}
