// Runs test code as an unprivileged user without touching the machine's user
// database: a forked child enters a private mount namespace, bind-mounts
// copies of /etc/passwd and /etc/group that add a test user over the real
// ones (visible only inside that namespace), creates the user's home, drops
// to the user and runs the body. Needs root.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct unpriv_user {
    std::string name;
    uid_t uid;
    gid_t gid;
    std::string home;
};

// A test user with ids free in the user and group databases.
unpriv_user pick_unprivileged_user(const std::string& home);

// Runs body in the child as the user (its home is created and owned by it);
// scratch_dir holds the passwd and group copies. Returns the body's exit
// code, or 200 + a step number when the set-up failed, -1 when no child
// could be started.
int run_as_unprivileged(const std::string& scratch_dir, const unpriv_user& user,
                        const std::function<int(const unpriv_user&)>& body);

// The sanitizers' settings (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS) as
// "NAME=value" entries for a program started as the user: a suppressions
// file they name is copied into scratch_dir (mode 0644) and named there, so
// the user can read it wherever the checkout lies. Unset variables are left
// out.
std::vector<std::string> sanitizer_env_for_user(const std::string& scratch_dir);
