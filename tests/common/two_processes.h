// Saves by several programs at once, as the tests make them: each step runs
// in a process of its own (fork), gets ready (opens its settings, makes its
// changes), then waits at a common start line; when every process is ready
// all are released at the same moment and each reports its result.
#pragma once
#include <climits>
#include <functional>
#include <vector>

// A step calls start() once it is ready; start() returns when every step is.
typedef std::function<int(const std::function<void()>& start)> process_step;

// The results of the steps, in their order; INT_MIN for a process that
// ended without a result (crashed, or never called start()), or when the
// processes could not be made. Waits at most timeout_ms for the steps to
// get ready and then to end; a process still running then is killed.
std::vector<int> run_at_once(const std::vector<process_step>& steps, int timeout_ms = 60000);
