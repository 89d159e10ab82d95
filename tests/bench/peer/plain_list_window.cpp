// The peer of the setup program's start-up benchmark: a plain GTK 2 program
// that opens a window with a list of 100 rows, prints the time its window is
// first drawn (the same rule the setup program follows under the benchmark)
// and ends.
#include <gtk/gtk.h>

#include "plain_list.h"
#include "setup_drawn.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = plain_list_window();
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    drawn_report::arm(window);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
