#include "safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os.h"

namespace {
std::string random_suffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rand());
    }
    std::string s;
    for (unsigned char b : bytes)
        s += letters[b % (sizeof letters - 1)];
    return s;
}

void log_error(const char* what, const std::string& path) {
    if (os_object)
        os_object->printerror("safe_file_writer::%s: %s: %s", what, path.c_str(), strerror(errno));
}
} // namespace

int create_exclusive(const char* path, mode_t mode) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    // The umask must not change the mode the caller asked for.
    if (fchmod(fd, mode) != 0) {
        int e = errno;
        ::close(fd);
        unlink(path);
        errno = e;
        return -1;
    }
    return fd;
}

safe_file_writer::~safe_file_writer() {
    discard();
}

int safe_file_writer::open(const char* path, mode_t mode) {
    discard();
    error_ = 0;
    target_ = path;
    std::string dir, base;
    size_t slash = target_.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = target_;
    } else {
        dir = slash == 0 ? "/" : target_.substr(0, slash);
        base = target_.substr(slash + 1);
    }
    for (int attempt = 0; attempt < 16; attempt++) {
        temp_ = dir + "/." + base + "." + random_suffix();
        fd_ = create_exclusive(temp_.c_str(), mode);
        if (fd_ >= 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    log_error("open", target_);
    temp_.clear();
    return ERR_CANNOT_OPEN;
}

int safe_file_writer::write(const void* data, size_t length) {
    if (fd_ < 0 || error_)
        return ERR_SYSCALL;
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd_, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            log_error("write", target_);
            error_ = ERR_SYSCALL;
            return error_;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int safe_file_writer::puts(const char* text) {
    return write(text, strlen(text));
}

int safe_file_writer::vprintf(const char* format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        error_ = ERR_SYSCALL;
        return error_;
    }
    if (static_cast<size_t>(n) < sizeof small)
        return write(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), format, ap);
    return write(big.data(), static_cast<size_t>(n));
}

int safe_file_writer::printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = vprintf(format, ap);
    va_end(ap);
    return rc;
}

int safe_file_writer::set_owner(uid_t uid, gid_t gid) {
    if (fd_ < 0 || fchown(fd_, uid, gid) != 0) {
        log_error("set_owner", target_);
        error_ = ERR_SYSCALL;
        return error_;
    }
    return 0;
}

void safe_file_writer::try_owner(uid_t uid, gid_t gid) {
    if (fd_ < 0 || fchown(fd_, uid, gid) == 0)
        return;
    // Keep at least the group where the writer belongs to it.
    int ignored = fchown(fd_, static_cast<uid_t>(-1), gid);
    (void)ignored;
}

int safe_file_writer::commit() {
    if (fd_ < 0)
        return ERR_CANNOT_OPEN;
    if (!error_ && fsync(fd_) != 0) {
        log_error("commit", target_);
        error_ = ERR_SYSCALL;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !error_) {
        log_error("commit", target_);
        error_ = ERR_SYSCALL;
    }
    if (!error_ && rename(temp_.c_str(), target_.c_str()) != 0) {
        log_error("commit", target_);
        error_ = ERR_SYSCALL;
    }
    if (error_) {
        unlink(temp_.c_str());
        temp_.clear();
        return error_;
    }
    temp_.clear();
    return 0;
}

void safe_file_writer::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

int safe_write_file(const char* path, mode_t mode, const void* data, size_t length) {
    safe_file_writer w;
    int rc = w.open(path, mode);
    if (rc)
        return rc;
    rc = w.write(data, length);
    if (rc)
        return rc;
    return w.commit();
}

int safe_write_file(const char* path, mode_t mode, const std::string& content) {
    return safe_write_file(path, mode, content.data(), content.size());
}
