// The one function that reacts to every event of the setup program's
// windows: which action a button starts, which setting an entry changes,
// which result a modal window returns.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/gtkdialog.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/prefs.h"
#include "setup_state.h"

namespace {

void end_loop(int* result, int value) {
    *result = value;
    gtk_main_quit();
}

void quit_program() {
    if (dirty && !message_box(setup_text(MESSAGE_QUIT), setup_text(STRING_YES),
                              setup_text(STRING_NO), gtkdialog_class::icon_attention))
        return;
    gtk_main_quit();
}

// Saves the configurations and the spooler's configuration; the program
// ends only when all of it was written. Any failure is shown and the
// program stays open with everything it holds.
void save_and_quit() {
    if (printing_count > 0 &&
        !message_box(setup_text(MESSAGE_ACTIVEPRINTERS), setup_text(STRING_OK),
                     setup_text(STRING_CANCEL), gtkdialog_class::icon_attention))
        return;
    spooler_wait_begin();
    int r = setup_prefs->update_spooler();
    spooler_wait_end();
    if (r == 0) {
        gtk_main_quit();
        return;
    }
    show_save_failure(r);
    setup_prefs->select_config(selected_config);
}

// Opens a help page; a page that is not installed, or a browser that
// cannot be started, is told in a box that names what was looked for.
void show_help_page(const char* page) {
    std::string where;
    int r = os_object->show_help(page, &where);
    if (r == 0)
        return;
    bool missing = r == ERR_NOT_FOUND;
    std::string text =
        std::string(setup_text(missing ? MESSAGE_HELP_NOT_INSTALLED : MESSAGE_HELP_NO_BROWSER)) +
        "\n" + where;
    message_box(text.c_str(), setup_text(STRING_OK), nullptr,
                missing ? gtkdialog_class::icon_info : gtkdialog_class::icon_attention);
}

void path_help() {
    char saved[256];
    support_class::strncpy(saved, os_object->get_doc_path(), sizeof saved);
    char doc[256];
    if (!getcwd(doc, sizeof doc)) {
        os_object->printerror("button_pathhelp: the current directory cannot be named");
        return;
    }
    os_class::add_path(doc, "doc");
    os_object->set_doc_path(doc);
    show_help_page("glimmerjet-3.html");
    os_object->set_doc_path(saved);
}

// Sets the system-object value of an entry of window_install or
// window_path; the object refuses what system.cfg cannot hold (a
// non-zero result, the entry keeps what was typed).
int set_system_value(int id, const char* text) {
    switch (id) {
    case ENTRY_INSTALLBROWSER:
        return os_object->set_browser(text);
    case ENTRY_PATHSHARE:
        return os_object->set_share_path(text);
    case ENTRY_PATHBIN:
        return os_object->set_bin_path(text);
    case ENTRY_PATHSPOOL:
        return os_object->set_spool_path(text);
    case ENTRY_PATHMAN:
        return os_object->set_man_path(text);
    case ENTRY_PATHLOG:
        return os_object->set_log_path(text);
    case ENTRY_PATHTEMP:
        return os_object->set_temp_path(text);
    case ENTRY_PATHPRINTCAP:
        return os_object->set_printcap_file(text);
    case ENTRY_PATHCUPSDRIVER:
        return os_object->set_cupsdriver_path(text);
    case ENTRY_PATHCUPSFILTER:
        return os_object->set_cupsfilter_path(text);
    default:
        return 0;
    }
}

// OK of window_install or window_path: every entry of the window is set
// once more (a value typed without leaving the entry counts too); a value
// the system object refuses is shown and the window stays open with what
// was typed.
bool entries_accepted(int window) {
    for (int id = ENTRY_INSTALLBROWSER; id < ENTRY_COUNT; ++id) {
        GtkWidget* entry = entry_widgets[id];
        if (entry_table[id].window != window || !entry || !gtk_widget_get_visible(entry))
            continue;
        const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
        if (set_system_value(id, text) != 0) {
            std::string message = std::string(setup_text(MESSAGE_VALUE_REFUSED)) + "\n" + text;
            message_box(message.c_str(), setup_text(STRING_OK), nullptr,
                        gtkdialog_class::icon_attention);
            gtk_widget_grab_focus(entry);
            return false;
        }
    }
    return true;
}

bool admin_entries_accepted();

void on_button(int id) {
    switch (id) {
    case BUTTON_SETUPADD:
        add_printer();
        break;
    case BUTTON_SETUPCLONE:
        clone_selected();
        break;
    case BUTTON_SETUPEDIT:
        edit_selected();
        break;
    case BUTTON_SETUPDELETE:
        delete_selected();
        break;
    case BUTTON_SETUPSETUP:
        setup_help_browser();
        break;
    case BUTTON_SETUPHELP:
        show_help_page("glimmerjet-4.html");
        break;
    case BUTTON_SETUPOK:
        save_and_quit();
        break;
    case BUTTON_SETUPCANCEL:
        quit_program();
        break;
    case BUTTON_SETUPFLUSH:
        cancel_all_jobs();
        break;
    case BUTTON_SETUPTESTPAGE:
        print_testpage();
        break;
    case BUTTON_ADMINHELP:
        show_help_page("glimmerjet-4.html#ss4.3");
        break;
    case BUTTON_ADMINOK:
        if (admin_entries_accepted())
            end_loop(&admin_result, 1);
        break;
    case BUTTON_ADMINCANCEL:
        end_loop(&admin_result, 0);
        break;
    case BUTTON_SELECTHELP:
        show_help_page("glimmerjet-4.html#ss4.2");
        break;
    case BUTTON_SELECTOK:
        end_loop(&select_result, 1);
        break;
    case BUTTON_SELECTCANCEL:
        end_loop(&select_result, 0);
        break;
    case BUTTON_MESSAGEOK:
        end_loop(&message_result, 1);
        break;
    case BUTTON_MESSAGECANCEL:
        end_loop(&message_result, 0);
        break;
    case BUTTON_BROWSEHELP:
        show_help_page("glimmerjet-3.html");
        break;
    case BUTTON_BROWSEOK:
        if (modal_mode == WIN_BROWSE)
            end_loop(&browse_result, 1);
        break;
    case BUTTON_INSTALLHELP:
        show_help_page("glimmerjet-4.html#ss4.4");
        break;
    case BUTTON_INSTALLOK:
    case BUTTON_INSTALLCANCEL:
        if (modal_mode == WIN_INSTALL &&
            (id == BUTTON_INSTALLCANCEL || entries_accepted(WIN_INSTALL)))
            end_loop(&install_result, id == BUTTON_INSTALLOK);
        break;
    case BUTTON_PATHHELP:
        path_help();
        break;
    case BUTTON_PATHOK:
    case BUTTON_PATHCANCEL:
        if (modal_mode == WIN_PATH && (id == BUTTON_PATHCANCEL || entries_accepted(WIN_PATH)))
            end_loop(&path_result, id == BUTTON_PATHOK);
        break;
    case BUTTON_LANGUAGEOK:
    case BUTTON_LANGUAGECANCEL:
        if (modal_mode == WIN_LANGUAGE)
            end_loop(&language_result, id == BUTTON_LANGUAGEOK);
        break;
    default:
        break;
    }
}

// The setting item of each entry of window_admin (GJI_NUM_ITEMS: none).
const prefs_item admin_items[] = {GJI_NUM_ITEMS,  GJI_SHORT,          GJI_DEVICENAME,
                                  GJI_FILENAME,   GJI_REMOTEPRINTER,  GJI_REMOTESERVER,
                                  GJI_REMOTEUSER, GJI_REMOTEPASSWORD, GJI_REMOTEWORKGROUP,
                                  GJI_REMOTEIP,   GJI_REMOTESOCKET,   GJI_REMOTEURI,
                                  GJI_NAME};

// What the edit window's entries were given that the settings object
// stored otherwise (a name cleaned or made unique): told once at OK, so the
// user sees what will be stored before the window closes.
std::string rewritten_from[ENTRY_COUNT];

// The label of an entry of the edit window ("entry_file": "label_file").
std::string admin_label(int id) {
    std::string name = std::string("label_") + (entry_table[id].name + 6);
    GtkWidget* label =
        static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(setup_windows[WIN_ADMIN]), name.c_str()));
    return label && GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

// Shows why the settings object refused an entry's text; the entry keeps
// what was typed and takes the focus, so it can be corrected.
void show_refused_entry(int id, int r, const char* text) {
    std::string shown(text);
    // A long text has no blank to wrap at: its start is enough to know it.
    if (g_utf8_strlen(shown.c_str(), -1) > 40) {
        const char* cut = g_utf8_offset_to_pointer(shown.c_str(), 40);
        shown = shown.substr(0, static_cast<size_t>(cut - shown.c_str())) + "...";
    }
    std::string reason;
    if (r == ERR_SETTING_TOO_LONG)
        reason = std::string(setup_text(MESSAGE_VALUE_TOO_LONG)) + " " +
                 std::to_string(prefs_class::max_text_length(admin_items[id]));
    else
        reason = setup_text(MESSAGE_VALUE_BAD_CHARACTER);
    std::string message = reason + "\n" + admin_label(id) + ": " + shown;
    message_box(message.c_str(), setup_text(STRING_OK), nullptr, gtkdialog_class::icon_attention);
    if (entry_widgets[id])
        gtk_widget_grab_focus(entry_widgets[id]);
}

// Sets the setting of an edit-window entry. A text the settings object
// refuses stays in the entry (0 is not returned); a text it stores
// otherwise is shown as stored: after Enter the user sees it there, after
// a focus that left (often for OK) it is noted for OK to tell.
int apply_admin_entry(int id, const char* text, bool seen) {
    prefs_item item = admin_items[id];
    if (item == GJI_NUM_ITEMS)
        return 0;
    int r = setup_prefs->set_item_strval(item, text);
    if (r != 0)
        return r;
    const char* now = setup_prefs->get_item_strval(item);
    if (entry_widgets[id] && now && std::strcmp(now, text) != 0) {
        if (rewritten_from[id].empty())
            rewritten_from[id] = text;
        set_entry_text(entry_widgets[id], now);
    }
    if (seen)
        rewritten_from[id].clear();
    return 0;
}

// OK of the edit window: every shown entry is set once more (a text typed
// without leaving its entry counts too). A refused text is shown with its
// reason and the window stays; so it does, once, when texts were stored
// otherwise than typed, with what was typed and what will be stored.
bool admin_entries_accepted() {
    for (int id = 0; id <= ENTRY_CONFIGNAME; ++id) {
        GtkWidget* entry = entry_widgets[id];
        if (!entry || !gtk_widget_get_visible(entry))
            continue;
        std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
        int r = apply_admin_entry(id, text.c_str(), false);
        if (r != 0) {
            show_refused_entry(id, r, text.c_str());
            return false;
        }
    }
    std::string changed;
    for (int id = 0; id <= ENTRY_CONFIGNAME; ++id) {
        if (rewritten_from[id].empty())
            continue;
        if (entry_widgets[id] && gtk_widget_get_visible(entry_widgets[id]))
            changed += "\n" + admin_label(id) + ": " + rewritten_from[id] + "  ->  " +
                       gtk_entry_get_text(GTK_ENTRY(entry_widgets[id]));
        rewritten_from[id].clear();
    }
    if (changed.empty())
        return true;
    message_box((setup_text(MESSAGE_NAME_REWRITTEN) + changed).c_str(), setup_text(STRING_OK),
                nullptr, gtkdialog_class::icon_info);
    return false;
}

void on_entry(int id, const char* text, bool activated) {
    if (!text)
        text = "";
    if (id <= ENTRY_CONFIGNAME) {
        int r = apply_admin_entry(id, text, activated);
        // Enter asks for the value at once; a focus leaving the entry keeps
        // the typed text, and OK tells why it cannot be stored.
        if (r != 0 && activated)
            show_refused_entry(id, r, text);
    } else {
        set_system_value(id, text);
    }
    dirty = 1;
}

} // namespace

void reset_admin_entries() {
    for (std::string& t : rewritten_from)
        t.clear();
}

void show_save_failure(int r) {
    int message = r == ERR_NO_CUPS           ? MESSAGE_OPENCUPS
                  : r == ERR_DEVICE_CHANGED  ? MESSAGE_ADDPRINTER
                  : r == ERR_SAVED_MEANWHILE ? MESSAGE_SAVED_MEANWHILE
                                             : MESSAGE_SAVE_FAILED;
    std::string text = setup_text(message);
    // A server that did not answer is named with the time it was given.
    int limit = setup_prefs->get_spooler_wait_limit();
    if (r == ERR_TIMEOUT && limit > 0) {
        char head[256];
        support_class::put_number(head, setup_text(MESSAGE_SPOOLER_TIMEOUT), limit, sizeof head);
        text = std::string(head) + "\n\n" + text;
    }
    const std::string failures = setup_prefs->get_save_failures();
    if (!failures.empty())
        (text += "\n\n") += failures;
    const std::string log = os_object->log_file();
    if (!log.empty())
        ((((text += "\n") += setup_text(MESSAGE_SAVE_LOG)) += ":\n") += log);
    message_box(text.c_str(), setup_text(STRING_OK), nullptr, gtkdialog_class::icon_attention);
}

void dispatch_event(int window, int kind, int id, int value, const char* text) {
    // Before the settings exist and after they are gone (a focus leaving an
    // entry while the windows go) there is nothing to act on.
    if (!setup_prefs)
        return;
    switch (kind) {
    case KIND_BUTTON:
        on_button(id);
        break;
    case KIND_TOGGLE:
        if (id == TOGGLE_SETUPSHOW) {
            show_all = value;
            put_setup_window();
        } else if (id == TOGGLE_PATHADVANCED) {
            advanced = value;
            put_path_window();
        }
        break;
    case KIND_CHECK: {
        GtkWidget* check = check_widgets[id < CHECK_COUNT ? id : 0];
        bool active = check && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
        if (id == CHECK_SETUPSTART)
            active ? start_printer() : stop_printer();
        else if (id == CHECK_SETUPACCEPT)
            active ? accept_jobs() : reject_jobs();
        break;
    }
    case KIND_ENTRY:
        if (id >= 0 && id < ENTRY_COUNT)
            on_entry(id, text, value == 1);
        break;
    case KIND_OPTION:
        // A menu closed without a new choice (Escape, a click beside it,
        // the shown item again) sends its shown item: that changes nothing,
        // and must neither refill the edit window nor count as a change.
        if ((id == OPTION_OUTPUT && value == setup_prefs->get_item_id(GJI_PORT)) ||
            (id == OPTION_PATHCUPS && value == os_object->get_cups()) ||
            (id == OPTION_LANGUAGE && value == language_index))
            break;
        if (id == OPTION_OUTPUT) {
            setup_prefs->set_item_value(GJI_PORT, value);
            put_admin_window();
        } else if (id == OPTION_PATHCUPS) {
            os_object->set_cups(value);
            put_path_window();
        } else if (id == OPTION_LANGUAGE) {
            language_index = value;
        } else {
            break;
        }
        dirty = 1;
        break;
    case KIND_POPUP:
        if (id != 0)
            break;
        switch (value) {
        case 0:
            make_default_selected();
            break;
        case 1:
            edit_selected();
            break;
        case 2:
            clone_selected();
            break;
        case 3:
            delete_selected();
            break;
        default:
            break;
        }
        break;
    case KIND_CLIST:
        if (id == CLIST_PRINTER) {
            selected_config = value;
            foreign_row = value >= setup_prefs->get_num_configs();
            update_status(0);
        } else if (id == CLIST_NEWPRINTER) {
            selected_model = value;
        }
        break;
    case KIND_WINDOW:
        switch (window) {
        case WIN_SETUP:
            quit_program();
            break;
        case WIN_ADMIN:
            end_loop(&admin_result, 0);
            break;
        case WIN_SELECT:
            end_loop(&select_result, 0);
            break;
        case WIN_MESSAGE:
            end_loop(&message_result, 0);
            break;
        case WIN_BROWSE:
            end_loop(&browse_result, 0);
            break;
        case WIN_INSTALL:
            end_loop(&install_result, 0);
            break;
        case WIN_PATH:
            end_loop(&path_result, 0);
            break;
        case WIN_LANGUAGE:
            end_loop(&language_result, 0);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}
