/*
 * Follows parent links upward and keeps the last non-null widget in top, since the loop ends only
 * once widget is null, then looks the name up there.
 */
#include "lookup_widget.h"

GtkWidget* lookup_widget(GtkWidget* widget, const char* name) {
    GtkWidget* top = widget;
    while (widget) {
        top = widget;
        if (GTK_IS_MENU(widget))
            widget = gtk_menu_get_attach_widget(GTK_MENU(widget));
        else
            widget = gtk_widget_get_parent(widget);
    }
    GtkWidget* found = nullptr;
    if (top && name)
        found = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(top), name));
    if (!found)
        g_warning("Widget not found: %s", name ? name : "(null)");
    return found;
}
