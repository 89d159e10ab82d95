// The printer list against a private CUPS server: rows, default mark and
// status icons; states changed from outside with the real CUPS tools and
// read after a tick of the status timer; queues whose status cannot be read.
#include <gtk/gtk.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "foundation/os.h"
#include "settings/prefs.h"
#include "spooler/ipp_request.h"
#include "setup_fixture.h"
#include "setup_state.h"

namespace {

class SetupPrinterList : public setup_cups_fixture {
  protected:
    GtkWidget* list() { return clist_widgets[CLIST_PRINTER]; }
    void tick() {
        settle();
        status_timer(nullptr);
    }
    std::string status_line() { return gtk_label_get_text(GTK_LABEL(label_widgets[6])); }
    bool active(int check) {
        return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check_widgets[check]));
    }
    void select_row(int row) {
        gtk_clist_select_row(GTK_CLIST(list()), row, 0);
        settle();
    }
    // A job that stays printing: the queue's device becomes the socket
    // backend that never takes its data.
    void make_busy(const std::string& queue) {
        int rc = 0;
        std::string out = client({"lpadmin", "-p", queue, "-v", "socket://127.0.0.1:9"}, &rc);
        ASSERT_EQ(rc, 0) << out;
        out = client({"lp", "-d", queue, "-o", "raw", "/etc/hostname"}, &rc);
        ASSERT_EQ(rc, 0) << out;
        for (int i = 0; i < 200; ++i) {
            if (client({"lpstat", "-p", queue}).find("now printing") != std::string::npos)
                return;
            g_usleep(20000);
        }
        ADD_FAILURE() << "the job did not start: " << client({"lpstat", "-p", queue, "-o"});
    }
};

TEST_F(SetupPrinterList, RowsShowTheQueuesWithDefaultAndIcons) {
    make_queues({"office", "photo", "draft"}, 1);
    open_main_window();
    ASSERT_EQ(GTK_CLIST(list())->rows, 3) << setup_prefs->get_num_temp_configs() << " " << show_all;
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(cell_text(list(), r, 0), std::to_string(r));
        EXPECT_EQ(cell_text(list(), r, 1), r == 1 ? ">" : "") << r;
    }
    EXPECT_EQ(cell_text(list(), 0, 2), "office");
    EXPECT_EQ(cell_text(list(), 0, 3), "Sample_office");
    EXPECT_FALSE(cell_text(list(), 0, 5).empty());
    EXPECT_NE(cell_text(list(), 0, 6).find("office.prn"), std::string::npos)
        << cell_text(list(), 0, 6);
    // Under CUPS the hidden index and the spool directory are not shown.
    EXPECT_FALSE(GTK_CLIST(list())->column[0].visible);
    EXPECT_FALSE(GTK_CLIST(list())->column[7].visible);
    EXPECT_TRUE(GTK_CLIST(list())->column[4].visible);
    // The icons come from the installation's data directory.
    EXPECT_TRUE(cell_has_pixmap(list(), 0, 4)) << pixmap_dir;
    EXPECT_EQ(cell_text(list(), 0, 4), "0");
    EXPECT_EQ(selected_config, 1);
    EXPECT_EQ(status_line(), "Started - Accepting Jobs - 0 Jobs");
    EXPECT_TRUE(active(CHECK_SETUPSTART));
    EXPECT_TRUE(active(CHECK_SETUPACCEPT));
    EXPECT_TRUE(gtk_widget_get_visible(frame_widgets[0]));
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_cups");
    EXPECT_EQ(clipped_labels(setup_windows[WIN_SETUP]), "");
    // The same in German.
    use_language("de");
    put_setup_window();
    EXPECT_EQ(status_line(), "Gestartet - Nimmt Aufträge an - 0 Aufträge");
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_cups_de");
    EXPECT_EQ(clipped_labels(setup_windows[WIN_SETUP]), "");
    use_language("en");
}

TEST_F(SetupPrinterList, ShowAllAppendsForeignQueuesInGrey) {
    make_queues({"office", "photo"});
    int rc = 0;
    // A queue made outside the package, with a PPD of another maker.
    std::string out = client({"lpadmin", "-p", "foreign", "-v", "file:/dev/null", "-P",
                              GJ_TEST_DATA_DIR "/foreign.ppd", "-E"},
                             &rc);
    ASSERT_EQ(rc, 0) << out;
    open_main_window();
    EXPECT_EQ(GTK_CLIST(list())->rows, 2);
    EXPECT_EQ(row_of("foreign"), -1);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_widgets[TOGGLE_SETUPSHOW]), TRUE);
    settle();
    ASSERT_EQ(GTK_CLIST(list())->rows, 3) << setup_prefs->get_num_temp_configs() << " " << show_all;
    int row = row_of("foreign");
    EXPECT_EQ(row, 2) << "after the stored configurations";
    GtkCListRow* r = static_cast<GtkCListRow*>(g_list_nth_data(GTK_CLIST(list())->row_list, row));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->fg_set);
    EXPECT_EQ(r->foreground.red, 40000);
    GtkCListRow* stored =
        static_cast<GtkCListRow*>(g_list_nth_data(GTK_CLIST(list())->row_list, 0));
    EXPECT_FALSE(stored->fg_set);
    // Selecting it makes the status frame insensitive; Edit does nothing.
    select_row(row);
    EXPECT_EQ(foreign_row, 1);
    EXPECT_FALSE(gtk_widget_get_sensitive(frame_widgets[0]));
    EXPECT_EQ(status_line(), "");
    EXPECT_EQ(edit_selected(), 0);
    dispatch_event(WIN_SETUP, KIND_POPUP, 0, 1, nullptr); // popup Edit
    EXPECT_FALSE(gtk_widget_get_visible(setup_windows[WIN_ADMIN]));
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_cups_showall");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_widgets[TOGGLE_SETUPSHOW]), FALSE);
    EXPECT_EQ(GTK_CLIST(list())->rows, 2);
}

TEST_F(SetupPrinterList, OutsideChangesShowAfterATick) {
    make_queues({"office", "photo", "draft"});
    open_main_window();
    select_row(row_of("photo"));
    ASSERT_EQ(selected_config, 1);

    int rc = 0;
    client({"cupsdisable", "photo"}, &rc);
    ASSERT_EQ(rc, 0);
    client({"cupsreject", "draft"}, &rc);
    ASSERT_EQ(rc, 0);
    // Nothing changes before the timer reads the spooler.
    EXPECT_TRUE(active(CHECK_SETUPSTART));
    tick();
    EXPECT_EQ(status_line(), "Stopped - Accepting Jobs - 0 Jobs");
    EXPECT_FALSE(active(CHECK_SETUPSTART));
    EXPECT_TRUE(active(CHECK_SETUPACCEPT));
    // Setting the check box from the refresh did not start the queue again.
    EXPECT_NE(client({"lpstat", "-p", "photo"}).find("disabled"), std::string::npos);

    select_row(row_of("draft"));
    EXPECT_EQ(status_line(), "Started - Rejecting Jobs - 0 Jobs");
    EXPECT_FALSE(active(CHECK_SETUPACCEPT));
    EXPECT_NE(client({"lpstat", "-a", "draft"}).find("not accepting"), std::string::npos);
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_cups_states");
}

TEST_F(SetupPrinterList, PrintingCountIsTheNumberOfPrintingQueues) {
    make_queues({"office", "photo", "draft"});
    make_busy("photo");
    open_main_window();
    select_row(row_of("photo"));
    tick();
    EXPECT_EQ(printing_count, 1);
    EXPECT_NE(status_line().find("Printing - Accepting Jobs - 1 Jobs"), std::string::npos)
        << status_line();
    // Rejecting from outside changes a check box during the refresh; its
    // signal must neither act on the queue nor count the queue again.
    int rc = 0;
    client({"cupsreject", "photo"}, &rc);
    ASSERT_EQ(rc, 0);
    tick();
    EXPECT_EQ(printing_count, 1);
    EXPECT_FALSE(active(CHECK_SETUPACCEPT));
    EXPECT_NE(client({"lpstat", "-a", "photo"}).find("not accepting"), std::string::npos);
    EXPECT_NE(status_line().find("Printing - Rejecting Jobs - 1 Jobs"), std::string::npos)
        << status_line();
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_cups_printing");
}

TEST_F(SetupPrinterList, ClickingTheCheckBoxesChangesTheQueue) {
    make_queues({"office", "photo"});
    open_main_window();
    select_row(row_of("office"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check_widgets[CHECK_SETUPSTART]), FALSE);
    EXPECT_NE(client({"lpstat", "-p", "office"}).find("disabled"), std::string::npos);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check_widgets[CHECK_SETUPACCEPT]), FALSE);
    EXPECT_NE(client({"lpstat", "-a", "office"}).find("not accepting"), std::string::npos);
    EXPECT_EQ(status_line(), "Stopped - Rejecting Jobs - 0 Jobs");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check_widgets[CHECK_SETUPSTART]), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check_widgets[CHECK_SETUPACCEPT]), TRUE);
    std::string state = client({"lpstat", "-p", "office", "-a", "office"});
    EXPECT_NE(state.find("enabled"), std::string::npos) << state;
    EXPECT_NE(state.find("office accepting"), std::string::npos) << state;
    // The other queue was left alone.
    EXPECT_NE(client({"lpstat", "-p", "photo"}).find("enabled"), std::string::npos);
}

TEST_F(SetupPrinterList, UnreadableStatusIsShownAndNothingIsDropped) {
    make_queues({"office", "photo", "draft"});
    open_main_window();
    std::string before = read_file(path("etc/glimmerjet.cfg"));
    select_row(row_of("photo"));
    int rc = 0;
    client({"lpadmin", "-x", "photo"}, &rc);
    ASSERT_EQ(rc, 0);
    client({"cupsdisable", "draft"}, &rc);
    tick();
    int photo = row_of("photo");
    ASSERT_GE(photo, 0) << "the row stays";
    EXPECT_EQ(cell_text(list(), photo, 4), "Status unknown");
    EXPECT_EQ(status_line(), "Status unknown");
    // The refresh went on with the rows after it.
    select_row(row_of("draft"));
    EXPECT_EQ(status_line(), "Stopped - Accepting Jobs - 0 Jobs");
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_cups_unknown");

    // The server goes away altogether.
    cupsd->stop();
    tick();
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(cell_text(list(), r, 4), "Status unknown") << r;
    EXPECT_EQ(setup_prefs->get_num_configs(), 3);
    EXPECT_EQ(read_file(path("etc/glimmerjet.cfg")), before);
}

TEST_F(SetupPrinterList, UnknownStatusAndTheDefaultMarkFitAndAreExplained) {
    make_queues({"office", "photo"});
    open_main_window();
    // The status becomes unknown after the list was filled.
    cupsd->stop();
    for (const char* language : {"en", "de"}) {
        if (std::string(language) == "de") {
            use_language(language);
            put_setup_window();
        }
        tick();
        GtkCList* clist = GTK_CLIST(list());
        std::string unknown = setup_text(STRING_STATUS_UNKNOWN);
        ASSERT_EQ(cell_text(list(), 0, 4), unknown);
        PangoLayout* layout = gtk_widget_create_pango_layout(list(), unknown.c_str());
        int width = 0;
        pango_layout_get_pixel_size(layout, &width, nullptr);
        g_object_unref(layout);
        EXPECT_GE(clist->column[4].width, width) << language << ": the text is cut";
        save_screenshot(setup_windows[WIN_SETUP], std::string("window_setup_unknown_") + language);
        // The ">" column explains itself.
        GtkTooltipsData* tip = gtk_tooltips_data_get(clist->column[1].button);
        ASSERT_NE(tip, nullptr) << language;
        EXPECT_NE(std::string(tip->tip_text).find(">"), std::string::npos) << tip->tip_text;
    }
}

TEST_F(SetupPrinterList, AQueueNotWrittenYetIsLoggedOnceNotOnEveryTick) {
    make_queues({"office"});
    open_main_window();
    int index = -1;
    ASSERT_EQ(setup_prefs->new_config(0, -1, &index), 0);
    setup_prefs->set_item_strval(GJI_SHORT, "hpclone");
    setup_prefs->store_config(1);
    put_setup_window();
    for (int i = 0; i < 4; ++i)
        tick();
    std::string log = log_text();
    size_t first = log.find("no queue hpclone");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("no queue hpclone", first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("no queue office"), std::string::npos) << log;
}

TEST_F(SetupPrinterList, TimerWaitsForModalWindowsAndPendingEvents) {
    make_queues({"office"});
    open_main_window();
    int rc = 0;
    client({"cupsdisable", "office"}, &rc);
    // Inside a modal window's loop (main level 2) the timer does nothing.
    later nested([] {
        if (gtk_main_level() < 2)
            return false;
        status_timer(nullptr);
        gtk_main_quit();
        return true;
    });
    later outer([] {
        gtk_main();
        gtk_main_quit();
        return true;
    });
    gtk_main();
    EXPECT_TRUE(active(CHECK_SETUPSTART)) << "no status read at main level 2";
    tick();
    EXPECT_FALSE(active(CHECK_SETUPSTART));
}

// The longest time the main loop was held between two beats.
struct heartbeat {
    gint64 last = g_get_monotonic_time();
    gint64 longest = 0;
    static gboolean beat(gpointer self) {
        auto* h = static_cast<heartbeat*>(self);
        gint64 now = g_get_monotonic_time();
        h->longest = std::max(h->longest, now - h->last);
        h->last = now;
        return TRUE;
    }
};

// The status timer's refresh, counted. (The timer itself also waits while
// any other source is due, which the beat of the test makes likely.)
int status_ticks = 0;
gboolean counted_status_refresh(gpointer) {
    ++status_ticks;
    update_status(1);
    return TRUE;
}

TEST_F(SetupPrinterList, WindowAnswersWhileTheServerIsStopped) {
    make_queues({"office", "photo"});
    open_main_window();
    select_row(row_of("office"));
    ipp_set_timeouts(100, 400);
    cupsd->pause();
    // No input grab that an earlier test of this process left (a combo's
    // list still up) takes the click.
    GtkWindowGroup* group = gtk_window_get_group(GTK_WINDOW(setup_windows[WIN_SETUP]));
    while (GtkWidget* grab = gtk_window_group_get_current_grab(group))
        gtk_grab_remove(grab);

    // The program's loop with its status timer at a short period, a click
    // on the other row once the timer has read and found the server
    // silent, the loop's longest hold measured all along.
    heartbeat hb;
    guint beat = g_timeout_add(25, heartbeat::beat, &hb);
    status_ticks = 0;
    guint timer = g_timeout_add(50, counted_status_refresh, nullptr);
    int photo = row_of("photo");
    later click(
        [&] {
            if (status_ticks < 5 || cell_text(list(), 0, 4) != "Status unknown")
                return false;
            // A press and release on the row, queued as the X server's
            // events are: the loop must take them between its ticks.
            GtkCList* clist = GTK_CLIST(list());
            int y = photo * (clist->row_height + 1) + clist->row_height / 2;
            for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
                GdkEvent* event = gdk_event_new(type);
                event->button.window = GDK_WINDOW(g_object_ref(clist->clist_window));
                event->button.send_event = TRUE;
                event->button.time = GDK_CURRENT_TIME;
                event->button.x = 20;
                event->button.y = y;
                event->button.button = 1;
                event->button.device = gdk_device_get_core_pointer();
                gdk_event_put(event);
                gdk_event_free(event);
            }
            return true;
        },
        "the status timer");
    later clicked(
        [&] {
            if (!click.acted() || selected_config != photo)
                return false;
            gtk_main_quit();
            return true;
        },
        "the click on the row");
    gtk_main();
    EXPECT_TRUE(clicked.acted());
    EXPECT_EQ(selected_config, photo);
    EXPECT_GE(status_ticks, 5);
    EXPECT_LT(hb.longest, 1000 * 1000) << "the loop was held for " << hb.longest / 1000 << " ms";
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(cell_text(list(), r, 4), "Status unknown") << r;
    EXPECT_EQ(status_line(), "Status unknown");
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_cups_stopped");

    // Closing the window ends the program while the timer goes on reading.
    EXPECT_TRUE(ends_main_loop([] { close_by_window_manager(setup_windows[WIN_SETUP]); }));
    g_source_remove(timer);
    g_source_remove(beat);

    // Once the server answers again the list shows the queues' states.
    cupsd->resume();
    for (int i = 0; i < 250 && cell_text(list(), photo, 4) == "Status unknown"; ++i) {
        g_usleep(20000);
        tick();
    }
    EXPECT_EQ(cell_text(list(), photo, 4), "0");
    EXPECT_EQ(status_line(), "Started - Accepting Jobs - 0 Jobs");
    ipp_set_timeouts(0, 0);
}

void record_label(GObject* label, GParamSpec*, gpointer texts) {
    static_cast<std::vector<std::string>*>(texts)->push_back(
        gtk_label_get_text(GTK_LABEL(label)));
}

TEST_F(SetupPrinterList, QueueChangeOnAStoppedServerSaysItWaitsAndEndsInTheStatedTime) {
    make_queues({"office"});
    open_main_window();
    select_row(row_of("office"));
    ipp_set_timeouts(100, 400);
    std::vector<std::string> shown;
    gulong watch = g_signal_connect(label_widgets[7], "notify::label", G_CALLBACK(record_label),
                                    &shown);
    cupsd->pause();
    // 400 ms for the request and the library's own waits: at most 3 s,
    // then the box that says so.
    gint64 start = g_get_monotonic_time();
    gint64 took = -1;
    std::string box_text;
    later box(
        [&] {
            GtkWidget* b = find_message_box();
            if (!b)
                return false;
            took = g_get_monotonic_time() - start;
            box_text = visible_texts(b);
            save_screenshot(b, "window_setup_queue_timeout_box");
            click_button_labelled(b, "OK");
            return true;
        },
        "the time-out box");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check_widgets[CHECK_SETUPSTART]), FALSE);
    g_signal_handler_disconnect(label_widgets[7], watch);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "Waiting for the CUPS server (at most 3 seconds)...");
    EXPECT_TRUE(box.acted());
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 3 * 1000 * 1000);
    EXPECT_NE(box_text.find("The CUPS server did not answer within 3 seconds."),
              std::string::npos)
        << box_text;
    EXPECT_EQ(status_line(), "Status unknown");
    cupsd->resume();
    ipp_set_timeouts(0, 0);
}

} // namespace
