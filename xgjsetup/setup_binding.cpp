// The binding tables of the setup program: every widget that sends events
// or gets a text of its own is listed by name and window. bind_interface
// finds each one, gives it its language-file text and tooltip and connects
// one handler per kind; every handler hands the event to dispatch_event.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "foundation/locale.h"
#include "foundation/lookup_widget.h"
#include "foundation/os.h"
#include "setup_state.h"

// bind_table fills these arrays by table position, which equals the row's id. An element is null
// when its window or widget was not found, so code that uses one has to check it first.
GtkWidget* label_widgets[LABEL_COUNT];
GtkWidget* frame_widgets[FRAME_COUNT];
GtkWidget* button_widgets[BUTTON_COUNT];
GtkWidget* toggle_widgets[TOGGLE_COUNT];
GtkWidget* check_widgets[CHECK_COUNT];
GtkWidget* entry_widgets[ENTRY_COUNT];
GtkWidget* text_widgets[TEXT_COUNT];
GtkWidget* option_widgets[OPTION_COUNT];
GtkWidget* combo_widgets[COMBO_COUNT];
GtkWidget* clist_widgets[CLIST_COUNT];
// Belongs to bind_interface, which holds a reference of its own and replaces the menu on a further
// binding.
GtkWidget* popup_menu;

namespace {

// Rules for the widget tables here: the id equals the row's position, the last number is the index
// into setup_windows, and a row with window -1 ends the table. The name is both the widget's name
// and its key in the language file.
const widget_row label_table[] = {{0, "label_setupshort", 0},
                                  {1, "label_setupconfig", 0},
                                  {2, "label_setupconnection", 0},
                                  {3, "label_setupoutput", 0},
                                  {4, "label_setupspooldir", 0},
                                  {5, "label_setupstatus", 0},
                                  {6, "label_setupconfigstatus", 0},
                                  {7, "label_setupadditionalstatus", 0},
                                  {8, "label_printername", 1},
                                  {9, "label_printer", 1},
                                  {10, "label_spooldir", 1},
                                  {11, "label_shortname", 1},
                                  {12, "label_device", 1},
                                  {13, "label_file", 1},
                                  {14, "label_remote", 1},
                                  {15, "label_server", 1},
                                  {16, "label_user", 1},
                                  {17, "label_password", 1},
                                  {18, "label_workgroup", 1},
                                  {19, "label_ipaddr", 1},
                                  {20, "label_socket", 1},
                                  {21, "label_uri", 1},
                                  {22, "label_configname", 1},
                                  {23, "label_output", 1},
                                  {24, "label_select", 2},
                                  {25, "label_selectprinter", 2},
                                  {26, "label_message", 3},
                                  {27, "label_browse", 4},
                                  {28, "label_installbrowser", 5},
                                  {29, "label_pathwelcome", 6},
                                  {30, "label_pathshare", 6},
                                  {31, "label_pathcups", 6},
                                  {32, "label_pathbin", 6},
                                  {33, "label_pathspool", 6},
                                  {34, "label_pathman", 6},
                                  {35, "label_pathlog", 6},
                                  {36, "label_pathtemp", 6},
                                  {37, "label_pathprintcap", 6},
                                  {38, "label_pathcupsdriver", 6},
                                  {39, "label_pathcupsfilter", 6},
                                  {40, "label_pathok", 6},
                                  {41, "label_language", 7},
                                  {42, "", -1}};

// A frame is just looked up and stored; it gets no text, tooltip or handler from bind_table.
const widget_row frame_table[] = {{0, "frame_status", 0}, {1, "", -1}};

const widget_row toggle_table[] = {
    {0, "togglebutton_setupshow", 0}, {1, "togglebutton_pathadvanced", 6}, {2, "", -1}};

// These boxes send "toggled" for changes made by the program too, which is why show_check blocks
// the handler while it sets them.
const widget_row check_table[] = {
    {0, "check_setupstart", 0}, {1, "check_setupaccept", 0}, {2, "", -1}};

const widget_row text_table[] = {{0, "text_browse", 4}, {1, "", -1}};

const widget_row combo_table[] = {
    {0, "combo_device", 1}, {1, "combo_installbrowser", 5}, {2, "", -1}};

const widget_row clist_table[] = {{0, "clist_printer", 0}, {1, "clist_newprinter", 2}, {2, "", -1}};

// The label serves as language-file key and as fallback text, so rewording it also changes the
// key. The id is sent as the event's value when the item is chosen.
const popup_item popup_table[] = {
    {0, "Make Default Printer", 0}, {1, "Edit", 0}, {2, "Clone", 0}, {3, "Delete", 0}, {4, "", -1}};

// GTK takes handler data as a non-const pointer. The handlers cast it back to const and just read
// the row, so the constant tables are not written to.
gpointer row_data(const widget_row* row) {
    return const_cast<widget_row*>(row);
}

// Connects handler unless it is connected with this row already: the
// language window is connected before the binding runs, and a second
// binding (another language) must not double any event.
void connect_once(gpointer instance, const char* signal, GCallback handler, const widget_row* row) {
    // The signal is not part of the match: a second signal with the same handler and row on one
    // widget would be taken as connected already. Entries avoid this by using a separate handler
    // for each of their two signals.
    if (g_signal_handler_find(instance, GSignalMatchType(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA),
                              0, 0, nullptr, reinterpret_cast<gpointer>(handler), row_data(row)))
        return;
    g_signal_connect(instance, signal, handler, row_data(row));
}

// The row passed as handler data tells the dispatcher which window and id the event belongs to;
// the new state of the button, 1 or 0, goes along as the value.
void on_toggle_toggled(GtkToggleButton* button, gpointer data) {
    auto* row = static_cast<const widget_row*>(data);
    dispatch_event(row->window, KIND_TOGGLE, row->id, gtk_toggle_button_get_active(button),
                   nullptr);
}

gboolean on_entry_focus_out(GtkWidget* entry, GdkEventFocus*, gpointer data) {
    auto* row = static_cast<const widget_row*>(data);
    dispatch_event(row->window, KIND_ENTRY, row->id, 0, gtk_entry_get_text(GTK_ENTRY(entry)));
    // FALSE lets GTK go on with its own focus handling, which the entry needs to stop drawing
    // itself as focused.
    return FALSE;
}

// Enter in an entry: the value 1 tells the dispatcher that the user asked
// for the value at once (a focus leaving the entry sends 0).
void on_entry_activate(GtkEntry* entry, gpointer data) {
    auto* row = static_cast<const widget_row*>(data);
    dispatch_event(row->window, KIND_ENTRY, row->id, 1, gtk_entry_get_text(entry));
}

// The item chosen in the open popup menu. The menu's active item is only
// the one last under the pointer: a menu dismissed with Escape or a click
// beside it ends with "selection_done" too, and must run nothing.
const popup_item* chosen_popup_item = nullptr;

void on_popup_item_activate(GtkMenuItem* menu_item, gpointer) {
    // GTK activates the chosen item before the menu emits "selection_done", so the choice is in
    // place when on_popup_selected runs.
    chosen_popup_item =
        static_cast<const popup_item*>(g_object_get_data(G_OBJECT(menu_item), "popup_item"));
}

void on_popup_selected(GtkMenuShell*, gpointer data) {
    auto* row = static_cast<const widget_row*>(data);
    const popup_item* item = chosen_popup_item;
    // Cleared before the dispatch, so that a menu opened and dismissed later does not run this
    // choice again.
    chosen_popup_item = nullptr;
    if (item)
        dispatch_event(row->window, KIND_POPUP, row->id, item->id, nullptr);
}

void on_clist_select_row(GtkCList* list, gint row_number, gint, GdkEvent*, gpointer data) {
    auto* row = static_cast<const widget_row*>(data);
    gchar* text = nullptr;
    int value = -1;
    // The value sent is the number written in column 0, not the row's position. A row whose first
    // cell is empty or does not start with a number sends no event. The text belongs to the list
    // and must not be freed.
    if (gtk_clist_get_text(list, row_number, 0, &text) && text &&
        std::sscanf(text, "%d", &value) == 1)
        dispatch_event(row->window, KIND_CLIST, row->id, value, nullptr);
}

// Binds one table; false (after the message) when a row is out of order.
bool bind_table(const widget_row* table, GtkWidget** widgets, const char* kind_word) {
    for (int n = 0; table[n].window >= 0; ++n) {
        const widget_row& row = table[n];
        // Widgets are stored by position but events carry the id, so a mismatch would make clicks
        // act for another widget. It therefore ends the whole binding, while a missing widget
        // further down is reported and passed over.
        if (row.id != n) {
            os_object->printerror("wrong %s widget table num=%d id=%d name=%s", kind_word, n,
                                  row.id, row.name);
            return false;
        }
        GtkWidget* window = setup_windows[row.window];
        GtkWidget* w = window ? lookup_widget(window, row.name) : nullptr;
        // Stored even when null, so that a further binding does not leave a pointer to a widget
        // that can no longer be found.
        widgets[n] = w;
        if (!w) {
            os_object->printerror("%s widget doesn't exist in interface: %s", kind_word, row.name);
            continue;
        }
        // Without a language or an entry for this name the text is null, and the widget keeps the
        // text it was built with.
        const char* text = setup_locale ? setup_locale->get_string(row.name, nullptr) : nullptr;
        const char* tooltip = setup_locale ? setup_locale->get_tooltip(row.name, nullptr) : nullptr;
        auto* tips = static_cast<GtkTooltips*>(g_object_get_data(G_OBJECT(window), "tooltips"));
        // Sets a tooltip if the language supplies a non-empty one and the window carries a
        // tooltips object. GTK copies the string, so the converted one is freed at once.
        auto set_tooltip = [&](GtkWidget* target) {
            if (tooltip && *tooltip && tips) {
                char* t = widget_text(tooltip);
                gtk_tooltips_set_tip(tips, target, t, nullptr);
                g_free(t);
            }
        };
        // The kind word selects the branch and also appears in the error messages, so the words in
        // bind_interface's list have to match these strings exactly.
        if (std::strcmp(kind_word, "label") == 0) {
            if (text)
                set_label_text(w, text);
        } else if (std::strcmp(kind_word, "button") == 0) {
            // Text is replaced just where the button's child is a plain label; a button that holds
            // an image or a box keeps its content.
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
            if (text && child && GTK_IS_LABEL(child))
                set_label_text(child, text);
            set_tooltip(w);
            connect_once(w, "clicked", G_CALLBACK(on_button_clicked), &row);
        } else if (std::strcmp(kind_word, "togglebutton") == 0 ||
                   std::strcmp(kind_word, "checkbutton") == 0) {
            if (text) {
                // Here the child is replaced, whatever it is, by a fresh label. The old one has to
                // go first because a GtkBin holds a single child, and the new one starts hidden
                // until it is shown.
                GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
                if (child)
                    gtk_container_remove(GTK_CONTAINER(w), child);
                GtkWidget* l = gtk_label_new(nullptr);
                set_label_text(l, text);
                gtk_widget_show(l);
                gtk_container_add(GTK_CONTAINER(w), l);
            }
            set_tooltip(w);
            // Both kinds share this branch; the first letter, t or c, separates "togglebutton"
            // from "checkbutton" and so picks the handler.
            if (kind_word[0] == 't')
                connect_once(w, "toggled", G_CALLBACK(on_toggle_toggled), &row);
            else
                connect_once(w, "toggled", G_CALLBACK(on_check_toggled), &row);
        } else if (std::strcmp(kind_word, "entry") == 0) {
            set_tooltip(w);
            // An entry reports when the focus leaves it and when Enter is pressed. Its text is not
            // set here, since it holds data and not a caption.
            connect_once(w, "focus_out_event", G_CALLBACK(on_entry_focus_out), &row);
            connect_once(w, "activate", G_CALLBACK(on_entry_activate), &row);
        } else if (std::strcmp(kind_word, "clist") == 0) {
            connect_once(w, "select_row", G_CALLBACK(on_clist_select_row), &row);
        } else if (std::strcmp(kind_word, "combo") == 0) {
            // A GtkCombo is a box around an entry and a button, so the tooltip goes on the entry
            // inside it.
            set_tooltip(GTK_COMBO(w)->entry);
        } else if (std::strcmp(kind_word, "frame") != 0) {
            set_tooltip(w); // text and option menus
        }
    }
    return true;
}

} // namespace

// The ids run on across the windows, window 1 starting at 10, so an id alone identifies a button.
// Inserting a row means renumbering those after it, or bind_interface fails with ERR_INVALID.
const widget_row button_table[] = {{0, "button_setupadd", 0},
                                   {1, "button_setupclone", 0},
                                   {2, "button_setupedit", 0},
                                   {3, "button_setupdelete", 0},
                                   {4, "button_setupsetup", 0},
                                   {5, "button_setuphelp", 0},
                                   {6, "button_setupok", 0},
                                   {7, "button_setupcancel", 0},
                                   {8, "button_setupflush", 0},
                                   {9, "button_setuptestpage", 0},
                                   {10, "button_adminhelp", 1},
                                   {11, "button_adminok", 1},
                                   {12, "button_admincancel", 1},
                                   {13, "button_selecthelp", 2},
                                   {14, "button_selectok", 2},
                                   {15, "button_selectcancel", 2},
                                   {16, "button_messageok", 3},
                                   {17, "button_messagecancel", 3},
                                   {18, "button_browsehelp", 4},
                                   {19, "button_browseok", 4},
                                   {20, "button_installhelp", 5},
                                   {21, "button_installok", 5},
                                   {22, "button_installcancel", 5},
                                   {23, "button_pathhelp", 6},
                                   {24, "button_pathok", 6},
                                   {25, "button_pathcancel", 6},
                                   {26, "button_languageok", 7},
                                   {27, "button_languagecancel", 7},
                                   {28, "", -1}};

// put_admin_window reaches these widgets through the ENTRY_ constants, so the order here and those
// constants have to change together.
const widget_row entry_table[] = {{0, "entry_spooldir", 1},
                                  {1, "entry_shortname", 1},
                                  {2, "entry_device", 1},
                                  {3, "entry_file", 1},
                                  {4, "entry_remote", 1},
                                  {5, "entry_server", 1},
                                  {6, "entry_user", 1},
                                  {7, "entry_password", 1},
                                  {8, "entry_workgroup", 1},
                                  {9, "entry_ipaddr", 1},
                                  {10, "entry_socket", 1},
                                  {11, "entry_uri", 1},
                                  {12, "entry_configname", 1},
                                  {13, "entry_installbrowser", 5},
                                  {14, "entry_pathshare", 6},
                                  {15, "entry_pathbin", 6},
                                  {16, "entry_pathspool", 6},
                                  {17, "entry_pathman", 6},
                                  {18, "entry_pathlog", 6},
                                  {19, "entry_pathtemp", 6},
                                  {20, "entry_pathprintcap", 6},
                                  {21, "entry_pathcupsdriver", 6},
                                  {22, "entry_pathcupsfilter", 6},
                                  {23, "", -1}};

// These menus get a tooltip from bind_table but no handler, because the signal belongs to the menu
// inside, which is built later. put_admin_window passes the OPTION_OUTPUT row as handler data when
// it connects one.
const widget_row option_table[] = {
    {0, "option_output", 1}, {1, "option_pathcups", 6}, {2, "option_language", 7}, {3, "", -1}};

// The position is the index into setup_windows, and bind_interface does not check the id here, so
// the order must be kept. The name is also the language-file key of the window title.
const widget_row window_table[] = {
    {0, "window_setup", 0},   {1, "window_admin", 1},    {2, "window_select", 2},
    {3, "window_message", 3}, {4, "window_browse", 4},   {5, "window_install", 5},
    {6, "window_path", 6},    {7, "window_language", 7}, {8, "", -1}};

// Returns a new string that the caller frees with g_free, also for null input or a failed
// conversion, so the result can go straight to GTK.
char* widget_text(const char* text) {
    if (!text)
        return g_strdup("");
    // Plain ASCII and valid UTF-8 pass unchanged. Other text is read as ISO-8859-1: a lone byte E9
    // is not valid UTF-8 and becomes the two bytes C3 A9.
    if (g_utf8_validate(text, -1, nullptr))
        return g_strdup(text);
    char* converted = g_convert(text, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    return converted ? converted : g_strdup("");
}

void set_label_text(GtkWidget* label, const char* text) {
    char* t = widget_text(text);
    gtk_label_set_text(GTK_LABEL(label), t);
    g_free(t);
}

// Setting the text emits neither "activate" nor a focus event, so filling an entry from the
// program sends nothing to the dispatcher.
void set_entry_text(GtkWidget* entry, const char* text) {
    char* t = widget_text(text);
    gtk_entry_set_text(GTK_ENTRY(entry), t);
    g_free(t);
}

void on_button_clicked(GtkButton*, gpointer data) {
    auto* row = static_cast<const widget_row*>(data);
    dispatch_event(row->window, KIND_BUTTON, row->id, 0, nullptr);
}

// show_check finds this handler by its address, so a check box connected to another function would
// escape its blocking.
void on_check_toggled(GtkToggleButton* button, gpointer data) {
    auto* row = static_cast<const widget_row*>(data);
    dispatch_event(row->window, KIND_CHECK, row->id, gtk_toggle_button_get_active(button), nullptr);
}

void on_option_selected(GtkMenuShell* menu, gpointer data) {
    auto* row = static_cast<const widget_row*>(data);
    GtkWidget* active = gtk_menu_get_active(GTK_MENU(menu));
    if (!active)
        return;
    // Reads the index that was attached to the menu item when the menu was built. An item without
    // that data gives 0, the same as the first item.
    int value = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(active), "user_data"));
    dispatch_event(row->window, KIND_OPTION, row->id, value, nullptr);
}

gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* row = static_cast<const widget_row*>(data);
    dispatch_event(row->window, KIND_WINDOW, row->id, 0, nullptr);
    // TRUE keeps GTK from destroying the window, so the pointers in setup_windows and the widget
    // arrays stay valid. What closing means is left to the dispatcher.
    return TRUE;
}

// Connected with swapped arguments: widget is the popup menu and the event comes from the printer
// list. Returning FALSE leaves the click to the list's own handling.
gboolean my_popup_handler(GtkWidget* widget, GdkEvent* event) {
    g_return_val_if_fail(widget != nullptr, FALSE);
    g_return_val_if_fail(GTK_IS_MENU(widget), FALSE);
    g_return_val_if_fail(event != nullptr, FALSE);
    // The type is tested first because event->button holds valid data just for button events.
    // Button 3 is normally the right one.
    if (event->type != GDK_BUTTON_PRESS || event->button.button != 3)
        return FALSE;
    GtkWidget* list = clist_widgets[CLIST_PRINTER];
    if (!list)
        return FALSE;
    gint row = -1, column = -1;
    // Turns the click position into a row. Where there is no row, such as below the last one, no
    // menu opens.
    if (!gtk_clist_get_selection_info(GTK_CLIST(list), static_cast<gint>(event->button.x),
                                      static_cast<gint>(event->button.y), &row, &column))
        return FALSE;
    // The row under the pointer is selected before the menu opens. This emits "select_row", so the
    // dispatcher knows the row before it gets a menu choice meant for it.
    gtk_clist_select_row(GTK_CLIST(list), row, 0);
    chosen_popup_item = nullptr;
    gtk_menu_popup(GTK_MENU(widget), nullptr, nullptr, nullptr, nullptr, event->button.button,
                   event->button.time);
    return TRUE;
}

// Needs setup_windows to be filled. It may run again for another language: texts are set anew,
// connect_once keeps signals single, and the popup menu is built from scratch. Returns 0, or
// ERR_INVALID as soon as a table is out of order.
int bind_interface() {
    static const struct {
        const widget_row* table;
        GtkWidget** widgets;
        const char* word;
    } tables[] = {
        {label_table, label_widgets, "label"},       {frame_table, frame_widgets, "frame"},
        {button_table, button_widgets, "button"},    {toggle_table, toggle_widgets, "togglebutton"},
        {check_table, check_widgets, "checkbutton"}, {entry_table, entry_widgets, "entry"},
        {text_table, text_widgets, "text"},          {option_table, option_widgets, "option"},
        {combo_table, combo_widgets, "combo"},       {clist_table, clist_widgets, "clist"}};
    for (const auto& t : tables)
        if (!bind_table(t.table, t.widgets, t.word))
            return ERR_INVALID;

    for (int n = 0; window_table[n].window >= 0; ++n) {
        GtkWidget* window = setup_windows[n];
        if (!window)
            continue;
        // The delete handler is connected whether or not there is a title; without one in the
        // language file the window keeps its present title.
        connect_once(window, "delete_event", G_CALLBACK(on_window_delete), &window_table[n]);
        const char* title =
            setup_locale ? setup_locale->get_string(window_table[n].name, nullptr) : nullptr;
        if (title) {
            char* t = widget_text(title);
            gtk_window_set_title(GTK_WINDOW(window), t);
            g_free(t);
        }
    }

    // The list's handler holds the old menu as its data, so it is disconnected before the menu is
    // destroyed; a right click would otherwise reach a freed menu. The match is by function alone,
    // and the unref gives back the reference taken when the menu was made.
    if (popup_menu) {
        if (clist_widgets[CLIST_PRINTER])
            g_signal_handlers_disconnect_matched(
                clist_widgets[CLIST_PRINTER], G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                reinterpret_cast<gpointer>(my_popup_handler), nullptr);
        gtk_widget_destroy(popup_menu);
        g_object_unref(popup_menu);
    }
    popup_menu = gtk_menu_new();
    // A new menu has a floating reference and no parent to take it. Sinking it makes this code the
    // owner, which the unref on a later binding relies on.
    g_object_ref_sink(popup_menu);
    for (int n = 0; popup_table[n].window >= 0; ++n) {
        const popup_item& item = popup_table[n];
        if (item.id != n) {
            os_object->printerror("wrong popitem widget table num=%d id=%d name=%s", n, item.id,
                                  item.label);
            return ERR_INVALID;
        }
        const char* text =
            setup_locale ? setup_locale->get_string(item.label, item.label) : item.label;
        char* t = widget_text(text);
        GtkWidget* menu_item = gtk_menu_item_new_with_label(t);
        g_free(t);
        // The item points into the constant table, which outlives the menu, so nothing has to be
        // freed with it.
        g_object_set_data(G_OBJECT(menu_item), "popup_item", const_cast<popup_item*>(&item));
        g_signal_connect(menu_item, "activate", G_CALLBACK(on_popup_item_activate), nullptr);
        gtk_widget_show(menu_item);
        gtk_menu_shell_append(GTK_MENU_SHELL(popup_menu), menu_item);
    }
    // Static, because the signal keeps this address after the function has returned. It gives the
    // popup events window 0 and id 0; the chosen entry arrives as the value.
    static const widget_row popup_row = {0, "popmenu_printer", 0};
    g_signal_connect(popup_menu, "selection_done", G_CALLBACK(on_popup_selected),
                     row_data(&popup_row));
    // The swapped connection hands the menu to my_popup_handler as its first argument. It is made
    // anew on each binding, because the menu it carries is a new one.
    if (clist_widgets[CLIST_PRINTER])
        g_signal_connect_swapped(clist_widgets[CLIST_PRINTER], "button_press_event",
                                 G_CALLBACK(my_popup_handler), popup_menu);
    return 0;
}
