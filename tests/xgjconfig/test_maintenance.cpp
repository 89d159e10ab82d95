// The Toolbox page end to end: the buttons run the maintenance functions
// through utility_class and the real drivers against the simulated Epson,
// Canon and HP printers (or a stand-in lpr for the jobs that go through the
// spooler); the dialogs are answered as a user does, and each form is saved
// as a screenshot.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/canon_sim.h"
#include "common/hp_sim.h"
#include "common/ieee_sim.h"
#include "common/sim_printer.h"
#include "common/xvfb_harness.h"
#include "config_fixture.h"
#include "drivers/pdrivecontrol.h"
#include "drivers/port.h"
#include "drivers/printer.h"
#include "drivers/utility.h"
#include "foundation/errors.h"
#include "maintenance.h"

namespace {

const std::string raw_header =
    "[Glimmerjet_Header_Start]\nGJHEADER=raw\n[Glimmerjet_Header_Stop]\n";
const std::string enter_remote("\x1b(R\x08\x00\x00REMOTE1", 13);

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// The visible entries' texts of a dialog.
std::vector<std::string> entry_texts(GtkWidget* dialog) {
    std::vector<std::string> out;
    for (GtkWidget* w : all_widgets(dialog))
        if (GTK_IS_ENTRY(w))
            out.push_back(gtk_entry_get_text(GTK_ENTRY(w)));
    return out;
}

std::vector<GtkWidget*> entries(GtkWidget* dialog) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* w : all_widgets(dialog))
        if (GTK_IS_ENTRY(w))
            out.push_back(w);
    return out;
}

bool has_text(const std::string& texts, const char* part) {
    return texts.find(part) != std::string::npos;
}

// A device access whose usb:// printers take their time over the device ID,
// as a switched-off printer keeps the kernel waiting; counts what it is
// asked.
class slow_usb_access : public port_device_access {
  public:
    explicit slow_usb_access(std::string node) : node_(std::move(node)) {}
    FILE* open_node(const char* path) override {
        ++opens;
        return port_device_access::open_node(path);
    }
    int device_id(int, unsigned char* buffer) override {
        ++id_requests;
        g_usleep(200 * 1000);
        std::memset(buffer, 0, 1024);
        return 0; // an empty answer: nothing matches
    }
    std::vector<std::string> usb_nodes() override { return {node_, node_}; }
    int opens = 0, id_requests = 0;

  private:
    std::string node_;
};

class MaintenanceTest : public config_fixture {
  protected:
    void SetUp() override {
        config_fixture::SetUp();
        bin_ = path("standin");
        mkdir(bin_.c_str(), 0755);
        write_text_file(bin_ + "/lpr", "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
                                       "cat \"$last\" >> \"$0.file\"\nexit 0\n");
        chmod((bin_ + "/lpr").c_str(), 0755);
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        port_class::set_device_access(nullptr);
        config_fixture::TearDown();
    }
    // One configuration of model on device, shown in the window.
    void start_on(const std::string& model, const std::string& device) {
        std::string s = section(1, "Printer", "printer", model);
        s.replace(s.find("/dev/lp0"), 8, device);
        write_system_cfg(s);
        start_program();
    }
    std::string job() {
        std::string j = read_file(bin_ + "/lpr.file");
        remove((bin_ + "/lpr.file").c_str());
        return j.compare(0, raw_header.size(), raw_header) == 0 ? j.substr(raw_header.size()) : j;
    }
    void press(const char* button) {
        gtk_button_clicked(GTK_BUTTON(widget(button)));
        flush();
    }
    // Screenshot of a dialog, then the click.
    dialog_script::step shoot_and_click(const std::string& name, const std::string& label) {
        return [name, label](GtkWidget* d) {
            EXPECT_NE(save_screenshot(d, name), "") << name;
            press_or_close(d, label.c_str());
        };
    }

    // Reads the level texts of the ink form, saves it, and goes on.
    static dialog_script::step read_levels(std::vector<std::string>* levels,
                                           const std::string& name) {
        return [levels, name](GtkWidget* d) {
            *levels = entry_texts(d);
            save_screenshot(d, name);
            press_or_close(d, "Continue");
        };
    }

    std::string bin_, old_path_;
};

TEST_F(MaintenanceTest, EpsonInkLevelsFromTheSimulatedPrinter) {
    // The R300 answers its status request over IEEE 1284.4: black 80 %,
    // cyan 50 %.
    // The binary status: its header, the length of the fields, the ink field.
    const std::string reply = std::string("@BDC ST2\r\n\x09\x00", 12) +
                              bytes({0x0F, 0x07, 0x03, 0x01, 0x00, 0x50, 0x03, 0x00, 0x32});
    sim_printer printer;
    ieee_peer peer(printer, [&](const std::string& m) {
        return m == bytes({'s', 't', 1, 0, 1}) ? reply : std::string();
    });
    start_on("Epson_Stylus_Photo_R300", printer.device_path());
    EXPECT_TRUE(gtk_widget_get_sensitive(widget("button_inkquantity")));
    EXPECT_TRUE(gtk_widget_get_visible(widget("Table_ChangeModule"))); // R300 changes cartridges

    // The R300 has two ink functions: the levels and the printer status.
    std::vector<std::string> levels;
    dialog_script script;
    script.then([](GtkWidget* d) {
        save_screenshot(d, "maint_ink_choice");
        press_or_close(d, "Ink levels");
    });
    script.then(read_levels(&levels, "maint_ink_epson"));
    press("button_inkquantity");
    ASSERT_EQ(script.texts.size(), 2u);
    EXPECT_TRUE(has_text(script.texts[0], "Please choose an option:")) << script.texts[0];
    EXPECT_TRUE(has_text(script.texts[1], "Ink Quantity:")) << script.texts[1];
    EXPECT_TRUE(has_text(script.texts[1], "|Black:|Cyan:|")) << script.texts[1];
    EXPECT_FALSE(has_text(script.texts[1], "Magenta:")); // absent
    EXPECT_EQ(levels, (std::vector<std::string>{"80%", "50%"}));

    // The printer falls silent: the time-out box (the driver's time-out
    // shortened for the test).
    driver_timeout_scope quick(100);
    printer.set_silent(true);
    dialog_script silent;
    silent.click("Ink levels");
    silent.then(shoot_and_click("maint_ink_timeout_epson", "OK"));
    press("button_inkquantity");
    ASSERT_EQ(silent.texts.size(), 2u);
    EXPECT_TRUE(has_text(silent.texts[1], "Printer timeout!")) << silent.texts[1];
}

TEST_F(MaintenanceTest, EpsonAlignmentRunsItsFormsToTheEnd) {
    start_on("Epson_Stylus_Photo_R300", "/dev/null");
    dialog_script script;
    script.click("Continue"); // two pages of paper
    script.click("OK");       // wait until printed
    script.then([](GtkWidget* d) {
        std::vector<GtkWidget*> e = entries(d);
        ASSERT_EQ(e.size(), 3u);
        save_screenshot(d, "maint_align_epson");
        gtk_entry_set_text(GTK_ENTRY(e[0]), "9");
        gtk_entry_set_text(GTK_ENTRY(e[1]), "99"); // above 15
        gtk_entry_set_text(GTK_ENTRY(e[2]), "14");
        press_or_close(d, "Continue");
    });
    script.then([](GtkWidget* d) {
        std::vector<GtkWidget*> e = entries(d);
        ASSERT_EQ(e.size(), 3u);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(e[1])), ""); // the bad one emptied
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(e[0])), "9");
        gtk_entry_set_text(GTK_ENTRY(e[1]), "11");
        press_or_close(d, "Continue");
    });
    script.then(shoot_and_click("maint_align_done", "OK"));
    press("button_setalignment");
    ASSERT_EQ(script.texts.size(), 5u);
    EXPECT_TRUE(has_text(script.texts[0], "two pages of paper")) << script.texts[0];
    // Rows without a label: line numbers with their letters.
    EXPECT_TRUE(has_text(script.texts[2], "|line no. 1 (A) [8...15]|line no. 2 (B) [8...15]|"))
        << script.texts[2];
    EXPECT_TRUE(has_text(script.texts[3], "Invalid Entry!")) << script.texts[3];
    EXPECT_TRUE(has_text(script.texts[4], "check the alignment")) << script.texts[4];
    EXPECT_EQ(control_status[CS_DONE], 1);
    const std::string values = bytes({'D', 'A', 4, 0, 0, 0, 0, 9}) +
                               bytes({'D', 'A', 4, 0, 0, 1, 0, 11}) +
                               bytes({'D', 'A', 4, 0, 0, 2, 0, 14});
    EXPECT_NE(job().find(values), std::string::npos);
}

TEST_F(MaintenanceTest, TestPageOffersAListAndDecliningRunsNothing) {
    start_on("Epson_Stylus_Photo_R300", "/dev/null");
    dialog_script script;
    script.then([](GtkWidget* d) {
        save_screenshot(d, "maint_testpage_list");
        std::vector<std::string> names;
        for (GtkWidget* w : all_widgets(d))
            if (GTK_IS_BUTTON(w))
                names.push_back(gtk_button_get_label(GTK_BUTTON(w)));
        EXPECT_GE(names.size(), 4u); // three generic pages and Cancel at least
        EXPECT_LE(names.size(), 16u);
        click_button(d, names[0].c_str());
    });
    script.click("Cancel"); // the paper question
    press("button_testpage");
    EXPECT_EQ(script.done(), 2u);
    EXPECT_FALSE(file_exists(bin_ + "/lpr.file"));

    // The nozzle check: question, job, hint.
    dialog_script nozzle;
    nozzle.then(shoot_and_click("maint_nozzle_question", "Continue"));
    nozzle.then(shoot_and_click("maint_nozzle_hint", "OK"));
    press("button_nozzlecheck");
    ASSERT_EQ(nozzle.texts.size(), 2u);
    EXPECT_TRUE(has_text(nozzle.texts[1], "missing lines")) << nozzle.texts[1];
    EXPECT_NE(job().find("NC"), std::string::npos);
}

TEST_F(MaintenanceTest, AJobTheSpoolerRefusesShowsNoSuccessHint) {
    start_on("Epson_Stylus_Photo_R300", "/dev/null");
    // The queue rejects jobs: the spooler command fails.
    write_text_file(bin_ + "/lpr", "#!/bin/sh\necho 'lpr: queue is rejecting jobs' >&2\nexit 1\n");
    const struct {
        const char* button;
        const char* hint; // the success hint, which must not be shown
    } cases[] = {{"button_nozzlecheck", "missing lines"},
                 {"button_cleanpheads", "check the result of cleaning"},
                 {"button_testpage", "print quality is bad"}};
    for (const auto& c : cases) {
        dialog_script script;
        if (std::strcmp(c.button, "button_testpage") == 0)
            script.then([](GtkWidget* d) {
                for (GtkWidget* w : all_widgets(d))
                    if (GTK_IS_BUTTON(w)) {
                        gtk_button_clicked(GTK_BUTTON(w)); // the first test page
                        return;
                    }
            });
        script.click("Continue");
        script.then(shoot_and_click(std::string("maint_refused_") + (c.button + 7), "OK"));
        press(c.button);
        ASSERT_GE(script.texts.size(), 2u) << c.button;
        const std::string& last = script.texts.back();
        EXPECT_FALSE(has_text(last, c.hint)) << c.button << ": " << last;
        EXPECT_TRUE(has_text(last, "Nothing was printed")) << c.button << ": " << last;
        EXPECT_TRUE(has_text(last, "glimmerjet.log")) << c.button << ": " << last;
    }
    // Each line of the submit path is a line of its own in the log.
    std::string log = log_text();
    size_t at = log.find("lpr -l -Pprinter ");
    ASSERT_NE(at, std::string::npos) << log;
    size_t end = log.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(log.substr(at, end - at).find("ERROR"), std::string::npos) << log.substr(at, end - at);
}

TEST_F(MaintenanceTest, InkLevelsOfAPrinterBehindTheSpoolerAreAnInformation) {
    std::string s = section(1, "Printer", "printer", "Epson_Stylus_Photo_R300");
    s.replace(s.find("Port=\"device\""), 13, "Port=\"file\"");
    write_system_cfg(s);
    start_program();
    bool info_icon = false;
    dialog_script script;
    script.click("Ink levels");
    script.then([&](GtkWidget* d) {
        // The information icon, not the attention icon.
        for (GtkWidget* w : all_widgets(d))
            if (GTK_IS_IMAGE(w)) {
                GdkPixmap* pixmap = nullptr;
                gtk_image_get_pixmap(GTK_IMAGE(w), &pixmap, nullptr);
                GtkWidget* info = config_dialog.create_icon(gtkdialog_class::icon_info);
                GdkPixmap* info_pixmap = nullptr;
                gtk_image_get_pixmap(GTK_IMAGE(info), &info_pixmap, nullptr);
                info_icon = pixmap && pixmap == info_pixmap;
                g_object_ref_sink(info);
                gtk_widget_destroy(info);
                g_object_unref(info);
            }
        save_screenshot(d, "maint_ink_not_local");
        press_or_close(d, "OK");
    });
    press("button_inkquantity");
    ASSERT_EQ(script.texts.size(), 2u);
    EXPECT_TRUE(has_text(script.texts[1], "only available for local printers")) << script.texts[1];
    EXPECT_TRUE(info_icon);
    std::string log = log_text();
    EXPECT_NE(log.find("no local printer"), std::string::npos) << log;
    EXPECT_EQ(log.find("FATAL ERROR"), std::string::npos) << log;
}

TEST_F(MaintenanceTest, CanonInkLevelsAndTankExchangeInTwoSteps) {
    // The sample Canon with an ink tank exchange.
    std::string gjp = read_file(path("share/printers/Canon_PIXMA_iP4000.gjp"));
    write_text_file(path("share/printers/Canon_PIXMA_iP4000.gjp"),
                    gjp + "\n[Control7]\nName=\"Change ink tank\"\nType=CHANGEINK\n");
    sim_printer printer;
    canon_peer peer(printer);
    peer.set_status_reply("PID:iP4000;CHD:BK,CL;DWS:1511,1561;CIR:Y=40,M=0,C=100,K=55;");
    start_on("Canon_PIXMA_iP4000", printer.device_path());
    EXPECT_TRUE(gtk_widget_get_visible(widget("Table_ChangeModule")));

    std::vector<std::string> levels;
    dialog_script ink;
    ink.then(read_levels(&levels, "maint_ink_canon"));
    press("button_inkquantity");
    EXPECT_EQ(levels, (std::vector<std::string>{"55%", "100%", "empty", "40%"}));

    dialog_script change;
    change.then(shoot_and_click("maint_change_question", "Continue"));
    change.then(shoot_and_click("maint_change_exchange", "Continue"));
    change.then(shoot_and_click("maint_change_finished", "OK"));
    press("button_changemodule");
    ASSERT_EQ(change.texts.size(), 3u);
    EXPECT_TRUE(has_text(change.texts[0], "Change ink tank:")) << change.texts[0];
    EXPECT_TRUE(has_text(change.texts[1], "Please exchange the cartridge")) << change.texts[1];
    EXPECT_TRUE(has_text(change.texts[2], "Change cartridge: finished.")) << change.texts[2];
    EXPECT_EQ(control_status[CS_STATE], CSSTATE_CHANGED);
    EXPECT_NE(job().find(canon_bjl_block("@ChangeTank=Color\n")), std::string::npos);

    // Aborted at the exchange: still the closing box.
    dialog_script abort;
    abort.click("Continue");
    abort.click("Cancel");
    abort.click("OK");
    press("button_changemodule");
    ASSERT_EQ(abort.texts.size(), 3u);
    EXPECT_TRUE(has_text(abort.texts[2], "Change cartridge: finished.")) << abort.texts[2];
}

TEST_F(MaintenanceTest, HpInkLevelsAndTheFunctionsItLacks) {
    hp_sim sim;
    sim.set_device_id("MFG:HP;MDL:DeskJet 970C;CMD:PCL,PJL;VSTATUS:$0B0,ff,DN,I,KP060,CP025;");
    start_on("HP_DeskJet_970C", hp_sim::node());
    EXPECT_FALSE(gtk_widget_get_visible(widget("Table_ChangeModule")));
    std::vector<std::string> levels;
    dialog_script ink;
    ink.then(read_levels(&levels, "maint_ink_hp"));
    press("button_inkquantity");
    EXPECT_EQ(levels, (std::vector<std::string>{"60%", "25%", "25%", "25%"}));

    // A printer that gives no device ID: the time-out box, no levels.
    std::string cfg = read_file(system_cfg_path());
    ASSERT_EQ(config_prefs->set_item_strval(GJI_PORTNAME, sim.printer().device_path().c_str()), 0);
    config_prefs->store_config(1);
    dialog_script silent;
    silent.then(shoot_and_click("maint_ink_timeout", "OK"));
    press("button_inkquantity");
    ASSERT_EQ(silent.texts.size(), 1u);
    EXPECT_TRUE(has_text(silent.texts[0], "Printer timeout!")) << silent.texts[0];

    // This description has no alignment function: the button is greyed.
    EXPECT_FALSE(gtk_widget_get_sensitive(widget("button_setalignment")));
    EXPECT_TRUE(gtk_widget_get_sensitive(widget("button_cleanpheads")));
}

TEST_F(MaintenanceTest, InkLevelRowsAndTexts) {
    ink_table_class table;
    table.rows = 0;
    load_config_texts(nullptr);
    add_ink_row(&table, "Black:", 523);
    add_ink_row(&table, "Cyan:", INKLEVEL_ABSENT);
    add_ink_row(&table, "Magenta:", INKLEVEL_OK);
    add_ink_row(&table, "Yellow:", INKLEVEL_VERYLOW);
    add_ink_row(&table, "A very long ink label that does not fit", 0);
    ASSERT_EQ(table.rows, 4);
    EXPECT_STREQ(table.level[0], "52%");
    EXPECT_STREQ(table.level[1], "ok");
    EXPECT_STREQ(table.level[2], "very low");
    EXPECT_STREQ(table.level[3], "empty");
    EXPECT_EQ(std::strlen(table.label[3]), static_cast<size_t>(ink_text_length));
}

// A printer on a usb:// URI that keeps the ID request waiting: switching
// rows must not probe it (each probe waits for every node); the action
// probes once.
TEST_F(MaintenanceTest, RowSwitchesDoNotProbeASilentPrinter) {
    sim_printer printer;
    printer.set_silent(true);
    slow_usb_access access(printer.device_path());
    port_class::set_device_access(&access);
    std::string two = section(1, "One", "one", "Epson_Stylus_Photo_R300") +
                      section(2, "Two", "two", "Epson_Stylus_Photo_R300");
    size_t at;
    while ((at = two.find("/dev/lp0")) != std::string::npos)
        two.replace(at, 8, "usb://EPSON/Stylus%20Photo%20R300");
    write_system_cfg(two);

    auto started = std::chrono::steady_clock::now();
    start_program();
    for (int i = 0; i < 4; ++i)
        gtk_clist_select_row(GTK_CLIST(widget("clist_Config")), i % 2 == 0 ? 1 : 0, -1);
    double refresh_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    EXPECT_EQ(access.id_requests, 0);
    EXPECT_EQ(access.opens, 0);
    EXPECT_TRUE(gtk_widget_get_sensitive(widget("button_inkquantity")));

    // What one probe costs on this printer (the time every row switch took
    // before): measured, not asserted.
    started = std::chrono::steady_clock::now();
    control_object->open(config_prefs);
    control_object->select_config(0);
    control_object->close();
    double probe_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    EXPECT_EQ(access.id_requests, 2);
    RecordProperty("start_and_four_row_switches_ms", static_cast<int>(refresh_ms));
    RecordProperty("one_probe_ms", static_cast<int>(probe_ms));
    std::printf("start and four row switches: %.0f ms; one probe of the silent printer: %.0f ms\n",
                refresh_ms, probe_ms);
}

} // namespace

namespace {

// A driver that publishes what the test sets and never says it is done
// (or, with rows, asks for values once and is done after them).
struct scripted_driver_state {
    int calls = 0;
    int rows = 0; // > 0: first call asks for values in this many rows
} scripted;

class scripted_driver : public printer_class {
  protected:
    int driver_control() override {
        ++scripted.calls;
        controlstatus& st = *status_;
        if (scripted.rows > 0 && scripted.calls == 1) {
            st[CS_STATE] = CSSTATE_ENTERVALUES;
            st[CS_DONE] = 0;
            st[CS_NUMROWS] = scripted.rows;
            for (int i = 0; i < 16; ++i) {
                st[CS_ROWLABEL + i] = 'A' + i;
                st[CS_ROWMIN + i] = 1;
                st[CS_ROWMAX + i] = 9;
            }
            return 0;
        }
        st[CS_STATE] = CSSTATE_PRINTED;
        st[CS_DONE] = scripted.rows > 0 ? 1 : 0;
        return 0;
    }
};
printer_class* make_scripted() {
    return new scripted_driver;
}

class AlignmentBoundTest : public MaintenanceTest {
  protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        scripted = scripted_driver_state();
        ASSERT_EQ(pdrivecontrol_class::set_module_factory("Epson", make_scripted, &saved_), 0);
        start_on("Epson_Stylus_Photo_R300", "/dev/null");
    }
    void TearDown() override {
        pdrivecontrol_class::set_module_factory("Epson", saved_);
        MaintenanceTest::TearDown();
    }
    driver_factory saved_ = nullptr;
};

TEST_F(AlignmentBoundTest, ADriverThatNeverFinishesIsLeftAfterTheBound) {
    dialog_script script;
    script.click("Continue");
    script.then(shoot_and_click("maint_align_not_finished", "OK")); // the closing message
    press("button_setalignment");
    EXPECT_EQ(scripted.calls, max_alignment_steps);
    ASSERT_EQ(script.texts.size(), 2u);
    // Not finished: the closing message says so.
    EXPECT_FALSE(has_text(script.texts[1], "Alignment finished")) << script.texts[1];
    EXPECT_TRUE(has_text(script.texts[1], "was not finished")) << script.texts[1];
    EXPECT_NE(log_text().find("did not finish"), std::string::npos);
}

TEST_F(AlignmentBoundTest, AtMostSixteenRowsAreAsked) {
    scripted.rows = 40;
    size_t shown = 0;
    dialog_script script;
    script.click("Continue");
    script.click("OK");
    script.then([&](GtkWidget* d) {
        std::vector<GtkWidget*> e = entries(d);
        shown = e.size();
        for (GtkWidget* w : e)
            gtk_entry_set_text(GTK_ENTRY(w), "5");
        save_screenshot(d, "maint_align_sixteen_rows");
        press_or_close(d, "Continue");
    });
    script.click("OK");
    press("button_setalignment");
    EXPECT_EQ(shown, 16u);
    EXPECT_EQ(scripted.calls, 2);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(control_status[CS_VALUES + i], 5);
}

} // namespace
