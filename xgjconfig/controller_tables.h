// The static tables that pair the main window's widgets with settings
// items. The widget columns are filled when the controller binds the window
// (one window per process).
#pragma once
#include <gtk/gtk.h>

#include "settings/prefs.h"

class controller_class;

struct slider_binding {
    int index;
    const char* spin;
    const char* scale;
    int item;
};
struct spin_binding {
    int index;
    const char* spin;
    int item;
    int unit;
};
struct check_binding {
    const char* name;
    int item;
    GtkWidget* widget;
};
struct grid_binding {
    const char* name;
    int row, column;
    GtkWidget* widget;
};
struct radio_binding {
    const char* name[3];
    int item;
    int value[3];
    GtkWidget* widget[3];
};
struct paperinfo_binding {
    const char* name;
    int item;
    GtkWidget* widget;
};

extern const slider_binding slider_table[];
extern const spin_binding spin_table[];
extern check_binding check_table[];
extern grid_binding grid_table[];
extern radio_binding radio_table[];
extern paperinfo_binding paperinfo_table[];

// Looks up every widget of the tables on window and fills the controller's
// slider and spin rows; radio widgets get their value as object data "val".
void bind_tables(controller_class* controller, GtkWidget* window);
