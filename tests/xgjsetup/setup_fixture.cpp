/*
 * Drives the setup program's GTK windows from tests, mostly from inside the nested main loops
 * those windows run. A modal window blocks its caller, so a test first makes a later object and
 * then triggers the action; the object's timer fires inside the nested loop, acts on the window
 * and so lets the call return. answer_box and press_in build such objects, and ends_main_loop uses
 * one to run an action at loop level 1. The windows outlive a test, so setup_fixture resets the
 * shared globals in SetUp and only hides windows in TearDown. setup_cups_fixture must create its
 * server before that base SetUp.
 */
#include "setup_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "foundation/gtkdialog.h"
#include "foundation/os.h"
#include "settings/config.h"
#include "settings/prefs.h"
#include "setup_state.h"

// An unknown name gives null. The pointer is borrowed from the window's object data, so callers
// must not unref it.
GtkWidget* named_widget(GtkWidget* window, const char* name) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), name));
}

// Five rounds of 10 ms give the X server time to answer between flushes; the last flush takes in
// what arrived during the final pause.
void settle() {
    for (int i = 0; i < 5; ++i) {
        xvfb_flush_events();
        gdk_window_process_all_updates();
        g_usleep(10000);
    }
    xvfb_flush_events();
}

// The picture is read back from the X window, so the window must be realized and drawn first:
// hence show, present and settle before its size is asked.
std::string save_screenshot(GtkWidget* window, const std::string& name) {
    gtk_widget_show(window);
    gtk_window_present(GTK_WINDOW(window));
    settle();
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk)
        return "";
    int width = 0, height = 0;
    gdk_drawable_get_size(gdk, &width, &height);
    // With a null destination a new pixbuf is made that belongs to this function, hence the unref
    // after saving.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_drawable(nullptr, gdk, nullptr, 0, 0, 0, 0, width, height);
    if (!pixbuf)
        return "";
    // The result is ignored because the folder usually exists already; if it can't be made, the
    // save below fails and "" is returned.
    mkdir(GJ_SCREENSHOT_DIR, 0755);
    std::string path = std::string(GJ_SCREENSHOT_DIR) + "/" + name + ".png";
    gboolean ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return ok ? path : "";
}

// Tests each label's own visible flag, not that of its parents, so a label inside a hidden
// container is still included.
std::string visible_texts(GtkWidget* window) {
    std::string out;
    for (GtkWidget* w : all_widgets(window))
        if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w))
            out += std::string(gtk_label_get_text(GTK_LABEL(w))) + "\n";
    return out;
}

// The label must match exactly. It returns right after the click because the handler may destroy
// the window, and with it the remaining widgets of the list.
bool click_button_labelled(GtkWidget* window, const char* text) {
    for (GtkWidget* w : all_widgets(window))
        if (GTK_IS_BUTTON(w)) {
            const char* label = gtk_button_get_label(GTK_BUTTON(w));
            if (label && std::strcmp(label, text) == 0) {
                gtk_button_clicked(GTK_BUTTON(w));
                return true;
            }
        }
    return false;
}

// Goes through GTK's normal event path, so the window's delete-event handler decides what happens.
// The window must be realized. gdk_event_free drops a reference to the event's window, which is
// why one is taken here.
void close_by_window_manager(GtkWidget* window) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// gtk_clist_get_text succeeds only for plain text cells, so cells with a pixmap beside the text
// need their own getter. The text belongs to the list; the returned string is a copy.
std::string cell_text(GtkWidget* list, int row, int column) {
    gchar* text = nullptr;
    if (gtk_clist_get_cell_type(GTK_CLIST(list), row, column) == GTK_CELL_PIXTEXT) {
        guint8 spacing;
        GdkPixmap* pixmap;
        GdkBitmap* mask;
        if (gtk_clist_get_pixtext(GTK_CLIST(list), row, column, &text, &spacing, &pixmap, &mask))
            return text ? text : "";
        return "";
    }
    if (gtk_clist_get_text(GTK_CLIST(list), row, column, &text) && text)
        return text;
    return "";
}

// Only the combined pixmap and text type counts; a cell of type GTK_CELL_PIXMAP gives false.
bool cell_has_pixmap(GtkWidget* list, int row, int column) {
    return gtk_clist_get_cell_type(GTK_CLIST(list), row, column) == GTK_CELL_PIXTEXT;
}

// The timer keeps a raw pointer to this object, which is why copying is deleted. Only the pointer
// what is stored, so its string must outlive the object.
later::later(std::function<bool()> act, const char* what) : act_(std::move(act)), what_(what) {
    source_ = g_timeout_add(10, tick, this);
}

// source_ is 0 once tick has returned FALSE, since GLib has then dropped the timer itself; a
// second removal would name a source that is gone.
later::~later() {
    if (source_)
        g_source_remove(source_);
}

gboolean later::tick(gpointer p) {
    auto* self = static_cast<later*>(p);
    // The level test keeps the action from running when settle or a flush dispatches the timer
    // outside any gtk_main. GLib doesn't dispatch a source again while its callback runs, so act_
    // may run nested loops of its own without being entered twice.
    if (gtk_main_level() > 0 && self->act_()) {
        self->source_ = 0;
        self->acted_ = true;
        return FALSE;
    }
    // Each tick without success counts, also those outside a main loop. The 501st reports the
    // failure, at 10 ms a tick after roughly 5 s, and acted_ stays false.
    if (++self->ticks_ > 500) {
        self->source_ = 0;
        ADD_FAILURE() << self->what_ << " did not appear";
        if (GtkWidget* box = find_message_box())
            gtk_widget_destroy(box);
        else if (gtk_main_level() > 0)
            gtk_main_quit();
        return FALSE;
    }
    return TRUE;
}

std::unique_ptr<later> answer_box(const char* button, std::string* text, const char* screenshot) {
    return std::make_unique<later>(
        [button, text, screenshot]() {
            // The text and the screenshot are taken before the button is pressed, because the
            // press may destroy the box. The string behind text must outlive the returned object.
            GtkWidget* box = find_message_box();
            if (!box)
                return false;
            if (text)
                *text = visible_texts(box);
            if (screenshot && save_screenshot(box, screenshot).empty())
                ADD_FAILURE() << "no screenshot " << screenshot;
            if (!button)
                close_by_window_manager(box);
            else if (!click_button_labelled(box, button)) {
                // Without the wanted button the box would keep its loop running, so it is
                // destroyed; returning true ends the polling after this one failure.
                ADD_FAILURE() << "no button " << button;
                gtk_widget_destroy(box);
            }
            return true;
        },
        "the message box");
}

std::unique_ptr<later> press_in(int window, const char* button, std::function<void()> before) {
    return std::make_unique<later>(
        [window, button, before]() {
            GtkWidget* w = setup_windows[window];
            // While a message box is open the press waits, so a box raised over the window needs
            // an answer_box of its own.
            if (!gtk_widget_get_visible(w) || find_message_box())
                return false;
            if (before)
                before();
            GtkWidget* b = named_widget(w, button);
            if (!b) {
                // Quits the innermost loop, since no press will end it.
                ADD_FAILURE() << "no button " << button;
                gtk_main_quit();
                return true;
            }
            gtk_button_clicked(GTK_BUTTON(b));
            return true;
        },
        button);
}

// Whether every visible label of the window is as wide as its text needs,
// so nothing is cut off.
std::string clipped_labels(GtkWidget* window) {
    // Only mapped labels are checked, as a label that is not on screen has no meaningful
    // allocation.
    std::string out;
    for (GtkWidget* w : all_widgets(window)) {
        if (!GTK_IS_LABEL(w) || !gtk_widget_get_mapped(w))
            continue;
        // Labels that wrap or ellipsize may properly be narrower than their full text.
        if (gtk_label_get_line_wrap(GTK_LABEL(w)) ||
            gtk_label_get_ellipsize(GTK_LABEL(w)) != PANGO_ELLIPSIZE_NONE)
            continue;
        GtkRequisition want;
        gtk_widget_size_request(w, &want);
        GtkAllocation have;
        gtk_widget_get_allocation(w, &have);
        // A label that wants 120 pixels and was given 100 is listed; equal sizes pass.
        if (have.width < want.width || have.height < want.height)
            out += std::string(gtk_label_get_text(GTK_LABEL(w))) + "; ";
    }
    return out;
}

bool ends_main_loop(std::function<void()> act) {
    bool still_open = false;
    guint check = 0;
    // The check timer is set only after act returns, so time spent in message boxes isn't counted.
    // If act quit the loop, gtk_main returns before the 30 ms are over and still_open stays false;
    // otherwise the timer sets the flag and quits the loop itself.
    later run([&] {
        act();
        check = g_timeout_add(
            30,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                gtk_main_quit();
                return FALSE;
            },
            &still_open);
        return true;
    });
    gtk_main();
    // An unfired timer still points at the local still_open, so it must go before this function
    // returns.
    if (!still_open && check)
        g_source_remove(check);
    xvfb_flush_events();
    return !still_open;
}

// Setting the text alone doesn't emit activate, the signal Enter gives, so it is sent by hand.
void type_into(int entry, const char* text) {
    gtk_entry_set_text(GTK_ENTRY(entry_widgets[entry]), text);
    g_signal_emit_by_name(entry_widgets[entry], "activate");
}

void setup_fixture::SetUp() {
    gj_root_fixture::SetUp();
    const char* error = nullptr;
    ASSERT_TRUE(xvfb_gtk_init(&error)) << error;
    os_object->set_use_locale(1);
    std::snprintf(pixmap_dir, sizeof pixmap_dir, "%s", path("share/dump").c_str());
    // The windows are built by the first test of the process and reused. Later tests only reload
    // the icons, because pixmap_dir now lies in a new root.
    if (!setup_windows[WIN_SETUP])
        setup_build_windows();
    else
        setup_dialog.load_icons(setup_windows[WIN_SETUP], pixmap_dir);
    // These globals belong to the setup program and would otherwise carry the previous test's
    // selection and results into this one.
    modal_mode = admin_result = select_result = message_result = browse_result = 0;
    install_result = path_result = language_result = language_index = 0;
    dirty = show_all = advanced = selected_config = foreign_row = selected_model = 0;
    printing_count = 0;
    use_language("en");
    setup_prefs = new prefs_class;
}

void setup_fixture::use_language(const char* code) {
    os_object->set_language(code);
    ASSERT_EQ(0, setup_load_texts()) << log_text();
}

void setup_fixture::open_main_window() {
    status_timer_interval = 60000; // the tests tick the timer themselves
    setup_open_settings();
    settle();
}

// Hides the windows instead of destroying them, as the next SetUp reuses them. The base class is
// torn down last, the reverse of SetUp.
void setup_fixture::TearDown() {
    for (GtkWidget* w : setup_windows)
        if (w)
            gtk_widget_hide(w);
    setup_dialog.close_window();
    xvfb_flush_events();
    setup_release();
    xvfb_flush_events();
    gj_root_fixture::TearDown();
}

void setup_cups_fixture::SetUp() {
    bin.reset(new temp_dir("gjsb"));
    chmod(bin->path().c_str(), 0755);
    mkdir(bin->file("backend").c_str(), 0755);
    mkdir(bin->file("filter").c_str(), 0755);
    // Only these two come from the installed CUPS. The backend and filter folders stay private, so
    // a test knows exactly which backends the server has.
    for (const char* link : {"daemon", "notifier"})
        symlink((std::string("/usr/lib/cups/") + link).c_str(), bin->file(link).c_str());
    // A socket device that never takes its data: a job on it stays printing.
    std::string socket = bin->file("backend/socket");
    // CUPS calls a backend without arguments to list devices, and this one then lists none; with
    // arguments it is printing a job and sleeps.
    write_text_file(socket, "#!/bin/sh\n[ $# -gt 0 ] && exec sleep 60\nexit 0\n");
    chmod(socket.c_str(), 0755);
    // Stand-ins for the PostScript filter and the package's CUPS filter,
    // which are not on this machine: both pass the PostScript through, so a
    // test page reaches the queue's file as it was sent.
    for (const char* filter : {"pstops", "pstoglimmerjet", "commandtops"}) {
        std::string file = bin->file(std::string("filter/") + filter);
        // A CUPS filter gets the file name as its sixth argument, or the data on standard input
        // when that is missing.
        write_text_file(file, "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; fi\nexec cat\n");
        chmod(file.c_str(), 0755);
    }
    cupsd_options options;
    options.server_bin = bin->path();
    options.cupsd_conf_lines = {"DirtyCleanInterval 0"};
    cupsd.reset(new cupsd_harness(options));
    std::string why;
    bool started = cupsd->start(&why);
    if (started) {
        // PostScript typed and converted as an installed CUPS does; the
        // server reads these on its reload.
        write_text_file(cupsd->server_root() + "/local.types",
                        "application/postscript ps string(0,%!) string(0,<04>%!)\n"
                        "application/vnd.cups-postscript\n");
        write_text_file(cupsd->server_root() + "/local.convs",
                        "application/postscript application/vnd.cups-postscript 66 pstops\n");
        kill(cupsd->pid(), SIGHUP);
        // Waits up to 100 times 50 ms, 5 s, for the reload. The pause comes first so that the
        // signal has time to take effect before the server is asked.
        for (int i = 0; i < 100; ++i) {
            g_usleep(50000);
            if (cupsd->answers())
                break;
        }
    }
    setup_fixture::SetUp();
    // Checked only now because gtest runs TearDown even after a failed SetUp, and that undoes the
    // base SetUp too.
    ASSERT_TRUE(started) << why;
}

// The server goes before bin, since its ServerBin lies in that directory.
void setup_cups_fixture::TearDown() {
    setup_fixture::TearDown();
    cupsd.reset();
    bin.reset();
}

// Dereferences cupsd, so the harness must exist before the configuration text is asked for.
std::string setup_cups_fixture::extra_system_cfg() const {
    return "GJ_CUPS=1\nGJPATH_CUPSSETTINGS=" + cupsd->ppd_dir() + "\n";
}

// Works on a prefs_class of its own, not setup_prefs, so tests call it before open_main_window,
// which then opens what was stored here. A negative default_index sets no default.
void setup_cups_fixture::make_queues(const std::vector<std::string>& names, int default_index) {
    prefs_class* p = new prefs_class;
    ASSERT_EQ(0, p->open()) << log_text();
    for (const std::string& name : names) {
        int index = -1;
        ASSERT_EQ(0, p->new_config(-1, 0, &index)) << log_text();
        p->set_item_strval(GJI_SHORT, name.c_str());
        p->set_item_strval(GJI_NAME, ("Sample " + name).c_str());
        p->set_item_value(GJI_PORT, PORT_FILE);
        p->set_item_strval(GJI_FILENAME, path("tmp/" + name + ".prn").c_str());
        ASSERT_EQ(0, p->store_config(1));
    }
    if (default_index >= 0)
        p->set_default_config(default_index);
    ASSERT_EQ(0, p->update_spooler()) << log_text() << read_file(cupsd->error_log());
    p->close();
    delete p;
}

std::string setup_cups_fixture::client(const std::vector<std::string>& argv, int* status) {
    std::string out;
    int rc = cupsd->run_client(argv, &out);
    if (status)
        *status = rc;
    return out;
}

// Column 2 of the printer list holds the short name. Gives -1 when no row has it.
int setup_cups_fixture::row_of(const std::string& short_name) {
    GtkWidget* list = clist_widgets[CLIST_PRINTER];
    for (int r = 0; r < GTK_CLIST(list)->rows; ++r)
        if (cell_text(list, r, 2) == short_name)
            return r;
    return -1;
}
