// The dialog service client against a small dialog service of the test's
// own: real named pipes in a private directory, a thread that answers as the
// desktop service does (or stays silent), and pipes that must be refused.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "common/test_env.h"
#include "drivers/pipe_dialog.h"
#include "foundation/os.h"
#include "foundation/errors.h"

namespace {

// Reads what arrives on fd until nothing more comes for 300 ms.
std::string drain(int fd, int first_ms = 2000) {
    std::string got;
    int wait = first_ms;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0)
            return got;
        char b[1024];
        ssize_t n = read(fd, b, sizeof b);
        if (n <= 0)
            return got;
        got.append(b, static_cast<size_t>(n));
        wait = 300;
    }
}

class PipeDialog : public gj_root_fixture {
  protected:
    void SetUp() override {
        gj_root_fixture::SetUp();
        base = path("dialog");
        dir = base + "/svc";
        ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        for (const char* n : {"fd", "b1", "m1"})
            ASSERT_EQ(mkfifo((dir + "/" + n).c_str(), 0600), 0);
        // The service holds its pipes open and offers pipe pair 1.
        free_fd = open((dir + "/fd").c_str(), O_RDWR);
        request_fd = open((dir + "/b1").c_str(), O_RDWR);
        answer_fd = open((dir + "/m1").c_str(), O_RDWR);
        const unsigned char one = 1;
        ASSERT_EQ(write(free_fd, &one, 1), 1);
        client.set_base(base.c_str());
        ASSERT_EQ(client.set_name("svc"), 0);
        client.set_waits(200, 200);
    }
    void TearDown() override {
        close(free_fd);
        close(request_fd);
        if (answer_fd >= 0)
            close(answer_fd);
        gj_root_fixture::TearDown();
    }
    void say(const std::string& line) {
        ASSERT_EQ(write(answer_fd, line.data(), line.size()), (ssize_t)line.size());
    }

    std::string base, dir;
    int free_fd = -1, request_fd = -1, answer_fd = -1;
    com client;
};

TEST_F(PipeDialog, DialogWithBuiltInPictureGetsTheAnswer) {
    client.set_waits(2000, 2000);
    std::string message, attachment;
    std::thread service([&] {
        message = drain(request_fd);
        say("ready\n");
        attachment = drain(request_fd);
        say("Result:3\n");
    });
    int answer = 0;
    EXPECT_EQ(client.request(5, "Title", "Ink is low", "OK", nullptr, &answer), 0);
    EXPECT_EQ(answer, 3);
    service.join();
    EXPECT_EQ(message, std::string("DIALOG2\x01Title\x01Ink is low\x01OK\x01"));
    EXPECT_EQ(attachment, "GFX5000");
}

TEST_F(PipeDialog, OwnPictureAndFourTexts) {
    client.set_waits(2000, 2000);
    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    client.set_image(2, 1, pixels);
    std::string message, attachment;
    std::thread service([&] {
        message = drain(request_fd);
        say("ready\n");
        attachment = drain(request_fd);
        say("Result:x\n"); // not a number: -1
    });
    EXPECT_EQ(client.request(0, "a", "b", "c", "d"), -1);
    service.join();
    EXPECT_EQ(message, std::string("DIALOG3\x01"
                                   "a\x01"
                                   "b\x01"
                                   "c\x01"
                                   "d\x01"));
    EXPECT_EQ(attachment,
              std::string("\x42\x4D\x50\x00\x02\x00\x01\x01\x02\x03\x04\x05\x06\x07\x08", 15));
}

TEST_F(PipeDialog, SilentServiceTimesOut) {
    // No first line: no attachment, a time-out result (not a byte count).
    EXPECT_EQ(client.request(2, "a", "b", "c"), ERR_TIMEOUT);
    EXPECT_EQ(drain(request_fd, 100), std::string("DIALOG2\x01"
                                                  "a\x01"
                                                  "b\x01"
                                                  "c\x01"));

    // A first line but no answer: the client sends "break".
    const unsigned char one = 1;
    ASSERT_EQ(write(free_fd, &one, 1), 1);
    say("ready\n");
    EXPECT_EQ(client.request(2, "a", "b", "c"), ERR_TIMEOUT);
    EXPECT_EQ(drain(request_fd, 100), std::string("DIALOG2\x01"
                                                  "a\x01"
                                                  "b\x01"
                                                  "c\x01"
                                                  "GFX2000break"));

    ASSERT_EQ(write(free_fd, &one, 1), 1);
    EXPECT_EQ(client.raise("hello"), 0);
    EXPECT_EQ(drain(request_fd, 100), std::string("RAISE\x01hello\x01"));
}

TEST_F(PipeDialog, UnsafePipesAndNamesAreRefused) {
    com other;
    other.set_base(base.c_str());
    EXPECT_EQ(other.set_name("../svc"), ERR_INVALID);
    EXPECT_EQ(other.set_name(".."), ERR_INVALID);
    EXPECT_EQ(other.request(1, "a", "b", "c"), -1);
    ASSERT_EQ(other.set_name("missing"), 0);
    EXPECT_EQ(other.request(1, "a", "b", "c"), -1);
    EXPECT_NE(log_text().find("Could not open freepipes pipe " + base + "/missing/fd"),
              std::string::npos);

    // fd a link to the real pipe, a plain file, in a world-writable
    // directory without the sticky bit: each refused before it is read.
    const std::string fd = dir + "/fd";
    ASSERT_EQ(rename(fd.c_str(), (dir + "/real_fd").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/real_fd").c_str(), fd.c_str()), 0);
    EXPECT_EQ(client.request(1, "a", "b", "c"), -1);
    ASSERT_EQ(unlink(fd.c_str()), 0);
    write_text_file(fd, "\x01");
    EXPECT_EQ(client.request(1, "a", "b", "c"), -1);
    ASSERT_EQ(unlink(fd.c_str()), 0);
    ASSERT_EQ(rename((dir + "/real_fd").c_str(), fd.c_str()), 0);
    chmod(dir.c_str(), 0777);
    EXPECT_EQ(client.request(1, "a", "b", "c"), -1);
    chmod(dir.c_str(), 01777); // sticky: allowed
    say("Result:4\n");
    client.set_waits(1000, 1000);
    int answer = 0;
    EXPECT_EQ(client.request(1, "a", "b", "c", nullptr, &answer), 0);
    EXPECT_EQ(answer, 4);
    chmod(dir.c_str(), 0700);
    if (geteuid() == 0) {
        // A pipe of another user.
        const unsigned char one = 1;
        ASSERT_EQ(write(free_fd, &one, 1), 1);
        ASSERT_EQ(chown((dir + "/b1").c_str(), 65534, 65534), 0);
        EXPECT_EQ(client.request(1, "a", "b", "c"), -1);
        EXPECT_NE(log_text().find("com: named pipe of another user: " + dir + "/b1"),
                  std::string::npos);
    }
    const std::string log = log_text();
    EXPECT_NE(log.find("com: not a named pipe: " + fd), std::string::npos);
    EXPECT_NE(log.find("com: service directory is world-writable: " + dir), std::string::npos);
}

// The service's lines however it writes them, and its answer apart from the
// client's own failure codes.
TEST_F(PipeDialog, AnswersAreReadWholeAndKeptApartFromFailures) {
    struct row {
        const char* what;
        std::vector<std::string> writes; // after the request, each 30 ms apart
        int rc, answer;
        const char* attachment; // what the client sent after the request
    } const rows[] = {
        {"the first line is the answer", {"Result:5\n"}, 0, 5, ""},
        {"the answer in two writes", {"ready\n", "Res", "ult:3\n"}, 0, 3, "GFX1000"},
        {"the first line in two writes", {"rea", "dy\nResult:8\n"}, 0, 8, "GFX1000"},
        {"blanks around the number", {"ready\n", "Result: 3 \n"}, 0, 3, "GFX1000"},
        {"blank lines", {"\n \n", "ready\n\n", "\nResult:7\n"}, 0, 7, "GFX1000"},
        {"a first line over 255 bytes",
         {std::string(255, 'x') + "Result:6\n", "Result:2\n"},
         0,
         2,
         "GFX1000"},
        {"the answer -2 is an answer", {"ready\n", "Result:-2\n"}, 0, -2, "GFX1000"},
        {"an answer of another form", {"ready\n", "Result:3x\n"}, -1, 0, "GFX1000"},
        {"no answer in time", {"ready\n"}, ERR_TIMEOUT, 0, "GFX1000break"},
    };
    client.set_waits(1000, 400);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const unsigned char one = 1;
        ASSERT_EQ(write(free_fd, &one, 1), 1);
        std::thread service([&] {
            drain(request_fd, 2000); // the request
            for (const std::string& w : r.writes) {
                say(w);
                usleep(30 * 1000);
            }
        });
        int answer = 12345;
        EXPECT_EQ(client.request(1, "a", "b", "c", nullptr, &answer), r.rc);
        EXPECT_EQ(answer, r.rc == 0 ? r.answer : 12345);
        service.join();
        EXPECT_EQ(drain(request_fd, 100), r.attachment);
    }
}

// A service that closes its answer pipe after its first line ends the wait
// at once: a hang-up, not a time-out (the wait for the answer is long).
TEST_F(PipeDialog, AHangUpEndsTheWait) {
    client.set_waits(5000, 30000);
    std::thread service([&] {
        drain(request_fd);
        say("ready\n");
        close(answer_fd);
        answer_fd = -1;
    });
    int answer = 12345;
    EXPECT_EQ(client.request(3, "a", "b", "c", nullptr, &answer), ERR_EOF);
    EXPECT_EQ(answer, 12345);
    service.join();
    EXPECT_NE(log_text().find("com: the service hung up"), std::string::npos);
}

// A print filter runs as the spooler's user (lp); the service runs on the
// desktop of the user whose job it prints. The pipes of that user (and of
// root) are accepted, those of any other user are not.
TEST_F(PipeDialog, PipesOfTheJobsUserAreAccepted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the pipes to other users";
    const uid_t desktop = 1, spooler = 7, stranger = 2; // daemon, lp, bin
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.c_str(), desktop, desktop), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const char* n : {"fd", "b1", "m1"}) {
        ASSERT_EQ(chown((dir + "/" + n).c_str(), desktop, desktop), 0);
        ASSERT_EQ(chmod((dir + "/" + n).c_str(), 0666), 0);
    }
    say("ready\nResult:4\n");
    // As the spooler's user, in a child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(spooler) != 0 || setuid(spooler) != 0)
            _exit(90);
        os_object->enable_log(0); // the test's log file is root's
        com c;
        c.set_base(base.c_str());
        c.set_name("svc");
        c.set_waits(1000, 1000);
        if (c.set_job_user("daemon") != 0)
            _exit(91);
        int answer = 0;
        int rc = c.request(1, "a", "b", "c", nullptr, &answer);
        _exit(rc == 0 ? answer : 100 - rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(drain(request_fd, 100), std::string("DIALOG2\x01"
                                                  "a\x01"
                                                  "b\x01"
                                                  "c\x01"
                                                  "GFX1000"));

    // Root's pipes are accepted; a pipe of a third user is not, whoever
    // the job's user is.
    const unsigned char one = 1;
    ASSERT_EQ(client.set_job_user("daemon"), 0);
    ASSERT_EQ(chown((dir + "/b1").c_str(), 0, 0), 0);
    ASSERT_EQ(write(free_fd, &one, 1), 1);
    say("Result:1\n");
    int answer = 0;
    EXPECT_EQ(client.request(1, "a", "b", "c", nullptr, &answer), 0);
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(chown((dir + "/m1").c_str(), stranger, stranger), 0);
    ASSERT_EQ(write(free_fd, &one, 1), 1);
    EXPECT_EQ(client.request(1, "a", "b", "c", nullptr, &answer), -1);
    EXPECT_NE(log_text().find("com: named pipe of another user: " + dir + "/m1"),
              std::string::npos);
    EXPECT_EQ(client.set_job_user("no-such-user-here"), ERR_NOT_FOUND);
    drain(request_fd, 100);
}

TEST_F(PipeDialog, ReadLineIsBounded) {
    const std::string long_line(300, 'x');
    say(long_line + "\n");
    char buffer[16];
    EXPECT_EQ(com::read_line(answer_fd, buffer, sizeof buffer), 15);
    EXPECT_EQ(std::string(buffer), std::string(15, 'x'));
    int flags = fcntl(answer_fd, F_GETFL);
    fcntl(answer_fd, F_SETFL, flags | O_NONBLOCK);
    char rest[400];
    EXPECT_EQ(com::read_line(answer_fd, rest, sizeof rest), 285);
    EXPECT_EQ(com::read_line(answer_fd, rest, sizeof rest), 0); // no data: ends the line
}

} // namespace
