// The setup program's shared state and the routines its sources call on one
// another. The program has no classes of its own: the windows, the binding
// tables and the modal results are process-wide, and the library is reached
// through the objects created at start-up.
#pragma once
#include <gtk/gtk.h>

class gtkdialog_class;
class locale_class;
class prefs_class;
class stringtable_class;

// Modes of a run.
enum { SETUP_NORMAL = 0, SETUP_POSTINSTALL = 1, SETUP_FIRSTRUN = 2 };

// Window numbers (index of setup_windows).
enum {
    WIN_SETUP = 0,
    WIN_ADMIN = 1,
    WIN_SELECT = 2,
    WIN_MESSAGE = 3,
    WIN_BROWSE = 4,
    WIN_INSTALL = 5,
    WIN_PATH = 6,
    WIN_LANGUAGE = 7,
    WIN_COUNT = 8
};

// Kinds of widgets as the dispatcher receives them.
enum widget_kind {
    KIND_BUTTON = 0,
    KIND_TOGGLE = 1,
    KIND_CHECK = 2,
    KIND_ENTRY = 3,
    KIND_OPTION = 4,
    KIND_POPUP = 5,
    KIND_CLIST = 6,
    KIND_WINDOW = 7
};

// One row of a binding table; a table ends with a row whose window is -1.
struct widget_row {
    int id;
    const char* name;
    int window;
};

struct popup_item {
    int id;
    const char* label;
    int window;
};

// Rows of the tables that the code names directly.
enum {
    BUTTON_SETUPADD = 0,
    BUTTON_SETUPCLONE,
    BUTTON_SETUPEDIT,
    BUTTON_SETUPDELETE,
    BUTTON_SETUPSETUP,
    BUTTON_SETUPHELP,
    BUTTON_SETUPOK,
    BUTTON_SETUPCANCEL,
    BUTTON_SETUPFLUSH,
    BUTTON_SETUPTESTPAGE,
    BUTTON_ADMINHELP,
    BUTTON_ADMINOK,
    BUTTON_ADMINCANCEL,
    BUTTON_SELECTHELP,
    BUTTON_SELECTOK,
    BUTTON_SELECTCANCEL,
    BUTTON_MESSAGEOK,
    BUTTON_MESSAGECANCEL,
    BUTTON_BROWSEHELP,
    BUTTON_BROWSEOK,
    BUTTON_INSTALLHELP,
    BUTTON_INSTALLOK,
    BUTTON_INSTALLCANCEL,
    BUTTON_PATHHELP,
    BUTTON_PATHOK,
    BUTTON_PATHCANCEL,
    BUTTON_LANGUAGEOK,
    BUTTON_LANGUAGECANCEL,
    BUTTON_COUNT
};
enum { TOGGLE_SETUPSHOW = 0, TOGGLE_PATHADVANCED, TOGGLE_COUNT };
enum { CHECK_SETUPSTART = 0, CHECK_SETUPACCEPT, CHECK_COUNT };
enum {
    ENTRY_SPOOLDIR = 0,
    ENTRY_SHORTNAME,
    ENTRY_DEVICE,
    ENTRY_FILE,
    ENTRY_REMOTE,
    ENTRY_SERVER,
    ENTRY_USER,
    ENTRY_PASSWORD,
    ENTRY_WORKGROUP,
    ENTRY_IPADDR,
    ENTRY_SOCKET,
    ENTRY_URI,
    ENTRY_CONFIGNAME,
    ENTRY_INSTALLBROWSER,
    ENTRY_PATHSHARE,
    ENTRY_PATHBIN,
    ENTRY_PATHSPOOL,
    ENTRY_PATHMAN,
    ENTRY_PATHLOG,
    ENTRY_PATHTEMP,
    ENTRY_PATHPRINTCAP,
    ENTRY_PATHCUPSDRIVER,
    ENTRY_PATHCUPSFILTER,
    ENTRY_COUNT
};
enum { OPTION_OUTPUT = 0, OPTION_PATHCUPS, OPTION_LANGUAGE, OPTION_COUNT };
enum { COMBO_DEVICE = 0, COMBO_INSTALLBROWSER, COMBO_COUNT };
enum { CLIST_PRINTER = 0, CLIST_NEWPRINTER, CLIST_COUNT };
enum { LABEL_COUNT = 42, FRAME_COUNT = 1, TEXT_COUNT = 1, POPUP_COUNT = 4 };

// Indices of the message table.
enum {
    MESSAGE_XGJSETUP = 0,
    MESSAGE_DELETE,
    MESSAGE_FLUSH,
    MESSAGE_DUPLICATE,
    MESSAGE_TESTPAGE,
    MESSAGE_OPENCUPS,
    MESSAGE_ADDPRINTER,
    MESSAGE_QUIT,
    MESSAGE_ACTIVEPRINTERS,
    STRING_OK,
    STRING_CANCEL,
    STRING_YES,
    STRING_NO,
    STRING_STOP,
    STRING_START,
    STRING_PRINTING,
    STRING_ACCEPT,
    STRING_REJECT,
    STRING_JOBS,
    // Texts the program added to the table for its own failure reports.
    STRING_STATUS_UNKNOWN,
    MESSAGE_SAVE_FAILED,
    MESSAGE_NO_CONFIG,
    MESSAGE_REFUSED,
    MESSAGE_INSTALL_FAILED,
    MESSAGE_SETUP_UNSAFE,
    MESSAGE_VALUE_REFUSED,
    MESSAGE_SAVE_LOG,
    MESSAGE_SAVED_MEANWHILE,
    MESSAGE_QUEUE_FAILED,
    MESSAGE_HELP_NOT_INSTALLED,
    MESSAGE_HELP_NO_BROWSER,
    STRING_DEFAULT_MARKER,
    MESSAGE_NAME_REWRITTEN,
    MESSAGE_VALUE_TOO_LONG,
    MESSAGE_VALUE_BAD_CHARACTER,
    MESSAGE_SPOOLER_WAIT,
    MESSAGE_SPOOLER_TIMEOUT,
    MESSAGE_COUNT
};

// Objects of the run.
extern prefs_class* setup_prefs;
extern gtkdialog_class setup_dialog;
extern locale_class* setup_locale;
extern stringtable_class* setup_messages;

// State of start-up.
extern int setup_mode;
extern char pixmap_dir[256];
extern GtkWidget* setup_windows[WIN_COUNT];
extern GdkColor grey_color;
extern guint status_timer_id;
// Period of the status timer in ms: 3000; tests shorten it.
extern int status_timer_interval;

// Shared state of the dispatcher and the actions.
extern int modal_mode;
extern int admin_result, select_result, message_result, browse_result, install_result, path_result,
    language_result;
extern int language_index;
extern int dirty;
extern int show_all;
extern int advanced;
extern int selected_config;
extern int foreign_row;
extern int selected_model;
extern int printing_count;

// Widgets found by the binding, by table row (null when not found).
extern GtkWidget* label_widgets[LABEL_COUNT];
extern GtkWidget* frame_widgets[FRAME_COUNT];
extern GtkWidget* button_widgets[BUTTON_COUNT];
extern GtkWidget* toggle_widgets[TOGGLE_COUNT];
extern GtkWidget* check_widgets[CHECK_COUNT];
extern GtkWidget* entry_widgets[ENTRY_COUNT];
extern GtkWidget* text_widgets[TEXT_COUNT];
extern GtkWidget* option_widgets[OPTION_COUNT];
extern GtkWidget* combo_widgets[COMBO_COUNT];
extern GtkWidget* clist_widgets[CLIST_COUNT];
extern GtkWidget* popup_menu;

extern const widget_row button_table[];
extern const widget_row option_table[];
extern const widget_row window_table[];
extern const widget_row entry_table[];

// Start-up (setup_main.cpp).
int setup_main(int argc, char** argv);
int message_box(const char* text, const char* button1, const char* button2, int slot);
int read_printer_status();
int apply_printer_status();
// An action the user asked for that waits on the spooler: the main window
// says so, with the longest wait, and shows a watch until it ends.
void spooler_wait_begin();
void spooler_wait_end();
gboolean status_timer(gpointer data);
// A message text of the table.
const char* setup_text(int index);
// The box of a failed save (r its result): what could not be saved, one
// line per printer with the spooler's own message, and where the log is.
void show_save_failure(int r);
// Builds the eight windows into setup_windows and loads the dialog icons.
void setup_build_windows();
// Opens the language file, translates the message table and binds the
// widgets (steps of start-up after the windows are built).
int setup_load_texts();
// Opens the settings, selects the default row, shows the main window with
// the printer list and arms the status timer.
int setup_open_settings();
// After a first run: the pictures come from the installed data directory
// (the package's directory served them while it ran).
void setup_after_first_run();
// Releases what start-up created (windows stay).
void setup_release();

// Binding and dispatcher (setup_binding.cpp, setup_dispatch.cpp).
int bind_interface();
// Forgets what the edit window's entries noted; run when it opens.
void reset_admin_entries();
void dispatch_event(int window, int kind, int id, int value, const char* text);
void on_button_clicked(GtkButton* button, gpointer row);
void on_option_selected(GtkMenuShell* menu, gpointer row);
void on_check_toggled(GtkToggleButton* button, gpointer row);
gboolean on_window_delete(GtkWidget* widget, GdkEvent* event, gpointer row);
gboolean my_popup_handler(GtkWidget* widget, GdkEvent* event);
// Sets the text of a GTK widget from a language-file or settings text:
// UTF-8 as it is, other bytes taken as Latin-1.
void set_label_text(GtkWidget* label, const char* text);
void set_entry_text(GtkWidget* entry, const char* text);
// A UTF-8 copy of text (g_free it).
char* widget_text(const char* text);

// Printer list (setup_printerlist.cpp).
int read_icons();
int update_status(int read_now);
int put_setup_window();
void fit_columns(GtkCList* clist);

// Window builders (setup_windows.cpp).
GtkWidget* create_window_setup();
GtkWidget* create_window_admin();
GtkWidget* create_window_select();
GtkWidget* create_window_message();
GtkWidget* create_window_browse();
GtkWidget* create_window_install();
GtkWidget* create_window_path();
GtkWidget* create_window_language();

// Printer actions (setup_actions.cpp).
int put_admin_window();
int put_select_window();
int edit_selected();
void clone_selected();
void delete_selected();
void make_default_selected();
void start_printer();
void stop_printer();
void accept_jobs();
void reject_jobs();
void cancel_all_jobs();
void print_testpage();
void add_printer();

// First run, paths, language and help browser (setup_install.cpp).
int put_language_window();
int put_path_window();
int put_install_window();
int put_browse_window(GtkWidget* text, const char* path);
int show_install_output(const char* path);
int first_run_install();
int post_install();
void setup_help_browser();
// The installed system settings file that first run reads after the
// installer (null: the default /etc path); tests point it into a root.
extern const char* installed_system_file;
// Runs a nested main loop for a shown modal window.
void run_modal(int window, int mode);
// Makes a window transient for the window it is opened from (the main
// window while it is shown), so the window manager keeps it above that.
void make_transient(int window);
