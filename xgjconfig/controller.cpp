/*
 * Fills the configuration window from the settings object and keeps its widgets in step with the
 * selected configuration. The constructor loads the texts, looks the widgets up by name, binds the
 * tables, fills the list of configurations, runs refresh() and connects the handlers last.
 * refresh() then passes through combos and spin buttons, the dependent combos, sliders and
 * buttons, paper sizes and maintenance buttons, and skips the remaining steps after the first
 * non-zero result. These steps read whichever configuration is selected in prefs, so select_config
 * has to come before them. The counter refreshing_ is above zero while refresh() and the steps
 * that set values run.
 */
#include "controller.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config_support.h"
#include "controller_tables.h"
#include "drivers/utility.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/valuenames.h"

gtkdialog_class config_dialog;
locale_class config_locale;
stringtable_class config_texts;
controller_class* config_controller = nullptr;
utility_class* control_object = nullptr;
// Set once by the constructor from os_object. It decides which of the paired Cups and Lpr frames
// are hidden, and is false until then.
bool cups_mode = false;
// Values in thousandths: 8500 is shown as 8.50. Rows 0 to 5 are settings, rows 6 and 7 are
// computed from them in refresh_paper_info.
int paperinfo_values[paperinfo_rows];
char paperinfo_texts[paperinfo_rows][8];

// Shown as two centred labels below the logo. The version and the build date are joined by literal
// concatenation, so both macros must expand to string literals.
const char* const product_info_texts[2] = {
    "Glimmerjet " GJ_VERSION_TEXT " (" GJ_BUILD_DATE ")",
    "GJ-Config: printer settings and maintenance\nfor the Glimmerjet printer drivers"};

namespace {

// The program's texts: index, key in the section xgjconfig_strings, English
// default. Index 14 is not used.
const stringtable_row config_strings[] = {
    {1, "initerror", "Error:\nInit-Fehler"},
    {2, "config", "Configuration"},
    {3, "short", "Short"},
    {4, "connection", "Connection"},
    {5, "printer", "Printer"},
    {6, "errinitcontrol", "main_page: could not initialize control class\n"},
    {7, "customwidth", "Width"},
    {8, "customheight", "Height"},
    {9, "EnterCustomPSize", "Please enter size of custom page (Inch):"},
    {10, "quitwarning", "Warning!\nAll changes will be lost!\n Really want to quit?!"},
    {11, "quityes", "Yes"},
    {12, "quitno", "No"},
    {13, "selectedprintmode", " INFO: Selected print-mode = "},
    {15, "err_initcontrolclass", "main_page: could not initialize control class\n"},
    {16, "err_nocontrols", "choose_control: no controls available"},
    {17, "chooseoption", "   Please choose an option:  "},
    {18, "to_switchprinteron", "Please make sure that your printer is switched on."},
    {19, "to_msg_continue", "Continue"},
    {20, "to_msg_cancel", "Cancel"},
    {21, "to_msg_waitprinthead",
     "Please wait until the print head has moved to exchange position..."},
    {22, "to_msg_exchangecartridge", "Please exchange the cartridge"},
    {23, "to_msg_waitchargingink", "Please wait until the printer has finished charging ink."},
    {24, "to_msg_abortwait",
     "Aborting - please wait until the print head has returned to home position."},
    {25, "to_msg_changecartridgefinished", "Change cartridge: finished."},
    {26, "button_ok", "OK"},
    {27, "to_msg_timeout",
     "Printer timeout!\nPrinter switched off?\nPrinter not connected?\nOut of paper?"},
    {28, "to_msg_printqueuenotempty",
     "Printer queue not empty.\nCannot access printer port!\nFinish printouts first!"},
    {29, "to_msg_portnotfound",
     "Printer not found.\nPrinter busy / not connected / switched off?\n"},
    {30, "to_msg_portnoaccess", "No access to printer port.\nUse root login to get ink status."},
    {31, "to_msg_portnotlocal", "Ink status only available for local printers."},
    {32, "to_err_printcontrol", "main: printer control returned"},
    {33, "to_ink_black", "Black:"},
    {34, "to_ink_cyan", "Cyan:"},
    {35, "to_ink_magenta", "Magenta:"},
    {36, "to_ink_yellow", "Yellow:"},
    {37, "to_ink_brightblack", "Bright Black:"},
    {38, "to_ink_brightcyan", "Bright Cyan:"},
    {39, "to_ink_brightmagenta", "Bright Magenta:"},
    {40, "to_ink_brightyellow", "Bright Yellow:"},
    {41, "to_ink_red", "Red:"},
    {42, "to_ink_green", "Green:"},
    {43, "to_ink_blue", "Blue:"},
    {44, "to_ink_white", "Optimizer:"},
    {45, "to_inkquantity", "Ink Quantity:"},
    {46, "to_inkempty", "empty"},
    {47, "to_inkok", "ok"},
    {48, "to_inkhalflevel", "half level"},
    {49, "to_inklow", "low"},
    {50, "to_inkverylow", "very low"},
    {51, "to_msg_nozzlecheckinsertpaper",
     "The nozzle check needs one page of paper\nPlease insert paper into the printer."},
    {52, "to_msg_missinglines",
     "If nozzle check shows missing lines,\nyou should clean the print heads."},
    {53, "to_msg_warninkconsuming",
     "Cleaning the print heads consumes ink.\nUse the nozzle "
     "check to see if cleaning is necessary."},
    {54, "to_msg_trynozzlecheck", "You can use the nozzle check\nto check the result of cleaning."},
    {55, "to_msg_alignmentinsertpaper",
     "The alignment needs two pages of paper.\nPlease insert paper into the printer."},
    {56, "to_msg_waitprinted", "Please wait until the page has been printed..."},
    {57, "to_align_section", "Section"},
    {58, "to_align_lineno", "line no."},
    {59, "to_align_enterbestpattern", " Enter number of best aligned pattern \n in each section: "},
    {60, "to_align_invalidvalues", "Invalid Entry!\n Please check entered values! "},
    {61, "to_align_insertpaper", "Please insert another sheet of paper into the printer."},
    {62, "to_align_checkalignment",
     "Please wait until the page has been printed and check the "
     "alignment.\nRepeat the alignment procedure if necessary."},
    {63, "to_align_finished",
     "Alignment finished - repeat the alignment procedure if necessary.\n"},
    {64, "to_test_insertpaper",
     "The test page needs one page of paper.\nPlease insert paper into the printer."},
    {65, "to_test_trynozzlecheck",
     "If the print quality is bad, please print a nozzle check "
     "pattern\nand clean the print head if necessary."},
    {66, "duplex_queryA",
     "In Duplex Mode the unprintable margins of front and reverse\nside are different. Either "
     "the reverse side will be shifted\nor a small part of the printout may be cut off.\nYour "
     "previous choice:"},
    {67, "duplex_queryB", "Please choose?"},
    {68, "duplex_cut", "Cut"},
    {69, "duplex_shift", "Shift"},
    {70, "err_writeconfig",
     "Error:\nThe settings could not be written!\nThey are kept: correct the "
     "cause and save again."},
    {71, "err_writeconfiglog", "Details are in the log file"},
    {72, "err_savedmeanwhile",
     "Another program saved the printer configurations meanwhile\n"
     "and changed what you changed too. Nothing was saved:\n"
     "start the program again to see its changes."},
    {80, "to_msg_notprinted",
     "Nothing was printed: the printer or the spooler did not take the job.\nDetails are in "
     "the log file:"},
    {81, "to_align_notfinished",
     "The alignment was not finished: the printer did not take every step.\nPlease repeat "
     "the alignment procedure. Details are in the log file:"},
    {82, "help_notinstalled", "The help page is not installed. It was looked for here:"},
    {83, "help_nobrowser", "The help browser could not be started:"},
    {84, "default_marker", "> marks the default printer"},
    {73, "wait_spooler", "Waiting for the CUPS server (at most %d seconds)..."},
    {74, "err_spoolertimeout", "The CUPS server did not answer within %d seconds."},
    {-1, nullptr, nullptr},
};

// The table handed to the string table: one row per index from 0 to the
// highest index, in index order, rows of unused indices without a key. The
// string table counts its rows, so a sparse table would lose its last texts.
std::vector<stringtable_row> dense_config_strings() {
    // The rows are not sorted: 73 and 74 stand after 84, so the index of the last row would give
    // 74. The scan finds 84, which makes 85 rows and an end row.
    int highest = -1;
    for (const stringtable_row* r = config_strings; r->index >= 0; ++r)
        highest = r->index > highest ? r->index : highest;
    std::vector<stringtable_row> rows;
    // Indices without a text, here 0, 14 and 75 to 79, keep this null key, so that position and
    // index agree for the whole table.
    for (int i = 0; i <= highest; ++i)
        rows.push_back({i, nullptr, nullptr});
    // Each row goes to the position of its index, which the scan above keeps within the vector. If
    // an index were listed twice, the later row would win without notice.
    for (const stringtable_row* r = config_strings; r->index >= 0; ++r)
        if (r->key)
            rows[r->index] = *r;
    rows.push_back({-1, nullptr, nullptr});
    return rows;
}

// The widgets the constructor keeps, in the order they are looked up.
struct kept_widget {
    const char* name;
    // A pointer to a member, so that one loop in the constructor can store every lookup in its
    // field. A new widget needs only a field and a row here.
    GtkWidget* controller_class::*field;
};
const kept_widget kept_widgets[] = {
    {"combo_Paper", &controller_class::combo_Paper},
    {"combo_Color", &controller_class::combo_Color},
    {"combo_Quality", &controller_class::combo_Quality},
    {"combo_Cartridge", &controller_class::combo_Cartridge},
    {"clist_Config", &controller_class::clist_Config},
    {"table_Settings", &controller_class::table_Settings},
    {"GJconfig_win", &controller_class::GJconfig_win},
    {"statusbar", &controller_class::statusbar},
    {"button_Cancel", &controller_class::button_Cancel},
    {"button_Save", &controller_class::button_Save},
    {"button_Apply", &controller_class::button_Apply},
    {"button_Info", &controller_class::button_Info},
    {"button_cleanpheads", &controller_class::button_cleanpheads},
    {"button_setalignment", &controller_class::button_setalignment},
    {"button_testpage", &controller_class::button_testpage},
    {"button_changemodule", &controller_class::button_changemodule},
    {"Table_ChangeModule", &controller_class::Table_ChangeModule},
    {"button_inkquantity", &controller_class::button_inkquantity},
    {"button_nozzlecheck", &controller_class::button_nozzlecheck},
    {"combo_PageSize", &controller_class::combo_PageSize},
    {"combo_Feed", &controller_class::combo_Feed},
    {"combo_Tray", &controller_class::combo_Tray},
    {"combo_Duplex", &controller_class::combo_Duplex},
    {"frame_PaperCups", &controller_class::frame_PaperCups},
    {"frame_PaperLpr", &controller_class::frame_PaperLpr},
    {"checkb_mirror", &controller_class::checkb_mirror},
    {"combo_Dither", &controller_class::combo_Dither},
    {"FrameUserColors", &controller_class::FrameUserColors},
    {"checkbUserColors", &controller_class::checkbUserColors},
    {"frame_ImageCups", &controller_class::frame_ImageCups},
    {"frame_ImageLpr", &controller_class::frame_ImageLpr},
    {"frame_imagedpi", &controller_class::frame_imagedpi},
};

// Sets an adjustment's bounds and tells its widgets.
void set_bounds(GtkAdjustment* adj, double lo, double hi) {
    // Writing the fields directly emits no signal. The "changed" signal goes out after both are
    // set, so a listener never sees a new lower bound with an old upper one. The value is not
    // adjusted here; callers set it afterwards.
    adj->lower = lo;
    adj->upper = hi;
    gtk_adjustment_changed(adj);
}

GtkAdjustment* spin_adjustment(GtkWidget* spin) {
    return gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(spin));
}

} // namespace

const char* config_text(int index) {
    return config_texts.get_text(index);
}

void load_config_texts(locale_class* locale) {
    // Static because set_table receives a bare pointer to the rows: they are built on the first
    // call and stay at the same address until the program ends.
    static std::vector<stringtable_row> rows = dense_config_strings();
    config_texts.set_table(locale, rows.data());
}

void release_config_texts() {
    // The table is set again without a locale before the locale is closed, so the string table is
    // not left with a pointer to a closed one.
    load_config_texts(nullptr);
    config_locale.close();
}

// The order of the steps matters: texts before the dialog labels, lookups before the tables, list
// before the selection, handlers at the end. If a widget is missing the constructor returns early
// with bound_ still false, so an object can exist whose list is empty and whose handlers are not
// connected.
controller_class::controller_class(glimmprefs* p, GtkWidget* w)
    : Table_ChangeModule(nullptr), FrameUserColors(nullptr), frame_A2PS(nullptr),
      frame_imagedpi(nullptr), checkbUserColors(nullptr), checkb_mirror(nullptr), prefs(p),
      window(w), GJconfig_win(nullptr), combo_Paper(nullptr), combo_Quality(nullptr),
      combo_Cartridge(nullptr), combo_Color(nullptr), clist_Config(nullptr),
      table_Settings(nullptr), button_Cancel(nullptr), button_Apply(nullptr), button_Save(nullptr),
      button_Info(nullptr), button_cleanpheads(nullptr), button_setalignment(nullptr),
      button_testpage(nullptr), button_changemodule(nullptr), button_inkquantity(nullptr),
      button_nozzlecheck(nullptr), statusbar(nullptr), combo_PageSize(nullptr), combo_Feed(nullptr),
      combo_Tray(nullptr), combo_Duplex(nullptr), sliders(), spins(), frame_PaperCups(nullptr),
      frame_PaperLpr(nullptr), frame_TextCups(nullptr), frame_TextLPR(nullptr),
      combo_Dither(nullptr), frame_ImageCups(nullptr), frame_ImageLpr(nullptr), grid_cell(0),
      modified(false), status_message(0), bound_(false), unwritten_(false), refreshing_(0) {
    // The texts, English first, then the language file's.
    load_config_texts(&config_locale);
    // A missing language file is not fatal: the error is logged and the defaults from
    // config_strings stay in use.
    if (config_locale.open(os_object->get_language()) != 0) {
        os_object->printerror("prefs::open: couldn't open locale file");
    } else {
        // translate and translate_widgets work on the section selected just before. The two
        // sections are tested separately, so a file lacking one of them still supplies the other.
        if (config_locale.select_section("xgjconfig_strings") == 0)
            config_texts.translate();
        else
            os_object->printerror("controller: language section %s missing", "xgjconfig_strings");
        if (config_locale.select_section("xgjconfig_widgets") == 0)
            config_texts.translate_widgets(window);
        else
            os_object->printerror("controller: language section %s missing", "xgjconfig_widgets");
    }
    // Has to follow the translation, or the dialogs would get the default words. The indices are
    // OK, Cancel and Continue, in this order.
    config_dialog.set_labels(config_text(26), config_text(20), config_text(19));
    cups_mode = os_object->get_cups() != 0;

    char dir[256];
    os_object->copy_share_path(dir);
    os_class::add_path(dir, "dump");
    config_dialog.load_icons(window, dir);
    config_dialog.set_parent(window);
    add_pixmap_dir(dir);

    // Set before the first lookup and tested after bind_tables, so the one test below covers the
    // lookups here and those made while the tables are bound.
    widgets_found = 1;
    for (const kept_widget& k : kept_widgets)
        this->*k.field = lookup_config_widget(window, k.name);
    GtkWidget* info_box = lookup_config_widget(window, "InfoVBox");
    lookup_config_widget(window, "ntb_Kartei");
    frame_A2PS = lookup_config_widget(window, "frame_A2PS");
    frame_TextCups = lookup_config_widget(window, "frame_TextCups");
    frame_TextLPR = lookup_config_widget(window, "frame_TextLPR");

    // Without CUPS the three Cups frames are hidden, with CUPS their Lpr counterparts. The null
    // test in the loop is needed because missing widgets are reported only further down.
    GtkWidget* hidden[3] = {frame_ImageCups, frame_PaperCups, frame_TextCups};
    if (cups_mode) {
        hidden[0] = frame_ImageLpr;
        hidden[1] = frame_PaperLpr;
        hidden[2] = frame_TextLPR;
    }
    for (GtkWidget* h : hidden)
        if (h)
            gtk_widget_hide(h);

    if (info_box) {
        GtkWidget* logo = config_dialog.create_icon(gtkdialog_class::icon_logo);
        if (logo) {
            gtk_box_pack_start(GTK_BOX(info_box), logo, TRUE, FALSE, 0);
            gtk_widget_show(logo);
        }
        for (const char* text : product_info_texts) {
            GtkWidget* label = gtk_label_new(gtk_text(text).c_str());
            gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
            gtk_box_pack_start(GTK_BOX(info_box), label, TRUE, FALSE, 5);
            gtk_widget_show(label);
        }
    }

    // sliders and spins start out zeroed and refresh() uses their widgets without a null test, so
    // they must be bound before it runs.
    bind_tables(this, window);

    // From here on the widget pointers are used without null tests, so a single missing widget
    // ends the construction. The warning uses text 1; prefs->shown_config is left as it was.
    if (!widgets_found) {
        config_dialog.warning(gtk_text(config_text(1)).c_str());
        return;
    }
    bound_ = true;

    int n = prefs->get_num_configs();
    int d = prefs->get_default_config();
    GtkCList* list = GTK_CLIST(clist_Config);
    // Frozen so that the list is not redrawn for every row. The thaw below must be reached on
    // every path.
    gtk_clist_freeze(list);
    for (int i = 0; i < n; ++i) {
        // A configuration that cannot be selected gets no row, so row and configuration numbers
        // may differ: if 1 of 0 to 2 fails, rows 0 and 1 stand for 0 and 2. The loop also moves
        // the selection in prefs, which is why the shown configuration is selected again after it.
        if (prefs->select_config(i) != 0)
            continue;
        std::string cells[5] = {i == d ? ">" : " ", gtk_text(prefs->get_item_strval(GJI_NAME)),
                                gtk_text(prefs->get_item_strval(GJI_SHORT)),
                                gtk_text(prefs->get_item_strval(GJI_PORT_TEXT)),
                                gtk_text(prefs->get_item_text(GJI_DRIVER))};
        // GTK wants non-const pointers but copies the cell texts, so it is enough that the strings
        // in cells live until the append returns.
        gchar* texts[5];
        for (int c = 0; c < 5; ++c)
            texts[c] = const_cast<gchar*>(cells[c].c_str());
        int row = gtk_clist_append(list, texts);
        // The configuration number travels with the row as its data; row_of_config reads it back.
        gtk_clist_set_row_data(list, row, GINT_TO_POINTER(i));
    }
    // A title row makes the columns wide enough for the translated titles.
    std::string titles[5] = {" ", gtk_text(config_text(2)), gtk_text(config_text(3)),
                             gtk_text(config_text(4)), gtk_text(config_text(5))};
    gchar* title_texts[5];
    for (int c = 0; c < 5; ++c)
        title_texts[c] = const_cast<gchar*>(titles[c].c_str());
    int title_row = gtk_clist_append(list, title_texts);
    gtk_clist_columns_autosize(list);
    // The title row must go before row_of_config is used: it has no row data, and null reads as
    // configuration 0.
    gtk_clist_remove(list, title_row);
    // GTK 2 draws the titles as buttons with borders of their own: a column
    // is at least as wide as its title button needs.
    for (int c = 0; c < 5; ++c) {
        GtkWidget* title = gtk_clist_get_column_widget(list, c);
        if (!title)
            continue;
        GtkRequisition req;
        gtk_widget_size_request(title, &req);
        // Columns are only widened, never narrowed. With a title that requests 52 pixels the least
        // width is 60: a column of 55 grows to 60, one of 70 stays.
        if (list->column[c].width < req.width + 8)
            gtk_clist_set_column_width(list, c, req.width + 8);
    }
    gtk_clist_thaw(list);
    // The ">" of the default configuration is explained on its column.
    auto* tips = static_cast<GtkTooltips*>(g_object_get_data(G_OBJECT(window), "tooltips"));
    if (tips && list->column[0].button)
        gtk_tooltips_set_tip(tips, list->column[0].button, gtk_text(config_text(84)).c_str(),
                             nullptr);

    // A default outside 0 to n-1 falls back to configuration 0: with three configurations both -1
    // and 3 give 0.
    prefs->shown_config = (d >= 0 && d < n) ? d : 0;
    prefs->select_config(prefs->shown_config);
    int shown_row = row_of_config(prefs->shown_config);
    // No row is found if the configuration was skipped while the list was filled; then nothing is
    // highlighted. The 0.5 places the row in the middle of the visible part.
    if (shown_row >= 0) {
        gtk_clist_select_row(list, shown_row, -1);
        gtk_clist_moveto(list, shown_row, 0, 0.5, 0);
    }

    // The widgets are filled before the handlers are connected, since setting values emits the
    // same signals as the user's input and would otherwise run the handlers during the first fill.
    refresh();
    connect_handlers();
}

// Searches the row data because row numbers and configuration numbers can differ. Returns -1 if
// the configuration has no row, so the result needs a test before it is used as a row.
int controller_class::row_of_config(int config) const {
    GtkCList* list = GTK_CLIST(clist_Config);
    for (int row = 0; row < list->rows; ++row)
        if (GPOINTER_TO_INT(gtk_clist_get_row_data(list, row)) == config)
            return row;
    return -1;
}

int controller_class::refresh() {
    // A counter rather than a flag, because the steps called below raise it again: it goes from 1
    // to 2 and back to 1, and reaches 0 only when the outermost call ends. A return added in
    // between would leave it raised.
    ++refreshing_;
    int r = refresh_pages();
    if (r == 0)
        r = refresh_cascade(GJI_NUM_ITEMS);
    if (r == 0)
        r = refresh_values();
    if (r == 0)
        r = refresh_paper_info();
    if (r == 0)
        r = refresh_maintenance();
    // Done even after a failed step, so the user colour notebook shows its first page again after
    // every refresh.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(FrameUserColors), 0);
    --refreshing_;
    return r;
}

// Fills the combos that are not part of the cascade, then the spin buttons. A combo that fails
// ends the filling of combos, but the spin buttons are still set, and the error is returned at the
// end.
int controller_class::refresh_pages() {
    ++refreshing_;
    struct {
        GtkWidget* combo;
        prefs_item item;
    } const combos[] = {{combo_PageSize, GJI_PAGESIZE},
                        {combo_Feed, GJI_FEED},
                        {combo_Tray, GJI_TRAY},
                        {combo_Duplex, GJI_DUPLEX},
                        {combo_Dither, GJI_DITHERING}};
    int r = 0;
    for (const auto& c : combos)
        if ((r = prefs->fill_combo(c.combo, c.item)) != 0)
            break;
    for (spin_row& s : spins) {
        // Items with a unit are stored in thousandths and shown as decimals: 8500 appears as 8.5.
        // The double divisor keeps the fraction.
        double scale = s.unit ? 1000.0 : 1.0;
        prefs_item item = prefs_item(s.item);
        double v = prefs->get_item_value(item) / scale;
        double hi = prefs->get_item_max(item) / scale;
        double lo = prefs->get_item_min(item) / scale;
        // Bounds before value, since GTK clamps a value to the current bounds: with an old upper
        // bound of 10, a new value of 14 would be cut to 10.
        set_bounds(spin_adjustment(s.spin), lo, hi);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(s.spin), v);
    }
    --refreshing_;
    return r;
}

// Refills what depends on the item that changed and returns the first error. The item's own combo
// is left alone: GJI_CARTRIDGE starts with the colour modes, GJI_COLORMODE with the papers, and
// GJI_QUALITY renews only the status line. GJI_NUM_ITEMS stands for all of them and starts with
// the cartridges; any other item changes nothing. After an error the combos further down keep
// their old contents.
int controller_class::refresh_cascade(int item) {
    ++refreshing_;
    int r = 0;
    switch (item) {
    case GJI_NUM_ITEMS:
        if ((r = prefs->fill_combo(combo_Cartridge, GJI_CARTRIDGE)) != 0)
            break;
        // fall through
    case GJI_CARTRIDGE:
        if ((r = prefs->fill_combo(combo_Color, GJI_COLORMODE)) != 0)
            break;
        // fall through
    case GJI_COLORMODE:
        if ((r = prefs->fill_combo(combo_Paper, GJI_PAPER)) != 0)
            break;
        // fall through
    case GJI_PAPER:
        // The mirror button is set at this step, so it follows a change of cartridge, colour mode
        // or paper, but not of quality.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checkb_mirror),
                                     prefs->get_item_value(GJI_MIRROR) != 0);
        if ((r = prefs->fill_combo(combo_Quality, GJI_QUALITY)) != 0)
            break;
        // fall through
    case GJI_QUALITY:
        show_print_mode();
        break;
    default:
        break;
    }
    --refreshing_;
    return r;
}

int controller_class::refresh_values() {
    ++refreshing_;
    for (slider_row& s : sliders) {
        // The screen gamma is stored in hundredths, so 180 is shown as 1.8; the other sliders show
        // their stored number.
        double scale = s.item == GJI_SCREENGAMMA ? 100.0 : 1.0;
        prefs_item item = prefs_item(s.item);
        double v = prefs->get_item_value(item) / scale;
        double hi = prefs->get_item_max(item) / scale;
        double lo = prefs->get_item_min(item) / scale;
        GtkAdjustment* spin_adj = spin_adjustment(s.spin);
        GtkAdjustment* scale_adj = gtk_range_get_adjustment(s.scale);
        // The spin button and the scale are each given the same range. All four bounds are written
        // before the first signal, so that a listener on one adjustment finds the other up to
        // date, and the values follow because GTK clamps them to the bounds.
        spin_adj->lower = lo;
        spin_adj->upper = hi;
        scale_adj->lower = lo;
        scale_adj->upper = hi;
        gtk_adjustment_changed(spin_adj);
        gtk_adjustment_changed(scale_adj);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(s.spin), v);
        gtk_adjustment_set_value(scale_adj, v);
    }
    gtk_widget_set_sensitive(FrameUserColors, prefs->get_item_value(GJI_USERCOLOR) != 0);
    // Positions 9 and 10 are fixed by the order of the rows in spins; reordering them would switch
    // the wrong fields. With image scaling on, spin 9 is usable and frame_imagedpi is not; with it
    // off, the reverse.
    gtk_widget_set_sensitive(spins[10].spin, prefs->get_item_value(GJI_USE_IMAGE_DPI) != 0);
    gtk_widget_set_sensitive(spins[9].spin, prefs->get_item_value(GJI_USE_IMAGE_SCALING) != 0);
    gtk_widget_set_sensitive(frame_imagedpi, prefs->get_item_value(GJI_USE_IMAGE_SCALING) == 0);
    gtk_widget_set_sensitive(frame_A2PS, prefs->get_item_value(GJI_A2PS_DEFAULTS) == 0);
    for (check_binding* c = check_table; c->item != GJI_NUM_ITEMS; ++c)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget),
                                     prefs->get_item_value(prefs_item(c->item)) != 0);
    for (radio_binding* g = radio_table; g->item != GJI_NUM_ITEMS; ++g) {
        int v = prefs->get_item_value(prefs_item(g->item));
        // The first button is the fallback for a value that matches neither of the others, so
        // value[0] is never compared. Groups of two leave a widget pointer null. The search runs
        // downwards, so button 2 wins if 1 and 2 share a value.
        GtkWidget* chosen = g->widget[0];
        for (int i = 2; i >= 1; --i)
            if (g->widget[i] && g->value[i] == v) {
                chosen = g->widget[i];
                break;
            }
        // Only the chosen button is set; GTK releases the other radio buttons of its group.
        if (chosen)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(chosen), TRUE);
    }
    --refreshing_;
    return 0;
}

int controller_class::refresh_paper_info() {
    ++refreshing_;
    for (int k = 0; k < paperinfo_rows; ++k)
        paperinfo_values[k] = prefs->get_item_value(prefs_item(paperinfo_table[k].item));
    // Rows 6 and 7 overwrite what the loop stored there: row 0 less rows 2 and 3, and row 1 less
    // rows 4 and 5. For example 8500 - 250 - 250 gives 8000, shown as 8.00.
    paperinfo_values[6] = paperinfo_values[0] - paperinfo_values[2] - paperinfo_values[3];
    paperinfo_values[7] = paperinfo_values[1] - paperinfo_values[4] - paperinfo_values[5];
    for (int k = 0; k < paperinfo_rows; ++k) {
        char text[64];
        std::snprintf(text, sizeof text, "%6.2f", paperinfo_values[k] / 1000.0);
        support_class::strncpy(paperinfo_texts[k], text, 7);
        gtk_label_set_text(GTK_LABEL(paperinfo_table[k].widget), paperinfo_texts[k]);
    }
    int x = prefs->get_item_value(GJI_IMAGE_X);
    int y = prefs->get_item_value(GJI_IMAGE_Y);
    // Cell 0 is the result when no other cell has the stored column and row, so the search stops
    // at 1 and an unknown position still marks a cell.
    grid_cell = 0;
    for (int cell = grid_cells - 1; cell >= 1; --cell)
        if (grid_table[cell].column == x && grid_table[cell].row == y) {
            grid_cell = cell;
            break;
        }
    for (int cell = 0; cell < grid_cells; ++cell)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(grid_table[cell].widget), cell == grid_cell);
    --refreshing_;
    return 0;
}

int controller_class::refresh_maintenance() {
    // Without a control object the call fails like a failed open: the user is warned, the buttons
    // keep their previous state, and the error goes back to refresh().
    int r = control_object ? control_object->open(prefs) : ERR_NO_MEMORY;
    if (r != 0) {
        config_dialog.warning(gtk_text(config_text(6)).c_str());
        return r;
    }
    // The settings object holds the shown configuration already. The port
    // is not probed here: on a silent printer that would hold the window for
    // the port's time-outs on every row switch. The maintenance actions
    // select the configuration and probe the port when they run.
    bool counted[CONTROL_CHANGEINK + 1] = {};
    // counted is indexed by control type, so types outside 0 to CONTROL_CHANGEINK are ignored, and
    // a type listed twice sets the same flag again. The CONTROL_ constants used below must not
    // exceed CONTROL_CHANGEINK, or they would read past the array.
    int n = control_object->get_num_controls();
    for (int i = 0; i < n; ++i) {
        const control_entry* e = control_object->get_control(i);
        if (e && e->type >= 0 && e->type <= CONTROL_CHANGEINK)
            counted[e->type] = true;
    }
    // Ends the successful open above. The flags are local copies, so the widgets can be set after
    // the controls are closed.
    control_object->close();
    gtk_widget_set_sensitive(button_inkquantity, counted[CONTROL_INK]);
    gtk_widget_set_sensitive(button_nozzlecheck, counted[CONTROL_NOZZLECHECK]);
    gtk_widget_set_sensitive(button_cleanpheads, counted[CONTROL_CLEAN]);
    gtk_widget_set_sensitive(button_setalignment, counted[CONTROL_ALIGN]);
    gtk_widget_set_sensitive(button_testpage, counted[CONTROL_TESTPAGE]);
    if (counted[CONTROL_CHANGEINK])
        gtk_widget_show(Table_ChangeModule);
    else
        gtk_widget_hide(Table_ChangeModule);
    return 0;
}

void controller_class::show_print_mode() {
    char head[91];
    support_class::strncpy(head, config_text(13), sizeof head);
    const char* info = prefs->get_item_info(GJI_QUALITY);
    std::string text = std::string(head) + (info ? info : "");
    // The limit of 110 bytes covers head and info together and applies before gtk_text. The
    // default head takes 29 of them, which leaves 81 for the info; a null info shows the head
    // alone.
    if (text.size() > 110)
        text.resize(110);
    std::string shown = gtk_text(text.c_str());
    // The status bar keeps a stack of messages, so the previous one is removed by its id or the
    // stack would grow with every change. The id 0 means that none has been pushed yet.
    if (status_message)
        gtk_statusbar_remove(GTK_STATUSBAR(statusbar), 1, status_message);
    status_message = gtk_statusbar_push(GTK_STATUSBAR(statusbar), 1, shown.c_str());
}
