/*
 * Turns an argument vector and options into one or two running processes, and their end into a
 * single int. start_stage launches a process through posix_spawnp; run joins two stages with a
 * pipe, reads output when asked and reaps through stages_ended or wait_child. The first child's
 * pid doubles as the process group number, so one signal on timeout reaches both stages. The
 * parent must close its write end of a pipe once the children hold theirs, or the reader never
 * sees end of file.
 */
#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os.h"

extern char** environ;

namespace {

// Monotonic milliseconds, so setting the wall clock neither shortens nor stretches a deadline.
long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Owns the argument and environment vectors handed to posix_spawnp.
struct exec_vectors {
    std::vector<char*> argv;
    std::vector<std::string> env_store;
    std::vector<char*> envp;

    exec_vectors(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
        // These pointers refer to the caller's strings, so args must outlive this object.
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (char** e = environ; e && *e; e++) {
            const char* eq = strchr(*e, '=');
            size_t n = eq ? static_cast<size_t>(eq - *e) : strlen(*e);
            bool replaced = false;
            // The "=" is part of the comparison: an extra "PATH=/x" replaces the inherited
            // "PATH=/bin" (n is 4, five characters compared) but leaves "PATHEXT=1" alone.
            for (const std::string& x : extra)
                if (x.compare(0, n + 1, std::string(*e, n) + "=") == 0)
                    replaced = true;
            if (!replaced)
                env_store.push_back(*e);
        }
        for (const std::string& x : extra)
            env_store.push_back(x);
        // Pointers are taken only once env_store is complete; a later push_back could move the
        // strings and leave envp dangling.
        for (std::string& s : env_store)
            envp.push_back(const_cast<char*>(s.c_str()));
        envp.push_back(nullptr);
    }
};

// Starts one stage. in_fd/out_fd, when >= 0, become its stdin/stdout; the
// path options apply where no descriptor is given.
// Every stage runs in a process group: the first one leads a new group
// (group 0), a second stage joins it; a time limit then ends the whole group,
// grandchildren included.
int start_stage(const std::vector<std::string>& args, const spawn_options& opt, int in_fd,
                int out_fd, bool use_stdin_path, bool use_stdout_path, bool second_stage,
                pid_t* pid, pid_t group = 0) {
    if (args.empty())
        return ERR_INVALID;
    exec_vectors v(args, opt.env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The pipe ends are close-on-exec, but the copy dup2 makes on 0 or 1 is not, so just that copy
    // survives the exec. These actions run in the order added, hence before the descriptors from 3
    // up are closed.
    if (in_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    else if (use_stdin_path && !opt.stdin_path.empty())
        posix_spawn_file_actions_addopen(&fa, 0, opt.stdin_path.c_str(), O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    else if (use_stdout_path && !opt.stdout_path.empty())
        posix_spawn_file_actions_addopen(
            &fa, 1, opt.stdout_path.c_str(),
            O_WRONLY | O_CREAT | (opt.stdout_append ? O_APPEND : O_TRUNC), 0644);
    const std::string& err_path =
        second_stage && !opt.pipe_stderr_path.empty() ? opt.pipe_stderr_path : opt.stderr_path;
    if (!err_path.empty())
        posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
    // Nothing of the parent but the three standard streams reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    // The child starts with default signal handling and nothing blocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. With SIGPIPE back at its default, a first stage
    // ends when the second stops reading.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGALRM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, group);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                        POSIX_SPAWN_SETPGROUP);

    // opt.program applies to the first stage alone; a second stage is found by its own argv[0].
    const char* program = !second_stage && !opt.program.empty() ? opt.program.c_str() : v.argv[0];
    int rc = posix_spawnp(pid, program, &fa, &attr, v.argv.data(), v.envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself, so rc is tested here and not errno.
    if (rc != 0) {
        if (os_object)
            os_object->printerror("spawn: cannot start %s: %s", args[0].c_str(), strerror(rc));
        return rc == ENOENT ? ERR_CANNOT_OPEN : ERR_SYSCALL;
    }
    return 0;
}

// Exit status 3 gives 3; death by SIGKILL (9) gives 137.
int decode_status(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return ERR_SYSCALL;
}

// Waits for pid; past the deadline (0 = none) its process group (led by
// group) is killed and ERR_TIMEOUT returned.
int wait_child(pid_t pid, long long deadline, pid_t group) {
    int status = 0;
    for (;;) {
        // Without a deadline this blocks until the child ends; with one it returns 0 at once while
        // the child runs, and the loop polls every 2 ms.
        pid_t r = waitpid(pid, &status, deadline ? WNOHANG : 0);
        if (r == pid)
            return decode_status(status);
        if (r < 0 && errno != EINTR)
            return ERR_SYSCALL;
        if (deadline && now_ms() >= deadline) {
            // The negative number addresses the whole group. The blocking waitpid after it reaps
            // pid, so no zombie remains.
            kill(-group, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return ERR_TIMEOUT;
        }
        if (deadline) {
            struct timespec ts = {0, 2 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
    }
}

// Marks a stage not yet reaped; it lies above every exit status (at most 255) and every 128 +
// signal value.
const int no_status = 1 << 30;

// Reaps the stages that have ended (their results into *first_status and
// *second_status); true when none is left running.
bool stages_ended(pid_t first, pid_t second, int* first_status, int* second_status) {
    const pid_t pids[2] = {first, second};
    int* results[2] = {first_status, second_status};
    bool all = true;
    for (int k = 0; k < 2; ++k) {
        // A stage already reaped must not be waited for again: waitpid would fail and ERR_SYSCALL
        // would overwrite its real result.
        if (pids[k] <= 0 || *results[k] != no_status)
            continue;
        int status = 0;
        pid_t r = waitpid(pids[k], &status, WNOHANG);
        if (r == pids[k])
            *results[k] = decode_status(status);
        else if (r < 0 && errno != EINTR)
            *results[k] = ERR_SYSCALL;
        else
            all = false;
    }
    return all;
}

// Runs the stages; with collect set, the last stage's output is read into
// *out while the children run.
int run(const std::vector<std::string>& argv, const spawn_options& opt, std::string* out,
        size_t max_bytes) {
    long long deadline = opt.timeout_ms > 0 ? now_ms() + opt.timeout_ms : 0;
    int collect[2] = {-1, -1};
    if (out && pipe2(collect, O_CLOEXEC) != 0)
        return ERR_SYSCALL;

    pid_t first = -1, second = -1;
    int rc;
    if (opt.pipe_to.empty()) {
        rc = start_stage(argv, opt, -1, out ? collect[1] : -1, true, true, false, &first);
    } else {
        int link[2];
        if (pipe2(link, O_CLOEXEC) != 0) {
            if (out) {
                close(collect[0]);
                close(collect[1]);
            }
            return ERR_SYSCALL;
        }
        rc = start_stage(argv, opt, -1, link[1], true, false, false, &first);
        // The first stage has not been reaped yet, so its group still exists for the second to
        // join even if it has already exited.
        if (rc == 0)
            rc = start_stage(opt.pipe_to, opt, link[0], out ? collect[1] : -1, false, true, true,
                             &second, first);
        // If the parent kept the write end of link, the second stage would never reach end of file
        // on its input.
        close(link[0]);
        close(link[1]);
    }
    if (out)
        close(collect[1]);

    bool timed_out = false;
    int first_status = no_status, second_status = no_status;
    if (out && rc == 0) {
        char buf[4096];
        for (;;) {
            int wait = -1;
            if (deadline) {
                long long left = deadline - now_ms();
                if (left <= 0) {
                    timed_out = true;
                    break;
                }
                wait = static_cast<int>(left);
            }
            // A grandchild that keeps the pipe open must not hold the
            // reader once the children themselves have ended: look at them
            // every 50 ms and stop when they are gone and nothing is left.
            if (wait < 0 || wait > 50)
                wait = 50;
            struct pollfd p = {collect[0], POLLIN, 0};
            int pr = poll(&p, 1, wait);
            if (pr < 0 && errno == EINTR)
                continue;
            // Silence alone does not end the reading; a slow child simply gets another round.
            if (pr == 0) {
                if (stages_ended(first, second, &first_status, &second_status))
                    break;
                continue;
            }
            ssize_t n = read(collect[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Output past max_bytes is still read and dropped, so the child never blocks on a full
            // pipe. With a limit of 5000 and 4096 bytes held, a further 4096 adds 904.
            if (out->size() < max_bytes)
                out->append(buf, std::min(static_cast<size_t>(n), max_bytes - out->size()));
        }
    }
    if (out)
        close(collect[0]);
    if (timed_out)
        deadline = now_ms(); // kill whatever still runs

    int status = rc;
    if (first > 0) {
        // A result collected during reading is used as it is, since that pid is already reaped.
        int s = first_status != no_status ? first_status : wait_child(first, deadline, first);
        if (second <= 0)
            status = s;
        else if (s == ERR_TIMEOUT)
            timed_out = true;
    }
    if (second > 0)
        status = second_status != no_status ? second_status : wait_child(second, deadline, first);
    // Takes precedence over the stage results, since a killed second stage would otherwise report
    // 137.
    if (timed_out)
        return ERR_TIMEOUT;
    return status;
}

} // namespace

int spawn_wait(const std::vector<std::string>& argv, const spawn_options& options) {
    return run(argv, options, nullptr, 0);
}

int spawn_capture(const std::vector<std::string>& argv, std::string& out,
                  const spawn_options& options, size_t max_bytes) {
    out.clear();
    return run(argv, options, &out, max_bytes);
}

// Both outputs stay -1 on failure. options.timeout_ms has no effect here; the limit is the one
// given to spawn_finish.
int spawn_start(const std::vector<std::string>& argv, const spawn_options& options, int* fd,
                int* pid) {
    *fd = -1;
    *pid = -1;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return ERR_SYSCALL;
    spawn_options opt = options;
    opt.pipe_to.clear();
    pid_t child = -1;
    int rc = start_stage(argv, opt, -1, p[1], true, false, false, &child);
    close(p[1]);
    if (rc != 0) {
        close(p[0]);
        return rc;
    }
    *fd = p[0];
    *pid = child;
    return 0;
}

// The child leads its own group, so pid serves as both. Drain or close the pipe first: a child
// blocked on a full pipe never ends, and without a limit neither does this wait.
int spawn_finish(int pid, int timeout_ms) {
    return wait_child(pid, timeout_ms > 0 ? now_ms() + timeout_ms : 0, pid);
}

int spawn_detached(const std::vector<std::string>& argv, const spawn_options& options) {
    pid_t child = fork();
    if (child < 0)
        return ERR_SYSCALL;
    if (child == 0) {
        setsid();
        pid_t grandchild;
        spawn_options opt = options;
        opt.timeout_ms = 0;
        // _exit skips the exit handlers and stdio buffers inherited from the parent. The exit code
        // tells the parent whether the start worked, so a missing program also comes back as
        // ERR_SYSCALL.
        _exit(start_stage(argv, opt, -1, -1, true, true, false, &grandchild) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : ERR_SYSCALL;
}
