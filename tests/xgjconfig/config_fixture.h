// Test support of the configuration program: a private root with the sample
// data and the configurations of the settings tests, GTK on the private X
// server, and the program's window bound by its controller in-process.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "common/test_spooler.h"
#include "common/xvfb_harness.h"
#include "controller.h"
#include "glimmprefs.h"

// Every widget below w, w included, depth first.
// The visible modal dialog window ("Glimmerjet"), or null.
inline GtkWidget* find_dialog() {
    return xvfb_find_dialog();
}
// Runs the main loop until body (run from an idle callback) and the
// dialogs it opens are done and the loop is quit (by the code under test or
// after about 5 s); true when the code under test quit it.
bool run_loop(std::function<void()> body, int limit_ms = 5000);
// Clicks the button of the dialog whose label is label; false when none.
bool click_button(GtkWidget* dialog, const char* label);
// Clicks it, or fails the test and destroys the dialog (its loop ends).
void press_or_close(GtkWidget* dialog, const char* label);
// The visible label texts of a window, in packing order.
std::vector<std::string> label_texts(GtkWidget* window);
// Saves a PNG of the window (its on-screen pixels) under the build's
// screenshot folder; the path, "" on failure.
std::string save_screenshot(GtkWidget* window, const std::string& name);
// The screenshot folder.
std::string screenshot_dir();

// Answers modal dialogs: each step runs once a dialog's nested loop is up
// and acts on that dialog. Gives up (failing the test, destroying the
// dialog) when a dialog does not come within about five seconds.
class dialog_script {
  public:
    typedef std::function<void(GtkWidget* dialog)> step;
    dialog_script();
    ~dialog_script();
    dialog_script(const dialog_script&) = delete;
    dialog_script& operator=(const dialog_script&) = delete;
    void then(step s) { steps_.push_back(std::move(s)); }
    // Clicks the button with this label.
    void click(const std::string& label);
    size_t done() const { return done_; }
    size_t pending() const { return steps_.size() - done_; }
    // The texts of the dialogs acted on, in order.
    std::vector<std::string> texts;

  private:
    static gboolean tick(gpointer self);
    std::vector<step> steps_;
    size_t done_ = 0;
    guint source_ = 0;
    int idle_ticks_ = 0;
};

class config_fixture : public settings_fixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens config_prefs, builds the window and the controller.
    void start_program();
    // Shows page n of the main notebook, settles and saves a screenshot.
    std::string shoot_page(int page, const std::string& name);
    GtkWidget* widget(const char* name);
    void flush();

    GtkWidget* window = nullptr;
    controller_class* controller = nullptr;
};
