/*
 * Lets tests drive the configuration program's real GTK window and its modal dialogs from inside
 * the test process. The fixture builds the settings object, window and controller in that order
 * and publishes them through the globals the program reads, and teardown unwinds them. A modal
 * dialog blocks its caller in a nested main loop, so a dialog_script answers it from a timer that
 * this loop keeps firing. run_loop bounds a whole interaction in time, and the screenshot helpers
 * save what is on the screen.
 */
#include "config_fixture.h"

#include <sys/stat.h>

#include <cstring>

#include "common/xvfb_harness.h"
#include "config_window.h"
#include "drivers/utility.h"
#include "maintenance.h"

bool click_button(GtkWidget* dialog, const char* label) {
    for (GtkWidget* w : all_widgets(dialog))
        if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
            std::strcmp(gtk_button_get_label(GTK_BUTTON(w)), label) == 0) {
            gtk_button_clicked(GTK_BUTTON(w));
            // Leave the loop at once: the click runs its handlers synchronously and may destroy
            // the dialog, and with it the widgets still in the list.
            return true;
        }
    return false;
}

std::vector<std::string> label_texts(GtkWidget* window) {
    std::vector<std::string> out;
    for (GtkWidget* w : all_widgets(window))
        if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w))
            out.push_back(gtk_label_get_text(GTK_LABEL(w)));
    return out;
}

std::string screenshot_dir() {
    std::string dir = GJ_SCREENSHOT_DIR;
    g_mkdir_with_parents(dir.c_str(), 0755);
    return dir;
}

std::string save_screenshot(GtkWidget* window, const std::string& name) {
    // Handle queued events, paint the pending updates, wait for the X server to finish, then take
    // the events that caused; otherwise the pixels read below could be stale.
    xvfb_flush_events();
    gdk_window_process_all_updates();
    gdk_flush();
    xvfb_flush_events();
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw)
        return "";
    int w = 0, h = 0;
    gdk_drawable_get_size(GDK_DRAWABLE(gw), &w, &h);
    GdkPixbuf* pb =
        gdk_pixbuf_get_from_drawable(nullptr, GDK_DRAWABLE(gw), nullptr, 0, 0, 0, 0, w, h);
    if (!pb)
        return "";
    std::string path = screenshot_dir() + "/" + name + ".png";
    gboolean ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return ok ? path : "";
}

dialog_script::dialog_script() {
    source_ = g_timeout_add(10, tick, this);
}

dialog_script::~dialog_script() {
    if (source_)
        g_source_remove(source_);
    EXPECT_EQ(pending(), 0u) << "dialogs expected but not shown";
}

void dialog_script::click(const std::string& label) {
    // The label is captured by value because the step runs later, from the timer.
    then([label](GtkWidget* d) { press_or_close(d, label.c_str()); });
}

void press_or_close(GtkWidget* dialog, const char* label) {
    if (!click_button(dialog, label)) {
        ADD_FAILURE() << "no button " << label;
        gtk_widget_destroy(dialog);
    }
}

gboolean dialog_script::tick(gpointer p) {
    auto* self = static_cast<dialog_script*>(p);
    // Outside a running main loop a dialog has no nested loop to end, so it is not acted on yet.
    GtkWidget* d = gtk_main_level() > 0 ? find_dialog() : nullptr;
    // Notices (no button: they end by themselves) are not answered.
    bool has_button = false;
    if (d)
        for (GtkWidget* w : all_widgets(d))
            has_button = has_button || GTK_IS_BUTTON(w);
    if (!has_button)
        d = nullptr;
    // A new dialog window may reuse the address of the last one: acted-on
    // windows carry a mark.
    bool fresh = d && !g_object_get_data(G_OBJECT(d), "gj-test-acted");
    if (fresh && self->done_ < self->steps_.size()) {
        // Marked before the step runs, since the step may destroy the dialog; d is not touched
        // afterwards.
        g_object_set_data(G_OBJECT(d), "gj-test-acted", d);
        self->idle_ticks_ = 0;
        std::string text;
        for (const std::string& t : label_texts(d))
            text += t + "|";
        self->texts.push_back(text);
        size_t step = self->done_++;
        self->steps_[step](d);
        return TRUE;
    }
    // Waiting for a dialog that does not come, or a dialog that no step
    // ended: after about five seconds the test fails and the dialog goes,
    // so that its nested loop cannot hold the test for ever.
    if (!d && self->done_ >= self->steps_.size()) {
        self->idle_ticks_ = 0;
        return TRUE;
    }
    // Ticks come 10 ms apart, so the 501st waiting tick in a row, after about 5 s, gives up.
    if (++self->idle_ticks_ > 500) {
        self->idle_ticks_ = 0;
        if (d) {
            std::string text;
            for (const std::string& t : label_texts(d))
                text += t + "|";
            ADD_FAILURE() << "dialog left standing: " << text;
            gtk_widget_destroy(d);
        } else {
            ADD_FAILURE() << "dialog " << self->done_ + 1 << " did not appear";
            // Drops the remaining steps, so pending() is 0 and the destructor does not report them
            // a second time.
            self->done_ = self->steps_.size();
        }
    }
    return TRUE;
}

void config_fixture::SetUp() {
    settings_fixture::SetUp();
    const char* error = nullptr;
    ASSERT_TRUE(xvfb_gtk_init(&error)) << error;
}

void config_fixture::TearDown() {
    config_controller = nullptr;
    delete controller;
    controller = nullptr;
    // Already null if the program destroyed the window itself, thanks to the weak pointer set in
    // start_program.
    if (window)
        gtk_widget_destroy(window);
    window = nullptr;
    flush();
    if (config_prefs) {
        config_prefs->close();
        delete config_prefs;
        config_prefs = nullptr;
    }
    delete control_object;
    control_object = nullptr;
    release_config_texts();
    settings_fixture::TearDown();
}

// A failed ASSERT leaves only this function, with window and controller possibly still null;
// TearDown accepts that.
void config_fixture::start_program() {
    control_object = new utility_class;
    config_prefs = new glimmprefs;
    ASSERT_EQ(config_prefs->open(), 0) << log_text();
    ASSERT_EQ(config_prefs->select_config(config_prefs->get_default_config()), 0);
    window = create_config_window();
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    controller = new controller_class(config_prefs, window);
    config_controller = controller;
    ASSERT_TRUE(controller->is_bound()) << log_text();
    gtk_widget_show(window);
    flush();
}

void config_fixture::flush() {
    xvfb_flush_events();
}

GtkWidget* config_fixture::widget(const char* name) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), name));
}

std::string config_fixture::shoot_page(int page, const std::string& name) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(widget("ntb_Kartei")), page);
    flush();
    // Gives late X events 20 ms to arrive before the second flush.
    g_usleep(20000);
    flush();
    return save_screenshot(window, name);
}

bool run_loop(std::function<void()> body, int limit_ms) {
    // Static because the callbacks are captureless lambdas, as GLib's C function pointers require;
    // calls to run_loop must therefore not nest.
    static bool timed_out;
    timed_out = false;
    static std::function<void()> pending;
    pending = std::move(body);
    // The idle callback waits for gtk_main below, so a quit inside body has a loop to end.
    g_idle_add(
        [](gpointer) -> gboolean {
            pending();
            return FALSE;
        },
        nullptr);
    guint guard = g_timeout_add(
        limit_ms,
        [](gpointer) -> gboolean {
            timed_out = true;
            gtk_main_quit();
            return FALSE;
        },
        nullptr);
    gtk_main();
    // A guard that fired has removed itself by returning FALSE; one that did not would quit some
    // later loop.
    if (!timed_out)
        g_source_remove(guard);
    return !timed_out;
}
