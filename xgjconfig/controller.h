// controller_class ties the main window to the settings object: it loads the
// program's texts, finds the widgets by name, hides the frames of the other
// spooler, binds widgets to settings items through static tables, fills the
// configuration list, refreshes every widget from the settings and connects
// the signal handlers. There is one controller (and one window) per process.
#pragma once
#include <gtk/gtk.h>

#include "foundation/gtkdialog.h"
#include "foundation/locale.h"
#include "foundation/stringtable.h"
#include "glimmprefs.h"

class utility_class;

struct slider_row {
    GtkWidget* spin;
    GtkRange* scale;
    int item;
};
struct spin_row {
    GtkWidget* spin;
    int item;
    int unit; // 1: shown in inches, stored in thousandths of an inch
};

enum { slider_rows = 9, spin_rows = 14, paperinfo_rows = 8, grid_cells = 9 };

class controller_class {
  public:
    controller_class(glimmprefs* prefs, GtkWidget* window);
    ~controller_class() = default;
    controller_class(const controller_class&) = delete;
    controller_class& operator=(const controller_class&) = delete;

    int refresh();
    int refresh_pages();
    int refresh_cascade(int item);
    int refresh_values();
    int refresh_paper_info();
    int refresh_maintenance();
    void show_print_mode();

    // Signal handlers' work.
    void on_save();
    void on_apply();
    // A write that may wait for the spooler: the status bar says so, with
    // the longest wait, and the pointer shows a watch until it ends.
    void begin_spooler_wait();
    void end_spooler_wait();
    void on_cancel();
    // The window manager's close: asks as Cancel does; the window stays
    // unless the user leaves.
    void on_window_close();
    void on_destroy();
    int on_row_select(int row);
    void take_combo(GtkWidget* combo, int item);
    void on_printer_combo(int item);
    void on_paper_combo(int item);
    void on_dither_combo();
    void ask_custom_size();
    void on_spin(int row);
    void on_slider_spin(int row);
    void on_slider_scale(int row);
    void store_slider(int row, double value);
    void on_check(GtkWidget* widget, int item);
    void on_radio(GtkWidget* widget, int item);
    void on_grid(GtkWidget* widget, int cell);
    void run_maintenance(int code);

    bool is_bound() const { return bound_; }
    // The list row that shows configuration config (-1 when none does).
    int row_of_config(int config) const;
    bool is_modified() const { return modified; }
    // Changes stored into the configuration list (a row switch or a
    // maintenance action stores them) that no Save or Apply wrote yet.
    bool has_unwritten_changes() const { return unwritten_; }

    GtkWidget* Table_ChangeModule;
    GtkWidget* FrameUserColors;
    GtkWidget* frame_A2PS;
    GtkWidget* frame_imagedpi;
    GtkWidget* checkbUserColors;
    GtkWidget* checkb_mirror;
    glimmprefs* prefs;
    GtkWidget* window;
    GtkWidget* GJconfig_win;
    GtkWidget* combo_Paper;
    GtkWidget* combo_Quality;
    GtkWidget* combo_Cartridge;
    GtkWidget* combo_Color;
    GtkWidget* clist_Config;
    GtkWidget* table_Settings;
    GtkWidget* button_Cancel;
    GtkWidget* button_Apply;
    GtkWidget* button_Save;
    GtkWidget* button_Info;
    GtkWidget* button_cleanpheads;
    GtkWidget* button_setalignment;
    GtkWidget* button_testpage;
    GtkWidget* button_changemodule;
    GtkWidget* button_inkquantity;
    GtkWidget* button_nozzlecheck;
    GtkWidget* statusbar;
    GtkWidget* combo_PageSize;
    GtkWidget* combo_Feed;
    GtkWidget* combo_Tray;
    GtkWidget* combo_Duplex;
    slider_row sliders[slider_rows];
    spin_row spins[spin_rows];
    GtkWidget* frame_PaperCups;
    GtkWidget* frame_PaperLpr;
    GtkWidget* frame_TextCups;
    GtkWidget* frame_TextLPR;
    GtkWidget* combo_Dither;
    GtkWidget* frame_ImageCups;
    GtkWidget* frame_ImageLpr;
    int grid_cell;
    bool modified;
    int status_message;

  private:
    void connect_handlers();
    bool bound_;
    bool unwritten_;
    // Set while a refresh writes widgets: their handlers then store nothing.
    int refreshing_;
};

// Process-wide objects of the configuration program.
extern gtkdialog_class config_dialog;
extern locale_class config_locale;
extern stringtable_class config_texts;
extern controller_class* config_controller;
extern utility_class* control_object;
extern bool cups_mode;
extern int paperinfo_values[paperinfo_rows];
extern char paperinfo_texts[paperinfo_rows][8];

// Text n of the program's texts (config_texts).
const char* config_text(int index);
// Builds config_texts from the program's text table for locale.
void load_config_texts(locale_class* locale);
// Closes the language file (its memory comes from the support object, so
// this runs before that goes); the texts are the English defaults again.
void release_config_texts();

// The product information texts of the Info page.
extern const char* const product_info_texts[2];
