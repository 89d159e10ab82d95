// The one way the library writes a file: a temporary file in the target's
// directory, created exclusively with its final mode, every write and the
// close checked, flushed to disk and renamed over the target. A failure at any
// step removes the temporary file, leaves the old file whole and returns an
// error code.
#pragma once
#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <string>

#include "errors.h"

class safe_file_writer {
  public:
    safe_file_writer() = default;
    ~safe_file_writer(); // discards an uncommitted file
    safe_file_writer(const safe_file_writer&) = delete;
    safe_file_writer& operator=(const safe_file_writer&) = delete;

    // Creates the temporary file beside path with exactly this mode (the
    // umask does not widen or narrow it). 0 or ERR_CANNOT_OPEN.
    // Temporary files of earlier saves of the same path that were killed
    // (".name." and eight letters, untouched for five minutes) are removed
    // first.
    int open(const char* path, mode_t mode);
    // As open, for a file that replaces the one at path: the new file takes
    // the old one's mode and, where the process may, its owner and group,
    // from the file itself (lstat). A link or anything but a regular file at
    // path gives default_mode and the writer's own owner, never the owner or
    // mode of a link's target.
    int open_replacing(const char* path, mode_t default_mode);
    // Checked writes; after the first failure every later call fails and
    // commit() reports it. 0 or ERR_SYSCALL.
    int write(const void* data, size_t length);
    int puts(const char* text);
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list ap) __attribute__((format(printf, 2, 0)));
    // Gives the new file this owner before it replaces the target.
    int set_owner(uid_t uid, gid_t gid);
    // As set_owner where the process may change the owner; where it may not
    // (an ordinary user), the new file stays the writer's and that is no
    // error.
    void try_owner(uid_t uid, gid_t gid);
    // fsync, close and rename over the target. 0 or ERR_SYSCALL.
    int commit();
    // Removes the temporary file; the target is untouched.
    void discard();

    bool is_open() const { return fd_ >= 0; }
    const std::string& target() const { return target_; }

  private:
    int fd_ = -1;
    int error_ = 0;
    std::string target_;
    std::string temp_;
};

// Replaces path with exactly these bytes (see safe_file_writer).
int safe_write_file(const char* path, mode_t mode, const void* data, size_t length);
int safe_write_file(const char* path, mode_t mode, const std::string& content);

// Creates a new file that must not exist yet (O_EXCL|O_NOFOLLOW) with exactly
// this mode; returns the descriptor or -1 with errno set. For temporary files
// whose names are predictable.
int create_exclusive(const char* path, mode_t mode);
