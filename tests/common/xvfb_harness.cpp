/*
 * Gives a test program its own X display and, on request, a window manager on it. xvfb_gtk_init
 * starts Xvfb, learns its display number through a pipe, exports it as DISPLAY and then opens GTK
 * on it; the outcome is kept in static variables and later calls repeat it. The window manager is
 * a second child that can be stopped and started again, and exit handlers end both. The remaining
 * functions look at or act on GTK windows; the stacking queries depend on a property that the
 * window manager maintains.
 */
#include "xvfb_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

pid_t server_pid = -1;
pid_t wm_pid = -1;
std::string display_name;
bool gtk_ready = false;
// Once this is set, xvfb_gtk_init does not try again. It points to string literals, so callers may
// keep the pointer.
const char* failure = nullptr;

// Stops the server by its own pid and reaps it.
void stop_server() {
    if (server_pid > 0) {
        kill(server_pid, SIGTERM);
        int status;
        while (waitpid(server_pid, &status, 0) < 0 && errno == EINTR) {
        }
        server_pid = -1;
    }
}

// Reads the display number that Xvfb writes to the pipe once it accepts
// connections; -1 on end of file or after 20 seconds.
int read_display_number(int fd) {
    std::string text;
    for (int waited = 0; waited < 200;) {
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, 100);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0) {
            // Just the empty 100 ms waits count towards the limit: 200 of them make the 20
            // seconds.
            ++waited;
            continue;
        }
        char buf[32];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        // The number can arrive in pieces, such as 1 and then 02 with the newline, so it is parsed
        // once the newline is there.
        text.append(buf, static_cast<size_t>(n));
        if (text.find('\n') != std::string::npos)
            return std::atoi(text.c_str());
    }
    return -1;
}

bool start_server() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        failure = "pipe failed";
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        failure = "fork failed";
        return false;
    }
    if (pid == 0) {
        // Ends the server even when the test program dies without running its exit handlers. The
        // parent check below covers a parent that died before this call, for which no signal would
        // come.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        // Both ends of the pipe are close-on-exec; this duplicate is the one end that Xvfb
        // inherits to report on.
        int out = dup(fds[1]); // without close-on-exec
        char fdtext[16];
        std::snprintf(fdtext, sizeof fdtext, "%d", out);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fdtext, "-nolisten", "tcp", "-noreset", "-screen", "0",
               "1024x768x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy open, an Xvfb that fails to start would cost the full time limit instead of
    // giving end of file at once.
    close(fds[1]);
    server_pid = pid;
    std::atexit(stop_server);
    int number = read_display_number(fds[0]);
    close(fds[0]);
    if (number < 0) {
        stop_server();
        failure = "Xvfb did not start (is the package xvfb installed?)";
        return false;
    }
    display_name = ":" + std::to_string(number);
    // gtk_init_check and the window manager child both find the display through this variable.
    setenv("DISPLAY", display_name.c_str(), 1);
    return true;
}

} // namespace

bool xvfb_gtk_init(const char** error) {
    if (!gtk_ready && !failure) {
        if (start_server()) {
            if (gtk_init_check(nullptr, nullptr))
                gtk_ready = true;
            else
                failure = "gtk_init_check could not open the private display";
        }
    }
    if (error)
        *error = failure;
    return gtk_ready;
}

const char* xvfb_display() {
    return display_name.c_str();
}

void xvfb_flush_events() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

void gtk_root_fixture::SetUp() {
    gj_root_fixture::SetUp();
    const char* error = nullptr;
    // A fatal failure in SetUp makes gtest skip the test body, so it does not run without a
    // display.
    ASSERT_TRUE(xvfb_gtk_init(&error)) << error;
}

GtkWidget* xvfb_find_dialog() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        const char* title = gtk_window_get_title(GTK_WINDOW(w));
        if (gtk_widget_get_visible(w) && title && std::strcmp(title, "Glimmerjet") == 0 &&
            gtk_window_get_modal(GTK_WINDOW(w)))
            found = w;
    }
    g_list_free(windows);
    return found;
}

std::vector<GtkWidget*> all_widgets(GtkWidget* w) {
    // Depth first with the parent ahead of its children; w itself is in the list even when it is
    // no container.
    std::vector<GtkWidget*> out{w};
    if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c; c = c->next) {
            std::vector<GtkWidget*> sub = all_widgets(GTK_WIDGET(c->data));
            out.insert(out.end(), sub.begin(), sub.end());
        }
        g_list_free(children);
    }
    return out;
}

namespace {

void stop_wm() {
    if (wm_pid > 0) {
        kill(wm_pid, SIGTERM);
        int status;
        while (waitpid(wm_pid, &status, 0) < 0 && errno == EINTR) {
        }
        wm_pid = -1;
    }
}

// The window that a window manager names on the root window once it runs.
bool wm_running() {
    GdkAtom type;
    gint format, length;
    guchar* data = nullptr;
    bool found = gdk_property_get(gdk_get_default_root_window(),
                                  gdk_atom_intern("_NET_SUPPORTING_WM_CHECK", FALSE),
                                  gdk_atom_intern("WINDOW", FALSE), 0, 1, FALSE, &type, &format,
                                  &length, &data) &&
                 data && length > 0;
    g_free(data);
    return found;
}

std::vector<unsigned long> window_property(GdkWindow* window, const char* name) {
    std::vector<unsigned long> out;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 4096 ids are read. A missing property or one of
    // another type leaves out empty.
    if (XGetWindowProperty(display, GDK_WINDOW_XID(window), XInternAtom(display, name, False), 0,
                           4096, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 32) {
        // Format 32 comes as longs, whatever their width.
        const unsigned long* ids = reinterpret_cast<const unsigned long*>(data);
        out.assign(ids, ids + items);
    }
    if (data)
        XFree(data);
    return out;
}

} // namespace

bool xvfb_start_window_manager(const char** error) {
    const char* why = nullptr;
    if (!xvfb_gtk_init(&why)) {
        if (error)
            *error = why;
        return false;
    }
    if (wm_pid > 0)
        return true;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        if (error)
            *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    wm_pid = pid;
    static bool registered = false;
    if (!registered) {
        registered = true;
        // Registered once although the window manager may start several times. Exit handlers run
        // in reverse order, so it is stopped before the X server it is connected to.
        std::atexit(stop_wm);
    }
    // Ready once it manages a window: it names itself on the root window a
    // little before it takes windows.
    GtkWidget* probe = nullptr;
    // 200 rounds of 25 ms give the window manager about five seconds.
    for (int i = 0; i < 200; ++i) {
        xvfb_flush_events();
        // A window mapped while it starts up may be passed over: a new
        // probe every quarter of a second.
        if (probe && i % 10 == 0) {
            gtk_widget_destroy(probe);
            probe = nullptr;
        }
        if (!probe && wm_running()) {
            probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_widget_show(probe);
        }
        if (probe) {
            // The probe's id in the stacking list shows that the window manager has taken the
            // window.
            std::vector<unsigned long> order = xvfb_stacking_order();
            for (unsigned long id : order)
                if (id == xvfb_xid(probe)) {
                    gtk_widget_destroy(probe);
                    xvfb_flush_events();
                    return true;
                }
        }
        int status;
        // An early exit, such as a failed exec, is reaped here; clearing wm_pid keeps stop_wm from
        // signalling a pid that may since be reused.
        if (waitpid(wm_pid, &status, WNOHANG) == wm_pid) {
            wm_pid = -1;
            break;
        }
        usleep(25000);
    }
    if (probe)
        gtk_widget_destroy(probe);
    stop_wm();
    if (error)
        *error = "openbox did not start (is the package openbox installed?)";
    return false;
}

void xvfb_stop_window_manager() {
    stop_wm();
    xvfb_flush_events();
}

unsigned long xvfb_xid(GtkWidget* window) {
    // A window not yet realized has no GdkWindow, hence the id 0.
    GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
    return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

unsigned long xvfb_transient_for(GtkWidget* window) {
    GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
    if (!gdk)
        return 0;
    std::vector<unsigned long> ids = window_property(gdk, "WM_TRANSIENT_FOR");
    return ids.empty() ? 0 : ids[0];
}

std::vector<unsigned long> xvfb_stacking_order() {
    return window_property(gdk_get_default_root_window(), "_NET_CLIENT_LIST_STACKING");
}

bool xvfb_stacked_above(GtkWidget* a, GtkWidget* b) {
    std::vector<unsigned long> order = xvfb_stacking_order();
    // The list runs from bottom to top, so the higher index is in front; -1 marks a window that is
    // not listed, which gives false. With a at index 2 and b at 0 the answer is true.
    int pa = -1, pb = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == xvfb_xid(a))
            pa = static_cast<int>(i);
        if (order[i] == xvfb_xid(b))
            pb = static_cast<int>(i);
    }
    return pa >= 0 && pb >= 0 && pa > pb;
}

void xvfb_click(GtkWidget* window, int x, int y) {
    // The window must be realized, as the click needs its GdkWindow. The events go through the X
    // server, so handlers run once a main loop or xvfb_flush_events has dispatched them.
    GdkWindow* gdk = gtk_widget_get_window(window);
    gdk_test_simulate_button(gdk, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdk, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
}
