/*
 * Replaces a file as a whole or leaves it as it was. Data goes into a hidden temporary file beside
 * the target, and a rename at commit puts it in place, so a reader of the path sees either the old
 * content or the new. The calls run open or open_replacing, then any writes and owner changes,
 * then commit; discard, also run by the destructor, drops whatever was not committed. A failed
 * write or set_owner is remembered in error_, so a caller may check only the result of commit.
 */
#include "safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "os.h"

namespace {
const char suffix_letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const size_t suffix_length = 8;
// A temporary file this old belongs to a save that was killed before it could
// clean up; one that is younger may belong to a save still running.
const time_t stale_seconds = 300;

// The modulus is 62, as sizeof also counts the closing NUL: byte 200 gives index 14, the letter
// "o". The rand() fallback may repeat a name, which the exclusive create in open() detects.
std::string random_suffix() {
    unsigned char bytes[suffix_length];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rand());
    }
    std::string s;
    for (unsigned char b : bytes)
        s += suffix_letters[b % (sizeof suffix_letters - 1)];
    return s;
}

// Reads errno, so call it before anything else can change it.
void log_error(const char* what, const std::string& path) {
    if (os_object)
        os_object->printerror("safe_file_writer::%s: %s: %s", what, path.c_str(), strerror(errno));
}
} // namespace

// Returns a descriptor, or -1 with errno set. O_EXCL makes an existing name fail with EEXIST,
// which open() relies on to try another suffix.
int create_exclusive(const char* path, mode_t mode) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    // The umask must not change the mode the caller asked for.
    if (fchmod(fd, mode) != 0) {
        // close and unlink may overwrite errno, and the caller needs the reason fchmod failed.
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

// Removes the temporary files that earlier, killed saves of dir/base left:
// regular files named "." base "." and eight letters of the writer's own
// alphabet, untouched for a while.
static void remove_stale_temporaries(const std::string& dir, const std::string& base) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    const std::string prefix = "." + base + ".";
    const time_t now = time(nullptr);
    while (struct dirent* e = readdir(d)) {
        const char* name = e->d_name;
        size_t length = strlen(name);
        // For base "system.cfg" the prefix has 12 characters, so only names of exactly 20 go on.
        if (length != prefix.size() + suffix_length ||
            prefix.compare(0, prefix.size(), name, prefix.size()) != 0)
            continue;
        // Spares a user's own file such as ".system.cfg.backup-1": the hyphen is not in the
        // alphabet.
        if (strspn(name + prefix.size(), suffix_letters) != suffix_length)
            continue;
        struct stat st;
        // A symbolic link is judged as itself, not as its target, and so is skipped as not
        // regular.
        if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_mtime > now - stale_seconds)
            continue;
        if (unlinkat(dirfd(d), name, 0) == 0 && os_object)
            os_object->printlogfile("safe_file_writer: removed %s/%s, left by an earlier save",
                                    dir.c_str(), name);
    }
    closedir(d);
}

int safe_file_writer::open(const char* path, mode_t mode) {
    discard();
    error_ = 0;
    target_ = path ? path : "";
    if (target_.empty() || target_.back() == '/') {
        // No file name (a path that did not fit was emptied by its builder).
        errno = ENOENT;
        log_error("open", target_);
        return ERR_CANNOT_OPEN;
    }
    std::string dir, base;
    size_t slash = target_.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = target_;
    } else {
        // The temporary file must share the target's directory, since rename cannot cross file
        // systems. "/etc/a.cfg" splits into "/etc" and "a.cfg"; "/a.cfg" keeps "/" as its
        // directory.
        dir = slash == 0 ? "/" : target_.substr(0, slash);
        base = target_.substr(slash + 1);
    }
    remove_stale_temporaries(dir, base);
    for (int attempt = 0; attempt < 16; attempt++) {
        temp_ = dir + "/." + base + "." + random_suffix();
        fd_ = create_exclusive(temp_.c_str(), mode);
        if (fd_ >= 0)
            return 0;
        // Only a name clash is worth another suffix; other errors would come back each time.
        if (errno != EEXIST)
            break;
    }
    log_error("open", target_);
    // After a clash temp_ names a file of someone else, which discard() would otherwise unlink.
    temp_.clear();
    return ERR_CANNOT_OPEN;
}

// Loops because the system may accept only part of the data. After one failure later calls write
// nothing, so no text can follow a gap.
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
    // The first vsnprintf uses up its argument list, and a long text needs a second pass over ap.
    va_list copy;
    va_copy(copy, ap);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        error_ = ERR_SYSCALL;
        return error_;
    }
    // n leaves out the closing NUL: 511 characters still fit in small, 512 take the vector of 513.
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

int safe_file_writer::open_replacing(const char* path, mode_t default_mode) {
    struct stat st;
    // lstat: a link planted at the path gives nothing, its target's owner
    // and mode least of all.
    bool regular = path && lstat(path, &st) == 0 && S_ISREG(st.st_mode);
    int rc = open(path, regular ? (st.st_mode & 07777) : default_mode);
    if (rc == 0 && regular && (st.st_uid != geteuid() || st.st_gid != getegid()))
        try_owner(st.st_uid, st.st_gid);
    return rc;
}

int safe_file_writer::set_owner(uid_t uid, gid_t gid) {
    // Unlike try_owner, a failure here sets error_ and so makes commit() drop the new file.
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
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (!error_ && fsync(fd_) != 0) {
        log_error("commit", target_);
        error_ = ERR_SYSCALL;
    }
    int fd = fd_;
    // Cleared before the close, whatever its result, so that discard() cannot close the same
    // number again.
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
    // The temporary name is gone after the rename; with temp_ empty, discard() has nothing to
    // unlink.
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
    // On this early return the destructor of w removes the temporary file, and the target stays
    // untouched.
    if (rc)
        return rc;
    return w.commit();
}

int safe_write_file(const char* path, mode_t mode, const std::string& content) {
    return safe_write_file(path, mode, content.data(), content.size());
}
