// Saves of shared files by several programs at once: an advisory lock that
// keeps two read-modify-write cycles of one file from interleaving, and the
// stamp that tells whether a file changed since a program read it.
//
// The lock is flock(2) on a lock file beside the file ("NAME.lock"), never
// on the file itself: the safe writer replaces the file by a rename, so a
// lock on it would be a lock on a file that is gone.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <string>

#include "errors.h"

class file_lock {
  public:
    file_lock() = default;
    ~file_lock(); // releases a held lock
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

    // Takes the lock of path: exclusive for a save, shared for a read.
    // Waits while another program holds it, at most the wait time (see
    // set_wait_ms). 0; ERR_BUSY when it is still held after the wait;
    // ERR_CANNOT_OPEN when the lock file can be neither made nor opened.
    // A held lock is given up first.
    int lock(const char* path, bool exclusive);
    // As lock, but a lock file that this process may not create (a user
    // reading the administrator's files before any save made it) is no
    // error: 0, and nothing is held.
    int lock_if_possible(const char* path, bool exclusive);
    void unlock();
    bool held() const { return fd_ >= 0; }

    // The name of the lock file of path.
    static std::string lock_path(const char* path);
    // The longest wait for a lock (default 30 s); returns the previous one.
    // Tests shorten it.
    static int set_wait_ms(int ms);

  private:
    int take(const char* path, bool exclusive, bool may_skip);
    int fd_ = -1;
};

// What a file looked like at one moment: identity, size and times. Every
// write through the safe writer makes a new inode, so a save by another
// program always gives another stamp; an edit in place changes size or
// times.
struct file_stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};
    struct timespec ctime = {0, 0};

    // The stamp of path now (exists false when it is missing).
    static file_stamp of(const char* path);
    bool same_as(const file_stamp& other) const;
    // Both times lie at least settle_ms before now (CLOCK_REALTIME): a read
    // of the file may be kept, since a change within the file system's time
    // step could leave a stamp of a younger file as it was.
    bool settled(const struct timespec& now, long long settle_ms) const;
};
