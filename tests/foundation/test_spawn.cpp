/*
 * Runs real commands through the spawn functions and checks what comes back: exit status, captured
 * output, redirected files and the error codes for a missing program or an expired time limit.
 * Blocking calls return the result directly, while spawn_start hands out a descriptor and a pid
 * that the test reads, passes to spawn_finish and closes itself. For process groups, a shell
 * script writes the pid of its background sleep into a file; pid_in waits for that file and ended
 * polls /proc until the process is gone. The sleeps last 30 seconds, far longer than the limits,
 * so a process that has ended early was killed.
 */
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/test_env.h"
#include "foundation/spawn.h"

namespace {

class Spawn : public gj_root_fixture {};

TEST_F(Spawn, ArgumentsReachTheChildUnchanged) {
    std::string out;
    // Shell metacharacters in an argument are data, not syntax.
    int rc = spawn_capture({"printf", "%s|", "a b", "$(touch x)", "';rm -rf /'"}, out);
    EXPECT_EQ(rc, 0);
    // printf reuses its format while arguments remain, so "%s|" prints three fields and each bar
    // marks where one argument ended.
    EXPECT_EQ(out, "a b|$(touch x)|';rm -rf /'|");
}

TEST_F(Spawn, ExitStatusAndMissingProgram) {
    EXPECT_EQ(spawn_wait({"sh", "-c", "exit 3"}), 3);
    // A missing program is told from every exit status, 1 included.
    EXPECT_EQ(spawn_wait({"/nonexistent/program"}), ERR_CANNOT_OPEN);
    EXPECT_EQ(spawn_wait({"no-such-program-on-path"}), ERR_CANNOT_OPEN);
    EXPECT_EQ(spawn_wait({"sh", "-c", "exit 1"}), 1);
    // The shell kills itself with signal 9, and a death by signal is reported as 128 plus its
    // number, here 137.
    EXPECT_EQ(spawn_wait({"sh", "-c", "kill -9 $$"}), 128 + 9);
}

TEST_F(Spawn, RedirectionsPipeAndEnvironment) {
    write_text_file(path("in"), "hello\nworld\n");
    spawn_options opt;
    opt.stdin_path = path("in");
    opt.stdout_path = path("out");
    opt.stderr_path = "/dev/null";
    // With a second stage, stdout_path receives that stage's output: cat reads the input file and
    // the uppercase text from tr lands in "out".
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
    // dup2 leaves the copy without close-on-exec, so descriptor 37 would survive an exec unless
    // the spawn code closes it.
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
    EXPECT_EQ(spawn_start({"/nonexistent/backend"}, {}, &fd1, &pid1), ERR_CANNOT_OPEN);

    // The program can be named apart from the name the child sees.
    spawn_options named;
    named.program = "/bin/sh";
    std::string out;
    // With sh -c and no further arguments, $0 is the first argument given, so "usb" appears
    // although /bin/sh runs.
    EXPECT_EQ(spawn_capture({"usb", "-c", "echo $0"}, out, named), 0);
    EXPECT_EQ(out, "usb\n");
    EXPECT_EQ(fd1, -1);
}

TEST_F(Spawn, TimeoutKillsTheChild) {
    spawn_options opt;
    opt.timeout_ms = 200;
    EXPECT_EQ(spawn_wait({"sleep", "30"}, opt), ERR_TIMEOUT);
    std::string out;
    // exec turns the shell into the sleep, and the output read before the limit is still handed
    // over with ERR_TIMEOUT.
    EXPECT_EQ(spawn_capture({"sh", "-c", "echo early; exec sleep 30"}, out, opt), ERR_TIMEOUT);
    EXPECT_EQ(out, "early\n");
}

// The pid a child wrote into file, once it is there.
pid_t pid_in(const std::string& file) {
    // Polls for up to about 5 seconds. The trailing newline shows the number is complete; -1 means
    // it never came.
    for (int i = 0; i < 500; ++i) {
        std::string text = read_file(file);
        if (!text.empty() && text.back() == '\n')
            return static_cast<pid_t>(std::stol(text));
        usleep(10000);
    }
    return -1;
}

// True once pid is gone (or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The command name may itself contain parentheses, so the last one counts. In "123 (sleep)
        // Z" it is at index 10 and the state letter at 12.
        size_t close_paren = stat.rfind(')');
        if (stat.empty() || (close_paren != std::string::npos && stat[close_paren + 2] == 'Z'))
            return true;
        usleep(10000);
    }
    return false;
}

TEST_F(Spawn, TimeLimitEndsTheWholeGroup) {
    // A grandchild started in the background dies with its parent.
    const struct {
        const char* what;
        bool capture;
        int timeout_ms;
    } cases[] = {{"wait", false, 200}, {"capture", true, 200}};
    for (const auto& c : cases) {
        std::string pidfile = path("grandchild-" + std::string(c.what));
        std::string script = "sleep 30 & echo $! > " + pidfile + "; wait";
        spawn_options opt;
        opt.timeout_ms = c.timeout_ms;
        std::string out;
        int rc = c.capture ? spawn_capture({"sh", "-c", script}, out, opt)
                           : spawn_wait({"sh", "-c", script}, opt);
        EXPECT_EQ(rc, ERR_TIMEOUT) << c.what;
        pid_t grandchild = pid_in(pidfile);
        // Stops before the kill below, since a pid of -1 would signal every process the test may
        // reach.
        ASSERT_GT(grandchild, 0) << c.what;
        EXPECT_TRUE(ended(grandchild)) << c.what << ": the grandchild outlived the time limit";
        kill(grandchild, SIGKILL);
    }

    // spawn_finish ends the group of a started child the same way.
    int fd = -1, pid = -1;
    std::string pidfile = path("grandchild-started");
    ASSERT_EQ(
        spawn_start({"sh", "-c", "sleep 30 & echo $! > " + pidfile + "; wait"}, {}, &fd, &pid), 0);
    // The pid is read before spawn_finish starts its 100 ms limit, so the grandchild surely exists
    // when the group is ended.
    pid_t grandchild = pid_in(pidfile);
    EXPECT_EQ(spawn_finish(pid, 100), ERR_TIMEOUT);
    EXPECT_TRUE(ended(grandchild));
    kill(grandchild, SIGKILL);
    close(fd);
}

TEST_F(Spawn, GrandchildHoldingThePipeDoesNotTurnAnExitIntoATimeout) {
    // The child ends at once; what it started keeps standard output open.
    std::string pidfile = path("holder");
    spawn_options opt;
    opt.timeout_ms = 3000;
    std::string out;
    auto start = std::chrono::steady_clock::now();
    int rc = spawn_capture({"sh", "-c", "sleep 30 & echo $! > " + pidfile + "; echo done; exit 4"},
                           out, opt);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_EQ(rc, 4);
    EXPECT_EQ(out, "done\n");
    // 2500 lies below the 3000 ms limit, so a reader that held on until the limit would fail here
    // too.
    EXPECT_LT(ms, 2500) << "the reader waited for the grandchild";
    pid_t holder = pid_in(pidfile);
    if (holder > 0)
        kill(holder, SIGKILL);
}

} // namespace
