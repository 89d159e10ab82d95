#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace
