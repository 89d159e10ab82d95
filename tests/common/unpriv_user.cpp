/*
 * Builds a throwaway account and runs a callback under it in a forked child. Root prepares the
 * ground in order: private mount namespace, account files copied with one line added, bind mounts,
 * home directory, then the drop of privileges, with exit codes 201 to 207 telling which step
 * failed. The parent turns the wait status into a return value. A separate helper rewrites the
 * sanitizer variables so that the account can read the suppressions files they name.
 */
#include "unpriv_user.h"

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
std::string slurp(const char* path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_copy(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // Closing first flushes the data, so the test of out also catches a late write error; chmod
    // makes the copy readable whatever the umask.
    out.close();
    return static_cast<bool>(out) && chmod(path.c_str(), 0644) == 0;
}

// An id free in both the user and the group database.
uid_t free_id() {
    for (uid_t id = 54321; id < 60000; id++)
        if (!getpwuid(id) && !getgrgid(id))
            return id;
    return 59999;
}
} // namespace

unpriv_user pick_unprivileged_user(const std::string& home) {
    unpriv_user user;
    user.uid = free_id();
    user.gid = user.uid;
    user.name = "gjtest" + std::to_string(user.uid);
    user.home = home;
    return user;
}

int run_as_unprivileged(const std::string& scratch_dir, const unpriv_user& user,
                        const std::function<int(const unpriv_user&)>& body) {
    const std::string& home = user.home;

    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            _exit(201);
        // Where / is a shared mount, the bind mounts below would spread to the machine's own
        // namespace without this.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(202);
        std::string passwd = slurp("/etc/passwd");
        std::string group = slurp("/etc/group");
        // Without a final newline the new entry would merge into the last existing one.
        if (!passwd.empty() && passwd.back() != '\n')
            passwd += '\n';
        if (!group.empty() && group.back() != '\n')
            group += '\n';
        passwd += user.name + ":x:" + std::to_string(user.uid) + ":" + std::to_string(user.gid) +
                  ":Glimmerjet test user:" + home + ":/bin/sh\n";
        group += user.name + ":x:" + std::to_string(user.gid) + ":\n";
        const std::string passwd_copy = scratch_dir + "/passwd.test";
        const std::string group_copy = scratch_dir + "/group.test";
        if (!write_copy(passwd_copy, passwd) || !write_copy(group_copy, group))
            _exit(203);
        if (mount(passwd_copy.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            mount(group_copy.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
            _exit(204);
        mkdir(home.c_str(), 0755);
        if (chown(home.c_str(), user.uid, user.gid) != 0)
            _exit(205);
        // The user id goes last: once root is given up, the process may no longer change its
        // groups.
        if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)
            _exit(206);
        if (getuid() == 0 || geteuid() == 0)
            _exit(207);
        // An exit status keeps eight bits, so a body returning -1 is seen as 255.
        _exit(body(user));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // The child was ended by a signal, for example by a crash in the body.
    if (!WIFEXITED(status))
        return 250;
    return WEXITSTATUS(status);
}

std::vector<std::string> sanitizer_env_for_user(const std::string& scratch_dir) {
    std::vector<std::string> out;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = getenv(name);
        if (!value)
            continue;
        std::string options = value, result;
        size_t start = 0;
        while (start <= options.size()) {
            size_t end = options.find(':', start);
            if (end == std::string::npos)
                end = options.size();
            std::string item = options.substr(start, end - start);
            const std::string key = "suppressions=";
            // With scratch_dir /t and LSAN_OPTIONS set to x=1:suppressions=/src/l.supp, the result
            // is x=1:suppressions=/t/LSAN_OPTIONS.supp. If the copy cannot be written, the item
            // keeps its old path.
            if (item.compare(0, key.size(), key) == 0) {
                std::string copy = scratch_dir + "/" + name + ".supp";
                if (write_copy(copy, slurp(item.substr(key.size()).c_str())))
                    item = key + copy;
            }
            // Empty items are dropped: a::b becomes a:b.
            if (!item.empty())
                result += (result.empty() ? "" : ":") + item;
            start = end + 1;
        }
        out.push_back(std::string(name) + "=" + result);
    }
    return out;
}
