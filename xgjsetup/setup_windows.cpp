// The eight windows of the setup program, built the way an interface
// builder would: every widget is named and stored on its window under that
// name (lookup_widget finds it there), tooltips hang on one tooltips object
// per window, and no signal is connected here; the binding does that.
//
// GTK 2 has no dialog window type: the dialogs are top-level windows with
// the dialog type hint. Default sizes are larger than the old pixel sizes
// so that the English and German texts show whole with GTK 2's fonts.
#include <gtk/gtk.h>

#include <initializer_list>

#include "setup_state.h"

namespace {

// Names w, stores it on window under its name (holding a reference until
// the window goes) and returns it.
GtkWidget* named(GtkWidget* window, GtkWidget* w, const char* name) {
    // The name does double duty: it is the GTK widget name and the key of the entry on the window.
    // It must be unique within the window, because storing a second widget under the same key
    // releases the first one's reference and hides it from lookup.
    gtk_widget_set_name(w, name);
    // A new widget comes with a floating reference, which the container it is packed into takes
    // over. This extra reference is separate and belongs to the entry on the window, so a widget
    // found by name stays valid memory while the window exists, even if it has been taken out of
    // its container.
    g_object_ref(w);
    g_object_set_data_full(G_OBJECT(window), name, w, (GDestroyNotify)g_object_unref);
    return w;
}

GtkWidget* new_window(const char* name, const char* title, int width, int height, bool dialog,
                      bool modal, bool tooltips) {
    // GTK itself holds the reference to a top-level window, so the returned pointer is good until
    // the window is destroyed. The window is left hidden here, while the helpers and builders show
    // the widgets inside it, so showing the window alone brings up its whole content.
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(w, name);
    // The window is stored on itself so that a lookup of its own name works like any other. No
    // reference is taken, unlike in named(): a counted one would be released only when the window
    // goes, and would itself keep the window from going.
    g_object_set_data(G_OBJECT(w), name, w);
    gtk_window_set_title(GTK_WINDOW(w), title);
    gtk_window_set_default_size(GTK_WINDOW(w), width, height);
    gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
    // The two flags are independent. The hint only tells the window manager how to treat the
    // window, while modal blocks input to the program's other windows while this one is shown.
    if (dialog)
        gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (modal)
        gtk_window_set_modal(GTK_WINDOW(w), TRUE);
    if (tooltips) {
        GtkTooltips* tips = gtk_tooltips_new();
        // The tooltips object has no container to own it, so its floating reference is turned into
        // a real one here and handed to the window, which releases it at its end.
        g_object_ref_sink(tips);
        g_object_set_data_full(G_OBJECT(w), "tooltips", tips, (GDestroyNotify)g_object_unref);
    }
    return w;
}

void tip(GtkWidget* window, GtkWidget* w, const char* text) {
    // The key is the one new_window stores under, so no widget may be named "tooltips". A window
    // built without tooltips gives null here and the call does nothing; a null text is skipped
    // too, which lets callers pass an optional tip straight through.
    auto* tips = static_cast<GtkTooltips*>(g_object_get_data(G_OBJECT(window), "tooltips"));
    if (tips && text)
        gtk_tooltips_set_tip(tips, w, text, nullptr);
}

// The box is shown but not placed: the caller adds it to the window or, for the status lines, to a
// frame.
GtkWidget* vbox(GtkWidget* window, const char* name, int spacing = 0) {
    GtkWidget* box = named(window, gtk_vbox_new(FALSE, spacing), name);
    gtk_widget_show(box);
    return box;
}

// A row of buttons, 5 pixels apart with a 5-pixel border; equal width
// unless said otherwise.
GtkWidget* button_row(GtkWidget* window, GtkWidget* parent, const char* name, bool homogeneous,
                      int border = 5) {
    // With homogeneous set, each button gets the width of the widest one; without it, each starts
    // from the width of its own caption. The row itself is packed without expanding, so extra
    // window height goes to other parts of the window.
    GtkWidget* row = named(window, gtk_hbox_new(homogeneous, 5), name);
    gtk_container_set_border_width(GTK_CONTAINER(row), border);
    gtk_widget_show(row);
    gtk_box_pack_start(GTK_BOX(parent), row, FALSE, FALSE, 0);
    return row;
}

GtkWidget* button(GtkWidget* window, GtkWidget* row, const char* name, const char* text,
                  const char* tooltip = nullptr) {
    GtkWidget* b = named(window, gtk_button_new_with_label(text), name);
    gtk_widget_show(b);
    // Buttons share the full width of the row and appear from left to right in the order of the
    // calls, so reordering calls in a builder reorders the buttons on screen.
    gtk_box_pack_start(GTK_BOX(row), b, TRUE, TRUE, 0);
    tip(window, b, tooltip);
    return b;
}

GtkWidget* label(GtkWidget* window, const char* name, const char* text) {
    GtkWidget* l = named(window, gtk_label_new(text), name);
    gtk_widget_show(l);
    return l;
}

GtkWidget* table(GtkWidget* window, const char* name, int rows, int columns) {
    GtkWidget* t = named(window, gtk_table_new(rows, columns, FALSE), name);
    // The table is returned unpacked, since some callers let it grow with the window and others do
    // not.
    gtk_container_set_border_width(GTK_CONTAINER(t), 5);
    gtk_table_set_row_spacings(GTK_TABLE(t), 2);
    gtk_table_set_col_spacings(GTK_TABLE(t), 4);
    gtk_widget_show(t);
    return t;
}

// A right-aligned label cell in column 0 of row.
GtkWidget* label_cell(GtkWidget* window, GtkWidget* t, int row, const char* name,
                      const char* text) {
    GtkWidget* l = label(window, name, text);
    // The alignment has an effect only because the cell below fills: the label then gets the whole
    // width of column 0, and a short caption is pushed to its right edge, next to the input.
    gtk_misc_set_alignment(GTK_MISC(l), 1.0, 0.5);
    // Column 0 fills but does not expand, so it stays as wide as its widest caption. The bounds
    // are edges, not indices: row 3 lies between edges 3 and 4.
    gtk_table_attach(GTK_TABLE(t), l, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
    return l;
}

void input_cell(GtkWidget* t, int row, GtkWidget* w) {
    // Only column 1 expands, so all extra width goes to the inputs when the window is made wider.
    // The cast is needed because in C++ the combined flags are an int, not the enum.
    gtk_table_attach(GTK_TABLE(t), w, 1, 2, row, row + 1, GtkAttachOptions(GTK_EXPAND | GTK_FILL),
                     GTK_FILL, 0, 0);
}

GtkWidget* entry(GtkWidget* window, const char* name, const char* tooltip) {
    GtkWidget* e = named(window, gtk_entry_new(), name);
    gtk_widget_show(e);
    tip(window, e, tooltip);
    return e;
}

// A combo box with its entry named entry_name.
GtkWidget* combo(GtkWidget* window, const char* name, const char* entry_name,
                 const char* const* items, const char* tooltip) {
    GtkWidget* c = named(window, gtk_combo_new(), name);
    // The items array must end with a null, which stops the loop, and hold at least one string,
    // because items[0] becomes the initial text below.
    GList* list = nullptr;
    for (const char* const* i = items; *i; ++i)
        list = g_list_append(list, const_cast<char*>(*i));
    gtk_combo_set_popdown_strings(GTK_COMBO(c), list);
    // Only the list nodes are freed. The combo has built its own popdown items from the strings,
    // and the strings themselves belong to the caller's array.
    g_list_free(list);
    // The entry is created by the combo and already sits inside it, so it is only named and
    // stored, not packed. This lets the rest of the program treat it like an ordinary entry.
    GtkWidget* e = named(window, GTK_COMBO(c)->entry, entry_name);
    gtk_entry_set_text(GTK_ENTRY(e), items[0]);
    // The tip goes on the entry and not on the combo, which is a plain box without a window of its
    // own to receive pointer events.
    tip(window, e, tooltip);
    gtk_widget_show(c);
    return c;
}

// An option menu with the placeholder items that every fill replaces.
GtkWidget* option_menu(GtkWidget* window, const char* name, const char* tooltip) {
    GtkWidget* o = named(window, gtk_option_menu_new(), name);
    GtkWidget* menu = gtk_menu_new();
    for (const char* text : {"One", "Two"}) {
        GtkWidget* item = gtk_menu_item_new_with_label(text);
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // The menu is attached after its items are in, because the option menu takes its size and the
    // item it displays from the menu at this moment. The option menu then owns the menu, which is
    // neither named nor stored on the window.
    gtk_option_menu_set_menu(GTK_OPTION_MENU(o), menu);
    gtk_widget_show(o);
    tip(window, o, tooltip);
    return o;
}

GtkWidget* scrolled(GtkWidget* window, GtkWidget* parent, const char* name,
                    GtkPolicyType horizontal, GtkPolicyType vertical) {
    // The null adjustments make GTK create its own pair for this window.
    GtkWidget* s = named(window, gtk_scrolled_window_new(nullptr, nullptr), name);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), horizontal, vertical);
    gtk_widget_show(s);
    // Scrolled areas expand in both directions, so they take the height that the fixed button rows
    // leave over.
    gtk_box_pack_start(GTK_BOX(parent), s, TRUE, TRUE, 0);
    return s;
}

// A column list with title labels of its own.
GtkWidget* clist(GtkWidget* window, GtkWidget* parent, const char* name, int columns,
                 const int* widths, const char* const* title_names, const char* const* titles,
                 const char* tooltip) {
    GtkWidget* c = named(window, gtk_clist_new(columns), name);
    // A column list scrolls by itself, so it goes straight into the scrolled window without a
    // viewport.
    gtk_container_add(GTK_CONTAINER(parent), c);
    // The three arrays run in parallel and have no terminator: each must hold at least as many
    // values as there are columns. In the main list, i = 3 gives a column 93 pixels wide whose
    // title is label_setupconfig with the text "Configuration".
    for (int i = 0; i < columns; ++i) {
        gtk_clist_set_column_width(GTK_CLIST(c), i, widths[i]);
        GtkWidget* l = label(window, title_names[i], titles[i]);
        // The title is a named label of its own instead of a plain column title, so that it can be
        // found by name and given another text like the other labels.
        gtk_clist_set_column_widget(GTK_CLIST(c), i, l);
    }
    gtk_clist_column_titles_show(GTK_CLIST(c));
    // Browse mode keeps to a single selected row, which the user can move but not clear by
    // clicking it again.
    gtk_clist_set_selection_mode(GTK_CLIST(c), GTK_SELECTION_BROWSE);
    gtk_widget_show(c);
    tip(window, c, tooltip);
    return c;
}

} // namespace

// The main window stacks four parts from top to bottom: the printer list, the status frame, the
// action row and the exit row. Only the list expands, so a taller window shows more printers and
// leaves the rest as it is.
GtkWidget* create_window_setup() {
    GtkWidget* w = new_window("window_setup", "GJSetup - Glimmerjet Setup Printers", 720, 360,
                              false, false, true);
    GtkWidget* box = vbox(w, "vbox_setup");
    gtk_container_add(GTK_CONTAINER(w), box);

    GtkWidget* s =
        scrolled(w, box, "scrolledwindow_printer", GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    // Widths are in pixels and match the names and titles below by position. A new column needs a
    // value in all three arrays and a higher count in the clist call.
    static const int widths[] = {15, 19, 29, 93, 75, 119, 56, 53};
    static const char* const names[] = {
        "label_setupnr",     "label_setupdefault",    "label_setupshort",  "label_setupconfig",
        "label_setupstatus", "label_setupconnection", "label_setupoutput", "label_setupspooldir"};
    static const char* const titles[] = {"Nr",     "",           "Short",  "Configuration",
                                         "Status", "Connection", "Output", "Spooldir"};
    clist(w, s, "clist_printer", 8, widths, names, titles,
          "Choose the configuration you want to edit here; right mouse button brings up popup "
          "menu");

    GtkWidget* frame = named(w, gtk_frame_new(nullptr), "frame_status");
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    gtk_container_set_border_width(GTK_CONTAINER(frame), 3);
    gtk_widget_show(frame);
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
    GtkWidget* status_box = vbox(w, "vbox_status", 4);
    gtk_container_set_border_width(GTK_CONTAINER(status_box), 3);
    gtk_container_add(GTK_CONTAINER(frame), status_box);

    GtkWidget* line1 = named(w, gtk_hbox_new(FALSE, 5), "hbox_status");
    gtk_widget_show(line1);
    gtk_box_pack_start(GTK_BOX(status_box), line1, FALSE, FALSE, 0);
    GtkWidget* status = label(w, "label_setupconfigstatus", "Status: ...");
    gtk_misc_set_alignment(GTK_MISC(status), 0.0, 0.5);
    // The status label takes all spare width of the line, which pushes the check boxes and the
    // button to the right edge.
    gtk_box_pack_start(GTK_BOX(line1), status, TRUE, TRUE, 0);
    GtkWidget* start = named(w, gtk_check_button_new_with_label("Started"), "check_setupstart");
    gtk_widget_show(start);
    gtk_box_pack_start(GTK_BOX(line1), start, FALSE, FALSE, 0);
    GtkWidget* accept = named(w, gtk_check_button_new_with_label("Accepting"), "check_setupaccept");
    gtk_widget_show(accept);
    gtk_box_pack_start(GTK_BOX(line1), accept, FALSE, FALSE, 0);
    // This button is built by hand because button() lets its buttons expand, while here it must
    // keep the width of its caption.
    GtkWidget* flush = named(w, gtk_button_new_with_label("Delete Jobs"), "button_setupflush");
    gtk_widget_show(flush);
    gtk_box_pack_start(GTK_BOX(line1), flush, FALSE, FALSE, 0);

    GtkWidget* line2 = named(w, gtk_hbox_new(FALSE, 5), "hbox_additionalstatus");
    gtk_widget_show(line2);
    gtk_box_pack_start(GTK_BOX(status_box), line2, FALSE, FALSE, 0);
    GtkWidget* additional = label(w, "label_setupadditionalstatus", "Additional Status: ...");
    gtk_misc_set_alignment(GTK_MISC(additional), 0.0, 0.5);
    // A long status text is cut with dots at its end. Without this the label would ask for the
    // full width of the text and force the window wider.
    gtk_label_set_ellipsize(GTK_LABEL(additional), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(line2), additional, TRUE, TRUE, 0);
    GtkWidget* testpage = named(w, gtk_button_new_with_label("Testpage"), "button_setuptestpage");
    gtk_widget_show(testpage);
    gtk_box_pack_start(GTK_BOX(line2), testpage, FALSE, FALSE, 0);

    GtkWidget* row1 = named(w, gtk_hbox_new(FALSE, 5), "hbox_actions");
    gtk_container_set_border_width(GTK_CONTAINER(row1), 3);
    gtk_widget_show(row1);
    gtk_box_pack_start(GTK_BOX(box), row1, FALSE, FALSE, 0);
    // The five edit actions sit in an equal-width box inside a row that is not equal-width. The
    // separator and the help browser button can then keep their own widths instead of being
    // stretched to match.
    GtkWidget* equal = named(w, gtk_hbox_new(TRUE, 5), "hbox_actionbuttons");
    gtk_widget_show(equal);
    gtk_box_pack_start(GTK_BOX(row1), equal, TRUE, TRUE, 0);
    button(w, equal, "button_setupedit", "Edit", "Edit a configuration");
    button(w, equal, "button_setupadd", "Add", "Add a configuration for a new printer");
    button(w, equal, "button_setupclone", "Clone", "Duplicate an existing configuration");
    button(w, equal, "button_setupdelete", "Delete", "Delete a configuration");
    // button() creates plain buttons only, so the toggle is made here and packed with the same
    // settings, which keeps it in line with its neighbours.
    GtkWidget* show = named(w, gtk_toggle_button_new_with_label("Show"), "togglebutton_setupshow");
    gtk_widget_show(show);
    gtk_box_pack_start(GTK_BOX(equal), show, TRUE, TRUE, 0);
    tip(w, show, "Show all printcap entries");
    GtkWidget* separator = named(w, gtk_vseparator_new(), "vseparator_setup");
    gtk_widget_show(separator);
    gtk_box_pack_start(GTK_BOX(row1), separator, FALSE, FALSE, 0);
    GtkWidget* setup = named(w, gtk_button_new_with_label("Help Browser..."), "button_setupsetup");
    gtk_widget_show(setup);
    gtk_box_pack_start(GTK_BOX(row1), setup, FALSE, FALSE, 0);
    tip(w, setup, "Choose the web browser that shows the help pages");

    // The border of 3 instead of the usual 5 matches that of the action row above, so both rows
    // start at the same edge.
    GtkWidget* row2 = button_row(w, box, "hbox_exit", true, 3);
    button(w, row2, "button_setuphelp", "Help", "Open help browser");
    button(w, row2, "button_setupok", "Ok", "Save configurations, update printcap file & exit");
    button(w, row2, "button_setupcancel", "Cancel", "Discard changes & exit");
    return w;
}

GtkWidget* create_window_admin() {
    // The default height of 150 is less than the rows need. GTK does not go below the size the
    // content asks for, so the window opens as tall as its visible rows require.
    GtkWidget* w = new_window("window_admin", "Edit Printer", 460, 150, true, true, true);
    GtkWidget* box = vbox(w, "vbox_admin");
    gtk_container_add(GTK_CONTAINER(w), box);
    // Rows 0 to 14 each hold one caption and one input at the same index. Inserting a row means
    // renumbering the rows after it, since two widgets attached to the same cell would overlap.
    GtkWidget* t = table(w, "table_admin", 15, 2);
    gtk_box_pack_start(GTK_BOX(box), t, TRUE, TRUE, 0);

    label_cell(w, t, 0, "label_printername", "Printer");
    // Row 0 shows its value in a label, so it can't be edited; the text is only a placeholder. It
    // is aligned left, against the right-aligned caption.
    GtkWidget* printer = label(w, "label_printer", "label-printer");
    gtk_misc_set_alignment(GTK_MISC(printer), 0.0, 0.5);
    input_cell(t, 0, printer);
    label_cell(w, t, 1, "label_shortname", "Short Name");
    input_cell(t, 1, entry(w, "entry_shortname", "Name of LPR/CUPS printer queue"));
    label_cell(w, t, 2, "label_configname", "Config Name");
    input_cell(t, 2,
               entry(w, "entry_configname",
                     "Configuration name (= alias name for the printer queue); should contain "
                     "the printer name"));
    label_cell(w, t, 3, "label_spooldir", "Spool Directory");
    GtkWidget* spool =
        entry(w, "entry_spooldir",
              "Location of spool directory within /var/spool/lpd; this is read-only");
    // This blocks typing only: the program can still set the text, and the user can still select
    // and copy it.
    gtk_editable_set_editable(GTK_EDITABLE(spool), FALSE);
    input_cell(t, 3, spool);
    label_cell(w, t, 4, "label_output", "Connection");
    input_cell(t, 4, option_menu(w, "option_output", "Select how the printer is connected"));
    label_cell(w, t, 5, "label_device", "Device Name");
    // These are suggestions, not a closed choice, because the entry of the combo accepts other
    // device names as well. The first one, /dev/lp0, is the initial text.
    static const char* const devices[] = {"/dev/lp0",    "/dev/lp1",     "/dev/usblp0",
                                          "/dev/usblp1", "/dev/usb/lp0", "/dev/usb/lp1",
                                          nullptr};
    input_cell(t, 5,
               combo(w, "combo_device", "entry_device", devices,
                     "Device name of output port, e.g. /dev/lp0 for first parallel port, "
                     "/dev/usblp0 for first usb printer"));
    label_cell(w, t, 6, "label_file", "File Name");
    input_cell(t, 6,
               entry(w, "entry_file",
                     "Path + file name where printer data should be stored, e.g. /tmp/..."));
    label_cell(w, t, 7, "label_remote", "Printer Name");
    input_cell(t, 7,
               entry(w, "entry_remote",
                     "Name of remote printer queue (server boxes e.g. pr1 for first port, pr2 "
                     "for second...)"));
    label_cell(w, t, 8, "label_server", "Server Name");
    input_cell(t, 8,
               entry(w, "entry_server",
                     "Name or IP address of the print server, e.g. printserver or 192.168.1.20"));
    label_cell(w, t, 9, "label_user", "User Name");
    input_cell(t, 9, entry(w, "entry_user", "Optional, if printer is not generally available"));
    label_cell(w, t, 10, "label_password", "Password");
    GtkWidget* password =
        entry(w, "entry_password",
              "Optional; do not use the same password for the printer and for logging in");
    // Only the display is masked; reading the entry still yields the password in plain text.
    gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
    input_cell(t, 10, password);
    label_cell(w, t, 11, "label_workgroup", "Workgroup");
    input_cell(t, 11,
               entry(w, "entry_workgroup",
                     "Optional: name of workgroup, if printer is not within same workgroup"));
    label_cell(w, t, 12, "label_ipaddr", "IP Address");
    input_cell(t, 12, entry(w, "entry_ipaddr", "Optional: IP address of printer server"));
    label_cell(w, t, 13, "label_socket", "Socket");
    input_cell(t, 13,
               entry(w, "entry_socket", "Socket e.g. 9100 for first port, 9101 for second..."));
    label_cell(w, t, 14, "label_uri", "Cups URI");
    input_cell(
        t, 14,
        entry(w, "entry_uri", "Device URI e.g. 'parallel:/dev/lp0' for first parallel port"));

    GtkWidget* row = button_row(w, box, "hbox_admin", true);
    button(w, row, "button_adminhelp", "Help", "Open help browser");
    button(w, row, "button_adminok", "OK", "Accept changes");
    button(w, row, "button_admincancel", "Cancel", "Discard changes");
    return w;
}

// This window uses the same list helper as the main window, with two columns in place of eight.
// The caption above and the buttons below keep their height, and the list takes the rest.
GtkWidget* create_window_select() {
    GtkWidget* w = new_window("window_select", "Select Printer", 320, 400, true, true, true);
    GtkWidget* box = vbox(w, "vbox_select");
    gtk_container_add(GTK_CONTAINER(w), box);
    GtkWidget* l = label(w, "label_select", "Select a printer:");
    gtk_box_pack_start(GTK_BOX(box), l, FALSE, FALSE, 2);
    GtkWidget* s =
        scrolled(w, box, "scrolledwindow_select", GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    static const int widths[] = {13, 80};
    static const char* const names[] = {"label_selectnr", "label_selectprinter"};
    static const char* const titles[] = {"Nr", "Printer"};
    clist(w, s, "clist_newprinter", 2, widths, names, titles, "Choose the printer you want to add");
    GtkWidget* row = button_row(w, box, "hbox_select", true);
    button(w, row, "button_selecthelp", "Help");
    button(w, row, "button_selectok", "OK", "Add a new configuration for this printer");
    button(w, row, "button_selectcancel", "Cancel", "Cancel the selection");
    return w;
}

GtkWidget* create_window_message() {
    // No tooltips object is made for this window, so its two buttons are created without tips.
    GtkWidget* w = new_window("window_message", "GJSetup", 250, 150, true, true, false);
    GtkWidget* box = vbox(w, "vbox_message");
    gtk_container_add(GTK_CONTAINER(w), box);
    GtkWidget* l = label(w, "label_message", "...");
    // Wrapping lets a long message run over several lines instead of making the window as wide as
    // the whole text.
    gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
    gtk_box_pack_start(GTK_BOX(box), l, TRUE, TRUE, 0);
    GtkWidget* separator = named(w, gtk_hseparator_new(), "hseparator_message");
    gtk_widget_show(separator);
    gtk_box_pack_start(GTK_BOX(box), separator, FALSE, FALSE, 0);
    GtkWidget* row = button_row(w, box, "hbox_message", true);
    button(w, row, "button_messageok", "OK");
    button(w, row, "button_messagecancel", "Cancel");
    return w;
}

GtkWidget* create_window_browse() {
    GtkWidget* w = new_window("window_browse", "Glimmerjet Setup", 500, 400, false, false, true);
    GtkWidget* box = vbox(w, "vbox_browse");
    gtk_container_add(GTK_CONTAINER(w), box);
    GtkWidget* l = label(w, "label_browse", "Glimmerjet Setup Information");
    gtk_box_pack_start(GTK_BOX(box), l, FALSE, FALSE, 2);
    // With no horizontal scroll bar, the text has to fit the width of the window, which is what
    // the wrap mode below ensures. The vertical bar is always present, so the text width does not
    // change when the output grows past one page.
    GtkWidget* s = scrolled(w, box, "scrolledwindow_browse", GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    // GTK 2 dropped the old text widget: a read-only text view takes its
    // place.
    GtkWidget* text = named(w, gtk_text_view_new(), "text_browse");
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
    // Lines break between words, and inside a word only when it is longer than a line, as a long
    // path can be.
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
    gtk_widget_show(text);
    // Like the column list, a text view scrolls by itself and needs no viewport.
    gtk_container_add(GTK_CONTAINER(s), text);
    tip(w, text, "Output of the installation program");
    GtkWidget* row = button_row(w, box, "hbox_browse", true);
    button(w, row, "button_browsehelp", "Help", "Open help window");
    button(w, row, "button_browseok", "OK", "Continue with setup");
    return w;
}

GtkWidget* create_window_install() {
    GtkWidget* w = new_window("window_install", "Glimmerjet Setup", 480, 120, true, true, true);
    GtkWidget* box = vbox(w, "vbox_install");
    gtk_container_add(GTK_CONTAINER(w), box);
    GtkWidget* t = table(w, "table_install", 1, 2);
    gtk_box_pack_start(GTK_BOX(box), t, TRUE, TRUE, 0);
    label_cell(w, t, 0, "label_installbrowser", "Help Browser");
    // The first name, konqueror, becomes the initial text of the entry; another browser can be
    // typed in.
    static const char* const browsers[] = {"konqueror", "firefox", "opera", nullptr};
    input_cell(t, 0,
               combo(w, "combo_installbrowser", "entry_installbrowser", browsers,
                     "WEB-Browser to display help information"));
    GtkWidget* row = button_row(w, box, "hbox_install", true);
    button(w, row, "button_installhelp", "Help", "Open help window");
    button(w, row, "button_installok", "OK", "Continue with setup");
    button(w, row, "button_installcancel", "Cancel", "Abort setup");
    return w;
}

// The window holds two tables, one above the other: the basic settings with the advanced toggle,
// and the advanced paths. The second one expands, so it takes up extra height when the window
// grows.
GtkWidget* create_window_path() {
    GtkWidget* w = new_window("window_path", "Glimmerjet Setup", 460, 200, false, false, true);
    GtkWidget* box = vbox(w, "vbox_path");
    gtk_container_add(GTK_CONTAINER(w), box);
    GtkWidget* welcome = label(w, "label_pathwelcome",
                               "Glimmerjet Installation\nPlease verify installation settings:");
    gtk_box_pack_start(GTK_BOX(box), welcome, FALSE, FALSE, 10);

    GtkWidget* t = table(w, "table_path", 3, 2);
    gtk_box_pack_start(GTK_BOX(box), t, FALSE, FALSE, 0);
    label_cell(w, t, 0, "label_pathshare", "Program Files");
    input_cell(t, 0,
               entry(w, "entry_pathshare",
                     "The directory for printer drivers and documentation, e.g. "
                     "/usr/share/glimmerjet"));
    label_cell(w, t, 1, "label_pathcups", "Printer Spooler");
    input_cell(t, 1,
               option_menu(w, "option_pathcups",
                           "The printing system on your computer (don't change, if you aren't "
                           "sure)"));
    GtkWidget* adv = named(w, gtk_toggle_button_new_with_label("Advanced Settings..."),
                           "togglebutton_pathadvanced");
    gtk_widget_show(adv);
    tip(w, adv, "Show additional settings");
    // The toggle has no caption, so column 0 of row 2 stays empty and the button lines up with the
    // inputs above it.
    input_cell(t, 2, adv);

    // Because the advanced rows have a table of their own, one call on it can show or hide them
    // all. It starts out shown, since table() shows what it creates.
    GtkWidget* a = table(w, "table_pathadvanced", 8, 2);
    gtk_box_pack_start(GTK_BOX(box), a, TRUE, TRUE, 0);
    // Each record gives, in this order, the caption's widget name, the caption, the entry's widget
    // name and its tip. A swapped pair would still compile, as all four are plain strings.
    static const struct {
        const char *label, *text, *entry, *tooltip;
    } rows[] = {
        {"label_pathbin", "Commands", "entry_pathbin",
         "The directory for Glimmerjet drivers, e.g. /usr/share/glimmerjet"},
        {"label_pathspool", "Spool Dir", "entry_pathspool",
         "The directory for spool files, e.g. /var/spool/lpd"},
        {"label_pathman", "Man Pages", "entry_pathman",
         "The directory for man pages, e.g. /usr/share/man"},
        {"label_pathlog", "Log Files", "entry_pathlog",
         "The directory for log files, e.g. /var/log"},
        {"label_pathtemp", "Temp", "entry_pathtemp",
         "The directory for temporary files, e.g. /tmp"},
        {"label_pathprintcap", "Printcap File", "entry_pathprintcap",
         "The printcap file, e.g. /etc/printcap"},
        {"label_pathcupsdriver", "Cups Drivers", "entry_pathcupsdriver",
         "The directory for CUPS drivers (ppd files), e.g. /usr/share/cups/model"},
        {"label_pathcupsfilter", "Cups Filters", "entry_pathcupsfilter",
         "The directory for CUPS filters, e.g. /usr/lib/cups/filter"},
    };
    // The position in the array is also the table row: the third record, r = 2, puts label_pathman
    // in column 0 and entry_pathman in column 1 of row 2.
    int r = 0;
    for (const auto& row : rows) {
        label_cell(w, a, r, row.label, row.text);
        input_cell(a, r, entry(w, row.entry, row.tooltip));
        ++r;
    }

    // The text quotes the captions of two of the buttons created below, so they have to be changed
    // together.
    GtkWidget* ok = label(w, "label_pathok",
                          "Press \"Start Installation\" to continue, \n\"Abort\" to cancel "
                          "installation.");
    gtk_box_pack_start(GTK_BOX(box), ok, FALSE, FALSE, 10);
    // The buttons are not forced to equal width here, so the long "Start Installation" caption
    // does not widen the other two.
    GtkWidget* buttons = button_row(w, box, "hbox_path", false);
    button(w, buttons, "button_pathhelp", "Help", "Open help window");
    button(w, buttons, "button_pathok", "Start Installation", "Begin installation");
    button(w, buttons, "button_pathcancel", "Abort", "Abort installation");
    return w;
}

GtkWidget* create_window_language() {
    GtkWidget* w = new_window("window_language", "Select Language", 340, 150, false, false, false);
    GtkWidget* box = vbox(w, "vbox_language");
    gtk_container_add(GTK_CONTAINER(w), box);
    GtkWidget* l = label(w, "label_language",
                         "Welcome to Glimmerjet Setup\nPlease choose the installation language:");
    gtk_box_pack_start(GTK_BOX(box), l, FALSE, FALSE, 5);
    // The menu holds only the two placeholder items until it is filled with languages. The null
    // tip is harmless, as this window has no tooltips object either.
    GtkWidget* o = option_menu(w, "option_language", nullptr);
    gtk_box_pack_start(GTK_BOX(box), o, FALSE, FALSE, 0);
    GtkWidget* row = button_row(w, box, "hbox_language", true);
    button(w, row, "button_languageok", "OK");
    button(w, row, "button_languagecancel", "Cancel");
    return w;
}
