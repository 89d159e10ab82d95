// port_class: opening, closing and the cached pass outputs.
#include "drivers/port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/support.h"

namespace {

// Job files in the working directory: created or truncated, but never
// through a symbolic link planted there.
FILE* open_job_file(const char* name) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "wb");
    // When fdopen fails it has not taken over the descriptor, so it must be closed here or it
    // would leak.
    if (!f)
        ::close(fd);
    return f;
}

port_clock system_clock;
// Shared by every port in the process. It is never null, because set_clock turns null back into
// system_clock, so now_ms and the pauses can use it unchecked.
port_clock* current_clock = &system_clock;

long long now_ms() {
    return current_clock->now_ms();
}

} // namespace

long long port_clock::now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 5 s and 250999999 ns give 5250. The cast comes first so
    // that the multiplication is done in 64 bits.
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// (nanosleep rather than the alarm timer: the deadlines of the port rest on
// poll, so no signal is involved.)
void port_clock::pause_ms(int ms) {
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the unslept rest back into the same
    // struct, so after a signal the loop sleeps only what is left.
    struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void port_class::set_clock(port_clock* clock) {
    current_clock = clock ? clock : &system_clock;
}

port_class::port_class()
    : backchannel_(-1), pass_count_(0), owns_files_(0), callback_mode_(0), callback_(nullptr),
      callback_arg_(nullptr), info_(nullptr) {
    // alloc_cache, close and write_stream tell an unused pass by its null pointers, so all of them
    // must be set before any other call.
    for (int i = 0; i < PORT_MAX_PASSES; i++) {
        pass_[i] = nullptr;
        cache_[i] = nullptr;
        cache_fill_[i] = 0;
        pass_bytes_[i] = 0;
    }
}

// Bytes still cached are written out here, but a failure can't be reported; a caller that needs
// the result calls close first. The information file has its own lifetime and isn't touched by
// close.
port_class::~port_class() {
    close();
    if (info_)
        info_close();
}

FILE* port_class::get_stream(int pass) const {
    return (pass >= 0 && pass < PORT_MAX_PASSES) ? pass_[pass] : nullptr;
}

// A stream passed in stays the caller's, and close leaves it open. With null the port creates
// out.prn and records in owns_files_ that it must close it.
int port_class::open(FILE* stream) {
    if (!stream) {
        stream = open_job_file("out.prn");
        if (!stream) {
            os_object->printerror("port_class::open could not open file");
            return ERR_BUSY;
        }
        owns_files_ = 1;
    }
    pass_[0] = stream;
    callback_mode_ = 0;
    pass_count_ = 1;
    pass_bytes_[0] = 0;
    return alloc_cache(0);
}

// No stream is set for pass 0, so output goes through the same cache but ends in the callback, and
// pass_fd reports no descriptor.
int port_class::open_callback(port_callback function, void* argument) {
    callback_mode_ = 1;
    callback_ = function;
    callback_arg_ = argument;
    pass_count_ = 1;
    pass_bytes_[0] = 0;
    return alloc_cache(0);
}

// Adds passes 1 to n - 1 to the already open pass 0; n = 3 creates out1.prn and out2.prn. On
// failure pass_count_ keeps its old value.
int port_class::begin_multipass(int n) {
    if (n < 2 || n > PORT_MAX_PASSES) {
        os_object->printerror("port_class::begin_multipass wrong pass number");
        return ERR_INVALID;
    }
    for (int p = 1; p < n; p++) {
        char name[32];
        snprintf(name, sizeof name, "out%d.prn", p);
        FILE* f = open_job_file(name);
        int rc = 0;
        if (!f) {
            os_object->printerror("port_class::begin_multipass could not open file");
            rc = ERR_BUSY;
        } else {
            pass_[p] = f;
            pass_bytes_[p] = 0;
            rc = alloc_cache(p);
        }
        // The cleanup includes pass p itself, because its file may be open when only the cache
        // allocation failed.
        if (rc != 0) {
            // Leave the port as it was: only pass 0 open.
            for (int q = 1; q <= p; q++) {
                free_cache(q);
                if (pass_[q])
                    fclose(pass_[q]);
                pass_[q] = nullptr;
            }
            return rc;
        }
    }
    // Raised only after every pass has its file and cache, since write and close use this count as
    // the range of usable passes.
    pass_count_ = n;
    return 0;
}

int port_class::end_multipass() {
    return 0;
}

int port_class::close() {
    int result = 0;
    // Caches must be written out before the streams are closed. After a failure the loop goes on,
    // so the other passes still get their bytes and their memory is freed.
    for (int p = 0; p < pass_count_; p++) {
        int rc = flush_cache(p);
        if (rc != 0 && result == 0)
            result = rc;
        free_cache(p);
    }
    for (int p = 0; p < PORT_MAX_PASSES; p++) {
        // Passes 1 to 7 are always the port's own files; pass 0 only when
        // the port opened it.
        if (pass_[p] && (p > 0 || owns_files_)) {
            // fclose can report a write error of its own; it becomes the result only if no earlier
            // error was kept.
            if (fclose(pass_[p]) != 0 && result == 0)
                result = ERR_SYSCALL;
        }
        pass_[p] = nullptr;
    }
    owns_files_ = 0;
    // With no passes left, a later write is refused until the port is opened again, and a second
    // close finds nothing to do.
    pass_count_ = 0;
    callback_mode_ = 0;
    return result;
}

// An existing cache is kept and just marked empty, so bytes waiting in it are discarded; flush
// first if they matter.
int port_class::alloc_cache(int pass) {
    if (!cache_[pass]) {
        cache_[pass] =
            (unsigned char*)support_object->memalloc(PORT_CACHE_SIZE, "port_c::alloc_c(cache)");
        if (!cache_[pass]) {
            os_object->printerror("port_class::alloc_cache: out of memory");
            return ERR_NO_MEMORY;
        }
    }
    cache_fill_[pass] = 0;
    return 0;
}

void port_class::free_cache(int pass) {
    if (cache_[pass])
        support_object->memfree(cache_[pass]);
    cache_[pass] = nullptr;
    cache_fill_[pass] = 0;
}

uint64_t port_class::get_pass_bytes(int pass) {
    if (pass < 0 || pass >= pass_count_) {
        os_object->printerror("port_class::write wrong pass number");
        return 0;
    }
    return pass_bytes_[pass];
}

int port_class::write(int pass, const void* data, int length) {
    if (pass < 0 || pass >= pass_count_) {
        os_object->printerror("port_class::write wrong pass number");
        return ERR_INVALID;
    }
    if (length <= 0)
        return 0;
    pass_bytes_[pass] += (uint64_t)length;
    int rc = 0;
    // A pass whose cache was freed still works, with each write going straight to the output.
    if (!cache_[pass])
        return write_stream(pass, data, length);
    // With 16000 bytes cached, 500 more would make 16500, over 16384, so the cache is written out
    // and the 500 start a new one. A block of 20000 can never fit and goes out directly, but only
    // after the older bytes, which keeps the order.
    if (cache_fill_[pass] + length > PORT_CACHE_SIZE) {
        rc = flush_cache(pass);
        if (length > PORT_CACHE_SIZE)
            return rc != 0 ? rc : write_stream(pass, data, length);
    }
    memcpy(cache_[pass] + cache_fill_[pass], data, (size_t)length);
    cache_fill_[pass] += length;
    return rc;
}

unsigned char* port_class::reserve(int pass, int* room) {
    if (pass < 0 || pass >= pass_count_ || !cache_[pass]) {
        *room = 0;
        return nullptr;
    }
    *room = PORT_CACHE_SIZE - cache_fill_[pass];
    // The pointer holds only until the next write or flush of this pass, which can move the fill
    // position.
    return cache_[pass] + cache_fill_[pass];
}

int port_class::commit(int pass, int length) {
    // The room is worked out again from the current fill: with 16000 bytes cached, 384 can be
    // committed and 385 are refused. Comparing by subtraction avoids overflow for a huge length.
    if (pass < 0 || pass >= pass_count_ || !cache_[pass] || length < 0 ||
        length > PORT_CACHE_SIZE - cache_fill_[pass]) {
        os_object->printerror("port_class::commit: %d bytes past the reserved room", length);
        return ERR_INVALID;
    }
    cache_fill_[pass] += length;
    pass_bytes_[pass] += (uint64_t)length;
    return 0;
}

int port_class::flush(int pass) {
    return flush_cache(pass);
}

int port_class::flush_cache(int pass) {
    if (pass < 0 || pass >= PORT_MAX_PASSES || !cache_[pass] || cache_fill_[pass] == 0)
        return 0;
    int n = cache_fill_[pass];
    // Emptied before the write, so bytes of a failed write are not sent a second time by the next
    // flush.
    cache_fill_[pass] = 0;
    return write_stream(pass, cache_[pass], n);
}

// Unbuffered write of a pass: the callback, or the stream flushed at once.
int port_class::write_stream(int pass, const void* data, int length) {
    if (callback_mode_)
        return callback_ ? callback_((const unsigned char*)data, length, callback_arg_)
                         : ERR_INVALID;
    FILE* f = pass_[pass];
    if (!f)
        return ERR_SYSCALL;
    size_t done = fwrite(data, 1, (size_t)length, f);
    // Both results count, since fwrite may only have filled the stream's buffer and the device
    // error then shows up in fflush. clearerr lets a later write start without the old error flag.
    if (fflush(f) != 0 || done != (size_t)length) {
        clearerr(f);
        return ERR_SYSCALL;
    }
    return 0;
}

int port_class::write_direct(int pass, const void* data, int length) {
    if (pass < 0 || pass >= pass_count_) {
        os_object->printerror("port_class::write wrong pass number");
        return ERR_INVALID;
    }
    // Bytes still in the cache go first so the printer sees them in order.
    int rc = flush_cache(pass);
    if (rc != 0)
        return rc;
    return write_stream(pass, data, length);
}

// Gives -1 wherever there is no real descriptor, which read_once turns into EBADF.
int port_class::pass_fd(int pass) const {
    if (callback_mode_ || pass < 0 || pass >= PORT_MAX_PASSES || !pass_[pass])
        return -1;
    return fileno(pass_[pass]);
}

int port_class::write_timeout(const void* data, int length, int ms) {
    if (pass_count_ < 1) {
        os_object->printerror("port_class::write wrong pass number");
        return ERR_INVALID;
    }
    if (length <= 0)
        return 0;
    int written = 0;
    if (callback_mode_) {
        // The callback reports only success or failure, so it counts as all length bytes or none.
        if (flush_cache(0) == 0)
            written = callback_ && callback_((const unsigned char*)data, length, callback_arg_) == 0
                          ? length
                          : 0;
    } else if (pass_[0] && fflush(pass_[0]) == 0) {
        // The cached bytes go first and share the time-out: on a printer
        // that has stopped taking data they must not block without bound.
        long long deadline = now_ms() + ms;
        // Writes from here on go around the stream, so its own buffer had to be flushed first or
        // its bytes would arrive after these.
        int fd = fileno(pass_[0]);
        int cached = cache_[0] ? cache_fill_[0] : 0;
        cache_fill_[0] = 0;
        if (cached == 0 || write_fd_until(fd, cache_[0], cached, ms) == cached) {
            long long left = deadline - now_ms();
            // The check for left > 0 matters because write_fd_until takes 0 as "no limit": a
            // deadline just used up by the cached bytes would otherwise become an endless wait.
            if (ms <= 0 || left > 0)
                written = write_fd_until(fd, data, length, ms <= 0 ? 0 : (int)left);
        }
    }
    if (written < length) {
        os_object->printerror("port_class::write_timeout: write failed (timeout=%d)", ms);
        return ERR_TIMEOUT;
    }
    return 0;
}

// Writes until everything is out or ms milliseconds have passed (ms <= 0:
// no limit). The descriptor is non-blocking for the duration, so no single
// write can outlast the deadline when the device takes only part of it.
int port_class::write_fd_until(int fd, const void* data, int length, int ms) {
    int flags = fcntl(fd, F_GETFL);
    bool timed = ms > 0;
    // The flags belong to the open file that the stream also uses, so they are put back at the
    // end; left non-blocking, later buffered writes could fail on a busy device.
    bool nonblocking = timed && flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    long long deadline = now_ms() + ms;
    const char* p = (const char*)data;
    int written = 0;
    while (written < length) {
        if (timed) {
            long long left = deadline - now_ms();
            if (left <= 0)
                break;
            pollfd pfd = {fd, POLLOUT, 0};
            int pr = poll(&pfd, 1, (int)left);
            if (pr < 0 && errno == EINTR)
                continue;
            if (pr <= 0)
                break;
        }
        ssize_t n = ::write(fd, p + written, (size_t)(length - written));
        if (n < 0) {
            // In a timed write EAGAIN leads back to poll, which waits for room within the same
            // deadline.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break;
        }
        // A device may take only part: after 1000 of 4096 bytes the next write starts at offset
        // 1000 with 3096 left.
        written += (int)n;
    }
    if (nonblocking)
        fcntl(fd, F_SETFL, flags);
    return written;
}

// One wait of at most ms milliseconds for readable bytes, then one read.
int port_class::read_once(void* buffer, int length, int ms) {
    int fd = pass_fd(0);
    if (fd < 0) {
        errno = EBADF;
        return 0;
    }
    // A zero or negative ms still polls once without waiting, so bytes already there are read.
    long long deadline = now_ms() + (ms > 0 ? ms : 0);
    for (;;) {
        long long left = deadline - now_ms();
        pollfd pfd = {fd, POLLIN, 0};
        int pr = poll(&pfd, 1, left > 0 ? (int)left : 0);
        if (pr < 0 && errno == EINTR)
            continue;
        // The return value is 0 for every failure, so errno carries the reason; read_exact relies
        // on ETIMEDOUT to tell a quiet printer from a lost one.
        if (pr == 0)
            errno = ETIMEDOUT;
        if (pr <= 0)
            return 0;
        // A hang-up or end of file is not a time-out: callers waiting for
        // more must not spin on it.
        if (!(pfd.revents & POLLIN)) {
            errno = EIO;
            return 0;
        }
        ssize_t n = ::read(fd, buffer, (size_t)length);
        if (n < 0 && errno == EINTR)
            continue;
        // read leaves errno alone at end of file, so it is set here; an old ETIMEDOUT would
        // mislead the caller.
        if (n == 0)
            errno = EIO;
        return n > 0 ? (int)n : 0;
    }
}

int port_class::read_timeout(void* buffer, int length, int ms) {
    if (callback_mode_) {
        os_object->printerror("port_class::read_timeout: not supported for callback");
        return 0;
    }
    if (length <= 0)
        return 0;
    // With ms = 1000 and a silent printer this takes about 2200 ms: two pauses of 100 and two full
    // waits. The first read that brings anything ends it, even with fewer than length bytes.
    for (int attempt = 0; attempt < 2; attempt++) {
        // A short pause lets a reply that has begun to arrive come whole.
        current_clock->pause_ms(100);
        int n = read_once(buffer, length, ms);
        if (n > 0)
            return n;
    }
    os_object->printerror("port_class::read_timeout: nothing read (timeout=%d errno=%d)", ms,
                          errno);
    return 0;
}

int port_class::read_exact(void* buffer, int length, int ms) {
    if (callback_mode_) {
        os_object->printerror("port_class::read_timeout: not supported for callback");
        return 0;
    }
    long long deadline = now_ms() + ms;
    int got = 0;
    while (got < length) {
        long long left = deadline - now_ms();
        if (left <= 0)
            break;
        // Each read gets only the time and space still left: if 3 of 8 bytes came, the next asks
        // for 5 at offset 3.
        int n = read_once((char*)buffer + got, length - got, (int)left);
        if (n <= 0 && errno != ETIMEDOUT) {
            // End of file or a hang-up: wait out nothing more than a tick.
            current_clock->pause_ms(5);
            continue;
        }
        // After a time-out n is 0, so nothing is added and the loop ends at its deadline check.
        got += n;
    }
    return got;
}

int port_class::read_backchannel(void* buffer, int length, int ms) {
    // Descriptor 0 counts as no back channel, like the -1 set by the constructor.
    if (backchannel_ <= 0 || length <= 0)
        return 0;
    pollfd pfd = {backchannel_, POLLIN, 0};
    long long deadline = now_ms() + (ms > 0 ? ms : 0);
    for (;;) {
        long long left = deadline - now_ms();
        int pr = poll(&pfd, 1, left > 0 ? (int)left : 0);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0)
            return 0;
        ssize_t n = ::read(backchannel_, buffer, (size_t)length);
        // End of file and read errors return 0 just as a time-out does, so the caller can't tell
        // them apart by the count.
        return n > 0 ? (int)n : 0;
    }
}
