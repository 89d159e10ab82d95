// Finds a widget of a built window by its name: the window builders store
// every widget as object data of the top-level widget under its name.
#pragma once
#include <gtk/gtk.h>

// Climbs from widget to its top-level widget (a menu leads to the widget it
// is attached to) and returns what is stored there under name; null, with
// GLib's warning "Widget not found: <name>", when nothing is.
GtkWidget* lookup_widget(GtkWidget* widget, const char* name);
