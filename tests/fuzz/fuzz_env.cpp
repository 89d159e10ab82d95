#include "fuzz_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/os.h"

fuzz_root& fuzz_env() {
    static fuzz_root* root = [] {
        // Every write of the safe writer ends with fsync: on tmpfs that costs
        // nothing, so the fuzzer keeps its pace.
        struct stat st;
        if (!getenv("TMPDIR") && stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode))
            setenv("TMPDIR", "/dev/shm", 1);
        auto* r = new fuzz_root;
        r->start();
        // Parsers log every complaint; the fuzzer would spend its time there.
        os_object->set_logstream(fopen("/dev/null", "w"));
        return r;
    }();
    return *root;
}

void fuzz_write(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
}
