// gj-sandbox-printer: the tests' simulated Epson printer as a device of the
// sandbox (scripts/sandbox.sh). It holds a pty whose slave is the printer's
// device node, reached through the link LINK, answers status and ink
// queries the way the printer does and appends every byte it receives to
// FILE, so that a job or a maintenance command sent to it can be seen. It
// runs until SIGTERM and then removes the link.
//
//   gj-sandbox-printer LINK FILE
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/ieee_sim.h"
#include "common/sim_printer.h"

namespace {

volatile sig_atomic_t stopping = 0;
void on_stop(int) {
    stopping = 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gj-sandbox-printer LINK FILE\n");
        return 2;
    }
    const std::string link = argv[1], file = argv[2];
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    sim_printer sim(sim_printer::PTY);
    epson_sim printer(sim);
    // Black, cyan, magenta, yellow, light cyan, light magenta.
    printer.set_inks({{0, 83}, {3, 61}, {4, 47}, {5, 22}, {6, 90}, {7, 8}});
    unlink(link.c_str());
    if (symlink(sim.device_path().c_str(), link.c_str()) != 0) {
        std::perror(link.c_str());
        return 1;
    }
    int out = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        std::perror(file.c_str());
        unlink(link.c_str());
        return 1;
    }
    std::printf("gj-sandbox-printer: %s (%s), received bytes go to %s\n", link.c_str(),
                sim.device_path().c_str(), file.c_str());
    std::fflush(stdout);
    size_t written = 0;
    while (!stopping) {
        sim.wait_received(written + 1, 200);
        std::string all = sim.received();
        if (all.size() > written) {
            ssize_t n = write(out, all.data() + written, all.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
        }
    }
    close(out);
    unlink(link.c_str());
    return 0;
}
