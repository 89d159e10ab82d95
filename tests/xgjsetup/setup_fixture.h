// Test support of the setup program: its windows built once per test
// process on the private X server, a private installation root with the
// sample data for each test, a private CUPS server whose queues are made
// through the library, answers to nested modal loops, and screenshots.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/cupsd_harness.h"
#include "common/test_env.h"
#include "common/xvfb_harness.h"

// Every widget below w, w included, depth first.
// The widget stored under name on window (the builders' store).
GtkWidget* named_widget(GtkWidget* window, const char* name);
// Runs pending events a few times with short pauses, so that shown windows
// are mapped and drawn.
void settle();
// Saves a PNG of the window (shown first) under the build directory's
// screenshot folder; returns the path ("" when it could not be taken).
std::string save_screenshot(GtkWidget* window, const std::string& name);
// The visible modal dialog of the library ("Glimmerjet"), or null.
inline GtkWidget* find_message_box() {
    return xvfb_find_dialog();
}
// Text of all visible labels of a window, joined by newlines.
std::string visible_texts(GtkWidget* window);
// Presses the button of a window whose label is text.
bool click_button_labelled(GtkWidget* window, const char* text);
// What the window manager sends when the user closes a window.
void close_by_window_manager(GtkWidget* window);
// The text of cell (row, column) of a column list ("" when none).
std::string cell_text(GtkWidget* list, int row, int column);
// Whether cell (row, column) shows a pixmap.
bool cell_has_pixmap(GtkWidget* list, int row, int column);

// The texts of the mapped labels of a window that get less room than they
// need (cut off on screen), joined by "; ".
std::string clipped_labels(GtkWidget* window);
// Runs act inside a main loop as the program's own (level 1) and tells
// whether the program ended that loop itself.
bool ends_main_loop(std::function<void()> act);
// Types text into an entry as the user does: the text, then Enter.
void type_into(int entry, const char* text);

// Acts once a condition holds inside a nested loop: polls every 10 ms;
// after about five seconds it reports a failure and ends the innermost loop
// so that a broken window cannot hang the test.
class later {
  public:
    // act returns true when it has acted.
    explicit later(std::function<bool()> act, const char* what = "the window");
    ~later();
    later(const later&) = delete;
    later& operator=(const later&) = delete;
    bool acted() const { return acted_; }

  private:
    static gboolean tick(gpointer self);
    std::function<bool()> act_;
    const char* what_;
    guint source_ = 0;
    int ticks_ = 0;
    bool acted_ = false;
};

// Answers the next message box by pressing the button with this label
// (null: closes it); the box's text is kept in *text when given, and a
// screenshot of it saved under the name screenshot when given.
std::unique_ptr<later> answer_box(const char* button, std::string* text = nullptr,
                                  const char* screenshot = nullptr);
// Presses a named button of a setup window once its nested loop runs.
std::unique_ptr<later> press_in(int window, const char* button,
                                std::function<void()> before = nullptr);

// A private root with the sample data and GTK on the private X server; the
// setup program's windows are built and bound, its state reset, and a new
// settings object is made (not opened) for each test.
class setup_fixture : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
    void SetUp() override;
    void TearDown() override;
    // Opens the settings and shows the main window as start-up does.
    void open_main_window();
    // Binds the texts of a language ("en", "de").
    void use_language(const char* code);
};

// The same with a private CUPS server (GJ_CUPS=1) whose ServerBin holds a
// "socket" backend that keeps a job printing, and helpers for queues.
class setup_cups_fixture : public setup_fixture {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string extra_system_cfg() const override;
    // Configurations made and written through the library: each a file
    // queue (root/tmp/<name>.prn); default is the index of the default.
    void make_queues(const std::vector<std::string>& names, int default_index = 0);
    std::string client(const std::vector<std::string>& argv, int* status = nullptr);
    int row_of(const std::string& short_name);

    std::unique_ptr<temp_dir> bin;
    std::unique_ptr<cupsd_harness> cupsd;
};
