// First run and post-install steps: the language, the installation paths
// and spooler, the package's installer script with its output, and the help
// browser; and the routines that fill those four windows.
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/gtkdialog.h"
#include "foundation/locale.h"
#include "foundation/lookup_widget.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/spawn.h"
#include "foundation/support.h"
#include "setup_state.h"

const char* installed_system_file = nullptr;

namespace {

GtkWidget* path_widget(const char* name) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(setup_windows[WIN_PATH]), name));
}

void set_visible(GtkWidget* w, bool visible) {
    if (w)
        visible ? gtk_widget_show(w) : gtk_widget_hide(w);
}

// The installer script of the current directory by its absolute path; it
// runs as root, so it is refused unless it is a regular file that root owns
// and nobody else may change.
bool installer_path(std::string* path) {
    char cwd[256];
    if (!getcwd(cwd, sizeof cwd)) {
        os_object->printerror("first_run_install: the current directory cannot be named");
        return false;
    }
    *path = std::string(cwd) + "/setup";
    struct stat st;
    if (lstat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_mode & S_IXUSR) == 0) {
        os_object->printerror("first_run_install: installer script refused: %s", path->c_str());
        std::string text = std::string(setup_text(MESSAGE_SETUP_UNSAFE)) + "\n" + *path;
        message_box(text.c_str(), setup_text(STRING_OK), nullptr, gtkdialog_class::icon_attention);
        return false;
    }
    return true;
}

// Runs the installer with every value as one argument and its standard
// output into a new file of mode 0600 at out_path (created exclusively, so a
// link planted at that name is never followed). The script's exit status,
// or a negative code when it could not run.
int run_installer(const std::string& script, const char* out_path) {
    int fd = create_exclusive(out_path, 0600);
    if (fd < 0) {
        os_object->printerror("first_run_install: could not create output file: %s", out_path);
        return ERR_CANNOT_OPEN;
    }
    close(fd);
    char cups[16];
    std::snprintf(cups, sizeof cups, "%d", os_object->get_cups());
    std::vector<std::string> argv = {script,
                                     "--batch",
                                     std::string("--language=") + os_object->get_language(),
                                     std::string("--charset=") + os_object->get_charset(),
                                     std::string("--cups=") + cups,
                                     std::string("--browser=") + os_object->get_browser()};
    spawn_options options;
    options.stdin_path = "/dev/null";
    options.stdout_path = out_path;
    int r = spawn_wait(argv, options);
    if (r != 0)
        os_object->printerror("first_run_install: installer script failed (%d)", r);
    return r;
}

// True when the settings file at path has a line that sets the help browser.
bool names_browser(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    char line[256];
    bool found = false;
    bool line_start = true;
    while (!found && std::fgets(line, sizeof line, f)) {
        found = line_start && std::strncmp(line, "GJBIN_BROWSER=", 14) == 0;
        line_start = std::strchr(line, '\n') != nullptr;
    }
    std::fclose(f);
    return found;
}

} // namespace

int put_language_window() {
    GtkWidget* window = setup_windows[WIN_LANGUAGE];
    static bool connected = false;
    if (!connected) {
        // The general binding connects these too, after the language window
        // has been used: the first connections are made only once, and the
        // binding skips them (see bind_interface).
        connected = true;
        g_signal_connect(window, "delete_event", G_CALLBACK(on_window_delete),
                         const_cast<widget_row*>(&window_table[WIN_LANGUAGE]));
        for (int id : {BUTTON_LANGUAGEOK, BUTTON_LANGUAGECANCEL}) {
            GtkWidget* b = lookup_widget(window, button_table[id].name);
            if (b)
                g_signal_connect(b, "clicked", G_CALLBACK(on_button_clicked),
                                 const_cast<widget_row*>(&button_table[id]));
        }
    }
    GtkWidget* option = lookup_widget(window, "option_language");
    int n = setup_locale->open_languages();
    GtkWidget* menu = gtk_menu_new();
    for (int i = 0; i < n; ++i) {
        char* text = widget_text(setup_locale->get_language_name(i));
        GtkWidget* item = gtk_menu_item_new_with_label(text);
        g_free(text);
        g_object_set_data(G_OBJECT(item), "user_data", GINT_TO_POINTER(i));
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    if (option) {
        gtk_option_menu_set_menu(GTK_OPTION_MENU(option), menu);
        g_signal_connect(menu, "selection_done", G_CALLBACK(on_option_selected),
                         const_cast<widget_row*>(&option_table[OPTION_LANGUAGE]));
        gtk_option_menu_set_history(GTK_OPTION_MENU(option), 0);
    }
    language_index = 0;
    os_object->set_language(setup_locale->get_language_code(0));
    os_object->set_charset(setup_locale->get_language_charset(0));
    return 0;
}

int put_path_window() {
    if (GtkWidget* option = option_widgets[OPTION_PATHCUPS]) {
        GtkWidget* menu = gtk_menu_new();
        int i = 0;
        for (const char* text : {"LPR(ng)", "CUPS"}) {
            GtkWidget* item = gtk_menu_item_new_with_label(text);
            g_object_set_data(G_OBJECT(item), "user_data", GINT_TO_POINTER(i++));
            gtk_widget_show(item);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_option_menu_set_menu(GTK_OPTION_MENU(option), menu);
        g_signal_connect(menu, "selection_done", G_CALLBACK(on_option_selected),
                         const_cast<widget_row*>(&option_table[OPTION_PATHCUPS]));
        gtk_option_menu_set_history(GTK_OPTION_MENU(option), os_object->get_cups() ? 1 : 0);
    }
    int c = os_object->get_cups();
    set_visible(lookup_widget(setup_windows[WIN_PATH], "table_pathadvanced"), advanced != 0);
    for (const char* name : {"label_pathprintcap", "entry_pathprintcap"})
        set_visible(path_widget(name), c == 0);
    for (const char* name : {"label_pathcupsdriver", "entry_pathcupsdriver", "label_pathcupsfilter",
                             "entry_pathcupsfilter"})
        set_visible(path_widget(name), c != 0);

    char buffer[256];
    struct {
        int entry;
        void (os_class::*copy)(char*) const;
    } copies[] = {{ENTRY_PATHSHARE, &os_class::copy_share_path},
                  {ENTRY_PATHBIN, &os_class::copy_bin_path},
                  {ENTRY_PATHSPOOL, &os_class::copy_spool_path},
                  {ENTRY_PATHLOG, &os_class::copy_log_path},
                  {ENTRY_PATHTEMP, &os_class::copy_temp_path},
                  {ENTRY_PATHPRINTCAP, &os_class::copy_printcap_file}};
    for (const auto& c2 : copies)
        if (entry_widgets[c2.entry]) {
            (os_object->*c2.copy)(buffer);
            set_entry_text(entry_widgets[c2.entry], buffer);
        }
    if (entry_widgets[ENTRY_PATHMAN])
        set_entry_text(entry_widgets[ENTRY_PATHMAN], os_object->get_man_path());
    if (entry_widgets[ENTRY_PATHCUPSDRIVER])
        set_entry_text(entry_widgets[ENTRY_PATHCUPSDRIVER], os_object->get_cupsdriver_path());
    if (entry_widgets[ENTRY_PATHCUPSFILTER])
        set_entry_text(entry_widgets[ENTRY_PATHCUPSFILTER], os_object->get_cupsfilter_path());
    return 0;
}

int put_install_window() {
    if (entry_widgets[ENTRY_INSTALLBROWSER])
        set_entry_text(entry_widgets[ENTRY_INSTALLBROWSER], os_object->get_browser());
    return 0;
}

int put_browse_window(GtkWidget* text, const char* path) {
    GtkTextBuffer* buffer = text ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)) : nullptr;
    if (buffer)
        gtk_text_buffer_set_text(buffer, "", 0);
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        os_object->printerror("put_browse_window: could not open input file: %s", path);
        return ERR_CANNOT_OPEN;
    }
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        os_object->printerror("put_browse_window: could not take the length of: %s", path);
        return ERR_CANNOT_OPEN;
    }
    char* data = static_cast<char*>(g_try_malloc(static_cast<size_t>(length) + 1));
    if (!data) {
        std::fclose(f);
        os_object->printerror("put_browse_window: could not alloc input buffer");
        return ERR_NO_MEMORY;
    }
    size_t got = std::fread(data, 1, static_cast<size_t>(length), f);
    if (got < static_cast<size_t>(length))
        os_object->printerror("put_browse_window: short read of %s", path);
    std::fclose(f);
    data[got] = 0;
    if (buffer) {
        char* t = widget_text(data);
        gtk_text_buffer_set_text(buffer, t, -1);
        g_free(t);
    }
    g_free(data);
    return 0;
}

int show_install_output(const char* path) {
    return put_browse_window(text_widgets[0], path);
}

int first_run_install() {
    // The package's file has no say over the language just chosen; the help
    // browser already set (by the installed settings) stays unless the
    // package's file names one.
    std::string language = os_object->get_language();
    std::string charset = os_object->get_charset();
    std::string browser = os_object->get_browser();
    os_object->init("system.cfg");
    os_object->set_language(language.c_str());
    os_object->set_charset(charset.c_str());
    if (!names_browser("system.cfg"))
        os_object->set_browser(browser.c_str());
    browser = os_object->get_browser();
    os_object->set_cups(os_object->is_cups_installed());
    put_path_window();
    run_modal(WIN_PATH, WIN_PATH);
    if (path_result == 0)
        return 1;
    os_object->write("system.cfg");

    std::string script;
    if (!installer_path(&script))
        return 1;
    char temp[256];
    os_object->make_temp_name(temp);
    int status = run_installer(script, temp);
    // Without the installed settings file the defaults would be written over
    // the administrator's choices: that counts as a failure too.
    const char* installed = installed_system_file ? installed_system_file : GJ_SYSTEM_CFG;
    bool ok = status == 0 && access(installed, R_OK) == 0;
    if (ok) {
        // The installed file's paths; the language of this run is the one
        // written back, whatever the installer made of it, and the browser
        // the installer was given stays unless the file names another.
        os_object->init(installed_system_file);
        os_object->set_language(language.c_str());
        os_object->set_charset(charset.c_str());
        if (!names_browser(installed))
            os_object->set_browser(browser.c_str());
    }
    show_install_output(temp);
    os_object->remove_file(temp);
    run_modal(WIN_BROWSE, WIN_BROWSE);
    if (!ok) {
        std::string text =
            std::string(setup_text(MESSAGE_INSTALL_FAILED)) + "\n(" + std::to_string(status) + ")";
        message_box(text.c_str(), setup_text(STRING_OK), nullptr, gtkdialog_class::icon_attention);
        return 1;
    }
    put_install_window();
    run_modal(WIN_INSTALL, WIN_INSTALL);
    if (install_result == 0)
        return 1;
    os_object->write(nullptr);
    return message_box(setup_text(MESSAGE_XGJSETUP), setup_text(STRING_OK),
                       setup_text(STRING_CANCEL), gtkdialog_class::icon_question)
               ? 0
               : -1;
}

int post_install() {
    put_install_window();
    run_modal(WIN_INSTALL, WIN_INSTALL);
    if (install_result == 0)
        return 1;
    os_object->set_installation_state(0);
    os_object->write(nullptr);
    return 0;
}

void setup_help_browser() {
    put_install_window();
    run_modal(WIN_INSTALL, WIN_INSTALL);
    if (install_result == 1)
        os_object->write(nullptr);
}
