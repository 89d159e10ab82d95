// The signal handlers of the main window: small process-wide functions that
// forward to the controller through config_controller, and the controller's
// operations that store what the user changed, switch configurations, save,
// apply and leave.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config_support.h"
#include "controller.h"
#include "controller_tables.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "handlers.h"
#include "settings/valuenames.h"

namespace {

// These codes travel as the user data of button_clicked. The range 5 to 10 is passed on to
// run_maintenance unchanged, and connect_handlers writes those six as plain numbers, so both
// places must agree.
enum button_code {
    code_save = 0,
    code_cancel = 1,
    code_apply = 2,
    code_help = 3,
    code_destroy = 4,
    code_first_maintenance = 5,
    code_last_maintenance = 10,
};

int data_int(gpointer data) {
    return GPOINTER_TO_INT(data);
}

double spin_value(GtkWidget* spin) {
    return gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
}

// The value a spin or scale shows, as the settings item stores it: rounded
// to the nearest integer, so that 2.01 inches is 2010 again, not 2009.
int stored_value(double v) {
    // This test has to come first: a NaN compares false with both limits below and would reach
    // lround.
    if (!std::isfinite(v))
        return 0;
    // Clamping before the conversion keeps the result within int. Both limits are exact as
    // doubles, so a value equal to one passes on and converts exactly.
    if (v > 2147483647.0)
        return 2147483647;
    if (v < -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(std::lround(v));
}

// Reads one size of the custom page form in thousandths of an inch; false
// for text that is no number or lies outside lo..hi (checked before any
// conversion to int, so "1e300", "inf" or "nan" cannot overflow).
bool read_size(const char* text, int lo, int hi, int* out) {
    while (*text == ' ' || *text == '\t')
        ++text;
    if (!*text)
        return false;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Apart from blanks, nothing may follow the number: "8.5 " is accepted and "8.5in" is not.
    if (*end || !std::isfinite(v))
        return false;
    // Rounds to the nearest thousandth while still a double, so 8.27 gives 8270 even if the
    // product falls just below it. out is written only after the bounds hold, so a rejected text
    // leaves the caller's size as it was.
    double thousandths = std::floor(v * 1000.0 + 0.5);
    if (thousandths < lo || thousandths > hi)
        return false;
    *out = static_cast<int>(thousandths);
    return true;
}

// Opens the help page; a page that is not installed, or a browser that
// cannot be started, is told in a box that names what was looked for.
void show_help_page(const char* page) {
    std::string where;
    int r = os_object->show_help(page, &where);
    if (r == 0)
        return;
    // A page that was not found gets text 82 in an information box; another failure gets text 83
    // as a warning.
    std::string text = std::string(config_text(r == ERR_NOT_FOUND ? 82 : 83)) + "\n" + where;
    if (r == ERR_NOT_FOUND)
        config_dialog.message_icon(gtk_text(text.c_str()).c_str(), 1, gtkdialog_class::icon_info);
    else
        config_dialog.warning(gtk_text(text.c_str()).c_str());
}

// A null widget is skipped, which also covers the unused third slot of a radio_table row.
void connect(GtkWidget* w, const char* signal, GCallback handler, int data) {
    if (w)
        g_signal_connect(G_OBJECT(w), signal, handler, GINT_TO_POINTER(data));
}
void connect_adjustment(GtkAdjustment* a, GCallback handler, int data) {
    g_signal_connect(G_OBJECT(a), "value-changed", handler, GINT_TO_POINTER(data));
}
// Listens for the hiding of the combo's popup window, so the entry is read once, after the list
// has closed. It also fires when the user picked nothing new; set_from_text then reports the
// choice as unchanged.
void connect_popup(GtkWidget* combo, GCallback handler, int data) {
    if (combo)
        connect(GTK_COMBO(combo)->popwin, "hide", handler, data);
}

} // namespace

// Serves the buttons and the window's "destroy" signal alike, as both pass a widget and the user
// data. Once on_destroy has cleared config_controller, a late signal ends at the null test here
// and in the other handlers.
void button_clicked(GtkWidget*, gpointer code) {
    controller_class* c = config_controller;
    if (!c)
        return;
    int k = data_int(code);
    switch (k) {
    case code_save:
        c->on_save();
        break;
    case code_cancel:
        c->on_cancel();
        break;
    case code_apply:
        c->on_apply();
        break;
    case code_help:
        show_help_page("glimmerjet-6.html");
        break;
    case code_destroy:
        c->on_destroy();
        break;
    default:
        if (k >= code_first_maintenance && k <= code_last_maintenance)
            c->run_maintenance(k);
        break;
    }
}

void printer_combo_hidden(GtkWidget*, gpointer item) {
    if (config_controller)
        config_controller->on_printer_combo(data_int(item));
}
void paper_combo_hidden(GtkWidget*, gpointer item) {
    if (config_controller)
        config_controller->on_paper_combo(data_int(item));
}
void dither_combo_hidden(GtkWidget*, gpointer) {
    if (config_controller)
        config_controller->on_dither_combo();
}
// The row is a position in the visible list, not a configuration index; on_row_select translates
// it.
void config_row_selected(GtkWidget*, gint row, gint, GdkEvent*, gpointer) {
    if (config_controller)
        config_controller->on_row_select(row);
}
void spin_changed(GtkAdjustment*, gpointer row) {
    if (config_controller)
        config_controller->on_spin(data_int(row));
}
void slider_spin_changed(GtkAdjustment*, gpointer row) {
    if (config_controller)
        config_controller->on_slider_spin(data_int(row));
}
void slider_scale_changed(GtkAdjustment*, gpointer row) {
    if (config_controller)
        config_controller->on_slider_scale(data_int(row));
}
void check_toggled(GtkWidget* w, gpointer item) {
    if (config_controller)
        config_controller->on_check(w, data_int(item));
}
void radio_toggled(GtkWidget* w, gpointer item) {
    if (config_controller)
        config_controller->on_radio(w, data_int(item));
}
void grid_toggled(GtkWidget* w, gpointer cell) {
    if (config_controller)
        config_controller->on_grid(w, data_int(cell));
}

// Returning TRUE tells GTK that the event is handled, so its default action of destroying the
// window does not follow, whatever the user answered.
gboolean window_delete(GtkWidget*, GdkEvent*, gpointer) {
    if (config_controller)
        config_controller->on_window_close();
    // The window stays: the main loop's end takes it down.
    return TRUE;
}

// Needs the widget pointers, the slider and spin rows and the tables to be filled already. The
// number given with each signal is what its handler expects: a button code, a settings item, a row
// or a cell.
void controller_class::connect_handlers() {
    connect(button_Cancel, "clicked", G_CALLBACK(button_clicked), code_cancel);
    connect(button_Apply, "clicked", G_CALLBACK(button_clicked), code_apply);
    connect(button_Save, "clicked", G_CALLBACK(button_clicked), code_save);
    connect(button_Info, "clicked", G_CALLBACK(button_clicked), code_help);
    connect_popup(combo_Paper, G_CALLBACK(printer_combo_hidden), GJI_PAPER);
    connect_popup(combo_Quality, G_CALLBACK(printer_combo_hidden), GJI_QUALITY);
    connect_popup(combo_Color, G_CALLBACK(printer_combo_hidden), GJI_COLORMODE);
    connect_popup(combo_Cartridge, G_CALLBACK(printer_combo_hidden), GJI_CARTRIDGE);
    connect(clist_Config, "select-row", G_CALLBACK(config_row_selected), 0);
    connect(GJconfig_win, "destroy", G_CALLBACK(button_clicked), code_destroy);
    connect(GJconfig_win, "delete-event", G_CALLBACK(window_delete), 0);
    connect_popup(combo_PageSize, G_CALLBACK(paper_combo_hidden), GJI_PAGESIZE);
    connect_popup(combo_Feed, G_CALLBACK(paper_combo_hidden), GJI_FEED);
    connect_popup(combo_Tray, G_CALLBACK(paper_combo_hidden), GJI_TRAY);
    connect_popup(combo_Duplex, G_CALLBACK(paper_combo_hidden), GJI_DUPLEX);
    // The signal comes from the spin's adjustment, not from the spin itself, so the handler gets
    // no widget and finds it again through the row number i.
    for (int i = 0; i < spin_rows; ++i)
        connect_adjustment(gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(spins[i].spin)),
                           G_CALLBACK(spin_changed), i);
    connect_popup(combo_Dither, G_CALLBACK(dither_combo_hidden), 0);
    connect(button_cleanpheads, "clicked", G_CALLBACK(button_clicked), 5);
    connect(button_setalignment, "clicked", G_CALLBACK(button_clicked), 6);
    connect(button_testpage, "clicked", G_CALLBACK(button_clicked), 7);
    connect(button_changemodule, "clicked", G_CALLBACK(button_clicked), 10);
    connect(button_inkquantity, "clicked", G_CALLBACK(button_clicked), 8);
    connect(button_nozzlecheck, "clicked", G_CALLBACK(button_clicked), 9);
    // Both halves of a slider row are watched, so moving either one updates the other and stores
    // the value.
    for (int i = 0; i < slider_rows; ++i) {
        connect_adjustment(gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(sliders[i].spin)),
                           G_CALLBACK(slider_spin_changed), i);
        connect_adjustment(gtk_range_get_adjustment(sliders[i].scale),
                           G_CALLBACK(slider_scale_changed), i);
    }
    for (check_binding* k = check_table; k->item != GJI_NUM_ITEMS; ++k)
        connect(k->widget, "toggled", G_CALLBACK(check_toggled), k->item);
    for (radio_binding* r = radio_table; r->item != GJI_NUM_ITEMS; ++r)
        for (GtkWidget* w : r->widget)
            connect(w, "toggled", G_CALLBACK(radio_toggled), r->item);
    // The loop counts cells because on_grid uses the number as an index into grid_table and
    // compares it with grid_cell.
    for (int cell = 0; cell < grid_cells; ++cell)
        connect(grid_table[cell].widget, "toggled", G_CALLBACK(grid_toggled), cell);
}

// Shows why a write failed: a spooler that did not answer in time with the
// time it was given, another program's save of the same printers, or what
// could not be saved, one line per printer with the spooler's own message;
// and where the log is. The window stays open and keeps what was typed.
static void show_write_failure(prefs_class* prefs, int r) {
    std::string text;
    int limit = prefs->get_spooler_wait_limit();
    // Only a timeout with a known limit gets the extra first paragraph; the general text below
    // follows in either case.
    if (r == ERR_TIMEOUT && limit > 0) {
        char head[256];
        support_class::put_number(head, config_text(74), limit, sizeof head);
        (text = head) += "\n\n";
    }
    // ERR_SAVED_MEANWHILE has its own text 72; a timeout shares text 70 with the remaining errors.
    text += config_text(r == ERR_SAVED_MEANWHILE ? 72 : 70);
    const std::string failures = prefs->get_save_failures();
    if (!failures.empty())
        (text += "\n\n") += failures;
    const std::string log = os_object->log_file();
    if (!log.empty())
        ((((text += "\n") += config_text(71)) += ":\n") += log);
    config_dialog.warning(gtk_text(text.c_str()).c_str());
}

void controller_class::begin_spooler_wait() {
    int limit = prefs->get_spooler_wait_limit();
    if (limit <= 0 || !statusbar)
        return;
    char text[256];
    support_class::put_number(text, config_text(73), limit, sizeof text);
    // The 2 is the status bar context of this message; end_spooler_wait pops from the same one.
    gtk_statusbar_push(GTK_STATUSBAR(statusbar), 2, gtk_text(text).c_str());
    GdkWindow* w = GJconfig_win ? gtk_widget_get_window(GJconfig_win) : nullptr;
    if (w) {
        GdkCursor* watch = gdk_cursor_new(GDK_WATCH);
        gdk_window_set_cursor(w, watch);
        // The window keeps using the cursor after it is set, so the reference made here can be
        // dropped at once.
        gdk_cursor_unref(watch);
    }
    // Drawn now: the loop does not run again before the write has ended.
    gtk_widget_queue_draw(statusbar);
    // Runs the pending redraw now, and gdk_flush then sends it to the display before the blocking
    // write starts.
    gdk_window_process_all_updates();
    gdk_flush();
}

void controller_class::end_spooler_wait() {
    if (!statusbar)
        return;
    gtk_statusbar_pop(GTK_STATUSBAR(statusbar), 2);
    // A null cursor gives the window its parent's pointer back.
    if (GdkWindow* w = GJconfig_win ? gtk_widget_get_window(GJconfig_win) : nullptr)
        gdk_window_set_cursor(w, nullptr);
}

void controller_class::on_save() {
    // Only pending edits need storing, but the write below always runs: an earlier row switch may
    // have put changes into the configuration list while modified is false by now.
    if (modified)
        prefs->store_config(1);
    begin_spooler_wait();
    int r = prefs->write_config();
    end_spooler_wait();
    if (r != 0) {
        os_object->printerror("controller::on_save: writing the configuration failed (%d)", r);
        show_write_failure(prefs, r);
        // Leaving before modified is cleared keeps the window open and lets Cancel still ask about
        // the changes.
        return;
    }
    modified = false;
    gtk_main_quit();
}

void controller_class::on_apply() {
    // This call and set_locale_charset enclose both the store and the write. The second one runs
    // before r is looked at, so a failed write does not leave the first setting in force when the
    // warning is built.
    config_dialog.set_locale_c();
    bool was_modified = modified;
    modified = false;
    prefs->store_config(1);
    begin_spooler_wait();
    int r = prefs->write_config();
    end_spooler_wait();
    config_dialog.set_locale_charset();
    // After a failure Cancel has to ask even if nothing was modified before Apply: was_modified is
    // then false, but unwritten_ is true. A successful write clears both flags.
    unwritten_ = r != 0;
    if (r != 0) {
        os_object->printerror("controller::on_apply: writing the configuration failed (%d)", r);
        // The changes are in the configuration list, not in the file yet.
        modified = was_modified;
        show_write_failure(prefs, r);
    }
}

void controller_class::on_cancel() {
    // Changes a row switch put into the configuration list are lost too.
    if (modified || unwritten_) {
        int answer = config_dialog.question_icon(
            gtk_text(config_text(10)).c_str(), gtk_text(config_text(11)).c_str(),
            gtk_text(config_text(12)).c_str(), nullptr, 1, gtkdialog_class::icon_attention);
        // Only answer 1 leaves the program; with another answer the window and its changes stay.
        // Without changes no question is asked.
        if (answer != 1)
            return;
    }
    gtk_main_quit();
}

void controller_class::on_window_close() {
    on_cancel();
}

void controller_class::on_destroy() {
    // The window is gone: nothing may reach its widgets any more.
    config_controller = nullptr;
    gtk_main_quit();
}

int controller_class::on_row_select(int row) {
    // Rows are left out for configurations that cannot be read: each row
    // carries its configuration's index.
    GtkCList* list = GTK_CLIST(clist_Config);
    // rows is the list's current length, so a row of -1 or one past the end is ignored before its
    // data is read.
    if (row < 0 || row >= list->rows)
        return 0;
    // For example, if configuration 1 cannot be read, rows 0 and 1 carry 0 and 2, and clicking row
    // 1 selects configuration 2.
    int config = GPOINTER_TO_INT(gtk_clist_get_row_data(list, row));
    // Besides a click on the shown row, this stops the signal that the gtk_clist_select_row call
    // further down sends when it puts the old row back.
    if (config == prefs->shown_config)
        return 0;
    // The edits must be stored before select_config makes another configuration current. From here
    // on they wait in the list, which unwritten_ records because modified is cleared after the
    // switch.
    if (modified) {
        prefs->store_config(1);
        unwritten_ = true;
    }
    int r = prefs->select_config(config);
    if (r == 0) {
        prefs->shown_config = config;
        refresh();
        modified = false;
        return 0;
    }
    // The switch failed: shown_config still names the old configuration, so its row is marked
    // again and its settings are selected anew. The result is that of the second select_config, so
    // 0 here means the old configuration is back, not that the new one was taken.
    gtk_clist_select_row(list, row_of_config(prefs->shown_config), -1);
    r = prefs->select_config(prefs->shown_config);
    if (r == 0)
        refresh();
    return r;
}

void controller_class::take_combo(GtkWidget* combo, int item) {
    if (refreshing_)
        return;
    // Works on a copy, since the entry owns the text it returns and may replace it when the widget
    // changes.
    std::string text = gtk_entry_get_text(GTK_ENTRY(GTK_COMBO(combo)->entry));
    int r = prefs->set_from_text(prefs_item(item), text.c_str());
    // The free custom size asks for its width and height, also when it was
    // the choice already. Which entry that is comes from the description
    // (not the list's first place: there it would ask for a fixed size,
    // whose size cannot be set).
    if (item == GJI_PAGESIZE && r != ERR_NOT_FOUND &&
        prefs->get_item_value(GJI_PAGESIZE_CUSTOM) == PAGESIZE_CUSTOM)
        ask_custom_size();
    // GLIMMPREFS_UNCHANGED and errors are not 0, so closing a list without a new choice does not
    // count as a change. ask_custom_size sets modified itself.
    if (r == 0)
        modified = true;
}

void controller_class::on_printer_combo(int item) {
    switch (item) {
    case GJI_CARTRIDGE:
        take_combo(combo_Cartridge, item);
        break;
    case GJI_COLORMODE:
        take_combo(combo_Color, item);
        break;
    case GJI_PAPER:
        take_combo(combo_Paper, item);
        break;
    case GJI_QUALITY:
        take_combo(combo_Quality, item);
        break;
    default:
        break;
    }
    // Runs after each printer combo closes, even when the choice stayed the same.
    refresh_cascade(item);
}

void controller_class::on_paper_combo(int item) {
    switch (item) {
    case GJI_PAGESIZE:
        take_combo(combo_PageSize, item);
        // Comes after take_combo, which may have asked for a custom width and height, so the
        // labels are refreshed from the final size.
        refresh_paper_info();
        break;
    case GJI_FEED:
        take_combo(combo_Feed, item);
        break;
    case GJI_TRAY:
        take_combo(combo_Tray, item);
        break;
    case GJI_DUPLEX: {
        take_combo(combo_Duplex, item);
        // The question below is asked only for duplex value 1, and only if the margins differ on
        // opposite sides. With left and right both 125 but top 50 and bottom 500 it is asked; with
        // equal pairs it is skipped.
        if (prefs->get_item_value(GJI_DUPLEX) != 1)
            break;
        if (prefs->get_item_value(GJI_MARGIN_LEFT) == prefs->get_item_value(GJI_MARGIN_RIGHT) &&
            prefs->get_item_value(GJI_MARGIN_BOTTOM) == prefs->get_item_value(GJI_MARGIN_TOP))
            break;
        int c = prefs->get_item_value(GJI_DUPLEX_ADJUST);
        char text[300];
        // The current setting is named in the question: text 68 for 0, otherwise 69. The same two
        // texts label the buttons.
        std::snprintf(text, sizeof text, "%s %s\n\n%s", config_text(66),
                      config_text(c == 0 ? 68 : 69), config_text(67));
        int answer = config_dialog.question_icon(
            gtk_text(text).c_str(), gtk_text(config_text(68)).c_str(),
            gtk_text(config_text(69)).c_str(), nullptr, 1, gtkdialog_class::icon_question);
        // The second button means 1 and every other answer means 0. An answer that matches the
        // stored value leaves modified alone.
        int n = answer == 2 ? 1 : 0;
        if (n != c) {
            modified = true;
            prefs->set_item_value(GJI_DUPLEX_ADJUST, n);
        }
        break;
    }
    default:
        break;
    }
}

void controller_class::on_dither_combo() {
    take_combo(combo_Dither, GJI_DITHERING);
}

void controller_class::ask_custom_size() {
    int lw = prefs->get_item_min(GJI_PAGE_WIDTH), hw = prefs->get_item_max(GJI_PAGE_WIDTH);
    int lh = prefs->get_item_min(GJI_PAGE_HEIGHT), hh = prefs->get_item_max(GJI_PAGE_HEIGHT);
    int w = prefs->get_item_value(GJI_PAGE_WIDTH), h = prefs->get_item_value(GJI_PAGE_HEIGHT);
    char label_w[128], label_h[128];
    std::snprintf(label_w, sizeof label_w, "%s [%.2f...%.2f]:", config_text(7), lw / 1000.0,
                  hw / 1000.0);
    std::snprintf(label_h, sizeof label_h, "%s [%.2f...%.2f]:", config_text(8), lh / 1000.0,
                  hh / 1000.0);
    // labels holds pointers into these two strings, so they have to live until the last call of
    // form.
    std::string labels_utf8[2] = {gtk_text(label_w), gtk_text(label_h)};
    const char* labels[3] = {labels_utf8[0].c_str(), labels_utf8[1].c_str(), nullptr};
    // The form edits these buffers in place, which is why they have its full value_length plus the
    // closing null. They go in with the current size, so 8500 appears as 8.50.
    char value_w[gtkdialog_class::value_length + 1], value_h[gtkdialog_class::value_length + 1];
    std::snprintf(value_w, sizeof value_w, "%.2f", w / 1000.0);
    std::snprintf(value_h, sizeof value_h, "%.2f", h / 1000.0);
    char* values[3] = {value_w, value_h, nullptr};
    std::string prompt = gtk_text(config_text(9));
    // An entry that is no number or lies outside its bounds shows the form
    // again with the error above the prompt.
    std::string invalid = gtk_text(config_text(60)) + "\n" + prompt;
    const char* text = prompt.c_str();
    int b;
    bool valid = false;
    do {
        b = config_dialog.form(gtkdialog_class::mode_edit, text, labels, values);
        // Both reads must succeed. A bad height after a good width leaves w changed, but that does
        // no harm: w is used only once a later round accepts both.
        valid = read_size(value_w, lw, hw, &w) && read_size(value_h, lh, hh, &h);
        text = invalid.c_str();
    } while (b == 1 && !valid);
    // The loop ends with b equal to 1 only when both sizes are valid; any other button drops what
    // was typed.
    if (b == 1) {
        prefs->set_item_value(GJI_PAGE_WIDTH, w);
        prefs->set_item_value(GJI_PAGE_HEIGHT, h);
        // The size typed is a change of the configuration: Save and a row
        // switch must store it.
        modified = true;
    }
}

void controller_class::on_spin(int row) {
    if (refreshing_ || row < 0 || row >= spin_rows)
        return;
    double v = spin_value(spins[row].spin);
    // Rows with unit 1 show inches and store thousandths, so 2.01 becomes 2010; the others are
    // stored as shown, rounded.
    if (spins[row].unit)
        v *= 1000.0;
    // The window has one zoom spin for both directions, so the vertical scale is written along
    // with the horizontal one to keep them equal.
    if (spins[row].item == GJI_GS_X_SCALE)
        prefs->set_item_value(GJI_GS_Y_SCALE, stored_value(v));
    prefs->set_item_value(prefs_item(spins[row].item), stored_value(v));
    modified = true;
}

void controller_class::on_slider_spin(int row) {
    if (refreshing_ || row < 0 || row >= slider_rows)
        return;
    double s = spin_value(sliders[row].spin);
    GtkAdjustment* scale = gtk_range_get_adjustment(sliders[row].scale);
    // The two handlers of a row trigger each other. Setting the scale makes on_slider_scale run,
    // which finds both values equal and stops, so this comparison is what ends the exchange.
    if (s != gtk_adjustment_get_value(scale)) {
        gtk_adjustment_set_value(scale, s);
        store_slider(row, s);
    }
}

void controller_class::on_slider_scale(int row) {
    if (refreshing_ || row < 0 || row >= slider_rows)
        return;
    double c = gtk_adjustment_get_value(gtk_range_get_adjustment(sliders[row].scale));
    double s = spin_value(sliders[row].spin);
    if (c != s) {
        // The spin gets two decimals: a scale at 1.234 sets it to 1.23, and on_slider_spin then
        // moves the scale to 1.23 as well. For gamma the store below still agrees, since 123.4 and
        // 123 both give 123.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(sliders[row].spin), std::lround(c * 100) / 100.0);
        store_slider(row, c);
    }
}

void controller_class::store_slider(int row, double v) {
    // Gamma is stored in hundredths, so 1.80 becomes 180; the other sliders are stored as shown,
    // rounded to an integer.
    if (sliders[row].item == GJI_SCREENGAMMA)
        v *= 100.0;
    prefs->set_item_value(prefs_item(sliders[row].item), stored_value(v));
    modified = true;
}

void controller_class::on_check(GtkWidget* widget, int item) {
    if (refreshing_)
        return;
    bool a = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget));
    if (item == GJI_USERCOLOR)
        gtk_widget_set_sensitive(FrameUserColors, a);
    else if (item == GJI_USE_IMAGE_DPI)
        gtk_widget_set_sensitive(spins[10].spin, a);
    else if (item == GJI_USE_IMAGE_SCALING) {
        // Rows 9 and 10 of spin_table are the scaling and dpi spins. Scaling and dpi exclude each
        // other here: switching scaling on enables its spin and greys out the whole dpi frame.
        gtk_widget_set_sensitive(spins[9].spin, a);
        gtk_widget_set_sensitive(frame_imagedpi, !a);
    }
    prefs->set_item_value(prefs_item(item), a ? 1 : 0);
    modified = true;
}

void controller_class::on_radio(GtkWidget* widget, int item) {
    if (refreshing_)
        return;
    int v = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "val"));
    bool active = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget));
    // "toggled" arrives for the button going off as well as for the one going on; only the latter
    // stores its value.
    if (active) {
        prefs->set_item_value(prefs_item(item), v);
        modified = true;
    }
    // GTK switches the old radio off before the new one on: the new choice
    // decides.
    if (item == GJI_A2PS_DEFAULTS)
        gtk_widget_set_sensitive(frame_A2PS, v != 1);
}

// Makes nine independent toggle buttons act as one radio group. grid_cell is the chosen cell and
// must be a valid grid_table index, as it is used to find the button to release.
void controller_class::on_grid(GtkWidget* widget, int cell) {
    if (refreshing_ || cell < 0 || cell >= grid_cells)
        return;
    bool active = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget));
    if (!active) {
        // Clicking the chosen cell would leave none pressed, so it is pressed again. The signal
        // this causes finds the cell already chosen and returns below.
        if (cell == grid_cell)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), TRUE);
        return;
    }
    if (cell == grid_cell)
        return;
    int old = grid_cell;
    // Must change before the old button is released: the old button's signal then sees that it is
    // no longer the chosen cell and lets it stay up.
    grid_cell = cell;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(grid_table[old].widget), FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), TRUE);
    // X takes the column and Y the row, so cell 5 stores 2 and 1.
    prefs->set_item_value(GJI_IMAGE_X, grid_table[cell].column);
    prefs->set_item_value(GJI_IMAGE_Y, grid_table[cell].row);
    modified = true;
}
