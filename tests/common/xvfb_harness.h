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

// A private installation root (gj_root_fixture) with GTK running on the
// private X server; a test fails when the server cannot be started.
class gtk_root_fixture : public gj_root_fixture {
  protected:
    void SetUp() override;
};
