// The GTK signal handlers of the main window; each forwards to the
// controller (config_controller). The last argument is the connection's
// user data: a button code, a settings item, a row or a cell.
#pragma once
#include <gtk/gtk.h>

void button_clicked(GtkWidget* widget, gpointer code);
void printer_combo_hidden(GtkWidget* widget, gpointer item);
void paper_combo_hidden(GtkWidget* widget, gpointer item);
void dither_combo_hidden(GtkWidget* widget, gpointer data);
void config_row_selected(GtkWidget* list, gint row, gint column, GdkEvent* event, gpointer data);
void spin_changed(GtkAdjustment* adjustment, gpointer row);
void slider_spin_changed(GtkAdjustment* adjustment, gpointer row);
void slider_scale_changed(GtkAdjustment* adjustment, gpointer row);
void check_toggled(GtkWidget* widget, gpointer item);
void radio_toggled(GtkWidget* widget, gpointer item);
void grid_toggled(GtkWidget* widget, gpointer cell);
gboolean window_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
