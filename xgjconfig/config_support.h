// The interface-builder support of the configuration program: finding a
// registered widget by name, the pixmap directory list, pixmap widgets from
// XPM files and the blank replacement pixmap, and the one road by which
// texts of the configured charset become the UTF-8 that GTK 2 shows.
#pragma once
#include <gtk/gtk.h>

#include <string>

// Cleared by lookup_config_widget when a name is missing; the controller sets
// it before its lookups.
extern int widgets_found;

// The widget registered under name on widget's top-level window, or null
// (GLib warning "Widget not found: <name>", widgets_found cleared).
GtkWidget* lookup_config_widget(GtkWidget* widget, const char* name);

// Puts a copy of directory in front of the pixmap directory list.
void add_pixmap_dir(const char* directory);
// A pixmap widget of the XPM file found in the pixmap directories (the one
// added last first, then "../pixmaps"); the blank pixmap when file is empty,
// not found or not loadable.
GtkWidget* create_pixmap_widget(GtkWidget* widget, const char* file);
// A pixmap widget of one transparent pixel.
GtkWidget* create_blank_pixmap(GtkWidget* widget);
// directory + "/" + file (g_malloc'd, the caller g_free's it) when that names
// a regular file, otherwise null.
char* find_pixmap_file(const char* directory, const char* file);

// text as GTK must be given it: unchanged when it is UTF-8 already, else
// converted from the codeset of the configured charset (ISO-8859-1 when the
// charset names none or the conversion fails).
std::string gtk_text(const char* text);
