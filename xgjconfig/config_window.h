// The main window of the configuration program: a notebook with the pages
// Printer, Paper, Graphics, Image, Text, Toolbox and Info above the row of
// Save, Apply, Cancel and Help. It carries no behaviour: the controller finds
// its widgets by name, fills them and connects the handlers.
#pragma once
#include <gtk/gtk.h>

// Builds the window (not shown). Every widget is registered on it under its
// name (lookup_config_widget), the window under "GJconfig_win" and its
// tooltips object under "tooltips".
GtkWidget* create_config_window();
