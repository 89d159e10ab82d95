// The actions of the main window: add, clone, edit and delete a
// configuration, make one the default, change its queue's state and print a
// test page; and the edit window whose rows follow the connection type.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/controlstatus.h"
#include "drivers/utility.h"
#include "foundation/gtkdialog.h"
#include "foundation/lookup_widget.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/config.h"
#include "settings/prefs.h"
#include "setup_state.h"

namespace {

// Label and input widget of each connection row of window_admin.
struct admin_row {
    const char* label;
    const char* input;
};
// The strings are keys into the object data of window_admin, where show_row looks them up. The
// label names also stand in label_table, so a rename has to be made in both places.
const admin_row device_row = {"label_device", "combo_device"};
const admin_row file_row = {"label_file", "entry_file"};
const admin_row remote_row = {"label_remote", "entry_remote"};
const admin_row server_row = {"label_server", "entry_server"};
const admin_row user_row = {"label_user", "entry_user"};
const admin_row password_row = {"label_password", "entry_password"};
const admin_row workgroup_row = {"label_workgroup", "entry_workgroup"};
const admin_row ipaddr_row = {"label_ipaddr", "entry_ipaddr"};
const admin_row socket_row = {"label_socket", "entry_socket"};
const admin_row uri_row = {"label_uri", "entry_uri"};
// put_admin_window walks this list to decide which rows to show and which to hide. A row named in
// rows_of_type but left out here would keep whatever visibility it had.
const admin_row* const connection_rows[] = {&device_row, &file_row,     &remote_row,    &server_row,
                                            &user_row,   &password_row, &workgroup_row, &ipaddr_row,
                                            &socket_row, &uri_row};

// Rows shown for each connection type, in port_type order.
const admin_row* const rows_of_type[PORT_TYPE_COUNT][7] = {
    {&device_row},
    {&file_row},
    {&remote_row, &server_row},
    {&remote_row, &server_row, &user_row, &password_row, &workgroup_row, &ipaddr_row},
    {&remote_row, &server_row, &user_row, &password_row},
    {&server_row, &socket_row},
    {&remote_row, &server_row},
    {&uri_row}};

// Finds both widgets of a row by name in the window's object data and shows or hides them
// together. A name without a widget is skipped.
void show_row(const admin_row& row, bool visible) {
    GtkWidget* window = setup_windows[WIN_ADMIN];
    for (const char* name : {row.label, row.input}) {
        GtkWidget* w = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), name));
        if (w)
            visible ? gtk_widget_show(w) : gtk_widget_hide(w);
    }
}

// Moves selected_config back after its configuration was removed.
void step_back_after_delete() {
    // Needs the count as it is after the deletion. With three configurations and row 2 deleted,
    // the count is 2, so the selection moves to 1; deleting row 0 of three leaves it at 0. With
    // none left it stays 0 and does not go negative.
    if (selected_config >= setup_prefs->get_num_configs() && selected_config > 0)
        selected_config--;
}

// A question about the selected configuration, naming it: its
// configuration name and queue name below the question.
std::string about_selected(int message) {
    // Either value may be null, and a std::string cannot be built from a null pointer, so an empty
    // string takes its place.
    const char* name = setup_prefs->get_config_strval(selected_config, GJI_NAME);
    const char* queue = setup_prefs->get_config_strval(selected_config, GJI_SHORT);
    return std::string(setup_text(message)) + "\n\n" + (name ? name : "") + " (" +
           (queue ? queue : "") + ")";
}

// The queue actions need a configuration to work on; without one they are
// refused with a message instead of acting on whatever is current.
bool select_for_action() {
    // Besides checking, this makes the configuration current in setup_prefs. The item reads and
    // writes in queue_action and the queue name in show_queue_failure depend on that.
    if (setup_prefs->select_config(selected_config) == 0)
        return true;
    message_box(setup_text(MESSAGE_NO_CONFIG), setup_text(STRING_OK), nullptr,
                gtkdialog_class::icon_attention);
    return false;
}

// Sets a check box without sending its "toggled" through the dispatcher.
void show_check(int id, bool active) {
    GtkWidget* check = check_widgets[id];
    if (!check)
        return;
    // gtk_toggle_button_set_active emits "toggled" when the state changes, and on_check_toggled
    // would pass that on like a click by the user. Matching by function alone finds the handler
    // whatever row it was connected with.
    g_signal_handlers_block_matched(check, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    reinterpret_cast<gpointer>(on_check_toggled), nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), active);
    // GTK counts blocks per handler, so the same match has to release what was blocked above;
    // otherwise later clicks on the box would go unheard.
    g_signal_handlers_unblock_matched(check, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      reinterpret_cast<gpointer>(on_check_toggled), nullptr);
}

// Tells that the spooler did not carry out a queue action.
void show_queue_failure(int r) {
    if (r == ERR_NO_CUPS) {
        message_box(setup_text(MESSAGE_OPENCUPS), setup_text(STRING_OK), nullptr,
                    gtkdialog_class::icon_attention);
        return;
    }
    const char* queue = setup_prefs->get_item_strval(GJI_SHORT);
    std::string text = std::string(setup_text(MESSAGE_QUEUE_FAILED)) + "\n" + (queue ? queue : "") +
                       "\n" + setup_text(MESSAGE_SAVE_LOG) + ":\n" + os_object->log_file();
    // A server that did not answer is named with the time it was given.
    int limit = setup_prefs->get_spooler_wait_limit();
    // With a limit of 0 or less there is no waiting time to name, and the general text stands
    // alone. Otherwise the timeout line goes in front of it, separated by an empty line.
    if (r == ERR_TIMEOUT && limit > 0) {
        char head[256];
        support_class::put_number(head, setup_text(MESSAGE_SPOOLER_TIMEOUT), limit, sizeof head);
        text = std::string(head) + "\n\n" + text;
    }
    message_box(text.c_str(), setup_text(STRING_OK), nullptr, gtkdialog_class::icon_attention);
}

// Writes the wanted state into the current configuration, lets apply_printer_status act on it,
// reads the state back and stores the result. For GJI_PURGE_JOBS the value argument is not used:
// the flag is set to 1 and the two state items stay as they are.
void queue_action(prefs_item item, int value) {
    if (!select_for_action())
        return;
    // Both states are kept before the record is overwritten, because they are needed again if the
    // queue can be neither changed nor read.
    int was_state = setup_prefs->get_item_value(GJI_PRINTER_STATE);
    int was_accepting = setup_prefs->get_item_value(GJI_ACCEPTING);
    if (item != GJI_PURGE_JOBS) {
        setup_prefs->set_item_value(item, value);
        // Clears the purge flag, so that a state change does not carry a purge request along with
        // it.
        setup_prefs->set_item_value(GJI_PURGE_JOBS, 0);
    } else {
        setup_prefs->set_item_value(GJI_PURGE_JOBS, 1);
    }
    // One waiting period spans both spooler calls. There is no return between begin and end, so
    // the pair stays balanced.
    spooler_wait_begin();
    int r = apply_printer_status();
    // The count is set to -1 so that an older one cannot pass for a fresh answer: if it is still
    // negative after read_printer_status, the status was not read.
    setup_prefs->set_item_value(GJI_JOB_COUNT, -1);
    read_printer_status();
    spooler_wait_end();
    // A status that could not be read leaves the job count unknown.
    bool read = setup_prefs->get_item_value(GJI_JOB_COUNT) >= 0;
    // Both conditions are needed. If the action failed but the status was read, the record already
    // holds what was read and must not be overwritten. If stopping a queue fails and nothing is
    // read, the state goes 1, 0 and back to 1 here.
    if (r != 0 && !read) {
        // Neither changed nor read: the record keeps the last state known,
        // not the one asked for.
        setup_prefs->set_item_value(GJI_PRINTER_STATE, was_state);
        setup_prefs->set_item_value(GJI_ACCEPTING, was_accepting);
    }
    // A purge is a single request, so the flag is cleared before store_config and does not get
    // stored with the configuration.
    setup_prefs->set_item_value(GJI_PURGE_JOBS, 0);
    setup_prefs->store_config(1);
    update_status(0);
    if (r != 0) {
        // The boxes show the queue's state, not the click the spooler did
        // not carry out.
        show_check(CHECK_SETUPSTART, setup_prefs->get_item_value(GJI_PRINTER_STATE) != 0);
        show_check(CHECK_SETUPACCEPT, setup_prefs->get_item_value(GJI_ACCEPTING) != 0);
        // The message comes last, so the record and the check boxes are already settled while the
        // user reads it.
        show_queue_failure(r);
    }
}

} // namespace

// Fills the edit window from the configuration that is current in setup_prefs, so select_config
// has to succeed first, as edit_selected makes sure.
int put_admin_window() {
    GtkWidget* window = setup_windows[WIN_ADMIN];
    int cups = os_object->get_cups();

    // The list owns its strings: widget_text and g_strdup both return memory for g_free, so one
    // g_list_free_full releases everything. The combo builds its own items from the strings and
    // does not need the list afterwards.
    GList* devices = nullptr;
    int n = setup_prefs->get_item_count(GJI_DEVICE);
    for (int i = 0; i < n; ++i)
        devices =
            g_list_append(devices, widget_text(setup_prefs->get_itemval_text(GJI_DEVICE_URI, i)));
    static const char* const fixed[] = {"/dev/lp0",    "/dev/lp1",     "/dev/usblp0",
                                        "/dev/usblp1", "/dev/usb/lp0", "/dev/usb/lp1"};
    // With CUPS just the first two names, /dev/lp0 and /dev/lp1, follow the devices in the list;
    // without it all six do. The 6 has to match the length of the table.
    for (int i = 0; i < (cups ? 2 : 6); ++i)
        devices = g_list_append(devices, g_strdup(fixed[i]));
    if (combo_widgets[COMBO_DEVICE])
        gtk_combo_set_popdown_strings(GTK_COMBO(combo_widgets[COMBO_DEVICE]), devices);
    g_list_free_full(devices, g_free);

    // 9 is the id of "label_printer" in label_table; ids are array positions, so renumbering that
    // table would send the driver name to another label.
    if (label_widgets[9])
        set_label_text(label_widgets[9], setup_prefs->get_item_text(GJI_DRIVER));
    static const struct {
        int entry;
        prefs_item item;
    } fills[] = {{ENTRY_SHORTNAME, GJI_SHORT},
                 {ENTRY_CONFIGNAME, GJI_NAME},
                 {ENTRY_SPOOLDIR, GJI_SPOOLDIR},
                 {ENTRY_DEVICE, GJI_DEVICENAME},
                 {ENTRY_FILE, GJI_FILENAME},
                 {ENTRY_REMOTE, GJI_REMOTEPRINTER},
                 {ENTRY_SERVER, GJI_REMOTESERVER},
                 {ENTRY_USER, GJI_REMOTEUSER},
                 {ENTRY_PASSWORD, GJI_REMOTEPASSWORD},
                 {ENTRY_WORKGROUP, GJI_REMOTEWORKGROUP},
                 {ENTRY_IPADDR, GJI_REMOTEIP},
                 {ENTRY_SOCKET, GJI_REMOTESOCKET},
                 {ENTRY_URI, GJI_REMOTEURI}};
    // Widgets that were not bound are skipped. A null value empties its entry, because
    // set_entry_text goes through widget_text, which turns null into an empty string.
    for (const auto& f : fills)
        if (entry_widgets[f.entry])
            set_entry_text(entry_widgets[f.entry], setup_prefs->get_item_strval(f.item));

    if (GtkWidget* option = option_widgets[OPTION_OUTPUT]) {
        GtkWidget* menu = gtk_menu_new();
        int ports = setup_prefs->get_item_count(GJI_PORT);
        for (int i = 0; i < ports; ++i) {
            char* text = widget_text(setup_prefs->get_itemval_text(GJI_PORT, i));
            GtkWidget* item = gtk_menu_item_new_with_label(text);
            g_free(text);
            // The port index travels with the menu item; on_option_selected reads it back and
            // sends it as the event's value.
            g_object_set_data(G_OBJECT(item), "user_data", GINT_TO_POINTER(i));
            gtk_widget_show(item);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_option_menu_set_menu(GTK_OPTION_MENU(option), menu);
        // The menu is new on each call, so its handler has to be connected each time as well.
        // bind_table connects none for option menus.
        g_signal_connect(menu, "selection_done", G_CALLBACK(on_option_selected),
                         const_cast<widget_row*>(&option_table[OPTION_OUTPUT]));
        gtk_option_menu_set_history(GTK_OPTION_MENU(option), setup_prefs->get_item_id(GJI_PORT));
    }

    // The spool directory depends on the print system and not on the connection type, which is why
    // this row is not in connection_rows.
    show_row({"label_spooldir", "entry_spooldir"}, !cups);
    int type = setup_prefs->get_item_id(GJI_PORT);
    if (type >= 0 && type < PORT_TYPE_COUNT) {
        // Slots of rows_of_type without an initializer are null and match no row. For type 5 the
        // server and socket rows are shown and the other eight are hidden. A type out of range
        // leaves the rows unchanged.
        for (const admin_row* row : connection_rows) {
            bool visible = false;
            for (const admin_row* shown : rows_of_type[type])
                if (shown == row)
                    visible = true;
            show_row(*row, visible);
        }
    }
    // Hidden rows leave no gap: the window takes the height its rows need.
    gtk_window_resize(GTK_WINDOW(window), 460, 1);
    return 0;
}

int put_select_window() {
    GtkWidget* list = clist_widgets[CLIST_NEWPRINTER];
    if (!list)
        return 0;
    GtkCList* clist = GTK_CLIST(list);
    gtk_clist_freeze(clist);
    gtk_clist_clear(clist);
    int n = setup_prefs->get_item_count(GJI_DRIVER);
    for (int i = 0; i < n; ++i) {
        char number[16], name[80];
        // The first column holds the model number as text. on_clist_select_row parses it back from
        // there, so it has to stay a plain decimal number in column 0.
        std::snprintf(number, sizeof number, "%d", i);
        std::snprintf(name, sizeof name, "%.79s", setup_prefs->get_itemval_text(GJI_DRIVER, i));
        char* texts[2] = {number, widget_text(name)};
        // The list copies the cell texts, so the stack buffer can be reused and the converted name
        // freed right after.
        gtk_clist_append(clist, texts);
        g_free(texts[1]);
    }
    fit_columns(clist);
    gtk_clist_thaw(clist);
    selected_model = setup_prefs->find_device_for_driver(nullptr);
    // Selecting the row emits "select_row", so the dispatcher hears of the proposed model just as
    // it would of a click. An index outside the list selects nothing.
    if (selected_model >= 0 && selected_model < n)
        gtk_clist_select_row(clist, selected_model, 0);
    return 0;
}

// Returns the window's result: 1 means accepted. A refusal returns 0, which clone_selected and
// add_printer take as a cancelled edit and answer by deleting the new configuration.
int edit_selected() {
    // dirty is set aside and cleared so that changes made during this edit can be told apart.
    // After OK the two are joined; otherwise the old value returns, so 0 before and 1 during a
    // cancelled edit ends as 0.
    int kept = dirty;
    dirty = 0;
    if (foreign_row || selected_config >= setup_prefs->get_num_configs()) {
        dirty = kept;
        return 0;
    }
    if (setup_prefs->select_config(selected_config) != 0) {
        os_object->printerror("mainpage: could not select config");
        dirty = kept;
        gtk_main_quit();
        return 0;
    }
    put_admin_window();
    reset_admin_entries();
    run_modal(WIN_ADMIN, 0);
    if (admin_result == 1) {
        dirty = kept || dirty;
        setup_prefs->store_config(1);
        put_setup_window();
    } else {
        dirty = kept;
    }
    return admin_result;
}

void clone_selected() {
    if (foreign_row || selected_config >= setup_prefs->get_num_configs())
        return;
    if (!message_box(about_selected(MESSAGE_DUPLICATE).c_str(), setup_text(STRING_OK),
                     setup_text(STRING_CANCEL), gtkdialog_class::icon_question))
        return;
    dirty = 1;
    // new_config writes the index of the copy into selected_config, so the source index has to be
    // kept to find the way back.
    int source = selected_config;
    if (setup_prefs->new_config(source, -1, &selected_config) != 0)
        return;
    if (edit_selected() == 0) {
        // selected_config still points at the copy here; restoring it before the deletion would
        // delete the original.
        setup_prefs->delete_config(selected_config);
        // A cancelled copy leaves the selection on the row it was made from.
        selected_config = source;
        put_setup_window();
    }
}

void delete_selected() {
    if (foreign_row || setup_prefs->get_num_configs() == 0)
        return;
    if (!message_box(about_selected(MESSAGE_DELETE).c_str(), setup_text(STRING_OK),
                     setup_text(STRING_CANCEL), gtkdialog_class::icon_attention))
        return;
    dirty = 1;
    setup_prefs->delete_config(selected_config);
    // Has to follow delete_config, because it compares the selection with the reduced count.
    step_back_after_delete();
    put_setup_window();
}

void make_default_selected() {
    dirty = 1;
    if (setup_prefs->set_default_config(selected_config) != 0)
        os_object->printerror("mainpage: could not make default");
    put_setup_window();
}

// Starting and stopping change GJI_PRINTER_STATE and leave GJI_ACCEPTING alone; accept_jobs and
// reject_jobs do the reverse. The two settings are independent of each other.
void start_printer() {
    queue_action(GJI_PRINTER_STATE, 1);
}
void stop_printer() {
    queue_action(GJI_PRINTER_STATE, 0);
}
void accept_jobs() {
    queue_action(GJI_ACCEPTING, 1);
}
void reject_jobs() {
    queue_action(GJI_ACCEPTING, 0);
}

void cancel_all_jobs() {
    if (!message_box(setup_text(MESSAGE_FLUSH), setup_text(STRING_OK), setup_text(STRING_CANCEL),
                     gtkdialog_class::icon_attention))
        return;
    queue_action(GJI_PURGE_JOBS, 1);
}

void print_testpage() {
    if (!message_box(setup_text(MESSAGE_TESTPAGE), setup_text(STRING_YES), setup_text(STRING_NO),
                     gtkdialog_class::icon_question))
        return;
    spooler_wait_begin();
    // The spooler is updated before the page is printed. The result is held back until the
    // configuration has been selected, and then reported.
    int r = setup_prefs->update_spooler();
    spooler_wait_end();
    if (setup_prefs->select_config(selected_config) != 0) {
        message_box(setup_text(MESSAGE_NO_CONFIG), setup_text(STRING_OK), nullptr,
                    gtkdialog_class::icon_attention);
        return;
    }
    // What could not be saved is told; the test page is printed all the
    // same (a printer that could not be saved costs the others nothing).
    if (r != 0)
        show_save_failure(r);
    utility_class* util = new utility_class;
    controlstatus* status = new controlstatus;
    // Fills the status with 0xFF bytes, so that a plain int member reads as -1. This works as long
    // as the structure holds plain data; a member with a constructor of its own would be
    // overwritten.
    std::memset(static_cast<void*>(status), 0xFF, sizeof *status);
    if (util->open(setup_prefs) == 0) {
        util->printer_control(0, status);
        util->close();
    }
    delete util;
    delete status;
}

// Runs the model list in a main loop of its own, creates a configuration for the chosen model and
// hands it to edit_selected. Cancelling the list changes no configuration; cancelling the edit
// removes the new one again.
void add_printer() {
    put_select_window();
    GtkWidget* list = clist_widgets[CLIST_NEWPRINTER];
    make_transient(WIN_SELECT);
    gtk_widget_show(setup_windows[WIN_SELECT]);
    if (list && selected_model >= 0)
        gtk_clist_moveto(GTK_CLIST(list), selected_model, 0, 0.5, 0.0);
    // Blocks until a handler ends this loop. The outcome is then in select_result, with 0 for
    // cancel, and the model in selected_model.
    gtk_main();
    gtk_widget_hide(setup_windows[WIN_SELECT]);
    if (select_result == 0)
        return;
    dirty = 1;
    int previous = selected_config;
    if (setup_prefs->new_config(-1, selected_model, &selected_config) != 0) {
        selected_config = previous;
        return;
    }
    // edit_selected refuses to work while foreign_row is set and would return 0, which would
    // delete the configuration just made.
    foreign_row = 0;
    if (edit_selected() == 0) {
        // The new configuration is deleted while selected_config still names it; only then does
        // the earlier selection return.
        setup_prefs->delete_config(selected_config);
        selected_config = previous;
        step_back_after_delete();
        put_setup_window();
        return;
    }
    setup_prefs->store_config(1);
    print_testpage();
}
