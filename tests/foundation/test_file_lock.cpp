// The lock of a shared file's saves and the stamp that tells a changed file.
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_env.h"
#include "foundation/file_lock.h"
#include "foundation/safe_file.h"

namespace {

class FileLock : public gj_root_fixture {
  protected:
    void SetUp() override {
        gj_root_fixture::SetUp();
        previous_ = file_lock::set_wait_ms(60);
    }
    void TearDown() override {
        file_lock::set_wait_ms(previous_);
        gj_root_fixture::TearDown();
    }
    int previous_ = 0;
};

} // namespace

// Readers share the lock, a save excludes everyone, and a wait for a lock
// that is not released ends.
TEST_F(FileLock, SavesExcludeEachOtherAndReadersShare) {
    const std::string file = path("etc/shared.cfg");
    file_lock reader1, reader2, saver;
    ASSERT_EQ(0, reader1.lock(file.c_str(), false));
    EXPECT_EQ(0, reader2.lock(file.c_str(), false));
    EXPECT_EQ(ERR_BUSY, saver.lock(file.c_str(), true));
    EXPECT_FALSE(saver.held());
    reader1.unlock();
    reader2.unlock();
    ASSERT_EQ(0, saver.lock(file.c_str(), true));
    file_lock second;
    EXPECT_EQ(ERR_BUSY, second.lock(file.c_str(), true));
    EXPECT_EQ(ERR_BUSY, second.lock_if_possible(file.c_str(), false));
    // The lock file beside the file is made once, readable by everyone, and
    // the file itself is never created by locking it.
    EXPECT_EQ(0644, file_mode(file + ".lock"));
    EXPECT_FALSE(file_exists(file));
}

// A link planted at the lock file's name is never followed; a directory
// that is missing leaves lock_if_possible without a lock and without error.
TEST_F(FileLock, PlantedLinkIsRefusedAndMissingDirectoryIsNoError) {
    const std::string file = path("etc/shared.cfg");
    const std::string target = path("tmp/elsewhere");
    ASSERT_EQ(0, symlink(target.c_str(), (file + ".lock").c_str()));
    file_lock lock;
    EXPECT_EQ(ERR_CANNOT_OPEN, lock.lock(file.c_str(), true));
    EXPECT_FALSE(file_exists(target));
    EXPECT_EQ(ERR_CANNOT_OPEN, lock.lock(path("missing/shared.cfg").c_str(), true));
    EXPECT_EQ(0, lock.lock_if_possible(path("missing/shared.cfg").c_str(), true));
    EXPECT_FALSE(lock.held());
}

// Every save through the safe writer gives another stamp, even one of the
// same bytes within the same clock tick; an untouched file keeps its stamp.
TEST_F(FileLock, StampTellsEverySave) {
    const std::string file = path("etc/shared.cfg");
    EXPECT_FALSE(file_stamp::of(file.c_str()).exists);
    EXPECT_TRUE(file_stamp::of(file.c_str()).same_as(file_stamp()));
    ASSERT_EQ(0, safe_write_file(file.c_str(), 0644, std::string("same\n")));
    const file_stamp first = file_stamp::of(file.c_str());
    EXPECT_TRUE(first.exists);
    EXPECT_TRUE(first.same_as(file_stamp::of(file.c_str())));
    ASSERT_EQ(0, safe_write_file(file.c_str(), 0644, std::string("same\n")));
    EXPECT_FALSE(first.same_as(file_stamp::of(file.c_str())));
    unlink(file.c_str());
    EXPECT_FALSE(first.same_as(file_stamp::of(file.c_str())));
}
