// The actions of the main window and the edit window, against the real
// spoolers: each action is checked in the spooler's own view afterwards
// (lpstat and lpoptions of the private CUPS server, checkpc and lpc of
// LPRng on the printcap file).
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/lprng_harness.h"
#include "foundation/os.h"
#include "settings/config.h"
#include "settings/prefs.h"
#include "setup_fixture.h"
#include "setup_state.h"

namespace {

// The handlers run before this returns. If the button opens a modal window, the call comes back
// only after that window's loop has ended, so the objects that answer it must be made beforehand.
void click(int button) {
    gtk_button_clicked(GTK_BUTTON(button_widgets[button]));
}

// Chooses item position of an option menu as the user does.
void choose(int option, int position) {
    GtkOptionMenu* menu = GTK_OPTION_MENU(option_widgets[option]);
    gtk_option_menu_set_history(menu, position);
    // Setting the history changes the chosen item but doesn't emit the menu's selection_done,
    // which ends a real choice, so it is sent here.
    g_signal_emit_by_name(gtk_option_menu_get_menu(menu), "selection_done");
}

// A name that isn't stored on window_admin counts as not shown, the same as a hidden widget.
bool shown(const char* name) {
    GtkWidget* w = named_widget(setup_windows[WIN_ADMIN], name);
    return w && gtk_widget_get_visible(w);
}

// The rows of window_admin shown for each connection type.
const char* const rows_of[PORT_TYPE_COUNT] = {
    "entry_device",
    "entry_file",
    "entry_remote entry_server",
    "entry_remote entry_server entry_user entry_password entry_workgroup entry_ipaddr",
    "entry_remote entry_server entry_user entry_password",
    "entry_server entry_socket",
    "entry_remote entry_server",
    "entry_uri"};
// entry_device is left out because check_rows_of_type looks at combo_device for it.
const char* const all_rows[] = {"entry_file",   "entry_remote",   "entry_server",
                                "entry_user",   "entry_password", "entry_workgroup",
                                "entry_ipaddr", "entry_socket",   "entry_uri"};

// Compares the visible rows of window_admin with rows_of, in both directions: the listed rows must
// show and the others must be hidden. type indexes rows_of, so it must be below PORT_TYPE_COUNT.
void check_rows_of_type(int type, const std::string& where) {
    std::string expected = rows_of[type];
    EXPECT_EQ(shown("combo_device"), expected.find("entry_device") != std::string::npos) << where;
    for (const char* row : all_rows) {
        // The added spaces make only whole names match. For type 2 the text is " entry_remote
        // entry_server ", which contains " entry_server " but not " entry_user ".
        bool want = (" " + expected + " ").find(std::string(" ") + row + " ") != std::string::npos;
        EXPECT_EQ(shown(row), want) << where << " " << row;
    }
    for (const char* always : {"entry_shortname", "entry_configname", "option_output"})
        EXPECT_TRUE(shown(always)) << where;
}

class SetupActionsCups : public setup_cups_fixture {
  protected:
    // lpstat -v prints the queue with its device URI, so tests look for the expected target inside
    // this text.
    std::string device_of(const std::string& queue) { return client({"lpstat", "-v", queue}); }
};

// A single click on Add leads through the selection window, the edit window and the question about
// a test page. Three helpers are therefore armed before the click, each waiting for its own
// window, and the click returns when the last one is answered.
TEST_F(SetupActionsCups, AddedPrinterBecomesAQueueOnSave) {
    make_queues({"office"});
    open_main_window();
    std::string file = path("tmp/added.prn");
    auto select = press_in(WIN_SELECT, "button_selectok", [] {
        // Picks row 1 instead of leaving the preselection, so that the edit window can be checked
        // against driver value 1.
        gtk_clist_select_row(GTK_CLIST(clist_widgets[CLIST_NEWPRINTER]), 1, 0);
    });
    auto edit = press_in(WIN_ADMIN, "button_adminok", [&] {
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(label_widgets[9])),
                  std::string(setup_prefs->get_itemval_text(GJI_DRIVER, 1)));
        // These inputs are made while the edit window's loop runs; press_in presses OK directly
        // after this function returns.
        type_into(ENTRY_SHORTNAME, "added");
        type_into(ENTRY_CONFIGNAME, "Added printer");
        choose(OPTION_OUTPUT, PORT_FILE);
        type_into(ENTRY_FILE, file.c_str());
    });
    auto no_testpage = answer_box("No");
    click(BUTTON_SETUPADD);
    EXPECT_TRUE(select->acted());
    EXPECT_TRUE(edit->acted());
    EXPECT_TRUE(no_testpage->acted());
    // One configuration came from make_queues, so the new one is the second and has index 1.
    EXPECT_EQ(setup_prefs->get_num_configs(), 2);
    EXPECT_EQ(selected_config, 1);
    EXPECT_EQ(dirty, 1);
    ASSERT_GE(row_of("added"), 0);
    // Nothing reached the spooler before OK in the main window.
    int rc = 0;
    // lpstat fails for a queue the server doesn't know, so a non-zero status means that it doesn't
    // exist yet.
    client({"lpstat", "-p", "added"}, &rc);
    EXPECT_NE(rc, 0);
    // OK in the main window writes the changes to the spooler and, when that succeeds, ends the
    // program's main loop.
    EXPECT_TRUE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    EXPECT_NE(device_of("added").find(file), std::string::npos) << device_of("added");
    std::string state = client({"lpstat", "-p", "added", "-a", "added"});
    EXPECT_NE(state.find("enabled"), std::string::npos) << state;
    EXPECT_NE(state.find("added accepting"), std::string::npos) << state;
}

TEST_F(SetupActionsCups, DetectedPrinterIsPreselectedAndOffered) {
    // A USB backend of the private backend directory reports a Canon.
    std::string usb = std::string(os_object->get_cupsbackend_path()) + "/usb";
    // A device line of a CUPS backend holds the device class, the URI, the make and model, and a
    // description. The last two are quoted because they contain spaces.
    write_text_file(usb, "#!/bin/sh\necho 'direct usb://Canon/PIXMA%20iP4000?serial=1 "
                         "\"Canon iP4000\" \"Canon iP4000 USB\"'\n");
    // Without the execute right the server couldn't run the script.
    chmod(usb.c_str(), 0755);
    make_queues({"office"});
    open_main_window();
    int canon = -1;
    // Looks the model up by its text because its position depends on the driver list; canon stays
    // -1 when the list lacks it, which the assertion below catches.
    for (int i = 0; i < setup_prefs->get_item_count(GJI_DRIVER); ++i)
        if (std::strcmp(setup_prefs->get_itemval_text(GJI_DRIVER, i), "Canon_PIXMA_iP4000") == 0)
            canon = i;
    ASSERT_GE(canon, 0);
    std::string first_device;
    // Selects no row itself: OK is pressed on whatever the program preselected from the detected
    // device.
    auto select = press_in(WIN_SELECT, "button_selectok", [&] {
        EXPECT_EQ(selected_model, canon);
        save_screenshot(setup_windows[WIN_SELECT], "window_select_detected");
    });
    auto edit = press_in(WIN_ADMIN, "button_admincancel", [&] {
        // Reads the combo's drop-down list, where the detected device must come first. The list
        // may be empty, and first_device then stays "" and fails the comparison below.
        GList* items = GTK_LIST(GTK_COMBO(combo_widgets[COMBO_DEVICE])->list)->children;
        if (items)
            first_device = gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(items->data))));
    });
    click(BUTTON_SETUPADD);
    EXPECT_TRUE(edit->acted());
    EXPECT_EQ(first_device, "usb://Canon/PIXMA%20iP4000?serial=1");
    // The edit window was cancelled, so only the queue from make_queues remains.
    EXPECT_EQ(setup_prefs->get_num_configs(), 1);
}

// Covers the ways out of adding and cloning: cancelling in the edit window, cancelling in the
// selection window, and confirming. Each step has its own block, so its helpers and their timers
// are gone before the next step opens windows.
TEST_F(SetupActionsCups, CancelledAddAndCloneLeaveTheListAsItWas) {
    make_queues({"office", "photo", "draft"});
    open_main_window();
    // Selecting the row emits select_row, through which the program updates selected_config.
    gtk_clist_select_row(GTK_CLIST(clist_widgets[CLIST_PRINTER]), 1, 0);
    ASSERT_EQ(selected_config, 1);
    {
        // Cloning asks for confirmation first; this answers that question, and the next helper
        // then meets the edit window.
        auto yes = answer_box("OK");
        // A name is typed before the cancel to show that an edited copy is dropped as well.
        auto cancel =
            press_in(WIN_ADMIN, "button_admincancel", [] { type_into(ENTRY_SHORTNAME, "copy"); });
        click(BUTTON_SETUPCLONE);
        EXPECT_TRUE(cancel->acted());
    }
    EXPECT_EQ(setup_prefs->get_num_configs(), 3);
    // The selection is back on the row the copy was made from.
    EXPECT_EQ(selected_config, 1);
    EXPECT_EQ(row_of("copy"), -1);
    {
        auto select = press_in(WIN_SELECT, "button_selectok");
        auto cancel = press_in(WIN_ADMIN, "button_admincancel");
        click(BUTTON_SETUPADD);
        EXPECT_TRUE(cancel->acted());
    }
    EXPECT_EQ(setup_prefs->get_num_configs(), 3);
    EXPECT_EQ(selected_config, 1);
    {
        // Cancels one window earlier, so no edit window opens and no second helper is needed.
        auto cancel = press_in(WIN_SELECT, "button_selectcancel");
        click(BUTTON_SETUPADD);
    }
    EXPECT_EQ(setup_prefs->get_num_configs(), 3);
    // A clone confirmed with OK is a new queue after saving.
    {
        auto yes = answer_box("OK");
        auto ok =
            press_in(WIN_ADMIN, "button_adminok", [] { type_into(ENTRY_SHORTNAME, "photo2"); });
        click(BUTTON_SETUPCLONE);
    }
    // Three configurations and the confirmed clone make four.
    EXPECT_EQ(setup_prefs->get_num_configs(), 4);
    EXPECT_TRUE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    EXPECT_NE(client({"lpstat", "-p", "photo2"}).find("enabled"), std::string::npos);
}

TEST_F(SetupActionsCups, EditWindowRowsFollowTheConnectionType) {
    make_queues({"office"});
    open_main_window();
    // put_admin_window is called directly, without the nested loop of the Edit button, so the rows
    // can be changed and checked in plain sequence. The configuration to show must be selected
    // first, and the window is hidden by hand at the end.
    ASSERT_EQ(setup_prefs->select_config(0), 0);
    put_admin_window();
    EXPECT_FALSE(shown("entry_spooldir")) << "no spool directory under CUPS";
    // Goes through the types in order within one open window, so rows left over from the type
    // before would be noticed.
    for (int type = 0; type < PORT_TYPE_COUNT; ++type) {
        choose(OPTION_OUTPUT, type);
        check_rows_of_type(type, "cups type " + std::to_string(type));
        save_screenshot(setup_windows[WIN_ADMIN], "window_admin_cups_port" + std::to_string(type));
    }
    // Under CUPS the device list holds only the two parallel nodes after the
    // detected devices.
    GList* items = GTK_LIST(GTK_COMBO(combo_widgets[COMBO_DEVICE])->list)->children;
    std::string last;
    int count = 0;
    for (GList* i = items; i; i = i->next, ++count)
        last = gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(i->data))));
    EXPECT_EQ(last, "/dev/lp1");
    gtk_widget_hide(setup_windows[WIN_ADMIN]);
}

TEST_F(SetupActionsCups, EditedConnectionReachesTheQueueAndUniqueNamesShow) {
    make_queues({"office", "photo"});
    open_main_window();
    // Row 1 is photo. Renaming it to office collides with the queue in row 0.
    gtk_clist_select_row(GTK_CLIST(clist_widgets[CLIST_PRINTER]), 1, 0);
    std::string shown_name;
    auto edit = press_in(WIN_ADMIN, "button_adminok", [&] {
        // An existing queue name is made unique and the entry shows it.
        type_into(ENTRY_SHORTNAME, "office");
        // Read straight after the simulated Enter, as that is when the entry must already show the
        // changed name.
        shown_name = gtk_entry_get_text(GTK_ENTRY(entry_widgets[ENTRY_SHORTNAME]));
        choose(OPTION_OUTPUT, PORT_SOCKET);
        type_into(ENTRY_SERVER, "127.0.0.1");
        type_into(ENTRY_SOCKET, "9101");
    });
    click(BUTTON_SETUPEDIT);
    ASSERT_TRUE(edit->acted());
    EXPECT_NE(shown_name, "office");
    // rfind with position 0 matches only at the start, so the new name has to begin with "office",
    // for example "office1".
    EXPECT_EQ(shown_name.rfind("office", 0), 0u) << shown_name;
    EXPECT_TRUE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    // The queue is looked up under the name the entry showed, which proves that the shown and the
    // stored name are the same.
    EXPECT_NE(client({"lpstat", "-v", shown_name}).find("socket://127.0.0.1:9101"),
              std::string::npos)
        << client({"lpstat", "-v"});
}

TEST_F(SetupActionsCups, RefusedValueIsShownAndKept) {
    make_queues({"office"});
    open_main_window();
    // The server's answer is kept as text, so that the comparison at the end would notice a change
    // of the queue's device.
    std::string before = client({"lpstat", "-v", "office"});
    // The edit window takes this server name; it is refused only later, when OK in the main window
    // hands the settings to the spooler.
    auto edit = press_in(WIN_ADMIN, "button_adminok", [] {
        choose(OPTION_OUTPUT, PORT_SMB);
        type_into(ENTRY_SERVER, "srv/../x y");
        type_into(ENTRY_REMOTE, "share");
    });
    click(BUTTON_SETUPEDIT);
    std::string text;
    // Must exist before the main loop starts, since the box opens inside the click on OK. The
    // string is declared first so that it outlives the helper writing to it.
    auto box = answer_box("OK", &text);
    // After the refusal the program stays open, so the loop has to be stopped by the check timer
    // of ends_main_loop.
    EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    EXPECT_NE(text.find("could not be saved"), std::string::npos) << text;
    // The program stays with what was typed; the queue is unchanged.
    ASSERT_EQ(setup_prefs->select_config(0), 0);
    EXPECT_STREQ(setup_prefs->get_item_strval(GJI_REMOTESERVER), "srv/../x y");
    EXPECT_EQ(client({"lpstat", "-v", "office"}), before);
}

// Sets an entry's text as typing does, and leaves the entry as a click
// elsewhere does (its focus-out).
void type_and_leave(int entry, const std::string& text) {
    gtk_entry_set_text(GTK_ENTRY(entry_widgets[entry]), text.c_str());
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    // gdk_event_free releases the event's window, so the event needs a reference of its own. The
    // edit window must be realized for this.
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(setup_windows[WIN_ADMIN])));
    event->focus_change.in = FALSE;
    gtk_widget_send_focus_change(entry_widgets[entry], event);
    gdk_event_free(event);
}

std::string entry_text(int entry) {
    return gtk_entry_get_text(GTK_ENTRY(entry_widgets[entry]));
}

// Presses OK of the edit window while a box that it may open is answered;
// the box's text ("" when none came), and whether the window is still open.
std::string press_admin_ok(bool* still_open) {
    std::string text;
    // answer_box isn't used because the text and a numbered screenshot are both wanted. When no
    // box comes, the object is destroyed on return before its time limit, so that is not a
    // failure.
    auto box = std::make_unique<later>([&text] {
        GtkWidget* b = find_message_box();
        if (!b)
            return false;
        text = visible_texts(b);
        // Static, so that boxes of later calls get new file names and don't overwrite earlier
        // pictures.
        static int shots = 0;
        save_screenshot(b, "window_admin_box_" + std::to_string(++shots));
        click_button_labelled(b, "OK");
        return true;
    });
    // admin_result tells whether the press closed the window. It is set to -1, and if it still is
    // -1 after the press, the window stayed open and the former value is put back; otherwise the
    // program's new result is left in place.
    int before = admin_result;
    admin_result = -1;
    gtk_button_clicked(GTK_BUTTON(button_widgets[BUTTON_ADMINOK]));
    *still_open = admin_result == -1;
    if (*still_open)
        admin_result = before;
    return text;
}

TEST_F(SetupActionsCups, RefusedEditValuesAreShownWithTheirReasonAndKept) {
    make_queues({"office", "photo"});
    open_main_window();
    gtk_clist_select_row(GTK_CLIST(clist_widgets[CLIST_PRINTER]), row_of("photo"), 0);
    // 22 characters before the filler and 182 of filler make a URI of 204 characters.
    const std::string long_uri = "ipp://printer.example/" + std::string(182, 'u');
    const std::string long_file = "/tmp/" + std::string(2995, 'f');
    bool done = false;
    // Several presses of OK are needed within one run of the edit window, which press_in can't do,
    // as it presses once. The whole sequence runs in a single call of this function; the boxes are
    // answered by the inner helper of press_admin_ok while this one's timer waits.
    auto edit = std::make_unique<later>([&] {
        if (!gtk_widget_get_visible(setup_windows[WIN_ADMIN]) || find_message_box())
            return false;
        bool open = false;
        // A URI too long for its field, the focus then leaving it.
        choose(OPTION_OUTPUT, PORT_URI);
        // Leaving the entry must neither shorten nor replace the refused text; the later press of
        // OK is what reports it.
        type_and_leave(ENTRY_URI, long_uri);
        EXPECT_EQ(entry_text(ENTRY_URI), long_uri) << "the typed text stays";
        std::string text = press_admin_ok(&open);
        EXPECT_TRUE(open);
        EXPECT_NE(text.find("too long"), std::string::npos) << text;
        EXPECT_NE(text.find("Cups URI"), std::string::npos) << text;
        EXPECT_EQ(entry_text(ENTRY_URI), long_uri);
        // A file name of 3000 characters typed and OK pressed at once.
        choose(OPTION_OUTPUT, PORT_FILE);
        // Neither Enter nor a focus change is sent here, so OK itself has to collect the text from
        // the entry.
        gtk_entry_set_text(GTK_ENTRY(entry_widgets[ENTRY_FILE]), long_file.c_str());
        text = press_admin_ok(&open);
        EXPECT_TRUE(open);
        EXPECT_NE(text.find("too long"), std::string::npos) << text;
        EXPECT_NE(text.find("File Name"), std::string::npos) << text;
        EXPECT_EQ(entry_text(ENTRY_FILE), long_file);
        save_screenshot(setup_windows[WIN_ADMIN], "window_admin_refused_kept");
        // Names the naming rule rewrites are shown as stored before the
        // window closes.
        gtk_entry_set_text(GTK_ENTRY(entry_widgets[ENTRY_FILE]), path("tmp/photo.prn").c_str());
        gtk_entry_set_text(GTK_ENTRY(entry_widgets[ENTRY_CONFIGNAME]), "Büro Drucker");
        gtk_entry_set_text(GTK_ENTRY(entry_widgets[ENTRY_SHORTNAME]), "office");
        text = press_admin_ok(&open);
        EXPECT_TRUE(open);
        // The umlaut and the space each become one underscore. The short name office belongs to
        // the first configuration, so this one gets the suffix 1.
        EXPECT_NE(text.find("Config Name: Büro Drucker  ->  B_ro_Drucker"), std::string::npos) << text;
        EXPECT_NE(text.find("Short Name: office  ->  office1"), std::string::npos) << text;
        EXPECT_EQ(entry_text(ENTRY_CONFIGNAME), "B_ro_Drucker");
        EXPECT_EQ(entry_text(ENTRY_SHORTNAME), "office1");
        save_screenshot(setup_windows[WIN_ADMIN], "window_admin_names_rewritten");
        // Seen: the next OK takes them.
        text = press_admin_ok(&open);
        EXPECT_FALSE(open) << text;
        EXPECT_EQ(text, "");
        done = true;
        return true;
    });
    // Returns only when the edit window's loop has ended, that is after the last press above. done
    // shows that the sequence ran to its end.
    edit_selected();
    EXPECT_TRUE(done);
    // Rows of the printer list and configuration indexes run in the same order, so a row number
    // can be used to select the configuration.
    ASSERT_EQ(setup_prefs->select_config(row_of("office1")), 0);
    EXPECT_STREQ(setup_prefs->get_item_strval(GJI_NAME), "B_ro_Drucker");
    EXPECT_STREQ(setup_prefs->get_item_strval(GJI_FILENAME), path("tmp/photo.prn").c_str());
}

// A parallel port on a server without the parallel backend: a box that says
// so, and no queue changed.
TEST_F(SetupActionsCups, DeviceNodeWithoutItsBackendIsRefusedWithABoxThatSaysSo) {
    make_queues({"office"});
    open_main_window();
    std::string before = client({"lpstat", "-v", "office"});
    // The private backend folder has no parallel backend, so the server can't serve /dev/lp0. As
    // with a refused server name, the edit window accepts it and saving brings up the box.
    auto edit = press_in(WIN_ADMIN, "button_adminok", [] {
        choose(OPTION_OUTPUT, PORT_DEVICE);
        type_into(ENTRY_DEVICE, "/dev/lp0");
    });
    click(BUTTON_SETUPEDIT);
    ASSERT_TRUE(edit->acted());
    std::string text;
    auto box = answer_box("OK", &text);
    // The loop must still run after the box, as nothing was saved.
    EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    EXPECT_NE(text.find("has no backend for the Local Printer's device"), std::string::npos)
        << text;
    EXPECT_NE(text.find("parallel ("), std::string::npos) << text;
    EXPECT_EQ(client({"lpstat", "-v", "office"}), before);
}

TEST_F(SetupActionsCups, DeleteAndDefaultReachTheServer) {
    make_queues({"office", "photo", "draft"});
    open_main_window();
    gtk_clist_select_row(GTK_CLIST(clist_widgets[CLIST_PRINTER]), 2, 0);
    dispatch_event(WIN_SETUP, KIND_POPUP, 0, 0, nullptr); // Make Default Printer
    // Column 1 of the printer list marks the default printer with ">".
    EXPECT_EQ(cell_text(clist_widgets[CLIST_PRINTER], 2, 1), ">");
    {
        // The question names the configuration it is about.
        std::string text;
        // Answering Cancel leaves the configurations alone; the count of three is checked after
        // both questions.
        auto no = answer_box("Cancel", &text);
        gtk_clist_select_row(GTK_CLIST(clist_widgets[CLIST_PRINTER]), 1, 0);
        click(BUTTON_SETUPDELETE);
        EXPECT_NE(text.find("Delete the selected config?"), std::string::npos) << text;
        // make_queues gave the name "Sample photo"; the stored form has an underscore in place of
        // the space.
        EXPECT_NE(text.find("Sample_photo (photo)"), std::string::npos) << text;
        // Can reuse text because the first helper has already acted and its timer is gone.
        auto no_copy = answer_box("Cancel", &text);
        click(BUTTON_SETUPCLONE);
        EXPECT_NE(text.find("Duplicate the selected config?"), std::string::npos) << text;
        EXPECT_NE(text.find("Sample_photo (photo)"), std::string::npos) << text;
    }
    EXPECT_EQ(setup_prefs->get_num_configs(), 3);
    {
        // Photo is still the selected row, so this confirmed deletion removes it.
        auto yes = answer_box("OK");
        click(BUTTON_SETUPDELETE);
    }
    EXPECT_EQ(setup_prefs->get_num_configs(), 2);
    EXPECT_EQ(row_of("photo"), -1);
    EXPECT_TRUE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    int rc = 0;
    client({"lpstat", "-p", "photo"}, &rc);
    EXPECT_NE(rc, 0) << "the queue is gone";
    // Deleting photo moved draft from index 2 to 1; the default has to follow the printer and not
    // the old position.
    EXPECT_NE(client({"lpstat", "-d"}).find("draft"), std::string::npos)
        << client({"lpstat", "-d"});
}

TEST_F(SetupActionsCups, CancelAllJobsAndTestPage) {
    make_queues({"office"});
    open_main_window();
    int rc = 0;
    // A stopped queue keeps its jobs waiting, so there is certainly one to cancel.
    client({"cupsdisable", "office"}, &rc);
    client({"lp", "-d", "office", "-o", "raw", "/etc/hostname"}, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(client({"lpstat", "-o", "office"}), "");
    {
        auto yes = answer_box("OK");
        click(BUTTON_SETUPFLUSH);
    }
    EXPECT_EQ(client({"lpstat", "-o", "office"}), "");
    // The queue must run again, or the test page below would stay waiting.
    client({"cupsenable", "office"}, &rc);

    std::string out = path("tmp/office.prn");
    {
        auto yes = answer_box("Yes");
        click(BUTTON_SETUPTESTPAGE);
        EXPECT_TRUE(yes->acted());
    }
    std::string printed;
    // Printing goes on in the server after the click returns, so the file is polled for up to 200
    // times 25 ms, 5 s. Reading stops at the first content.
    for (int i = 0; i < 200 && printed.empty(); ++i) {
        g_usleep(25000);
        printed = read_file(out);
    }
    // The filters of the private server pass data through unchanged, so the start of the
    // PostScript page is found in the file. An empty file fails the comparison too.
    EXPECT_EQ(printed.compare(0, 4, "%!PS"), 0)
        << printed.substr(0, 80) << read_file(cupsd->error_log()).substr(0, 0);
}

TEST_F(SetupActionsCups, QueueActionsWithoutTheServerSaySoAndShowTheRealState) {
    make_queues({"office", "photo"});
    open_main_window();
    GtkToggleButton* start = GTK_TOGGLE_BUTTON(check_widgets[CHECK_SETUPSTART]);
    GtkToggleButton* accept = GTK_TOGGLE_BUTTON(check_widgets[CHECK_SETUPACCEPT]);
    // A queue removed behind the program's back refuses the change.
    gtk_clist_select_row(GTK_CLIST(clist_widgets[CLIST_PRINTER]), row_of("photo"), 0);
    ASSERT_TRUE(gtk_toggle_button_get_active(start));
    int rc = 0;
    // Removes the queue directly on the server, so the program still lists it and believes it is
    // started.
    client({"lpadmin", "-x", "photo"}, &rc);
    ASSERT_EQ(rc, 0);
    {
        std::string text;
        auto box = answer_box("OK", &text);
        // Emits toggled as a click would. The program tries the change, shows the box and returns
        // here once it is answered.
        gtk_toggle_button_set_active(start, FALSE);
        EXPECT_TRUE(box->acted());
        EXPECT_NE(text.find("did not carry out the change of this queue:\nphoto"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("glimmerjet.log"), std::string::npos) << text;
        EXPECT_TRUE(gtk_toggle_button_get_active(start));
    }
    gtk_clist_select_row(GTK_CLIST(clist_widgets[CLIST_PRINTER]), row_of("office"), 0);
    ASSERT_TRUE(gtk_toggle_button_get_active(start));
    ASSERT_TRUE(gtk_toggle_button_get_active(accept));
    // From here on each request fails for lack of a connection, not because a queue is missing.
    cupsd->stop();
    // Each check box gets a fresh text and helper, so the message of the first can't satisfy the
    // check of the second.
    for (GtkToggleButton* check : {start, accept}) {
        std::string text;
        auto box = answer_box("OK", &text);
        gtk_toggle_button_set_active(check, FALSE);
        EXPECT_TRUE(box->acted());
        EXPECT_NE(text.find("Can't connect to CUPS server"), std::string::npos) << text;
        // The queue was left started and accepting: the box shows it.
        EXPECT_TRUE(gtk_toggle_button_get_active(check));
    }
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_cups_down");
    // The stored settings must agree with the check boxes: the failed changes may not leave a 0
    // behind.
    ASSERT_EQ(setup_prefs->select_config(0), 0);
    EXPECT_EQ(setup_prefs->get_item_value(GJI_PRINTER_STATE), 1);
    EXPECT_EQ(setup_prefs->get_item_value(GJI_ACCEPTING), 1);
}

TEST_F(SetupActionsCups, QueueActionsWithoutConfigurationsAreRefused) {
    // make_queues wasn't called, so the program opens without a printer.
    open_main_window();
    ASSERT_EQ(setup_prefs->get_num_configs(), 0);
    std::string text;
    auto box = answer_box("OK", &text);
    // The check boxes are insensitive here; the action is called as the
    // dispatcher would.
    dispatch_event(WIN_SETUP, KIND_CHECK, CHECK_SETUPSTART, 0, nullptr);
    EXPECT_TRUE(box->acted());
    EXPECT_NE(text.find("no printer configuration"), std::string::npos) << text;
}

// Built on the plain fixture, without the GJ_CUPS=1 line of the CUPS one, so the program works on
// the printcap file of its private root.
class SetupActionsLpr : public setup_fixture {};

TEST_F(SetupActionsLpr, AddEditDeleteKeepTheCheckedPrintcap) {
    std::string why;
    // Skips the test where the LPRng programs are missing, since the result is judged by them.
    if (!lprng_harness::available(&why))
        GTEST_SKIP() << why;
    std::string printcap = path("etc/printcap");
    // Puts a foreign entry in place before the program opens the file, so that the end of the test
    // can show that saving kept it.
    write_text_file(
        printcap, "# local printers\nlocal|Local:lp=/dev/null:sd=" + path("spool/local") + ":sh\n");
    open_main_window();
    auto select = press_in(WIN_SELECT, "button_selectok");
    auto edit = press_in(WIN_ADMIN, "button_adminok", [] {
        EXPECT_TRUE(shown("entry_spooldir"));
        // Counts the types the program offers here, which must not exceed PORT_TYPE_COUNT because
        // the number indexes rows_of.
        for (int type = 0; type < setup_prefs->get_item_count(GJI_PORT); ++type) {
            choose(OPTION_OUTPUT, type);
            check_rows_of_type(type, "lpr type " + std::to_string(type));
            save_screenshot(setup_windows[WIN_ADMIN],
                            "window_admin_lpr_port" + std::to_string(type));
        }
        // The loop above leaves the last type chosen, so the file type is chosen again before its
        // entry is filled.
        choose(OPTION_OUTPUT, PORT_FILE);
        type_into(ENTRY_SHORTNAME, "lprnew");
        type_into(ENTRY_FILE, "/dev/null");
    });
    auto no = answer_box("No");
    click(BUTTON_SETUPADD);
    ASSERT_TRUE(edit->acted());
    EXPECT_TRUE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    // Made only after saving, so LPRng reads the printcap as the program wrote it.
    lprng_harness lprng(printcap);
    EXPECT_TRUE(lprng.lpc_client("lprnew").found) << read_file(printcap);
    EXPECT_TRUE(lprng.lpc_client("local").found) << "the foreign entry stays";
    // An empty list means that LPRng has no complaint about the new entry.
    EXPECT_EQ(lprng.warnings_about({"lprnew"}), std::vector<std::string>{}) << read_file(printcap);
}

} // namespace
