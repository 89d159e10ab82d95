// File operations inside LPR spool directories. The directories belong to
// the spooler's user (lp), who can plant links in them; the administrator's
// process works in them without ever following a link at the last step:
// files are made exclusively relative to a directory opened without
// following links, then given their mode and owner through the descriptor,
// and removal walks the tree by descriptors, removing links themselves.
#pragma once
#include <sys/types.h>

// Results of spooldir_make_dir and spooldir_make_file besides 0.
enum spooldir_result {
    SPOOLDIR_OK = 0,
    SPOOLDIR_EXISTS = -6,  // the directory exists already; nothing changed
    SPOOLDIR_MKDIR = 1,    // making the directory or the file failed (errno)
    SPOOLDIR_NO_OWNER = 2, // the owner has no password entry
    SPOOLDIR_CHOWN = 3,    // giving it to the owner failed (errno)
    SPOOLDIR_CHMOD = 4,    // setting the file's mode failed (errno)
};

// A name that is safe as one path component: not empty, not "." or "..",
// no "/".
bool spooldir_name_ok(const char* name);

// Appends "/" (unless path ends with one) and name to path, a 256-byte
// buffer, like os_class::add_path, but only when the whole path fits: a cut
// path would name another file or directory. False, with path unchanged,
// when it would not fit.
bool spooldir_add_name(char* path, const char* name);

// User and group of owner's password entry; false when there is none.
bool spooldir_lookup_owner(const char* owner, uid_t* uid, gid_t* gid);

// Makes directory path with mode (the umask applies) and gives it to owner
// and owner's group. An existing path, whatever it is, gives
// SPOOLDIR_EXISTS and is not touched. *error receives errno of a failure.
int spooldir_make_dir(const char* path, const char* owner, int mode, int* error);

// Makes the empty file path unless something of that name exists (then 0 and
// it is left alone): created exclusively, inside a parent directory that is
// opened without following a link, then given exactly mode and owner.
int spooldir_make_file(const char* path, const char* owner, int mode, int* error);

// Removes path and everything below it, like rm -r, without following any
// link (a link is removed itself) and without a child process. Failures,
// such as a path that does not exist, are ignored.
void spooldir_remove_tree(const char* path);

// A spool directory held open without following a link, so that a file is
// written into exactly this directory even when the spooler's user puts a
// link in the place of its name meanwhile: file_path names the file through
// the open descriptor (/proc/self/fd/N/name), or, where /proc is missing,
// through the directory's path.
class spooldir_pinned {
  public:
    explicit spooldir_pinned(const char* path);
    ~spooldir_pinned();
    spooldir_pinned(const spooldir_pinned&) = delete;
    spooldir_pinned& operator=(const spooldir_pinned&) = delete;

    // False when path is no directory of its own (a link, a file, missing).
    bool is_open() const { return fd_ >= 0; }
    // The path of name inside the directory into out (256 bytes); false
    // when the directory is not open or the path would not fit.
    bool file_path(const char* name, char* out) const;

  private:
    int fd_;
    char path_[256];
};
