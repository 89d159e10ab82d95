// gtkdialog_class: the modal dialogs of both programs. Messages with an OK
// button and an optional icon, questions with up to three buttons, a column
// of choices, forms of labelled entries, and a notice window that stays up
// while a long operation runs. Each dialog runs a nested GTK main loop until
// a button is pressed or its window is closed. The class also switches the
// LC_CTYPE locale category around the reading of settings files.
#pragma once
#include <gtk/gtk.h>

#include "newmem.h"

class gtkdialog_class : public newmem_class {
  public:
    enum { max_rows = 16, value_length = 50, icon_slots = 5 };
    // Icon slots used by the programs.
    enum { icon_attention = 0, icon_question = 1, icon_info = 3, icon_logo = 4 };
    // Dialog modes of run().
    enum {
        mode_buttons = 0, // one button per row in the button row
        mode_choices = 1, // buttons stacked below the text, and Cancel
        mode_show = 2,    // labels with read-only entries, and Continue
        mode_edit = 3,    // labels with editable entries, Continue and Cancel
        mode_notice = 4   // text only, ends after about 90 ms
    };

    gtkdialog_class();
    virtual ~gtkdialog_class();
    gtkdialog_class(const gtkdialog_class&) = delete;
    gtkdialog_class& operator=(const gtkdialog_class&) = delete;

    // The translated button texts (not copied: they must stay valid).
    void set_labels(const char* ok, const char* cancel, const char* cont);
    // Loads the dialog icons from directory with widget's colormap. A file
    // that cannot be loaded leaves its slot empty. Returns 1.
    int load_icons(GtkWidget* widget, const char* directory);
    // A new image widget showing the icon of slot (empty when not loaded).
    GtkWidget* create_icon(int slot);
    // Hides and destroys the window kept by the last dialog, if any.
    void close_window();
    // The window a dialog belongs to when no other window of the program
    // is modal or active: the program's main window (null: none).
    void set_parent(GtkWidget* window) { parent_ = window; }
    // The window that the next dialog is made transient for: the modal
    // window whose loop runs, else the active window, else the main window
    // while it is shown. Null when none of them is shown.
    GtkWidget* parent_window() const;

    void message(const char* text);
    void warning(const char* text);
    // position: 0 no icon, 1 icon left of the text, other icon right of it.
    void message_icon(const char* text, int position, int slot);
    // Buttons up to the first null text; the number of the pressed button,
    // 0 when the window was closed, -1 when it could not be built.
    int question_icon(const char* text, const char* button1, const char* button2,
                      const char* button3, int position, int slot);
    int question(const char* text, const char* button1, const char* button2 = nullptr,
                 const char* button3 = nullptr);
    // Mode 2 or 3: one row per label (null-ended); values are buffers of at
    // least value_length + 1 characters, the entries' texts.
    int form(int mode, const char* text, const char* const* labels, char* const* values);
    // One editable row with hidden characters; label is cut to 50
    // characters in place; value is the initial and receives the final text.
    int hidden_entry(const char* text, char* label, char* value);
    void show_notice(const char* text, int position, int slot);
    int run(int mode, const char* text, const char* const* labels, char* const* values,
            int position, int slot);

    void set_locale_c();
    void set_locale_charset();

    // When set, the next dialog's window stays on screen after its loop
    // ends (until close_window); the flag is then cleared.
    void keep_window(bool keep) { keep_window_ = keep ? 1 : 0; }
    GtkWidget* kept_window() const { return kept_window_; }
    const char* saved_locale() const { return saved_locale_; }

  private:
    void clear_widgets();
    // Makes the rows, and the fixed buttons of the mode; false when a widget
    // could not be made.
    bool make_rows(int mode, const char* const* labels, char* const* values);
    GtkWidget* add_button(GtkWidget* container, const char* label, int result);

    unsigned char keep_window_;
    GtkWidget* kept_window_;
    GtkWidget* parent_;
    GtkWidget* window_;
    GtkWidget* main_box_;
    GtkWidget* button_row_;
    GtkWidget* content_row_;
    GtkWidget* label_column_;
    GtkWidget* entry_column_;
    GtkWidget* row_container_;
    GtkWidget* message_label_;
    GtkWidget* continue_button_; // the default button of a form
    GtkWidget* rows_[max_rows];
    GtkWidget* entries_[max_rows];
    int row_count_;
    unsigned char entries_visible_;
    const char* ok_text_;
    const char* continue_text_;
    const char* cancel_text_;
    char saved_locale_[256];
};
