// gj-sandbox: the helper of scripts/sandbox.sh.
//   queues DIR SOCKET LPD IPP DEVICE  makes the sample configurations through
//       the settings object (file-backed queues writing into DIR, a Socket,
//       an LPD and an IPP queue on the sandbox's local receivers at those
//       ports, and a Local Printer on the simulated printer's device node)
//       and registers them with the spooler that system.cfg names; nothing
//       is made when configurations exist already.
//   testpage [QUEUE]  prints the generic test page of the queue (the first
//       one by default), as the setup program's Testpage button prints it.
//   control QUEUE NAME  runs the queue's maintenance entry of that name and
//       prints the status record's state (and the ink levels).
//   ports N  prints N free TCP ports of 127.0.0.1.
//   receive socket PORT FILE | receive lpd PORT DIR  the sandbox's local
//       printers: a Socket (AppSocket) receiver writing each job into FILE,
//       an LPD receiver writing each job into DIR/lpd-QUEUE.prn; both run
//       until SIGTERM.
//   shot FILE  saves the screen of $DISPLAY as a PNG.
#include <gtk/gtk.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/controlstatus.h"
#include "drivers/utility.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/support.h"
#include "settings/config.h"
#include "settings/prefs.h"

namespace {

// The library's objects for one command; closed and deleted with the object.
struct session {
    prefs_class* prefs = nullptr;
    int result = 0;
    session() {
        os_object = new os_class;
        support_object = new support_class;
        os_object->init(nullptr);
        os_object->set_use_locale(1);
        prefs = new prefs_class;
        result = prefs->open();
        if (result != 0)
            std::fprintf(stderr, "gj-sandbox: the settings could not be opened (%d)\n", result);
    }
    ~session() {
        prefs->close();
        delete prefs;
        delete support_object;
        delete os_object;
    }
    // The configuration whose queue is named so; -1 when there is none.
    int find(const char* queue) const {
        for (int i = 0; i < prefs->get_num_configs(); ++i)
            if (std::strcmp(prefs->get_config_strval(i, GJI_SHORT), queue) == 0)
                return i;
        return -1;
    }
};

// The model of the list whose name begins with prefix; -1 when none does.
int model_index(prefs_class* prefs, const char* prefix) {
    for (int i = 0; i < prefs->get_num_printers(); ++i)
        if (std::strncmp(prefs->get_itemval_text(GJI_DRIVER, i), prefix, std::strlen(prefix)) == 0)
            return i;
    return -1;
}

int make_queues(const char* dir, const char* socket_port, const char* lpd_port,
                const char* ipp_port, const char* device) {
    session s;
    if (s.result != 0)
        return 1;
    prefs_class* prefs = s.prefs;
    if (prefs->get_num_configs() == 0) {
        struct sample {
            const char* queue;
            const char* name;
            const char* model;
            int port;
        };
        const std::string out(dir);
        const sample samples[] = {
            {"office", "Epson_R300_into_a_file", "Epson", PORT_FILE},
            {"photo", "Canon_iP4000_into_a_file", "Canon", PORT_FILE},
            {"draft", "HP_DeskJet_into_a_file", "HP", PORT_FILE},
            {"net-socket", "HP_DeskJet_over_Socket", "HP", PORT_SOCKET},
            {"net-lpd", "Canon_iP4000_over_LPD", "Canon", PORT_REMOTE},
            {"net-ipp", "Epson_R300_over_IPP", "Epson", PORT_IPP},
            {"epson-sim", "Simulated_Epson_R300", "Epson", PORT_DEVICE},
        };
        for (const sample& q : samples) {
            int model = model_index(prefs, q.model);
            int index = -1;
            if (model < 0 || prefs->new_config(-1, model, &index) != 0) {
                std::fprintf(stderr, "gj-sandbox: no configuration of a %s model\n", q.model);
                return 1;
            }
            prefs->set_item_strval(GJI_SHORT, q.queue);
            prefs->set_item_strval(GJI_NAME, q.name);
            prefs->set_item_value(GJI_PORT, q.port);
            switch (q.port) {
            case PORT_FILE:
                prefs->set_item_strval(GJI_FILENAME, (out + "/" + q.queue + ".prn").c_str());
                break;
            case PORT_SOCKET:
                prefs->set_item_strval(GJI_REMOTESERVER, "127.0.0.1");
                prefs->set_item_strval(GJI_REMOTESOCKET, socket_port);
                break;
            case PORT_REMOTE:
                prefs->set_item_strval(GJI_REMOTESERVER,
                                       (std::string("127.0.0.1:") + lpd_port).c_str());
                prefs->set_item_strval(GJI_REMOTEPRINTER, "remote");
                break;
            case PORT_IPP:
                // The sandbox's own server: its queue ipp-inbox writes a file.
                prefs->set_item_strval(GJI_REMOTESERVER,
                                       (std::string("127.0.0.1:") + ipp_port).c_str());
                prefs->set_item_strval(GJI_REMOTEPRINTER, "printers/ipp-inbox");
                break;
            case PORT_DEVICE:
                prefs->set_item_strval(GJI_DEVICENAME, device);
                break;
            }
            prefs->store_config(1);
        }
        prefs->set_default_config(0);
        int r = prefs->update_spooler();
        if (r != 0) {
            std::fprintf(stderr, "gj-sandbox: the queues could not be registered (%d)\n", r);
            return 1;
        }
    } else {
        std::printf("  (kept from an earlier run)\n");
    }
    for (int i = 0; i < prefs->get_num_configs(); ++i)
        std::printf("  %s\n", prefs->get_config_strval(i, GJI_SHORT));
    return 0;
}

// Runs entry index (a name, or "testpage" for the generic status page) of
// the queue's configuration; prints what the status record then holds.
int run_control(const char* queue, const char* name) {
    session s;
    if (s.result != 0)
        return 1;
    int config = queue ? s.find(queue) : 0;
    if (config < 0 || s.prefs->get_num_configs() == 0) {
        std::fprintf(stderr, "gj-sandbox: no queue %s\n", queue ? queue : "");
        return 1;
    }
    utility_class util;
    int r = util.open(s.prefs);
    if (r == 0)
        r = util.select_config(config);
    int entry = name ? -1 : 0;
    for (int i = 0; r == 0 && name && i < util.get_num_controls(); ++i)
        if (const control_entry* e = util.get_control(i))
            if (e->name && std::strcmp(e->name, name) == 0)
                entry = i;
    if (r == 0 && entry < 0) {
        std::fprintf(stderr, "gj-sandbox: %s has no entry \"%s\"\n", queue, name);
        r = ERR_NOT_FOUND;
    }
    controlstatus status;
    std::memset(static_cast<void*>(&status), 0, sizeof status);
    if (r == 0)
        r = util.printer_control(entry, &status);
    util.close();
    if (r != 0) {
        std::fprintf(stderr, "gj-sandbox: %s of %s failed (%d)\n", name ? name : "the test page",
                     queue ? queue : "the first queue", r);
        return 1;
    }
    std::printf("state %d\n", status[CS_STATE]);
    static const char* const inks[] = {"black",      "cyan",          "magenta",      "yellow",
                                       "light-cyan", "light-magenta", "light-yellow", "light-black",
                                       "red",        "green",         "blue",         "extra"};
    if (status[CS_STATE] == CSSTATE_READY)
        for (int i = 0; i < 12; ++i)
            if (status[CS_INK_BLACK + i] != INKLEVEL_ABSENT)
                std::printf("%s %d\n", inks[i], status[CS_INK_BLACK + i]);
    return 0;
}

int listen_on(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int free_ports(int n) {
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        int fd = listen_on(0);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::fprintf(stderr, "gj-sandbox: no free port\n");
            return 1;
        }
        fds.push_back(fd);
        std::printf("%d\n", ntohs(a.sin_port));
    }
    for (int fd : fds)
        close(fd);
    return 0;
}

volatile sig_atomic_t stopping = 0;
void on_stop(int) {
    stopping = 1;
}

// Waits for a connection until SIGTERM; -1 when stopping.
int accept_next(int listener) {
    while (!stopping) {
        struct pollfd p = {listener, POLLIN, 0};
        int r = poll(&p, 1, 500);
        if (r > 0) {
            int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                struct timeval tv = {30, 0}; // a peer that stops sending is dropped
                setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                return c;
            }
        }
    }
    return -1;
}

bool read_exact(int fd, std::string* out, size_t n) {
    char buf[8192];
    while (n > 0) {
        ssize_t got = read(fd, buf, n < sizeof buf ? n : sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out->append(buf, static_cast<size_t>(got));
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool read_command_line(int fd, std::string* line) {
    line->clear();
    char c;
    for (;;) {
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || line->size() > 1024)
            return false;
        if (c == '\n')
            return true;
        line->push_back(c);
    }
}

void ack(int fd, char code = 0) {
    if (write(fd, &code, 1) != 1) {
        // the peer went away; its next read fails
    }
}

bool save_job(const std::string& file, const std::string& data) {
    if (safe_write_file(file.c_str(), 0644, data) != 0) {
        std::fprintf(stderr, "gj-sandbox: %s could not be written\n", file.c_str());
        return false;
    }
    std::printf("gj-sandbox: job of %zu bytes into %s\n", data.size(), file.c_str());
    std::fflush(stdout);
    return true;
}

// A queue name of the LPD request as a file name part: letters, digits,
// "-" and "_" only.
std::string safe_name(const std::string& queue) {
    std::string s;
    for (char c : queue)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return s.empty() ? std::string("lp") : s;
}

// One LPD connection (receive-job only): the data files of the job, in
// order, become the queue's output file.
void lpd_connection(int c, const std::string& dir) {
    std::string line;
    if (!read_command_line(c, &line) || line.empty() || line[0] != 2) {
        ack(c, 1); // only "receive a printer job" is served
        return;
    }
    std::string queue = safe_name(line.substr(1));
    ack(c);
    std::string data;
    bool have_data = false;
    while (read_command_line(c, &line)) {
        if (line.empty())
            break;
        char sub = line[0];
        if (sub == 1) { // abort the job
            ack(c);
            return;
        }
        size_t count = std::strtoul(line.c_str() + 1, nullptr, 10);
        if ((sub != 2 && sub != 3) || count > (256u << 20)) {
            ack(c, 1);
            return;
        }
        ack(c);
        std::string part;
        if (!read_exact(c, &part, count + 1) || part.back() != 0)
            return;
        part.pop_back();
        ack(c);
        if (sub == 3) {
            data += part;
            have_data = true;
        }
    }
    if (have_data)
        save_job(dir + "/lpd-" + queue + ".prn", data);
}

int receive(const char* kind, const char* port_text, const char* target) {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int listener = listen_on(std::atoi(port_text));
    if (listener < 0) {
        std::fprintf(stderr, "gj-sandbox: port %s of 127.0.0.1 is taken\n", port_text);
        return 1;
    }
    bool lpd = std::strcmp(kind, "lpd") == 0;
    for (int c; (c = accept_next(listener)) >= 0; close(c)) {
        if (lpd) {
            lpd_connection(c, target);
            continue;
        }
        std::string data;
        char buf[8192];
        ssize_t got;
        while ((got = read(c, buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                data.append(buf, static_cast<size_t>(got));
        save_job(target, data);
    }
    close(listener);
    return 0;
}

int save_screen(int argc, char** argv, const char* file) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "gj-sandbox: no display\n");
        return 1;
    }
    // The pointer goes to a corner, so that no tooltip covers the window.
    gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(), 0, 0);
    gdk_display_sync(gdk_display_get_default());
    g_usleep(200000);
    GdkWindow* root = gdk_get_default_root_window();
    int width = 0, height = 0;
    gdk_drawable_get_size(root, &width, &height);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_drawable(nullptr, root, nullptr, 0, 0, 0, 0, width, height);
    if (!pixbuf || !gdk_pixbuf_save(pixbuf, file, "png", nullptr, nullptr)) {
        std::fprintf(stderr, "gj-sandbox: %s could not be written\n", file);
        return 1;
    }
    g_object_unref(pixbuf);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "queues" && argc == 7)
        return make_queues(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (command == "testpage" && argc <= 3)
        return run_control(argc == 3 ? argv[2] : nullptr, nullptr);
    if (command == "control" && argc == 4)
        return run_control(argv[2], argv[3]);
    if (command == "ports" && argc == 3)
        return free_ports(std::atoi(argv[2]));
    if (command == "receive" && argc == 5 &&
        (std::strcmp(argv[2], "socket") == 0 || std::strcmp(argv[2], "lpd") == 0))
        return receive(argv[2], argv[3], argv[4]);
    if (command == "shot" && argc == 3)
        return save_screen(argc, argv, argv[2]);
    std::fprintf(stderr, "usage: gj-sandbox queues DIR SOCKET LPD IPP DEVICE | testpage [QUEUE] |\n"
                         "       control QUEUE NAME | ports N | receive socket PORT FILE |\n"
                         "       receive lpd PORT DIR | shot FILE\n");
    return 2;
}
