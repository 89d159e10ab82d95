#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "common/test_env.h"
#include "foundation/safe_file.h"

namespace {

int count_entries(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.'))
            n++;
    closedir(d);
    return n;
}

class SafeFile : public gj_root_fixture {};

TEST_F(SafeFile, ReplacesWholeWithExactMode) {
    std::string target = path("etc/file.cfg");
    write_text_file(target, "old contents\n");
    mode_t old_mask = umask(0077);
    ASSERT_EQ(safe_write_file(target.c_str(), 0644, std::string("new\n")), 0);
    umask(old_mask);
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(file_mode(target), 0644) << "the umask neither widens nor narrows the mode";

    ASSERT_EQ(safe_write_file(path("etc/secret").c_str(), 0600, std::string("pw")), 0);
    EXPECT_EQ(file_mode(path("etc/secret")), 0600);
}

TEST_F(SafeFile, DiscardKeepsOldFileAndLeavesNoTemp) {
    std::string target = path("tmp/keep");
    write_text_file(target, "original");
    {
        safe_file_writer w;
        ASSERT_EQ(w.open(target.c_str(), 0644), 0);
        w.puts("partial");
    } // destroyed without commit
    EXPECT_EQ(read_file(target), "original");
    EXPECT_EQ(count_entries(path("tmp")), 1);
}

TEST_F(SafeFile, WriteFailureIsReported) {
    // A file size limit makes the writes into the temporary file fail: the
    // error reaches the caller and the old file stays whole.
    std::string target = path("tmp/x");
    write_text_file(target, "old");
    safe_file_writer w;
    int open_rc, write_rc, later_rc, commit_rc;
    {
        file_size_limit limit(16);
        open_rc = w.open(target.c_str(), 0644);
        write_rc = w.puts(std::string(1000, 'x').c_str());
        later_rc = w.puts("more");
        commit_rc = w.commit();
    }
    EXPECT_EQ(open_rc, 0);
    EXPECT_EQ(write_rc, ERR_SYSCALL);
    EXPECT_EQ(later_rc, ERR_SYSCALL);
    EXPECT_EQ(commit_rc, ERR_SYSCALL);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(count_entries(path("tmp")), 1) << "the temporary file is removed";
    EXPECT_EQ(safe_write_file(path("no/dir/x").c_str(), 0644, std::string("a")), ERR_CANNOT_OPEN);
}

TEST_F(SafeFile, ReplacesLinkNotItsTarget) {
    std::string victim = path("victim");
    write_text_file(victim, "victim");
    ASSERT_EQ(symlink(victim.c_str(), path("etc/link").c_str()), 0);
    ASSERT_EQ(safe_write_file(path("etc/link").c_str(), 0644, std::string("x")), 0);
    EXPECT_EQ(read_file(victim), "victim");

    EXPECT_LT(create_exclusive(path("etc/link").c_str(), 0600), 0);
    int fd = create_exclusive(path("etc/fresh").c_str(), 0600);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST_F(SafeFile, OwnerAndModeComeFromTheFileNeverFromALinksTarget) {
    // Planted links to files of other owners and modes: the new file has the
    // defaults, and the link's target is neither read for them nor changed.
    const struct {
        const char* what;
        mode_t target_mode;
        bool other_owner;
    } cases[] = {{"another user's 0666 file", 0666, true}, {"a 0600 file", 0600, false}};
    for (const auto& c : cases) {
        if (c.other_owner && getuid() != 0)
            continue;
        std::string victim = path(std::string("victim-") + (c.other_owner ? "a" : "b"));
        write_text_file(victim, "victim");
        ASSERT_EQ(chmod(victim.c_str(), c.target_mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(chown(victim.c_str(), 65534, 65534), 0);
        }
        std::string target = path("etc/printcap");
        unlink(target.c_str());
        ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);

        safe_file_writer w;
        ASSERT_EQ(w.open_replacing(target.c_str(), 0644), 0) << c.what;
        ASSERT_EQ(w.puts("new\n"), 0);
        ASSERT_EQ(w.commit(), 0);
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << c.what;
        EXPECT_EQ(st.st_uid, geteuid()) << c.what;
        EXPECT_EQ(read_file(victim), "victim") << c.what;
        EXPECT_EQ(file_mode(victim), static_cast<int>(c.target_mode)) << c.what;
    }

    // A regular file keeps its own mode (and owner, where the writer may).
    std::string own = path("etc/own");
    write_text_file(own, "old");
    ASSERT_EQ(chmod(own.c_str(), 0640), 0);
    if (getuid() == 0) {
        ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    }
    safe_file_writer w;
    ASSERT_EQ(w.open_replacing(own.c_str(), 0600), 0);
    ASSERT_EQ(w.commit(), 0);
    EXPECT_EQ(file_mode(own), 0640);
    struct stat st;
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    if (getuid() == 0) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

TEST_F(SafeFile, StaleTemporariesOfTheSameFileAreRemoved) {
    // What killed saves left, what a save still running has, and names that
    // only look alike.
    const struct {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {".printcap.Ab3dE6gH", true, true},      // the writer's own pattern, stale
        {".printcap.zzzzzzzz", true, true},      //
        {".printcap.Fresh123", false, false},    // a save that may still run
        {".printcap.short", true, false},        // not eight letters
        {".printcap.Ab3dE6gH9", true, false},    // nine
        {".printcap.Ab3d-6gH", true, false},     // a character the writer never uses
        {".printcap.old.Ab3dE6gH", true, false}, // another file's
        {".other.Ab3dE6gH", true, false},        // another file's
        {"printcap.Ab3dE6gH", true, false},      // no leading dot
    };
    for (const auto& c : cases) {
        std::string p = path("etc/") + c.name;
        write_text_file(p, "partial");
        if (c.old) {
            struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        }
    }
    // A link of that pattern is not followed or taken for a file.
    std::string victim = path("victim");
    write_text_file(victim, "victim");
    ASSERT_EQ(symlink(victim.c_str(), path("etc/.printcap.LinkLink").c_str()), 0);

    ASSERT_EQ(safe_write_file(path("etc/printcap").c_str(), 0644, std::string("new\n")), 0);
    for (const auto& c : cases)
        EXPECT_EQ(file_exists(path("etc/") + c.name), !c.removed) << c.name;
    EXPECT_EQ(read_file(victim), "victim");
    EXPECT_EQ(read_file(path("etc/printcap")), "new\n");
}

TEST_F(SafeFile, EmptyPathIsRefused) {
    // A path builder empties a path that does not fit; nothing is written.
    int before = count_entries(path("etc"));
    safe_file_writer w;
    EXPECT_EQ(w.open("", 0644), ERR_CANNOT_OPEN);
    EXPECT_EQ(w.open(path("etc/").c_str(), 0644), ERR_CANNOT_OPEN);
    EXPECT_EQ(count_entries(path("etc")), before);
}

} // namespace
