// A private X server for the tests that build GTK windows: Xvfb on a free
// display number, chosen by the server itself (-displayfd), started once per
// test process. It is stopped by its pid when the process exits, and it also
// ends by itself when the test process dies (parent-death signal), so no
// server outlives a failed test.
#pragma once
#include <gtk/gtk.h>

#include <vector>

#include "test_env.h"

// Starts the server (first call only), points DISPLAY at it and calls
// gtk_init once. False, with the reason in *error when given, when Xvfb could
// not be started or GTK could not open the display.
bool xvfb_gtk_init(const char** error = nullptr);

// The display name in use ("" before a successful start).
const char* xvfb_display();

// Runs pending GTK events until none is left.
void xvfb_flush_events();

// The visible modal dialog window of the library ("Glimmerjet"), or null.
GtkWidget* xvfb_find_dialog();

// A widget and every widget below it, depth first.
std::vector<GtkWidget*> all_widgets(GtkWidget* w);

// A real window manager (openbox) on the private display, for the tests
// of faults that only show under one (stacking, transient dialogs). It is
// stopped by its pid by xvfb_stop_window_manager and when the process
// exits. False, with the reason, when it could not be started.
bool xvfb_start_window_manager(const char** error = nullptr);
void xvfb_stop_window_manager();

// The X window of a shown GTK window (0 when it has none).
unsigned long xvfb_xid(GtkWidget* window);
// The window named by WM_TRANSIENT_FOR of a window (0 when not set).
unsigned long xvfb_transient_for(GtkWidget* window);
// The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING of the
// window manager; empty without one).
std::vector<unsigned long> xvfb_stacking_order();
// Whether the window manager stacks window a above window b.
bool xvfb_stacked_above(GtkWidget* a, GtkWidget* b);
// A click of the first mouse button at (x, y) inside a window, sent
// through the X server as a user's click (so the window manager sees it).
void xvfb_click(GtkWidget* window, int x, int y);

// A private installation root (gj_root_fixture) with GTK running on the
// private X server; a test fails when the server cannot be started.
class gtk_root_fixture : public gj_root_fixture {
  protected:
    void SetUp() override;
};
