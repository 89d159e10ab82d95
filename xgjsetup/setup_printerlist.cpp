// The printer list of the main window: one row per configuration with its
// queue name, name, connection and, under CUPS, a status icon with the
// number of waiting jobs; below it the state of the selected queue.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "foundation/gtkdialog.h"
#include "foundation/os.h"
#include "settings/prefs.h"
#include "setup_state.h"

namespace {

// Status icons by 2 x state + accepting.
GdkPixmap* status_icons[6];
GdkBitmap* status_masks[6];
const char* const icon_names[6] = {"S00.xpm", "S01.xpm", "S10.xpm",
                                   "S11.xpm", "S20.xpm", "S21.xpm"};

// The list is refreshed by the program itself: the check boxes it sets must
// not send their "toggled" through the dispatcher, which would apply the
// state to the queue once more and count the printing queues twice.
void block_check_handlers(bool block) {
    for (GtkWidget* check : check_widgets) {
        if (!check)
            continue;
        if (block)
            g_signal_handlers_block_matched(check, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                            reinterpret_cast<gpointer>(on_check_toggled), nullptr);
        else
            g_signal_handlers_unblock_matched(check, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                              reinterpret_cast<gpointer>(on_check_toggled),
                                              nullptr);
    }
}

void set_status_line(const char* text, const char* additional) {
    if (label_widgets[6])
        set_label_text(label_widgets[6], text);
    if (label_widgets[7])
        set_label_text(label_widgets[7], additional);
}

// The status column is as wide as its widest content can be, whatever it
// shows now: an icon with a job count, or the unknown-status text that a
// later status read may put there.
void keep_status_room(GtkCList* clist) {
    char* text = widget_text(setup_text(STRING_STATUS_UNKNOWN));
    PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(clist), text);
    g_free(text);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    int icon = 0;
    for (GdkPixmap* pixmap : status_icons)
        if (pixmap) {
            int w = 0, h = 0;
            gdk_drawable_get_size(pixmap, &w, &h);
            icon = w > icon ? w : icon;
        }
    layout = gtk_widget_create_pango_layout(GTK_WIDGET(clist), "9999");
    int count = 0;
    pango_layout_get_pixel_size(layout, &count, nullptr);
    g_object_unref(layout);
    if (icon + 6 + count > width)
        width = icon + 6 + count;
    if (clist->column[4].width < width + 4)
        gtk_clist_set_column_width(clist, 4, width + 4);
}

// The ">" of the default configuration is explained on its column's title.
void explain_default_marker(GtkCList* clist) {
    GtkWidget* title = clist->column[1].button;
    GtkTooltips* tips =
        static_cast<GtkTooltips*>(g_object_get_data(G_OBJECT(setup_windows[WIN_SETUP]), "tooltips"));
    if (!title || !tips)
        return;
    char* text = widget_text(setup_text(STRING_DEFAULT_MARKER));
    gtk_tooltips_set_tip(tips, title, text, nullptr);
    g_free(text);
}

} // namespace

// Fits every shown column to its contents and its title: GTK 2's column fit
// looks at the cells only, which cut titles longer than the cells short. A
// hidden column is fitted when it is shown (its width shows nowhere until
// then), so its cells are not measured for nothing.
void fit_columns(GtkCList* clist) {
    gtk_clist_freeze(clist);
    for (int c = 0; c < clist->columns; ++c)
        if (clist->column[c].visible)
            gtk_clist_set_column_width(clist, c, gtk_clist_optimal_column_width(clist, c));
    gtk_clist_thaw(clist);
    for (int c = 0; c < clist->columns; ++c) {
        GtkWidget* title = gtk_clist_get_column_widget(clist, c);
        if (!title)
            continue;
        GtkRequisition want;
        gtk_widget_size_request(title, &want);
        if (clist->column[c].width < want.width + 6)
            gtk_clist_set_column_width(clist, c, want.width + 6);
    }
}

int read_icons() {
    GdkColormap* colormap = gtk_widget_get_colormap(setup_windows[WIN_SETUP]);
    for (int i = 0; i < 6; ++i) {
        if (status_icons[i])
            g_object_unref(status_icons[i]);
        if (status_masks[i])
            g_object_unref(status_masks[i]);
        status_icons[i] = nullptr;
        status_masks[i] = nullptr;
        char path[256];
        std::snprintf(path, sizeof path, "%s", pixmap_dir);
        os_class::add_path(path, icon_names[i]);
        status_icons[i] =
            gdk_pixmap_colormap_create_from_xpm(nullptr, colormap, &status_masks[i], nullptr, path);
        if (!status_icons[i])
            status_masks[i] = nullptr;
    }
    return 0;
}

int update_status(int read_now) {
    printing_count = 0;
    GtkWidget* frame = frame_widgets[0];
    if (!os_object->get_cups()) {
        if (frame)
            gtk_widget_hide(frame);
        return 0;
    }
    int n = setup_prefs->get_num_configs();
    GtkWidget* list = clist_widgets[CLIST_PRINTER];
    if (frame) {
        gtk_widget_show(frame);
        gtk_widget_set_sensitive(frame, selected_config < n);
    }
    if (list)
        gtk_clist_freeze(GTK_CLIST(list));
    // A temporary configuration's queue state is not shown here: no line
    // of another queue stays standing for it.
    if (selected_config >= n)
        set_status_line("", "");
    // The status of every queue in one read, skipped while user input waits
    // (X events queued). The read needs only the queue names: no
    // configuration is selected for it, so the printer descriptions are not
    // read again on every tick. It waits for the spooler only briefly: a
    // server that does not answer leaves the status unknown (a negative job
    // count) until a read succeeds again, and the window keeps answering.
    if (read_now && !gdk_events_pending()) {
        setup_dialog.set_locale_c();
        setup_prefs->read_all_status();
        setup_dialog.set_locale_charset();
    }
    block_check_handlers(true);
    for (int i = 0; i < n; ++i) {
        int state = setup_prefs->get_config_value(i, GJI_PRINTER_STATE);
        int accepting = setup_prefs->get_config_value(i, GJI_ACCEPTING);
        int jobs = setup_prefs->get_config_value(i, GJI_JOB_COUNT);
        bool unknown = jobs < 0;
        if (state == QUEUE_PRINTING && !unknown)
            printing_count++;
        int icon = 2 * state + (accepting ? 1 : 0);
        if (list) {
            if (unknown) {
                gtk_clist_set_text(GTK_CLIST(list), i, 4, setup_text(STRING_STATUS_UNKNOWN));
            } else if (icon >= 0 && icon < 6 && status_icons[icon] && status_masks[icon]) {
                char count[16];
                std::snprintf(count, sizeof count, "%d", jobs);
                gtk_clist_set_pixtext(GTK_CLIST(list), i, 4, count, 6, status_icons[icon],
                                      status_masks[icon]);
            }
        }
        if (i == selected_config) {
            char line[512];
            if (unknown) {
                std::snprintf(line, sizeof line, "%s", setup_text(STRING_STATUS_UNKNOWN));
            } else {
                const char* state_word = state == QUEUE_PRINTING ? setup_text(STRING_PRINTING)
                                         : state                 ? setup_text(STRING_START)
                                                                 : setup_text(STRING_STOP);
                std::snprintf(line, sizeof line, "%s - %s - %d %s", state_word,
                              setup_text(accepting ? STRING_ACCEPT : STRING_REJECT), jobs,
                              setup_text(STRING_JOBS));
            }
            // The selected configuration becomes current for its message
            // (and for the actions, which select it again anyway).
            const char* message = setup_prefs->select_config(i) == 0
                                      ? setup_prefs->get_item_strval(GJI_STATUS_MESSAGE)
                                      : "";
            set_status_line(line, message ? message : "");
            if (!unknown) {
                if (check_widgets[CHECK_SETUPSTART])
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check_widgets[CHECK_SETUPSTART]),
                                                 state != 0);
                if (check_widgets[CHECK_SETUPACCEPT])
                    gtk_toggle_button_set_active(
                        GTK_TOGGLE_BUTTON(check_widgets[CHECK_SETUPACCEPT]), accepting != 0);
            }
        }
    }
    block_check_handlers(false);
    if (list)
        gtk_clist_thaw(GTK_CLIST(list));
    return 0;
}

int put_setup_window() {
    int remembered = selected_config;
    GtkWidget* list = clist_widgets[CLIST_PRINTER];
    if (!list)
        return 0;
    GtkCList* clist = GTK_CLIST(list);
    int cups = os_object->get_cups();
    gtk_clist_freeze(clist);
    explain_default_marker(clist);
    gtk_clist_set_column_visibility(clist, 0, FALSE);
    gtk_clist_set_column_visibility(clist, 4, cups ? TRUE : FALSE);
    gtk_clist_set_column_visibility(clist, 7, cups ? FALSE : TRUE);
    gtk_clist_clear(clist);

    int n = setup_prefs->get_num_configs();
    if (show_all)
        n += setup_prefs->get_num_temp_configs();
    int d = setup_prefs->get_default_config();
    for (int i = 0; i < n; ++i) {
        // A configuration that cannot be selected still gets its row, from
        // what the list holds for it, so that nothing disappears from view.
        bool selected = setup_prefs->select_config(i) == 0;
        char cells[8][80];
        auto cell = [&](int c, const char* text) {
            std::snprintf(cells[c], sizeof cells[c], "%.79s", text ? text : "");
        };
        std::snprintf(cells[0], sizeof cells[0], "%d", i);
        cell(1, i == d ? ">" : "");
        cell(2, selected ? setup_prefs->get_item_strval(GJI_SHORT)
                         : setup_prefs->get_config_strval(i, GJI_SHORT));
        cell(3, selected ? setup_prefs->get_item_strval(GJI_NAME)
                         : setup_prefs->get_config_strval(i, GJI_NAME));
        cell(4, "");
        cell(5, selected ? setup_prefs->get_item_text(GJI_PORT) : "");
        cell(6, selected ? setup_prefs->get_item_strval(GJI_PORT_TEXT) : "");
        cell(7, selected ? setup_prefs->get_item_strval(GJI_SPOOLDIR) : "");
        char* texts[8];
        for (int c = 0; c < 8; ++c)
            texts[c] = widget_text(cells[c]);
        gtk_clist_append(clist, texts);
        for (char* t : texts)
            g_free(t);
        if (selected && setup_prefs->get_item_value(GJI_TEMPORARY))
            gtk_clist_set_foreground(clist, i, &grey_color);
    }
    // The status of the listed queues, read at once as the timer does.
    if (cups) {
        setup_dialog.set_locale_c();
        setup_prefs->read_all_status();
        setup_dialog.set_locale_charset();
    }
    update_status(0);
    fit_columns(clist);
    keep_status_room(clist);
    if (remembered >= 0 && remembered < n)
        gtk_clist_select_row(clist, remembered, 0);
    gtk_clist_thaw(clist);
    if (remembered >= 0 && remembered < n &&
        gtk_clist_row_is_visible(clist, remembered) != GTK_VISIBILITY_FULL)
        gtk_clist_moveto(clist, remembered, 0, 0.5, 0.0);
    return 0;
}
