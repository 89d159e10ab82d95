#include <fcntl.h>
#include <unistd.h>

#include "common/test_env.h"
#include "foundation/spawn.h"

namespace {

class Spawn : public gj_root_fixture {};

TEST_F(Spawn, ArgumentsReachTheChildUnchanged) {
    std::string out;
    // Shell metacharacters in an argument are data, not syntax.
    int rc = spawn_capture({"printf", "%s|", "a b", "$(touch x)", "';rm -rf /'"}, out);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "a b|$(touch x)|';rm -rf /'|");
}

TEST_F(Spawn, ExitStatusAndMissingProgram) {
    EXPECT_EQ(spawn_wait({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(spawn_wait({"/nonexistent/program"}), ERR_NOT_FOUND);
    EXPECT_EQ(spawn_wait({"sh", "-c", "kill -9 $$"}), 128 + 9);
}

TEST_F(Spawn, RedirectionsPipeAndEnvironment) {
    write_text_file(path("in"), "hello\nworld\n");
    spawn_options opt;
    opt.stdin_path = path("in");
    opt.stdout_path = path("out");
    opt.stderr_path = "/dev/null";
    opt.pipe_to = {"tr", "a-z", "A-Z"};
    EXPECT_EQ(spawn_wait({"cat"}, opt), 0);
    EXPECT_EQ(read_file(path("out")), "HELLO\nWORLD\n");

    // Each stage's standard error can go to its own file.
    spawn_options errs;
    errs.stdout_path = "/dev/null";
    errs.stderr_path = path("err1");
    errs.pipe_stderr_path = path("err2");
    errs.pipe_to = {"sh", "-c", "cat; echo second >&2"};
    EXPECT_EQ(spawn_wait({"sh", "-c", "echo first >&2"}, errs), 0);
    EXPECT_EQ(read_file(path("err1")), "first\n");
    EXPECT_EQ(read_file(path("err2")), "second\n");

    spawn_options env;
    env.env = {"GJ_TEST_VALUE=42"};
    std::string out;
    EXPECT_EQ(spawn_capture({"sh", "-c", "echo $GJ_TEST_VALUE"}, out, env), 0);
    EXPECT_EQ(out, "42\n");
}

TEST_F(Spawn, ChildInheritsOnlyTheStandardStreams) {
    int fd = ::open("/dev/null", O_RDONLY); // no close-on-exec mark
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 37), 37);
    std::string out;
    EXPECT_EQ(
        spawn_capture({"sh", "-c", "test -e /proc/self/fd/37 && echo kept || echo closed"}, out),
        0);
    EXPECT_EQ(out, "closed\n");
    close(37);
    close(fd);
}

TEST_F(Spawn, StartedChildrenAreReadAndReaped) {
    int fd1 = -1, pid1 = -1, fd2 = -1, pid2 = -1;
    ASSERT_EQ(spawn_start({"sh", "-c", "echo one"}, {}, &fd1, &pid1), 0);
    ASSERT_EQ(spawn_start({"sleep", "30"}, {}, &fd2, &pid2), 0);
    char buf[16] = {0};
    EXPECT_EQ(read(fd1, buf, sizeof buf - 1), 4);
    EXPECT_STREQ(buf, "one\n");
    EXPECT_EQ(spawn_finish(pid1, 5000), 0);
    EXPECT_EQ(spawn_finish(pid2, 100), ERR_TIMEOUT);
    close(fd1);
    close(fd2);
    EXPECT_EQ(spawn_start({"/nonexistent/backend"}, {}, &fd1, &pid1), ERR_NOT_FOUND);

    // The program can be named apart from the name the child sees.
    spawn_options named;
    named.program = "/bin/sh";
    std::string out;
    EXPECT_EQ(spawn_capture({"usb", "-c", "echo $0"}, out, named), 0);
    EXPECT_EQ(out, "usb\n");
    EXPECT_EQ(fd1, -1);
}

TEST_F(Spawn, TimeoutKillsTheChild) {
    spawn_options opt;
    opt.timeout_ms = 200;
    EXPECT_EQ(spawn_wait({"sleep", "30"}, opt), ERR_TIMEOUT);
    std::string out;
    EXPECT_EQ(spawn_capture({"sh", "-c", "echo early; exec sleep 30"}, out, opt), ERR_TIMEOUT);
    EXPECT_EQ(out, "early\n");
}

} // namespace
