// The dispatcher of the main window: save and quit, quit, closing by the
// window manager, the popup menu and the message box; the start-up message
// without a display.
#include <gtk/gtk.h>
#include <gdk/gdkkeysyms.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/gtkdialog.h"
#include "foundation/os.h"
#include "foundation/spawn.h"
#include "settings/prefs.h"
#include "setup_fixture.h"
#include "setup_state.h"

namespace {

// Emits the button's "clicked" signal directly, without a pointer event, so the handler runs to
// its end before this returns. A handler that opens a message box therefore blocks here until
// something answers the box.
void click(int button) {
    gtk_button_clicked(GTK_BUTTON(button_widgets[button]));
}

// Adds nothing to the CUPS fixture and only gives these tests their own suite name. Each of them
// makes its queues before it opens the main window, so the window starts with those printers.
class SetupDispatchCups : public setup_cups_fixture {};

TEST_F(SetupDispatchCups, SaveAndQuitWritesAndEnds) {
    make_queues({"office"});
    open_main_window();
    EXPECT_TRUE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    EXPECT_NE(client({"lpstat", "-p", "office"}).find("enabled"), std::string::npos);
}

// Two saves fail one after the other, first at the configuration file and then at the server.
// After each of them the main loop must still run and both configurations must still be held in
// memory.
TEST_F(SetupDispatchCups, FailedSaveShowsABoxAndStaysOpen) {
    make_queues({"office", "photo"});
    open_main_window();
    std::string before = read_file(path("etc/glimmerjet.cfg"));
    // The configuration file cannot be written whole.
    std::string text;
    {
        // The block bounds the life of the limit and of the answerer, so the limit holds for this
        // one save only and not for the later part of the test.
        file_size_limit limit(64);
        // The answer has to be armed before the click, because the box opens while the click is
        // still being handled and nothing after the click runs until it is closed. The returned
        // object must stay in a variable to live that long.
        auto box = answer_box("OK", &text);
        EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
        EXPECT_TRUE(box->acted());
    }
    EXPECT_NE(text.find("could not be saved"), std::string::npos) << text;
    EXPECT_NE(text.find("glimmerjet.cfg: The configuration file could not be written."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(path("log/glimmerjet.log")), std::string::npos) << text;
    EXPECT_EQ(read_file(path("etc/glimmerjet.cfg")), before);
    EXPECT_EQ(setup_prefs->get_num_configs(), 2);

    // Without the server, a changed printer: the CUPS message with the
    // printer, and the program stays.
    ASSERT_EQ(0, setup_prefs->select_config(1));
    // A real change is needed here: a save with nothing changed writes no queue again, so the
    // stopped server might go unnoticed. The order is select, set, store, as the setter works on
    // the selected configuration.
    ASSERT_EQ(0, setup_prefs->set_item_value(GJI_BRIGHTNESS, 10));
    ASSERT_EQ(0, setup_prefs->store_config(1));
    cupsd->stop();
    // The text of the first box is dropped, so that the searches below can't be satisfied by the
    // earlier failure.
    text.clear();
    auto box = answer_box("OK", &text);
    EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    EXPECT_NE(text.find("Can't connect to CUPS server"), std::string::npos) << text;
    EXPECT_NE(text.find("Sample_photo (photo): The printing system cannot be reached"),
              std::string::npos)
        << text;
    EXPECT_EQ(setup_prefs->get_num_configs(), 2);
}

// One of two new printers is refused by the server. The save must report that one, still make the
// queue of the other and keep the program open.
TEST_F(SetupDispatchCups, RefusedPrinterIsNamedInTheBoxAndTheOthersAreSaved) {
    make_queues({"office"});
    open_main_window();
    for (const char* name : {"broken", "good"}) {
        int index = -1;
        ASSERT_EQ(0, setup_prefs->new_config(-1, 0, &index));
        // No select_config call is needed, since new_config leaves the new configuration current.
        // The setters fill it and store_config puts it among the others before the next round
        // starts a new one.
        ASSERT_EQ(0, setup_prefs->set_item_strval(GJI_SHORT, name));
        ASSERT_EQ(0, setup_prefs->set_item_strval(GJI_NAME, name));
        if (std::string(name) == "broken") {
            ASSERT_EQ(0, setup_prefs->set_item_value(GJI_PORT, PORT_URI));
            // CUPS accepts a device URI only with a scheme it knows, so the made-up "nosuch" gets
            // the queue refused by a running server, which is another failure than a server that
            // can't be reached.
            ASSERT_EQ(0, setup_prefs->set_item_strval(GJI_REMOTEURI, "nosuch://printer"));
        } else {
            ASSERT_EQ(0, setup_prefs->set_item_value(GJI_PORT, PORT_FILE));
            ASSERT_EQ(0, setup_prefs->set_item_strval(GJI_FILENAME, path("tmp/good.prn").c_str()));
        }
        ASSERT_EQ(0, setup_prefs->store_config(1));
    }
    std::string text;
    {
        auto box = answer_box("OK", &text, "setup_save_failure_box");
        EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
        EXPECT_TRUE(box->acted());
    }
    // The short name and the name are both "broken" here, so the box gives it once. Where they
    // differ, the short name follows in parentheses, as in "Sample_photo (photo)".
    EXPECT_NE(text.find("broken: The printing system refused the queue: Bad device-uri scheme "
                        "\"nosuch\""),
              std::string::npos)
        << text;
    // Only failures are listed. The good printer was stored after the broken one, so its absence
    // here and its enabled queue below show that one refusal doesn't stop the rest.
    EXPECT_EQ(text.find("good:"), std::string::npos) << text;
    EXPECT_NE(text.find(path("log/glimmerjet.log")), std::string::npos) << text;
    EXPECT_NE(client({"lpstat", "-p", "good"}).find("enabled"), std::string::npos);
    int rc = 0;
    client({"lpstat", "-p", "broken"}, &rc);
    EXPECT_NE(rc, 0); // not left half made
    // The refused printer stays in the list, where it can be corrected: one from make_queues and
    // two new ones make three.
    EXPECT_EQ(setup_prefs->get_num_configs(), 3);
}

TEST_F(SetupDispatchCups, SaveFailureBoxSpeaksTheConfiguredLanguage) {
    make_queues({"office"});
    // The language is set before the main window opens, so that the window and the box it later
    // shows are both built under it.
    use_language("de");
    open_main_window();
    ASSERT_EQ(0, setup_prefs->select_config(0));
    ASSERT_EQ(0, setup_prefs->set_item_value(GJI_BRIGHTNESS, 10));
    ASSERT_EQ(0, setup_prefs->store_config(1));
    cupsd->stop();
    std::string text;
    {
        auto box = answer_box("OK", &text, "setup_save_failure_box_de");
        EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    }
    // Only the message is translated; the printer's name and short name stand in front of it as
    // they were stored.
    EXPECT_NE(text.find("Sample_office (office): Das Drucksystem ist nicht erreichbar"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Einzelheiten stehen in der Protokolldatei:\n" + path("log/glimmerjet.log")),
              std::string::npos)
        << text;
}

TEST_F(SetupDispatchCups, OkWithNothingChangedLeavesAStoppedQueueStopped) {
    make_queues({"office", "photo"});
    int rc = 0;
    // Rejecting and disabling are separate states of a CUPS queue: the first turns new jobs away,
    // the second stops printing and keeps a reason. Both are set, so the test notices if a save
    // resets either of them.
    client({"cupsreject", "photo"}, &rc);
    ASSERT_EQ(rc, 0);
    client({"cupsdisable", "-r", "broken head", "photo"}, &rc);
    ASSERT_EQ(rc, 0);
    // Counts the server's log lines about a change of this queue. Each search starts one character
    // after the last match, so a match is counted once and the loop ends at npos. A log with two
    // such lines gives 2.
    auto rewrites = [&] {
        const std::string log = cupsd->error_log();
        size_t n = 0;
        for (size_t at = log.find("Printer \"photo\" modified"); at != std::string::npos;
             at = log.find("Printer \"photo\" modified", at + 1))
            ++n;
        return n;
    };
    // Making the queue and the commands above may have logged changes of their own, so the count
    // is taken after them and only compared. It is also taken before the window opens, so that a
    // rewrite caused by filling the list or reading the status would count as well.
    const size_t before = rewrites();
    // The list is filled and the status read (as the tick does), then Ok:
    // nothing changed, so no queue is written again.
    open_main_window();
    update_status(1);
    EXPECT_TRUE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    EXPECT_EQ(rewrites(), before);
    const std::string state = client({"lpstat", "-l", "-p", "photo", "-a", "photo"});
    EXPECT_NE(state.find("disabled"), std::string::npos) << state;
    EXPECT_NE(state.find("broken head"), std::string::npos) << state;
    EXPECT_NE(state.find("photo not accepting"), std::string::npos) << state;
}

// Another program saved a change of the same printer since this one read
// it: the save says so, writes nothing and the program stays open.
TEST_F(SetupDispatchCups, SaveAfterAnotherProgramChangedTheSamePrinterSaysSo) {
    make_queues({"office", "photo"});
    open_main_window();
    {
        // A second preferences object plays the other program. It opens the same files after the
        // main window has read them, so setup_prefs still holds the older state when it saves.
        prefs_class other;
        ASSERT_EQ(0, other.open());
        // The row is looked up by name, because the test doesn't depend on the order in which the
        // queues are listed.
        ASSERT_EQ(0, other.select_config(row_of("office")));
        ASSERT_EQ(0, other.set_item_value(GJI_CONTRAST, 40));
        ASSERT_EQ(0, other.store_config(1));
        ASSERT_EQ(0, other.update_spooler());
        other.close();
    }
    // Read after the other save and before this one. If the file is still equal at the end, the
    // contrast of 40 stored by the other object was not replaced by the -10 set below.
    const std::string before = read_file(path("etc/glimmerjet.cfg"));
    ASSERT_EQ(0, setup_prefs->select_config(row_of("office")));
    ASSERT_EQ(0, setup_prefs->set_item_value(GJI_CONTRAST, -10));
    ASSERT_EQ(0, setup_prefs->store_config(1));
    std::string text, shot;
    // The callback returns false while there is no box yet, which leaves it to be tried again, and
    // true once it has acted. Text and picture are taken before the click, since the click closes
    // the box.
    later box(
        [&] {
            GtkWidget* w = find_message_box();
            if (!w)
                return false;
            text = visible_texts(w);
            shot = save_screenshot(w, "setup_saved_meanwhile");
            EXPECT_TRUE(click_button_labelled(w, "OK"));
            return true;
        },
        "the message box");
    EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    EXPECT_TRUE(box.acted());
    EXPECT_FALSE(shot.empty());
    EXPECT_NE(text.find("Another program saved the printer configurations meanwhile"),
              std::string::npos)
        << text;
    EXPECT_EQ(read_file(path("etc/glimmerjet.cfg")), before);
    EXPECT_EQ(setup_prefs->get_num_configs(), 2);
}

// A printing count above zero makes Ok ask first. Cancel gives up the save and the quit together,
// OK goes through with both.
TEST_F(SetupDispatchCups, ActivePrintJobsAskBeforeSaving) {
    make_queues({"office"});
    open_main_window();
    printing_count = 1;
    std::string text;
    auto box = answer_box("Cancel", &text);
    EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
    EXPECT_NE(text.find("There are active print jobs"), std::string::npos) << text;
    // The count is set again so that the second click meets the same condition, whatever the first
    // round left in it.
    printing_count = 1;
    auto yes = answer_box("OK");
    EXPECT_TRUE(ends_main_loop([] { click(BUTTON_SETUPOK); }));
}

// Fixture for the tests without a CUPS server. The printers come from two_configs, which has to
// run before the main window is opened.
class SetupDispatch : public setup_fixture {
  protected:
    // Two stored configurations under LPR.
    void two_configs() {
        write_text_file(path("etc/printcap"), "");
        // The configurations are written through an object of their own, which is closed and
        // deleted again. The main window then has to read them from the files, as at a normal
        // start.
        prefs_class* p = new prefs_class;
        ASSERT_EQ(0, p->open());
        for (const char* name : {"office", "photo"}) {
            int index = -1;
            ASSERT_EQ(0, p->new_config(-1, 0, &index));
            p->set_item_strval(GJI_SHORT, name);
            p->set_item_strval(GJI_NAME, name);
            ASSERT_EQ(0, p->store_config(1));
        }
        // This call is what brings the stored configurations to disk; store_config alone keeps
        // them in the object. The check below stops at once, with the log, if the file did not
        // appear.
        p->update_spooler();
        ASSERT_TRUE(file_exists(path("etc/glimmerjet.cfg"))) << log_text();
        p->close();
        delete p;
    }
};

TEST_F(SetupDispatch, LprListShowsSpoolDirectoriesAndNoStatus) {
    two_configs();
    open_main_window();
    GtkWidget* list = clist_widgets[CLIST_PRINTER];
    ASSERT_EQ(GTK_CLIST(list)->rows, 2);
    // Columns are hidden and shown, not removed, so their numbers stay the same whichever printing
    // system is used. Under LPR column 4 and the first frame give way to column 7.
    EXPECT_FALSE(GTK_CLIST(list)->column[4].visible);
    EXPECT_TRUE(GTK_CLIST(list)->column[7].visible);
    EXPECT_FALSE(cell_text(list, 0, 7).empty());
    EXPECT_FALSE(gtk_widget_get_visible(frame_widgets[0]));
    EXPECT_EQ(cell_text(list, 0, 1), ">");
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_lpr");
}

TEST_F(SetupDispatch, QuitAsksOnlyWhenSomethingChanged) {
    two_configs();
    open_main_window();
    // No answer is armed, because an unchanged state must end the loop without a question.
    EXPECT_TRUE(ends_main_loop([] { click(BUTTON_SETUPCANCEL); }));
    // Set by hand in place of a real edit. A refused quit doesn't clear it, so this one assignment
    // makes all the later attempts in this test ask again.
    dirty = 1;
    {
        std::string text;
        auto box = answer_box("No", &text);
        EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPCANCEL); }));
        EXPECT_NE(text.find("Changes not saved - quit anyway?"), std::string::npos) << text;
    }
    {
        // Closing the main window is Cancel; a closed box is No.
        auto box = answer_box(nullptr);
        EXPECT_FALSE(ends_main_loop([] { close_by_window_manager(setup_windows[WIN_SETUP]); }));
        EXPECT_TRUE(box->acted());
    }
    auto yes = answer_box("Yes");
    EXPECT_TRUE(ends_main_loop([] { close_by_window_manager(setup_windows[WIN_SETUP]); }));
    // Nothing was saved.
    EXPECT_EQ(log_text().find("update_spooler"), std::string::npos);
}

TEST_F(SetupDispatch, MessageBoxAnswers) {
    const struct {
        const char* press;
        int result;
    } cases[] = {{"Yes", 1}, {"No", 0}, {nullptr, 0}};
    // The answer is armed anew in each round, before message_box, which returns only when the box
    // is gone. The first button gives 1; the second button and a closed box both give 0, so
    // closing never counts as consent.
    for (const auto& c : cases) {
        auto box = answer_box(c.press);
        EXPECT_EQ(message_box("Go on?", "Yes", "No", gtkdialog_class::icon_question), c.result)
            << (c.press ? c.press : "closed");
    }
}

TEST_F(SetupDispatch, RightClickSelectsARowAndPopsUpTheMenu) {
    two_configs();
    open_main_window();
    GtkWidget* list = clist_widgets[CLIST_PRINTER];
    GtkCList* clist = GTK_CLIST(list);
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    // The event takes a reference of its own to the list's window, because gdk_event_free gives
    // one back. Without it the window would lose a reference it still needs.
    event->button.window = GDK_WINDOW(g_object_ref(clist->clist_window));
    event->button.button = 3;
    event->button.x = 40;
    // The middle of the second row. With a row height of 20 this is 20 + 10 = 30, far enough from
    // both edges that the thin gap between rows doesn't matter.
    event->button.y = clist->row_height * 1 + clist->row_height / 2;
    EXPECT_TRUE(my_popup_handler(popup_menu, event));
    EXPECT_EQ(selected_config, 1);
    EXPECT_TRUE(gtk_widget_get_visible(popup_menu));
    // The menu is taken down first, so that the visibility check after the next click tells of
    // that click and not of this one.
    gtk_menu_popdown(GTK_MENU(popup_menu));
    // Below the last row: nothing is selected and no menu pops up.
    event->button.y = clist->row_height * 5;
    // FALSE means the handler did not take the event. The earlier selection must survive: y is
    // five row heights down, well past the two rows there are.
    EXPECT_FALSE(my_popup_handler(popup_menu, event));
    EXPECT_EQ(selected_config, 1);
    EXPECT_FALSE(gtk_widget_get_visible(popup_menu));
    // A left click is left to the list.
    event->button.button = 1;
    event->button.y = clist->row_height / 2;
    EXPECT_FALSE(my_popup_handler(popup_menu, event));
    gdk_event_free(event);
}

// Pops the menu up over a row, as a right click does.
void pop_up_over_row(int row) {
    GtkCList* clist = GTK_CLIST(clist_widgets[CLIST_PRINTER]);
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(clist->clist_window));
    event->button.button = 3;
    event->button.x = 40;
    event->button.y = clist->row_height * row + clist->row_height / 2;
    EXPECT_TRUE(my_popup_handler(popup_menu, event));
    gdk_event_free(event);
    // Lets the menu finish appearing before the caller selects or activates an item in it.
    settle();
}

// Counts from 0 in the order of the menu: 0 is "Make Default Printer" and 1 is the edit item. Only
// the list made by GTK is freed; the items still belong to the menu. A number past the end gives
// null.
GtkWidget* popup_item_at(int n) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(popup_menu));
    GtkWidget* item = GTK_WIDGET(g_list_nth_data(items, static_cast<guint>(n)));
    g_list_free(items);
    return item;
}

TEST_F(SetupDispatch, DismissingThePopupMenuRunsNothing) {
    two_configs();
    open_main_window();
    // The default is row 0 and the menu is opened over row 1, so running the highlighted item by
    // mistake would change the default and show up below.
    ASSERT_EQ(setup_prefs->get_default_config(), 0);
    // The pointer passed over "Make Default Printer", then Escape.
    pop_up_over_row(1);
    // Selecting only highlights the item, as a passing pointer does; it doesn't activate it.
    // Escape then goes through the menu's key bindings, so no real key press or keyboard focus is
    // needed.
    gtk_menu_shell_select_item(GTK_MENU_SHELL(popup_menu), popup_item_at(0));
    gtk_bindings_activate(GTK_OBJECT(popup_menu), GDK_KEY_Escape, GdkModifierType(0));
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(popup_menu));
    EXPECT_EQ(setup_prefs->get_default_config(), 0);
    EXPECT_EQ(dirty, 0);

    // Edit chosen once opens the edit window; a later dismissal does not.
    // (A watcher answers any edit window that opens, so none can hang.)
    static int edits;
    // The timer's callback is a plain function pointer and can't capture, which is why the counter
    // is static. It is reset here because a static keeps its value if the test runs again in the
    // same process.
    edits = 0;
    guint watcher = g_timeout_add(
        10,
        [](gpointer) -> gboolean {
            // The edit window blocks its caller while it is open, so the timer has to cancel it
            // from inside. It holds back while a message box is up, since that has to be answered
            // first.
            if (gtk_widget_get_visible(setup_windows[WIN_ADMIN]) && !find_message_box()) {
                ++edits;
                gtk_button_clicked(GTK_BUTTON(button_widgets[BUTTON_ADMINCANCEL]));
            }
            return TRUE;
        },
        nullptr);
    pop_up_over_row(1);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(popup_menu), popup_item_at(1), TRUE);
    settle();
    EXPECT_EQ(edits, 1);
    pop_up_over_row(1);
    // A click beside the menu ends it the same way as Escape.
    gtk_menu_shell_cancel(GTK_MENU_SHELL(popup_menu));
    settle();
    // Sleeping runs no timers by itself. The 50 ms let the 10 ms watcher become due, and the
    // settle call after it gives it the chance to see and count an edit window that opened late.
    g_usleep(50000);
    settle();
    // The watcher would otherwise go on into later tests and cancel their edit windows.
    g_source_remove(watcher);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(setup_prefs->get_default_config(), 0);
}

// Answers the next message box with button after noting the window it
// belongs to (its WM_TRANSIENT_FOR).
std::unique_ptr<later> answer_noting_parent(const char* button, unsigned long* parent) {
    return std::make_unique<later>([button, parent] {
        GtkWidget* box = find_message_box();
        if (!box)
            return false;
        // The property is set through the X server, so pending events are worked off before it is
        // read. It must also be read before the click, which ends the box.
        settle();
        *parent = xvfb_transient_for(box);
        click_button_labelled(box, button);
        return true;
    });
}

TEST_F(SetupDispatch, AConnectionMenuClosedWithoutAChoiceChangesNothing) {
    two_configs();
    open_main_window();
    bool kept = false;
    int dirty_after = -1;
    // The callback runs once the edit window is open, and Cancel is pressed after it. It must be
    // armed before edit_selected, which doesn't return while that window is open.
    auto cancel = press_in(WIN_ADMIN, "button_admincancel", [&] {
        // Typed, not yet taken; then the menu opened and closed again.
        gtk_entry_set_text(GTK_ENTRY(entry_widgets[ENTRY_DEVICE]), "/dev/usb/lp7");
        GtkWidget* menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(option_widgets[OPTION_OUTPUT]));
        gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        // The signal is sent by hand, because the menu was never really popped up. This puts the
        // window in the case of a menu that ended without a new choice.
        g_signal_emit_by_name(menu, "selection_done");
        kept = std::string(gtk_entry_get_text(GTK_ENTRY(entry_widgets[ENTRY_DEVICE]))) ==
               "/dev/usb/lp7";
        // Read while the window is still open, so that it tells of the menu and not of Cancel. The
        // start value of -1 makes the check fail if the callback never ran.
        dirty_after = dirty;
    });
    edit_selected();
    EXPECT_TRUE(kept) << "the window was filled again";
    EXPECT_EQ(dirty_after, 0);
}

TEST_F(SetupDispatch, QuestionsAndTheEditWindowBelongToTheirWindow) {
    two_configs();
    open_main_window();
    unsigned long box_parent = 0, admin_parent = 0, nested_parent = 0;
    dirty = 1;
    {
        auto box = answer_noting_parent("No", &box_parent);
        EXPECT_FALSE(ends_main_loop([] { click(BUTTON_SETUPCANCEL); }));
    }
    EXPECT_EQ(box_parent, xvfb_xid(setup_windows[WIN_SETUP]));
    // The edit window belongs to the main window, a box opened from the
    // edit window to the edit window.
    auto cancel = press_in(WIN_ADMIN, "button_admincancel", [&] {
        settle();
        admin_parent = xvfb_transient_for(setup_windows[WIN_ADMIN]);
        auto box = answer_noting_parent("OK", &nested_parent);
        // A box inside the callback of a window that is itself modal. It returns when the inner
        // answer presses OK, and only then does the outer one press Cancel, so the two close from
        // the inside out.
        message_box("A box of the edit window", setup_text(STRING_OK), nullptr,
                    gtkdialog_class::icon_info);
    });
    edit_selected();
    EXPECT_EQ(admin_parent, xvfb_xid(setup_windows[WIN_SETUP]));
    EXPECT_EQ(nested_parent, xvfb_xid(setup_windows[WIN_ADMIN]));
}

TEST(SetupStartUp, WithoutDisplayTheSafeXhostLineIsPrinted) {
    temp_dir dir;
    std::string err = dir.file("stderr");
    spawn_options options;
    options.stdin_path = "/dev/null";
    options.stdout_path = "/dev/null";
    options.stderr_path = err;
    // The display is unset; the administrator test of start-up would try a
    // file in /etc/glimmerjet, which a private mount namespace hides.
    const char* script = "if [ -d /etc/glimmerjet ]; then mount -t tmpfs none /etc/glimmerjet; fi; "
                         "exec env -u DISPLAY \"$@\"";
    // The "sh" after the script becomes $0, so "$@" begins at HOME=. The env command takes that as
    // an assignment for the program named last, which then runs with the test's own home directory
    // and no DISPLAY.
    int rc = spawn_wait(
        {"unshare", "-m", "/bin/sh", "-c", script, "sh", "HOME=" + dir.path(), XGJSETUP_BINARY},
        options);
    EXPECT_EQ(rc, 1);
    std::string text = read_file(err);
    EXPECT_NE(text.find("ERROR:\nxgjsetup can't open X display\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nxhost +si:localuser:root\nsu root\nexport DISPLAY=:0\n"),
              std::string::npos)
        << text;
    // The line that would let everyone in must not be printed. The newline in the search matters,
    // as the wanted line also begins with "xhost +".
    EXPECT_EQ(text.find("xhost +\n"), std::string::npos) << text;
}

} // namespace

namespace {

TEST_F(SetupDispatch, HelpOpensThePageAndTheBrowserChoiceIsSaved) {
    // A stand-in browser that records the page it was given.
    std::string browser = path("bin/browser");
    // The script writes its argument count and then the first argument. The expected "1" at the
    // end thus proves that the page came as a single argument and with nothing beside it.
    write_text_file(browser, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " + path("page") + "\n");
    chmod(browser.c_str(), 0755);
    os_object->set_browser(browser.c_str());
    // Without the page: a box says so and where it was looked for.
    os_object->set_doc_path(path("doc").c_str());
    std::string text;
    {
        auto box = std::make_unique<later>([&text] {
            GtkWidget* box = find_message_box();
            if (!box)
                return false;
            text = visible_texts(box);
            save_screenshot(box, "help_not_installed");
            click_button_labelled(box, "OK");
            return true;
        });
        gtk_button_clicked(GTK_BUTTON(button_widgets[BUTTON_SETUPHELP]));
        EXPECT_TRUE(box->acted());
    }
    EXPECT_NE(text.find("The help page is not installed"), std::string::npos) << text;
    EXPECT_NE(text.find(path("doc") + "/html/glimmerjet-4.html"), std::string::npos) << text;
    mkdir(path("doc").c_str(), 0755);
    mkdir(path("doc/html").c_str(), 0755);
    write_text_file(path("doc/html/glimmerjet-4.html"), "<html></html>");
    gtk_button_clicked(GTK_BUTTON(button_widgets[BUTTON_SETUPHELP]));
    std::string page;
    // The browser runs beside the program and the click doesn't wait for it, so its file is
    // polled, at most 200 times 10 ms or about two seconds. If it never comes, page stays empty
    // and the comparison fails.
    for (int i = 0; i < 200 && page.empty(); ++i) {
        g_usleep(10000);
        page = read_file(path("page"));
    }
    EXPECT_EQ(page, "1\n" + path("doc") + "/html/glimmerjet-4.html\n");

    // The help-browser window of the main window writes the choice.
    auto ok = press_in(WIN_INSTALL, "button_installok", [] {
        gtk_entry_set_text(GTK_ENTRY(entry_widgets[ENTRY_INSTALLBROWSER]), "firefox");
        // Stands for the Enter key in the entry, so that the typed command is taken before OK is
        // pressed.
        g_signal_emit_by_name(entry_widgets[ENTRY_INSTALLBROWSER], "activate");
    });
    gtk_button_clicked(GTK_BUTTON(button_widgets[BUTTON_SETUPSETUP]));
    EXPECT_TRUE(ok->acted());
    EXPECT_NE(read_file(path("etc/system.cfg")).find("GJBIN_BROWSER=firefox"), std::string::npos);
}

} // namespace
