// The moment a program's first window is drawn, for the start-up
// benchmark: once the window's first expose has been handled and the X
// server has answered every request with no event left to handle, the
// CLOCK_MONOTONIC time is printed as "drawn <nanoseconds>" on standard
// output and the main loop is left as when the window is closed. The setup
// program arms it only when GJSETUP_REPORT_DRAWN is set; the benchmark's
// plain GTK peer uses the same rule, so both are timed to the same point.
#pragma once
#include <gtk/gtk.h>

#include <cstdio>
#include <ctime>

namespace drawn_report {

inline gboolean when_settled(gpointer) {
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_display_get_default());
    // An event that came in meanwhile (an expose of a child window) is
    // handled first; this low-priority idle then runs again.
    if (gtk_events_pending())
        return TRUE;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("drawn %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    gtk_main_quit();
    return FALSE;
}

inline gboolean on_first_expose(GtkWidget* window, GdkEventExpose*, gpointer) {
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_first_expose),
                                         nullptr);
    g_idle_add_full(G_PRIORITY_LOW, when_settled, nullptr, nullptr);
    return FALSE;
}

// Call before the window is shown.
inline void arm(GtkWidget* window) {
    g_signal_connect_after(window, "expose-event", G_CALLBACK(on_first_expose), nullptr);
}

} // namespace drawn_report
