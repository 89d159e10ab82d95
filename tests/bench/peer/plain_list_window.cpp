// The peer of the setup program's start-up benchmark: a plain GTK 2 program
// that opens a window with a list of 100 rows in the columns of the setup
// program's printer list, prints the time its window is first drawn (the
// same rule the setup program follows under the benchmark) and ends.
#include <gtk/gtk.h>

#include <string>

#include "setup_drawn.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* list = gtk_clist_new(4);
    gtk_clist_column_titles_show(GTK_CLIST(list));
    for (int i = 0; i < 100; i++) {
        std::string name = "q" + std::to_string(i);
        const char* row[4] = {">", name.c_str(), "Epson Stylus Photo R300", "Idle"};
        gtk_clist_append(GTK_CLIST(list), const_cast<char**>(row));
    }
    gtk_container_add(GTK_CONTAINER(scroll), list);
    gtk_container_add(GTK_CONTAINER(window), scroll);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    drawn_report::arm(window);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
