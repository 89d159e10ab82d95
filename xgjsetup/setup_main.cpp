// Start-up of the setup program: the library objects, the run mode, the
// administrator check, the display, the windows and their texts, the
// first-run or post-install steps, the settings and the main loop with the
// status timer. Also the message box and the two status wrappers that every
// other source of the program uses.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/gtkdialog.h"
#include "foundation/locale.h"
#include "foundation/os.h"
#include "foundation/stringtable.h"
#include "foundation/support.h"
#include "settings/prefs.h"
#include "setup_drawn.h"
#include "setup_state.h"

// Takes the program from launch to the main loop and back down. setup_main creates the library
// objects, picks one of three run modes, brings up GTK and the windows, and lets the language be
// chosen before setup_load_texts translates anything. The install steps follow where the mode asks
// for them, then setup_open_settings fills the main window and starts the timer, and setup_release
// undoes this after the loop ends. The globals defined here are the state shared with the other
// sources: handlers leave their outcome in the result variables, and the code that opened a window
// reads it once run_modal returns.
prefs_class* setup_prefs;
gtkdialog_class setup_dialog;
locale_class* setup_locale;
stringtable_class* setup_messages;

int setup_mode;
char pixmap_dir[256];
GtkWidget* setup_windows[WIN_COUNT];
GdkColor grey_color;
// Zero means that no timer is running; setup_release relies on this to decide whether there is a
// source to remove.
guint status_timer_id;
int status_timer_interval = 3000;

int modal_mode;
// Read after the matching window has closed. For the language, path and install windows, 0 makes
// the first-run and post-install steps stop.
int admin_result, select_result, message_result, browse_result, install_result, path_result,
    language_result;
// Position in setup_locale's language list. put_language_window resets it to 0, and setup_main
// turns it into a language code and charset after the window has closed.
int language_index;
int dirty;
int show_all;
int advanced;
// Row of the printer list. Values from get_num_configs() upwards mean temporary configurations,
// which are listed while show_all is set; update_status shows no queue state for them.
int selected_config;
int foreign_row;
int selected_model;
int printing_count;

namespace {

// The row with index -1 must stay last, because setup_text walks the table until it meets a
// negative index. Rows are found by their index, so their order does not matter to that search. A
// translation of a text holding %d has to keep the %d, since a number is put in its place.
const stringtable_row message_table[] = {
    {MESSAGE_XGJSETUP, "message_xgjsetup",
     "You can now start 'xgjsetup'\nthe printer setup menu of Glimmerjet.\n\nIf you want to "
     "setup your printers later\nplease start 'xgjsetup' from shell\nor from the desktop "
     "menue.\n"},
    {MESSAGE_DELETE, "message_delete", "Delete the selected config?"},
    {MESSAGE_FLUSH, "message_flush", "Delete all print jobs?"},
    {MESSAGE_DUPLICATE, "message_duplicate", "Duplicate the selected config?"},
    {MESSAGE_TESTPAGE, "message_testpage", "Print a testpage on this printer?"},
    {MESSAGE_OPENCUPS, "message_opencups",
     "Can't connect to CUPS server!\nPossible problem: CUPS printing system not properly "
     "installed.\nIf you are using LPR(ng) spooler\nplease edit /etc/glimmerjet/system.cfg:\n"
     "change GJ_CUPS=1 to GJ_CUPS=0"},
    {MESSAGE_ADDPRINTER, "message_addprinter",
     "Printer configuration could not be saved.\nPossible problem: USB printer is not "
     "switched on.\nPlease switch on printer and retry\n(sometimes a reboot is necessary)."},
    {MESSAGE_QUIT, "message_quit", "Changes not saved - quit anyway?"},
    {MESSAGE_ACTIVEPRINTERS, "message_activeprinters",
     "There are active print jobs.\nWhen saving configurations, all print jobs will be "
     "restarted."},
    {STRING_OK, "string_ok", "OK"},
    {STRING_CANCEL, "string_cancel", "Cancel"},
    {STRING_YES, "string_yes", "Yes"},
    {STRING_NO, "string_no", "No"},
    {STRING_STOP, "string_stop", "Stopped"},
    {STRING_START, "string_start", "Started"},
    {STRING_PRINTING, "string_printing", "Printing"},
    {STRING_ACCEPT, "string_accept", "Accepting Jobs"},
    {STRING_REJECT, "string_reject", "Rejecting Jobs"},
    {STRING_JOBS, "string_jobs", "Jobs"},
    {STRING_STATUS_UNKNOWN, "string_statusunknown", "Status unknown"},
    {MESSAGE_SAVE_FAILED, "message_savefailed",
     "These could not be saved; nothing was lost, the program stays open\nand the next save "
     "tries again:"},
    {MESSAGE_NO_CONFIG, "message_noconfig", "There is no printer configuration to work on."},
    {MESSAGE_REFUSED, "message_refused",
     "The spooler refused the configuration; nothing was changed.\nPlease correct the values "
     "and try again."},
    {MESSAGE_INSTALL_FAILED, "message_installfailed",
     "The installation program failed.\nNo settings were written; its output is shown."},
    {MESSAGE_SETUP_UNSAFE, "message_setupunsafe",
     "The installation program is not run: it must be a regular file owned by root\nthat "
     "nobody else may change:"},
    {MESSAGE_SAVED_MEANWHILE, "message_savedmeanwhile",
     "Another program saved the printer configurations meanwhile\nand changed what you "
     "changed too. Nothing was saved:\nstart the program again to see its changes."},
    {MESSAGE_VALUE_REFUSED, "message_valuerefused",
     "This value cannot be stored (no blanks, tabs or line breaks); nothing was changed:"},
    {MESSAGE_SAVE_LOG, "message_savelog", "Details are in the log file"},
    {MESSAGE_QUEUE_FAILED, "message_queuefailed",
     "The spooler did not carry out the change of this queue:"},
    {MESSAGE_HELP_NOT_INSTALLED, "message_helpnotinstalled",
     "The help page is not installed. It was looked for here:"},
    {MESSAGE_HELP_NO_BROWSER, "message_helpnobrowser", "The help browser could not be started:"},
    {STRING_DEFAULT_MARKER, "string_defaultmarker", "> marks the default printer"},
    {MESSAGE_NAME_REWRITTEN, "message_namerewritten",
     "These values are stored as shown in the window now (names without blanks, quotes, "
     "slashes or other special characters, unique, at most 127 characters). Please check "
     "them and press OK again:"},
    {MESSAGE_VALUE_TOO_LONG, "message_valuetoolong",
     "This value is too long and was not taken; the most characters it can have:"},
    {MESSAGE_VALUE_BAD_CHARACTER, "message_valuebadcharacter",
     "This value holds a character that cannot be stored (a carriage return or form feed) "
     "and was not taken:"},
    {MESSAGE_SPOOLER_WAIT, "message_spoolerwait",
     "Waiting for the CUPS server (at most %d seconds)..."},
    {MESSAGE_SPOOLER_TIMEOUT, "message_spoolertimeout",
     "The CUPS server did not answer within %d seconds."},
    {-1, nullptr, nullptr}};

} // namespace

// Once setup_messages exists, every lookup goes to it; the built-in English table serves before
// that and again after setup_release has cleared the pointer. An index the built-in table lacks
// gives "String-Error" rather than null, so callers can use the result without a check.
const char* setup_text(int index) {
    if (setup_messages)
        return setup_messages->get_text(index);
    for (const stringtable_row* r = message_table; r->index >= 0; ++r)
        if (r->index == index)
            return r->text;
    return "String-Error";
}

// The texts are converted into copies that are freed here after the dialog returns, so the caller
// keeps ownership of what it passed. A null button2 is handed on as null. Only an answer of 1
// counts as yes; every other result becomes 0, which first_run_install, for example, turns into
// -1.
int message_box(const char* text, const char* button1, const char* button2, int slot) {
    char* t = widget_text(text);
    char* b1 = widget_text(button1);
    char* b2 = button2 ? widget_text(button2) : nullptr;
    int r = setup_dialog.question_icon(t, b1, b2, nullptr, 1, slot);
    g_free(t);
    g_free(b1);
    g_free(b2);
    return r == 1 ? 1 : 0;
}

// The status is read under the C locale. The result is held in r so that the user's charset is
// restored before returning, whether or not the read succeeded.
int read_printer_status() {
    setup_dialog.set_locale_c();
    int r = setup_prefs->get_printer_status();
    setup_dialog.set_locale_charset();
    return r;
}

int apply_printer_status() {
    setup_dialog.set_locale_c();
    int r = setup_prefs->set_printer_status();
    setup_dialog.set_locale_charset();
    return r;
}

// Announces a spooler call that may block. It does nothing when there is no positive wait limit or
// the main window is not on screen, so it can be called during start-up as well. Pair it with
// spooler_wait_end, which takes the cursor back.
void spooler_wait_begin() {
    int limit = setup_prefs ? setup_prefs->get_spooler_wait_limit() : 0;
    GtkWidget* window = setup_windows[WIN_SETUP];
    if (limit <= 0 || !window || !gtk_widget_get_visible(window))
        return;
    char text[256];
    support_class::put_number(text, setup_text(MESSAGE_SPOOLER_WAIT), limit, sizeof text);
    // This is the label that also carries the queue's status message, so the next update_status
    // that writes the status line replaces the waiting text; spooler_wait_end leaves it alone.
    if (label_widgets[7])
        set_label_text(label_widgets[7], text);
    // The GdkWindow is null until the widget is realized. The window keeps its own reference to
    // the cursor, so the one taken here can be dropped at once.
    if (GdkWindow* w = gtk_widget_get_window(window)) {
        GdkCursor* watch = gdk_cursor_new(GDK_WATCH);
        gdk_window_set_cursor(w, watch);
        gdk_cursor_unref(watch);
    }
    // Drawn now: the loop does not run again before the action has ended.
    gtk_widget_queue_draw(window);
    // Carries out the queued redraw immediately; the flush then pushes the requests out to the X
    // server before the blocking call begins.
    gdk_window_process_all_updates();
    gdk_flush();
}

// A null cursor makes the window use its parent's cursor again, which ends the watch.
void spooler_wait_end() {
    GtkWidget* window = setup_windows[WIN_SETUP];
    if (GdkWindow* w = window ? gtk_widget_get_window(window) : nullptr)
        gdk_window_set_cursor(w, nullptr);
}

// The main loop runs at level 1. A window opened from it through run_modal starts a second loop,
// level 2, and the refresh pauses until that one closes. It is also skipped while events wait, so
// a slow status read does not get ahead of user input. Returning TRUE keeps the timer alive after
// a skipped tick too.
gboolean status_timer(gpointer) {
    if (gtk_main_level() < 2 && !gtk_events_pending())
        update_status(1);
    return TRUE;
}

// Needs GTK initialized and pixmap_dir already set. The main window comes first in the dialog
// setup because the icons are loaded for it and it becomes the parent of message boxes.
void setup_build_windows() {
    setup_windows[WIN_SETUP] = create_window_setup();
    setup_windows[WIN_ADMIN] = create_window_admin();
    setup_windows[WIN_SELECT] = create_window_select();
    setup_windows[WIN_MESSAGE] = create_window_message();
    setup_windows[WIN_BROWSE] = create_window_browse();
    setup_windows[WIN_INSTALL] = create_window_install();
    setup_windows[WIN_PATH] = create_window_path();
    setup_windows[WIN_LANGUAGE] = create_window_language();
    setup_dialog.load_icons(setup_windows[WIN_SETUP], pixmap_dir);
    setup_dialog.set_parent(setup_windows[WIN_SETUP]);
}

// Expects the language to be settled in os_object, since that decides which locale file is opened.
// A missing file or section is logged and start-up goes on; a failing bind_interface is reported
// as fatal.
int setup_load_texts() {
    if (!setup_locale)
        setup_locale = new locale_class;
    if (!setup_messages)
        setup_messages = new stringtable_class;
    if (!setup_locale || !setup_messages)
        return ERR_NO_MEMORY;
    if (setup_locale->open(os_object->get_language()) != 0)
        os_object->printerror("prefs::open: couldn't open locale file");
    if (setup_locale->select_section("xgjsetup_strings") != 0)
        os_object->printerror("locale section 'xgjsetup_strings' not found");
    // The strings are translated while their own section is selected; the switch to the widgets'
    // section must stay below this. The dialog labels come after translate because they are
    // fetched through setup_text.
    setup_messages->set_table(setup_locale, message_table);
    setup_messages->translate();
    setup_dialog.set_labels(setup_text(STRING_OK), setup_text(STRING_CANCEL), nullptr);
    if (setup_locale->select_section("xgjsetup_widgets") != 0)
        os_object->printerror("locale section 'xgjsetup_widgets' not found");
    setup_dialog.set_locale_c();
    setup_dialog.set_locale_charset();
    if (bind_interface() != 0)
        os_object->printfatal("main: interface could not be initialized");
    return 0;
}

// A failed open is logged and returned, but the window is still shown and filled with whatever
// configurations there are.
int setup_open_settings() {
    setup_dialog.set_locale_c();
    int r = setup_prefs->open();
    setup_dialog.set_locale_charset();
    if (r != 0)
        os_object->printerror("main: could not open configuration file");
    selected_config = setup_prefs->get_default_config();
    // A default outside the list falls back to the first row: with 3 configurations, 3 or -1
    // becomes 0. With none at all the index stays 0, which equals the count, and update_status
    // then greys out the status frame.
    if (selected_config < 0 || selected_config >= setup_prefs->get_num_configs())
        selected_config = 0;
    gtk_widget_show(setup_windows[WIN_SETUP]);
    // The icons and the grey must be ready before put_setup_window, which draws the status column
    // with the former and colours temporary rows with the latter.
    read_icons();
    grey_color.red = grey_color.green = grey_color.blue = 40000;
    // Allocation fills in the pixel value needed for drawing; the last argument accepts the
    // closest colour when the exact one is not available.
    gdk_colormap_alloc_color(gtk_widget_get_colormap(setup_windows[WIN_SETUP]), &grey_color, FALSE,
                             TRUE);
    put_setup_window();
    // Started last, so the first tick finds the list already filled.
    status_timer_id = g_timeout_add(status_timer_interval, status_timer, setup_windows[WIN_SETUP]);
    return r;
}

// Until now pixmap_dir was the package's relative "dump". first_run_install has since loaded the
// installed settings, so the share path leads to the installed pictures. This has to run before
// setup_open_settings, whose read_icons uses pixmap_dir.
void setup_after_first_run() {
    os_object->copy_share_path(pixmap_dir);
    os_class::add_path(pixmap_dir, "dump");
    setup_dialog.load_icons(setup_windows[WIN_SETUP], pixmap_dir);
}

// The timer goes first because its callback works on setup_prefs. The string table was given
// setup_locale as its source and is deleted before it. Cleared pointers let setup_text fall back
// to the built-in table.
void setup_release() {
    if (status_timer_id) {
        g_source_remove(status_timer_id);
        status_timer_id = 0;
    }
    delete setup_messages;
    setup_messages = nullptr;
    if (setup_locale) {
        setup_locale->close();
        delete setup_locale;
        setup_locale = nullptr;
    }
    if (setup_prefs) {
        setup_prefs->close();
        delete setup_prefs;
        setup_prefs = nullptr;
    }
}

// A window cannot be transient for itself, so when the dialog's parent is this very window the
// hint is cleared with null.
void make_transient(int window) {
    GtkWidget* parent = setup_dialog.parent_window();
    GtkWidget* w = setup_windows[window];
    gtk_window_set_transient_for(GTK_WINDOW(w), parent != w ? GTK_WINDOW(parent) : nullptr);
}

// Shows the window and blocks in a nested main loop until a handler quits that loop, then hides
// the window but does not destroy it, so it can be run again. The user's choice arrives through
// the result variables, not through a return value. A mode of 0 leaves modal_mode as it was.
void run_modal(int window, int mode) {
    if (mode)
        modal_mode = mode;
    make_transient(window);
    gtk_widget_show(setup_windows[window]);
    gtk_main();
    gtk_widget_hide(setup_windows[window]);
}

int setup_main(int argc, char** argv) {
    os_object = new os_class;
    support_object = new support_class;
    setup_prefs = new prefs_class;
    if (!os_object || !support_object || !setup_prefs) {
        std::fputs("main: could not allocate classes - out of memory\n", stderr);
        return -4;
    }
    // Must come before the lines below: the share path, installation state and charset are all
    // taken from the settings loaded here.
    os_object->init(nullptr);
    os_object->set_use_locale(1);
    os_object->copy_share_path(pixmap_dir);
    os_class::add_path(pixmap_dir, "dump");

    // Looked at before GTK sees the arguments, and only as the sole one: "--setup" together with a
    // display option gives an argc of 3 and does not start a first run.
    if (argc == 2 && std::strcmp(argv[1], "--setup") == 0) {
        setup_mode = SETUP_FIRSTRUN;
        // Relative to the current directory, where first_run_install also looks for system.cfg and
        // the installer script.
        support_class::strncpy(pixmap_dir, "dump", sizeof pixmap_dir);
    } else if (os_object->get_installation_state() == 1) {
        // post_install sets this state back to 0 and writes it, so the following start is a normal
        // one.
        setup_mode = SETUP_POSTINSTALL;
    } else {
        setup_mode = SETUP_NORMAL;
    }
    // Written to the terminal first, as there may be no display; the run ends further down, after
    // the message box has shown the same text.
    if (os_object->is_admin() == 0)
        std::fputs("ERROR:\nxgjsetup must be run in root mode\n", stderr);

    const char* charset = os_object->get_charset();
    if (charset && *charset) {
        // gtk_set_locale takes the locale from the environment again, so the variables are set
        // along with the process locale.
        std::setlocale(LC_ALL, charset);
        setenv("LANG", charset, 1);
        setenv("LC_CTYPE", charset, 1);
    }
    gtk_set_locale();
    // Unlike gtk_init, this returns on failure, which leaves room for the instructions below.
    if (!gtk_init_check(&argc, &argv)) {
        // Opening the display to every local and remote client ("xhost +")
        // is never needed: root alone is let in.
        std::fputs("ERROR:\nxgjsetup can't open X display\n", stderr);
        std::fputs("Please use the following sequence when switching to root:\n\n", stderr);
        std::fputs("xhost +si:localuser:root\n", stderr);
        std::fputs("su root\n", stderr);
        std::fputs("export DISPLAY=:0\n\n", stderr);
        std::exit(1);
    }
    setup_build_windows();
    if (os_object->is_admin() == 0) {
        // Literal texts, because no translation has been loaded at this point.
        message_box("ERROR:\nxgjsetup must be run in root mode", "OK", nullptr,
                    gtkdialog_class::icon_attention);
        return 0;
    }
    // Created ahead of setup_load_texts because put_language_window already lists the languages
    // through setup_locale.
    setup_locale = new locale_class;
    setup_messages = new stringtable_class;
    if (!setup_locale || !setup_messages)
        return -4;

    if (setup_mode == SETUP_POSTINSTALL || setup_mode == SETUP_FIRSTRUN) {
        put_language_window();
        run_modal(WIN_LANGUAGE, 7);
        if (language_result == 0)
            return 0;
        // Has to precede setup_load_texts, which opens the locale file for the language set here.
        os_object->set_language(setup_locale->get_language_code(language_index));
        os_object->set_charset(setup_locale->get_language_charset(language_index));
    }
    setup_load_texts();

    int r = 0;
    if (setup_mode == SETUP_POSTINSTALL)
        r = post_install();
    else if (setup_mode == SETUP_FIRSTRUN)
        r = first_run_install();
    if (setup_mode == SETUP_FIRSTRUN && r == 0)
        setup_after_first_run();
    // Reached when a step was cancelled or failed, or when the closing question was declined. The
    // settings were never opened and no timer runs, so the objects are deleted directly instead of
    // through setup_release. The exit status is 0 in these cases as well.
    if (r != 0) {
        delete setup_prefs;
        setup_prefs = nullptr;
        delete support_object;
        delete os_object;
        return 0;
    }
    // The start-up benchmark's mark: the time the main window is first
    // drawn, and the program ends there.
    if (std::getenv("GJSETUP_REPORT_DRAWN"))
        drawn_report::arm(setup_windows[WIN_SETUP]);
    setup_open_settings();
    gtk_main();
    // Comes before os_object is deleted, because the timer it stops reaches update_status, which
    // uses os_object.
    setup_release();
    delete support_object;
    support_object = nullptr;
    delete os_object;
    os_object = nullptr;
    return 0;
}
