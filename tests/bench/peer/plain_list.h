// The plain GTK 2 window that the setup program's start is measured
// against: a list of 100 rows in the columns of the setup program's printer
// list, in a scrolled window of 600 x 400. Built, not shown.
#pragma once
#include <gtk/gtk.h>

#include <string>

inline GtkWidget* plain_list_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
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
    return window;
}
