// The one way the library starts a child process: an argument vector found
// through PATH and executed without a shell, optional redirections of the
// standard streams, an optional second stage fed by the first one's output.
// Children inherit no descriptor but their standard streams, start with
// default signal handling and nothing blocked.
#pragma once
#include <string>
#include <vector>

#include "errors.h"

struct spawn_options {
    // The program to run when it is not argv[0] (argv[0] is then only the
    // name the child sees); a path with "/" is run as it is, without PATH.
    std::string program;
    // Files for the child's standard streams; empty leaves the stream as the
    // parent's. "/dev/null" discards.
    std::string stdin_path;
    std::string stdout_path;
    std::string stderr_path;
    bool stdout_append = false;
    // Extra "NAME=value" entries for the child's environment.
    std::vector<std::string> env;
    // When not empty, a second process whose standard input is the first
    // one's standard output (stdout_path then applies to the second).
    std::vector<std::string> pipe_to;
    // Standard error of the second stage (appended); empty: stderr_path.
    std::string pipe_stderr_path;
    // Kill the child's process group (both stages and whatever they started)
    // after this many ms; 0 = no limit.
    int timeout_ms = 0;
};

// Runs argv and waits. Returns the exit status (0-255) of the last stage,
// 128 + signal number when it was killed by a signal, ERR_TIMEOUT when the
// time limit ran out, or ERR_SYSCALL / ERR_CANNOT_OPEN when it could not be
// started (ERR_CANNOT_OPEN: the program does not exist; negative, so it is
// never taken for an exit status). Each run is a process group of its own;
// the time limit ends the whole group, grandchildren included.
int spawn_wait(const std::vector<std::string>& argv, const spawn_options& options = {});

// Runs argv with its standard output collected into out (at most max_bytes
// kept). Same results as spawn_wait.
int spawn_capture(const std::vector<std::string>& argv, std::string& out,
                  const spawn_options& options = {}, size_t max_bytes = 1 << 20);

// Starts argv with its standard output on a pipe and returns at once: *fd is
// the pipe's read end (close-on-exec; the caller reads and closes it), *pid
// the child, to be reaped with spawn_finish. For callers that read several
// children at a time. 0, or the codes of spawn_wait for a failed start.
int spawn_start(const std::vector<std::string>& argv, const spawn_options& options, int* fd,
                int* pid);

// Waits for a child of spawn_start; after timeout_ms (0 = no limit) it is
// killed and ERR_TIMEOUT returned. Otherwise as spawn_wait.
int spawn_finish(int pid, int timeout_ms);

// Starts argv without waiting for it (a detached grandchild, so no zombie is
// left behind). 0 or ERR_SYSCALL.
int spawn_detached(const std::vector<std::string>& argv, const spawn_options& options = {});
