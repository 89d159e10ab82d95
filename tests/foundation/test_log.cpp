/*
 * Checks where the log output of os_class ends up and what it looks like: in glimmerjet.log below
 * the log directory, on standard error, or in a stream the caller supplies. Most tests use the
 * fixture's shared os_object, change its switches or its target, print, and read the text back;
 * one uses an object on which init was never called.
 */
#include <unistd.h>

#include <cstdio>

#include "common/test_env.h"

namespace {

class Log : public gj_root_fixture {};

TEST_F(Log, LevelsHeadersAndSwitches) {
    os_object->enable_error(0);
    os_object->printerror("hidden");
    EXPECT_FALSE(file_exists(path("log/glimmerjet.log")));
    os_object->enable_error(1);

    os_object->printerror("prefs::select_config: set_ids() failed");
    os_object->printfatal("fatal %d", 7);
    // printlog adds no line feed and printlogfile does, so these two calls and the next one form a
    // single line.
    os_object->printlog("a=%d ", 1);
    os_object->printlog("b=%d ", 2);
    os_object->printlogfile("end");
    // Per cent signs in an argument must come out unchanged, not be formatted a second time.
    os_object->printlogfile("%s", "name%sname");
    EXPECT_EQ(log_text(), "ERROR:\nprefs::select_config: set_ids() failed\n"
                          "FATAL ERROR:\nfatal 7\n"
                          "a=1 b=2 end\n"
                          "name%sname\n");
    EXPECT_EQ(file_mode(path("log/glimmerjet.log")), 0644);
}

TEST_F(Log, MissingDirectoryFallsBackToStderr) {
    os_object->set_log_path(path("nope").c_str());
    testing::internal::CaptureStderr();
    os_object->printerror("to %s", "stderr");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR:\nto stderr\n");
}

TEST(LogBeforeInit, GoesToStandardError) {
    // Before init there is no log directory: nothing is written to "/".
    os_class os;
    testing::internal::CaptureStderr();
    os.printerror("early %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR:\nearly 1\n");
    EXPECT_FALSE(file_exists("/glimmerjet.log"));
}

TEST_F(Log, CallerStreamStaysOpen) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    os_object->set_logstream(f);
    os_object->printlogfile("one");
    os_object->printerror("two");
    os_object->close_log();
    EXPECT_FALSE(file_exists(path("log/glimmerjet.log")));
    EXPECT_GE(fputs("", f), 0) << "close_log must not close the caller's stream";
    rewind(f);
    char buf[64] = {0};
    fread(buf, 1, sizeof buf - 1, f);
    EXPECT_STREQ(buf, "one\nERROR:\ntwo\n");
    fclose(f);
}

TEST_F(Log, PlantedLinkIsNotFollowed) {
    // The link's target does not exist. Opening the log through the link would create it, so its
    // absence is the proof.
    ASSERT_EQ(symlink(path("victim").c_str(), path("log/glimmerjet.log").c_str()), 0);
    testing::internal::CaptureStderr();
    os_object->printerror("x");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(file_exists(path("victim")));
}

} // namespace
