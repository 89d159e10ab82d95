/*
 * Guards saves of a file with flock on a neighbouring ".lock" file, and takes stamps that show
 * whether a file changed. Both lock calls go through take, which drops a held lock, opens or makes
 * the lock file and then polls with a non-blocking flock. The descriptor becomes fd_ only after
 * flock succeeded, so fd_ >= 0 means that the lock is held. The wait time is one value shared by
 * the whole process.
 */
#include "file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os.h"
#include "safe_file.h"

namespace {
int wait_ms = 30000;
// Between two tries of a held lock.
const int poll_ms = 20;

void pause_ms(int ms) {
    // tv_nsec must stay below one billion, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep writes the time left back into t, so a signal does not lengthen the pause.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
} // namespace

file_lock::~file_lock() {
    unlock();
}

std::string file_lock::lock_path(const char* path) {
    return std::string(path ? path : "") + ".lock";
}

int file_lock::set_wait_ms(int ms) {
    int previous = wait_ms;
    // With 0, take still tries flock once, since it looks at the wait only after a try.
    wait_ms = ms < 0 ? 0 : ms;
    return previous;
}

void file_lock::unlock() {
    if (fd_ >= 0) {
        // Closing the descriptor releases the flock.
        ::close(fd_);
        fd_ = -1;
    }
}

int file_lock::lock(const char* path, bool exclusive) {
    return take(path, exclusive, false);
}

int file_lock::lock_if_possible(const char* path, bool exclusive) {
    return take(path, exclusive, true);
}

int file_lock::take(const char* path, bool exclusive, bool may_skip) {
    unlock();
    const std::string name = lock_path(path);
    // The lock file holds nothing; it is made once, with the mode of a file
    // that everyone may read, so that readers can take the shared lock.
    int fd = create_exclusive(name.c_str(), 0644);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // flock on a local file system needs no write access, so a read-only descriptor will do.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // This 0 leaves fd_ at -1; only held() tells the caller that nothing is locked.
        if (may_skip && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT))
            return 0;
        if (os_object)
            os_object->printerror("file_lock::lock: cannot open the lock file %s: %s",
                                  name.c_str(), strerror(errno));
        return ERR_CANNOT_OPEN;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (os_object)
            os_object->printerror("file_lock::lock: %s is not a regular file", name.c_str());
        return ERR_CANNOT_OPEN;
    }
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // Counts the pauses asked for, not real time: 30000 ms at 20 ms gives 1500 pauses and 1501
    // tries.
    for (int waited = 0;; waited += poll_ms) {
        if (flock(fd, operation) == 0) {
            fd_ = fd;
            return 0;
        }
        // An interrupted flock is tried again like a held lock.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (os_object)
                os_object->printerror("file_lock::lock: flock of %s failed: %s", name.c_str(),
                                      strerror(errno));
            ::close(fd);
            return ERR_CANNOT_OPEN;
        }
        if (waited >= wait_ms)
            break;
        pause_ms(poll_ms);
    }
    ::close(fd);
    if (os_object)
        os_object->printerror("file_lock::lock: another program holds %s; gave up waiting",
                              name.c_str());
    return ERR_BUSY;
}

file_stamp file_stamp::of(const char* path) {
    file_stamp s;
    struct stat st;
    // Any failure of stat, not just a missing file, gives the default stamp with exists false.
    if (!path || stat(path, &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

bool file_stamp::settled(const struct timespec& now, long long settle_ms) const {
    auto ns = [](const struct timespec& t) {
        return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    };
    // With now at 100 s and settle_ms 2000 the limit is 98 s: a time of exactly 98 s is not
    // settled yet, nor is one in the future.
    const long long limit = ns(now) - settle_ms * 1000000LL;
    return ns(mtime) < limit && ns(ctime) < limit;
}

bool file_stamp::same_as(const file_stamp& o) const {
    if (exists != o.exists)
        return false;
    // Two missing files count as the same; their other fields say nothing.
    if (!exists)
        return true;
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
}
