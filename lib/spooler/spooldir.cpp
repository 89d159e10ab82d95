/*
 * Creates, fills in and removes entries of spool directories, and builds paths that fit a 256-byte
 * buffer. The two making functions create the entry first and then look up the owner and hand it
 * over through a descriptor, so a name that is swapped in between does not redirect the change.
 * Removal opens the parent directory, then works downwards with names relative to open
 * descriptors. A spooldir_pinned keeps its directory open for its whole life, and the /proc paths
 * it gives out hold only that long.
 */
#include "spooler/spooldir.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Closes a descriptor when it goes out of scope.
class fd_guard {
  public:
    // Takes the -1 of a failed open as well; the destructor then closes nothing.
    explicit fd_guard(int fd) : fd_(fd) {}
    ~fd_guard() {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor number twice, and the second close could hit a file
    // opened since.
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// "/var/spool/x" gives "/var/spool" and "x", "/x" gives "/" and "x", and a bare "x" gives "." and
// "x". A trailing slash leaves base empty.
void split_path(const char* path, std::string* dir, std::string* base) {
    std::string p(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        *dir = ".";
        *base = p;
    } else {
        *dir = slash == 0 ? "/" : p.substr(0, slash);
        *base = p.substr(slash + 1);
    }
}

// O_NOFOLLOW refuses a link only as the last component; links earlier in a path are still
// followed.
const int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes the entry name of the directory dirfd and, for a directory,
// everything below it first.
void remove_at(int parent, const char* name) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        unlinkat(parent, name, 0);
        return;
    }
    int fd = openat(parent, name, dir_flags);
    if (fd < 0)
        return;
    // From here the stream owns fd: closedir closes it, so only the failure path closes it
    // directly.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    // The names are collected before anything is removed, because readdir makes no promise about
    // entries that change while it reads.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    for (const std::string& n : names)
        remove_at(dirfd(dir), n.c_str());
    closedir(dir);
    unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

bool spooldir_name_ok(const char* name) {
    return name && *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strchr(name, '/');
}

bool spooldir_add_name(char* path, const char* name) {
    const size_t length = strnlen(path, 256);
    const size_t slash = length == 0 || path[length - 1] != '/' ? 1 : 0;
    const size_t n = strlen(name);
    // The limit of 255 leaves one byte for the terminator: a path of 250 characters without a
    // final slash takes a name of 4 (250 + 1 + 4), not of 5. A length of 256 means that no
    // terminator was found.
    if (length > 255 || length + slash + n > 255)
        return false;
    if (slash)
        path[length] = '/';
    memcpy(path + length + slash, name, n + 1);
    return true;
}

bool spooldir_lookup_owner(const char* owner, uid_t* uid, gid_t* gid) {
    struct passwd pw;
    struct passwd* found = nullptr;
    // The strings of pw point into this buffer, so only the numeric ids leave the function.
    std::vector<char> buf(16384);
    if (getpwnam_r(owner, &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return false;
    *uid = pw.pw_uid;
    *gid = pw.pw_gid;
    return true;
}

int spooldir_make_dir(const char* path, const char* owner, int mode, int* error) {
    *error = 0;
    if (mkdir(path, static_cast<mode_t>(mode)) != 0) {
        *error = errno;
        return errno == EEXIST ? SPOOLDIR_EXISTS : SPOOLDIR_MKDIR;
    }
    uid_t uid;
    gid_t gid;
    if (!spooldir_lookup_owner(owner, &uid, &gid))
        return SPOOLDIR_NO_OWNER;
    // Through a descriptor of the new directory itself: should the name have
    // been replaced by a link meanwhile, opening it fails instead of
    // following it.
    fd_guard fd(open(path, dir_flags));
    if (fd.get() < 0 || fchown(fd.get(), uid, gid) != 0) {
        *error = errno;
        return SPOOLDIR_CHOWN;
    }
    return SPOOLDIR_OK;
}

int spooldir_make_file(const char* path, const char* owner, int mode, int* error) {
    *error = 0;
    struct stat st;
    // lstat also sees a link whose target is missing, so such a link counts as existing.
    if (lstat(path, &st) == 0)
        return SPOOLDIR_OK;
    std::string dir, base;
    split_path(path, &dir, &base);
    fd_guard parent(open(dir.c_str(), dir_flags));
    if (parent.get() < 0) {
        *error = errno;
        return SPOOLDIR_MKDIR;
    }
    fd_guard fd(openat(parent.get(), base.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        *error = errno;
        // Made by someone else in the meantime: left alone like any other.
        return errno == EEXIST ? SPOOLDIR_OK : SPOOLDIR_MKDIR;
    }
    // The mode given to openat is cut by the umask, while fchmod sets it exactly. It comes before
    // fchown, since an ordinary process may not change the mode of a file it no longer owns.
    if (fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) {
        *error = errno;
        return SPOOLDIR_CHMOD;
    }
    uid_t uid;
    gid_t gid;
    if (!spooldir_lookup_owner(owner, &uid, &gid))
        return SPOOLDIR_NO_OWNER;
    if (fchown(fd.get(), uid, gid) != 0) {
        *error = errno;
        return SPOOLDIR_CHOWN;
    }
    return SPOOLDIR_OK;
}

void spooldir_remove_tree(const char* path) {
    std::string dir, base;
    split_path(path, &dir, &base);
    // An empty base comes from "/" or a trailing slash; "." and ".." would aim the removal at the
    // parent directory or above it.
    if (base.empty() || base == "." || base == "..")
        return;
    fd_guard parent(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return;
    remove_at(parent.get(), base.c_str());
}

spooldir_pinned::spooldir_pinned(const char* path) : fd_(open(path, dir_flags)) {
    path_[0] = 0;
    // A path that is too long leaves path_ empty, and file_path then has only the /proc route.
    if (strnlen(path, 256) < 256)
        memcpy(path_, path, strlen(path) + 1);
}

spooldir_pinned::~spooldir_pinned() {
    if (fd_ >= 0)
        close(fd_);
}

bool spooldir_pinned::file_path(const char* name, char* out) const {
    if (fd_ < 0)
        return false;
    // The descriptor's entry in /proc leads to the open directory itself,
    // whatever its name has become; it is used when it does.
    char through_fd[64];
    snprintf(through_fd, sizeof through_fd, "/proc/self/fd/%d", fd_);
    struct stat open_dir, named;
    // stat follows the /proc link on purpose: equal device and inode numbers show that it reaches
    // the open directory. With descriptor 7 and the name "status", out becomes
    // "/proc/self/fd/7/status".
    const bool pinned = fstat(fd_, &open_dir) == 0 && stat(through_fd, &named) == 0 &&
                        open_dir.st_dev == named.st_dev && open_dir.st_ino == named.st_ino;
    memcpy(out, pinned ? through_fd : path_, strlen(pinned ? through_fd : path_) + 1);
    if (!out[0])
        return false;
    return spooldir_add_name(out, name);
}
