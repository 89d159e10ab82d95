// The maintenance control: the entry list, test pages through the spooler
// with stand-in lp/lpr/gjprint programs that record their arguments and
// input, driver entries on a temporary file or the simulated printer, the
// status page and the calibration pipeline.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/sim_printer.h"
#include "common/test_spooler.h"
#include "drivers/pdrivecontrol.h"
#include "drivers/printer.h"
#include "drivers/utility.h"
#include "foundation/os.h"
#include "foundation/spawn.h"
#include "settings/prefs.h"

namespace {

const char* const raw_header =
    "[Glimmerjet_Header_Start]\nGJHEADER=raw\n[Glimmerjet_Header_Stop]\n";

// A driver standing in for the Epson module: answers the entry with a fixed
// command stream, asks the printer for its status on local-port entries.
class stand_in_epson : public printer_class {
  protected:
    int driver_control() override {
        put_bytes("EPSON-CMD", 9);
        int rc = write_buffer(0);
        if (rc == 0 && control_.type == CONTROL_INK) {
            rc = port_flush(0);
            char reply[16] = {0};
            if (rc == 0 && read_exact(reply, 4) != 4)
                rc = ERR_TIMEOUT;
            (*status_)[CS_INK_BLACK] = atoi(reply);
        }
        (*status_)[CS_DONE] = 1;
        (*status_)[CS_STATE] = control_.type == CONTROL_INK ? CSSTATE_READY : CSSTATE_PRINTED;
        return rc;
    }
};
printer_class* make_epson() {
    return new stand_in_epson;
}

class UtilityTest : public settings_fixture {
  protected:
    void SetUp() override {
        settings_fixture::SetUp();
        pdrivecontrol_class::set_module_factory("Epson", make_epson, &saved_epson_);
        // Stand-ins first on PATH: each records its arguments (one a line,
        // a call ended by "--"), and lp/lpr keep a copy of the file they got.
        bin_ = path("standin");
        mkdir(bin_.c_str(), 0755);
        mkdir(path("share/lib").c_str(), 0755);
        const std::string record = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> "
                                   "\"$0.args\"; echo -- >> \"$0.args\"\n";
        for (const char* spooler : {"lp", "lpr"})
            script(bin_ + "/" + spooler,
                   record + "for last in \"$@\"; do :; done\ncat \"$last\" > \"$0.file\"\n"
                            "[ -e \"$0.fail\" ] && exit 3\nexit 0\n");
        script(bin_ + "/gjprint",
               record + "cat > /dev/null\necho GJPRINT-PAGE\necho gjprint-diagnostics >&2\n"
                        "[ -e \"$0.fail\" ] && exit 1\nexit 0\n");
        script(path("share/lib/orvaclc"),
               record + "cat > \"$0.input\"\nenv > \"$0.env\"\necho orvaclc-says\n"
                        "echo orvaclc-complains >&2\n"
                        "[ -e \"$0.fail\" ] && exit 2\nexit 0\n");
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        if (util_) {
            util_->close();
            delete util_;
        }
        pdrivecontrol_class::set_module_factory("Epson", saved_epson_);
        settings_fixture::TearDown();
    }
    void script(const std::string& file, const std::string& body) {
        write_text_file(file, "#!/bin/sh\n" + body);
        chmod(file.c_str(), 0755);
    }
    // Arguments of each call of a stand-in.
    std::vector<std::vector<std::string>> calls(const std::string& tool) {
        std::vector<std::vector<std::string>> out(1);
        std::string text = file_exists(tool + ".args") ? read_file(tool + ".args") : "";
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl - pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            if (line == "--")
                out.emplace_back();
            else
                out.back().push_back(line);
        }
        out.pop_back();
        return out;
    }
    // Opens settings and the control on one configuration of a model.
    utility_class* open_on(const std::string& model, int cups, const std::string& extra_admin = "",
                           const std::string& port = "device") {
        os_object->set_cups(cups);
        std::string s = section(1, "Office (2nd)", "office", model, extra_admin);
        size_t at = s.find("Port=\"device\"");
        s.replace(at, 13, "Port=\"" + port + "\"");
        write_system_cfg(s);
        prefs_ = open_prefs();
        if (!prefs_)
            return nullptr;
        util_ = new utility_class;
        EXPECT_EQ(util_->open(prefs_), 0);
        EXPECT_EQ(util_->select_config(0), 0) << log_text();
        util_->set_color_log(path("log/color.log").c_str());
        return util_;
    }
    int index_of_type(int type) {
        for (int i = 0; i < util_->get_num_controls(); i++)
            if (util_->get_control(i)->type == type && i >= UTILITY_GENERIC_PAGES)
                return i;
        return -1;
    }
    // Files left in the private temporary directory.
    int temp_files() {
        int n = 0;
        if (DIR* d = opendir(path("tmp").c_str())) {
            while (dirent* e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }
    controlstatus fresh_status() {
        controlstatus st;
        memset(&st, 0xFF, sizeof st);
        return st;
    }

    std::string bin_, old_path_;
    driver_factory saved_epson_ = nullptr;
    prefs_class* prefs_ = nullptr;
    utility_class* util_ = nullptr;
};

TEST_F(UtilityTest, EntryList) {
    utility_class* u = open_on("Epson_Stylus_Photo_R300", 0);
    ASSERT_NE(u, nullptr);
    int d = prefs_->get_item_count(GJI_CONTROLS);
    ASSERT_GT(d, 0);
    EXPECT_EQ(u->get_num_controls(), d + 9);
    for (int i = 0; i < 3; i++) {
        const control_entry* e = u->get_control(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->number, -1);
        EXPECT_EQ(e->type, CONTROL_TESTPAGE);
        EXPECT_STREQ(e->name, prefs_->get_itemval_text(GJI_TESTPAGE, i));
        EXPECT_EQ(e->pages, 1);
        EXPECT_EQ(e->local_port, 0);
    }
    const control_entry* ink = u->get_control(3);
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->type, CONTROL_INK);
    EXPECT_EQ(ink->local_port, 1);
    static const struct {
        int type;
        const char* name;
    } utility_rows[] = {{100, "Ink intensity level test"},
                        {101, "Ink limit test page"},
                        {102, "Linearization test page"},
                        {103, "Profile chart (good accuracy, full ink control)"},
                        {106, "Profile chart (best accuracy, basic ink control)"},
                        {104, "Test color profile"}};
    for (int k = 0; k < 6; k++) {
        const control_entry* e = u->get_control(3 + d + k);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, utility_rows[k].type);
        EXPECT_STREQ(e->name, utility_rows[k].name);
        EXPECT_EQ(e->number, -1);
        EXPECT_EQ(e->local_port, 0);
    }
    EXPECT_EQ(u->get_control(d + 9), nullptr);
    EXPECT_EQ(u->get_control(-1), nullptr);
    controlstatus st = fresh_status();
    EXPECT_EQ(u->printer_control(d + 9, &st), ERR_INVALID);
    const char* const* info = u->get_printer_info();
    EXPECT_STREQ(info[0], "Office (2nd)");
    EXPECT_STREQ(info[2], "office");
}

TEST_F(UtilityTest, PrinterWithoutMaintenanceHasNineEntries) {
    utility_class* u = open_on("Image_PNG", 0);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(prefs_->get_item_count(GJI_CONTROLS), 0);
    EXPECT_EQ(u->get_num_controls(), 9);
    EXPECT_NE(u->get_control(8), nullptr);
    EXPECT_EQ(u->get_control(9), nullptr);
}

TEST_F(UtilityTest, StatusPageUnderLprAndCups) {
    for (int cups : {0, 1}) {
        SCOPED_TRACE(cups);
        utility_class* u = open_on("Epson_Stylus_Photo_R300", cups);
        ASSERT_NE(u, nullptr);
        controlstatus st = fresh_status();
        ASSERT_EQ(u->printer_control(0, &st), 0) << log_text();
        EXPECT_EQ(st[CS_DONE], 1);
        EXPECT_EQ(st[CS_STATE], CSSTATE_PRINTED);
        std::string tool = bin_ + (cups ? "/lp" : "/lpr");
        auto c = calls(tool);
        ASSERT_EQ(c.size(), 1u);
        ASSERT_EQ(c[0].size(), cups ? 3u : 2u);
        if (cups) {
            EXPECT_EQ(c[0][0], "-d");
            EXPECT_EQ(c[0][1], "office");
        } else {
            EXPECT_EQ(c[0][0], "-Poffice");
        }
        std::string page = read_file(tool + ".file");
        EXPECT_EQ(page.compare(0, 15, "%!PS-Adobe-3.0\n"), 0); // no raw header
        EXPECT_EQ(page.find("GJHEADER"), std::string::npos);
        EXPECT_FALSE(file_exists(c[0].back())); // the temporary file is gone
        EXPECT_EQ(temp_files(), 0);
        // The log names the command.
        EXPECT_NE(log_text().find(cups ? "lp -d office " : "lpr -Poffice "), std::string::npos);
        util_->close();
        delete util_;
        util_ = nullptr;
    }
}

TEST_F(UtilityTest, PreparedPageIsSubmittedAndKept) {
    utility_class* u = open_on("Epson_Stylus_Photo_R300", 1);
    ASSERT_NE(u, nullptr);
    controlstatus st = fresh_status();
    ASSERT_EQ(u->printer_control(2, &st), 0) << log_text();
    auto c = calls(bin_ + "/lp");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0],
              (std::vector<std::string>{"-d", "office", path("share/dump/testpage-letter.ps")}));
    EXPECT_TRUE(file_exists(path("share/dump/testpage-letter.ps")));
    EXPECT_EQ(temp_files(), 0);

    // A failing spooler command is not reported as success.
    write_text_file(bin_ + "/lp.fail", "");
    EXPECT_NE(u->printer_control(1, &st), 0);
    EXPECT_TRUE(file_exists(path("share/dump/testpage-a4.ps")));
    EXPECT_NE(log_text().find("spooler command lp failed"), std::string::npos);
}

TEST_F(UtilityTest, DriverEntryUnderLprKeepsTheRawHeader) {
    utility_class* u = open_on("Epson_Stylus_Photo_R300", 0);
    ASSERT_NE(u, nullptr);
    int nozzle = index_of_type(CONTROL_NOZZLECHECK);
    ASSERT_GE(nozzle, 0);
    ASSERT_EQ(u->get_control(nozzle)->local_port, 0);
    controlstatus st = fresh_status();
    ASSERT_EQ(u->printer_control(nozzle, &st), 0) << log_text();
    EXPECT_EQ(st[CS_NUMBER], u->get_control(nozzle)->number);
    EXPECT_EQ(st[CS_STATE], CSSTATE_PRINTED);
    auto c = calls(bin_ + "/lpr");
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].size(), 3u);
    EXPECT_EQ(c[0][0], "-l");
    EXPECT_EQ(c[0][1], "-Poffice");
    EXPECT_EQ(read_file(bin_ + "/lpr.file"), std::string(raw_header) + "EPSON-CMD");
    EXPECT_EQ(temp_files(), 0);
    // The status record's two paths got defined values.
    EXPECT_EQ(std::string(st.text(CS_LOGPATH)), path("home/.glimmerjet/gjprint.log"));
    EXPECT_EQ(std::string(st.text(CS_OUTPUTPATH)), path("home/.glimmerjet/orvaclc.out"));
}

TEST_F(UtilityTest, DriverEntryUnderCupsIsRaw) {
    utility_class* u = open_on("Epson_Stylus_Photo_R300", 1);
    ASSERT_NE(u, nullptr);
    controlstatus st = fresh_status();
    ASSERT_EQ(u->printer_control(index_of_type(CONTROL_NOZZLECHECK), &st), 0) << log_text();
    auto c = calls(bin_ + "/lp");
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].size(), 5u);
    EXPECT_EQ(std::vector<std::string>(c[0].begin(), c[0].begin() + 4),
              (std::vector<std::string>{"-o", "raw", "-d", "office"}));
    EXPECT_EQ(read_file(bin_ + "/lp.file"), "EPSON-CMD");
}

TEST_F(UtilityTest, ModuleWithoutDriverFailsClearly) {
    // The Canon module stands for a family whose driver is not in the build.
    driver_factory canon = nullptr;
    ASSERT_EQ(pdrivecontrol_class::set_module_factory("Canon", nullptr, &canon), 0);
    struct restore {
        driver_factory f;
        ~restore() { pdrivecontrol_class::set_module_factory("Canon", f); }
    } restore_canon{canon};
    utility_class* u = open_on("Canon_PIXMA_iP4000", 0);
    ASSERT_NE(u, nullptr);
    controlstatus st = fresh_status();
    int nozzle = index_of_type(CONTROL_NOZZLECHECK);
    ASSERT_GE(nozzle, 0);
    EXPECT_EQ(u->printer_control(nozzle, &st), ERR_UNSUPPORTED);
    EXPECT_NE(log_text().find("control::printer_control: begin_control failed"), std::string::npos);
    EXPECT_TRUE(calls(bin_ + "/lpr").empty());
    EXPECT_EQ(temp_files(), 0);
}

TEST_F(UtilityTest, LocalPortEntries) {
    // On a socket connection: refused before any file is made.
    {
        utility_class* u = open_on("Epson_Stylus_Photo_R300", 0, "", "socket");
        ASSERT_NE(u, nullptr);
        controlstatus st = fresh_status();
        EXPECT_EQ(u->printer_control(index_of_type(CONTROL_INK), &st), ERR_PORT_NOT_LOCAL);
        EXPECT_NE(log_text().find("can't open port - no local printer"), std::string::npos);
        EXPECT_EQ(temp_files(), 0);
        EXPECT_EQ(u->is_port_accessible(), 0);
        util_->close();
        delete util_;
        util_ = nullptr;
    }
    // On the simulated printer: the driver talks to it and reads its reply.
    {
        sim_printer printer;
        printer.on("EPSON-CMD", "0420");
        utility_class* u = open_on("Epson_Stylus_Photo_R300", 0);
        ASSERT_NE(u, nullptr);
        ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, printer.device_path().c_str()), 0);
        u->probe_port();
        EXPECT_EQ(u->is_port_accessible(), 1);
        controlstatus st = fresh_status();
        ASSERT_EQ(u->printer_control(index_of_type(CONTROL_INK), &st), 0) << log_text();
        EXPECT_EQ(st[CS_INK_BLACK], 420);
        EXPECT_EQ(st[CS_STATE], CSSTATE_READY);
        EXPECT_EQ(printer.received(), "EPSON-CMD");
        EXPECT_TRUE(calls(bin_ + "/lpr").empty());

        // A printer that never answers: the entry fails in bounded time
        // (the drivers' time-out shortened for the test).
        printer.set_silent(true);
        {
            driver_timeout_scope quick(100);
            EXPECT_EQ(u->printer_control(index_of_type(CONTROL_INK), &st), ERR_TIMEOUT);
        }

        // The device is gone.
        ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, path("no-such-device").c_str()), 0);
        int expect = prefs_->is_admin() ? ERR_PORT_NOT_FOUND : ERR_BUSY;
        EXPECT_EQ(u->printer_control(index_of_type(CONTROL_INK), &st), expect);
        EXPECT_FALSE(file_exists(path("no-such-device")));
    }
}

TEST_F(UtilityTest, UsbUriIsProbedThroughTheNodeSeam) {
    write_text_file(path("usbnode"), "");
    sim_device_access nodes;
    nodes.add_node("/dev/usb/lp0", path("usbnode"),
                   "MFG:EPSON;CMD:ESCPL2;DES:EPSON Stylus Photo R300;");
    utility_class* u = open_on("Epson_Stylus_Photo_R300", 1,
                               "Remoteuri=\"usb://EPSON/Stylus%20Photo%20R300\"\n", "uri");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->is_port_accessible(), 1) << log_text();
    ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, "usb://EPSON/Stylus%20Photo%20R800"), 0);
    EXPECT_EQ(u->probe_port(), 0);
}

TEST_F(UtilityTest, UtilityPageThroughThePrintTool) {
    utility_class* u = open_on("Epson_Stylus_Photo_R300", 0);
    ASSERT_NE(u, nullptr);
    const char* order = "A\"1 2;3 $(x) `y`'z";
    ASSERT_EQ(prefs_->set_item_strval(GJI_PROFILE_ORDERNUMBER, order), 0);
    int d = prefs_->get_item_count(GJI_CONTROLS);
    int chart = 3 + d + 3; // "gjprofile"
    controlstatus st = fresh_status();
    std::string logfile = path("log/tool-errors.log");
    memset(st.text(CS_LOGPATH), 0, CS_TEXT_SIZE);
    strcpy(st.text(CS_LOGPATH), logfile.c_str());
    testing::internal::CaptureStdout();
    int rc = u->printer_control(chart, &st);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << log_text();
    auto g = calls(bin_ + "/gjprint");
    ASSERT_EQ(g.size(), 1u);
    const std::vector<std::string>& a = g[0];
    ASSERT_GE(a.size(), 30u);
    EXPECT_EQ(a[0], "-g2");
    EXPECT_EQ(a[1], "-d");
    EXPECT_EQ(a[2], prefs_->get_item_text(GJI_DRIVER));
    static const std::pair<const char*, prefs_item> ids[] = {
        {"-c", GJI_CARTRIDGE}, {"-q", GJI_QUALITY},   {"-m", GJI_PAPER},   {"-i", GJI_FEED},
        {"-o", GJI_TRAY},      {"-t", GJI_DITHERING}, {"-f", GJI_PAGESIZE}};
    for (size_t k = 0; k < 7; k++) {
        EXPECT_EQ(a[3 + 2 * k], ids[k].first);
        EXPECT_EQ(a[4 + 2 * k], std::to_string(prefs_->get_item_id(ids[k].second)));
    }
    EXPECT_EQ(a[17], "--testpage=gjprofile");
    EXPECT_EQ(a[18], std::string("--gjordernumber=") + order); // one argument, unchanged
    EXPECT_EQ(a[25].rfind("--gjinklimit=", 0), 0u);
    EXPECT_EQ(a[26].rfind("--gjhqmode=", 0), 0u);
    EXPECT_EQ(a[27].rfind("--gjpaperclass=", 0), 0u);
    EXPECT_EQ(a[28], "/dev/null");
    EXPECT_EQ(a[29], "-");
    EXPECT_NE(out.find("gjprint -g2 -d "), std::string::npos);
    EXPECT_NE(read_file(logfile).find("gjprint-diagnostics"), std::string::npos);
    // The raw header is kept ahead of the tool's page.
    EXPECT_EQ(read_file(bin_ + "/lpr.file"), std::string(raw_header) + "GJPRINT-PAGE\n");
    EXPECT_EQ(calls(bin_ + "/lpr")[0][0], "-l");
    EXPECT_EQ(temp_files(), 0);

    // The tool fails: nothing is submitted, the temporary file is removed.
    write_text_file(bin_ + "/gjprint.fail", "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(u->printer_control(chart, &st), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls(bin_ + "/lpr").size(), 1u);
    EXPECT_NE(log_text().find("user aborted printing of profile chart"), std::string::npos);
    EXPECT_EQ(temp_files(), 0);
}

TEST_F(UtilityTest, CalibrationEntryRunsThePipelineWithoutExposingThePassword) {
    std::string gjp = read_file(path("share/printers/Epson_Stylus_Photo_R300.gjp"));
    write_text_file(path("share/printers/Epson_Stylus_Photo_R300.gjp"),
                    gjp + "\n[Control9]\nName=\"Calibrate\"\nType=AUTOLINEARIZE\nParam=1\n");
    utility_class* u = open_on("Epson_Stylus_Photo_R300", 1,
                               "Remoteuri=\"ipp://alice:s3cret@printhost/ipp/print\"\n", "uri");
    ASSERT_NE(u, nullptr);
    int cal = index_of_type(CONTROL_AUTOLINEARIZE);
    ASSERT_GE(cal, 0);
    controlstatus st = fresh_status();
    st[CS_NUMBER] = 0; // what is in the record does not matter, the type does
    ASSERT_EQ(u->printer_control(cal, &st), 0) << log_text();
    EXPECT_EQ(st[CS_DONE], 1);
    auto g = calls(bin_ + "/gjprint");
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0][15], "-f");
    EXPECT_EQ(g[0][17], "--testpage=hplinear9180");
    EXPECT_EQ(g[0][18], "-v2");
    EXPECT_EQ(g[0][19], "-l");
    EXPECT_EQ(g[0][20], path("log/color.log"));
    auto o = calls(path("share/lib/orvaclc"));
    ASSERT_EQ(o.size(), 1u);
    ASSERT_EQ(o[0].size(), 5u);
    EXPECT_EQ(o[0][0], "--uri=ipp://alice@printhost/ipp/print");
    EXPECT_EQ(o[0][1], "--mediaid=" + std::to_string(prefs_->get_item_value(GJI_PAPER_MEDIACODE)));
    EXPECT_EQ(o[0][2], std::string("--log=") + st.text(CS_LOGPATH));
    EXPECT_EQ(o[0][3], std::string("--output=") + st.text(CS_OUTPUTPATH));
    EXPECT_EQ(o[0][4], "--printer=1");
    EXPECT_EQ(read_file(path("share/lib/orvaclc.input")), "GJPRINT-PAGE\n");
    EXPECT_NE(read_file(path("share/lib/orvaclc.env"))
                  .find("GJ_DEVICE_URI=ipp://alice:s3cret@printhost/ipp/print"),
              std::string::npos);
    std::string color_log = read_file(path("log/color.log"));
    EXPECT_NE(color_log.find("orvaclc-says"), std::string::npos);
    EXPECT_NE(color_log.find("orvaclc-complains"), std::string::npos);
    EXPECT_EQ(color_log.find("gjprint-diagnostics"), std::string::npos);
    EXPECT_NE(read_file(st.text(CS_LOGPATH)).find("gjprint-diagnostics"), std::string::npos);
    EXPECT_EQ(log_text().find("s3cret"), std::string::npos);
    EXPECT_TRUE(calls(bin_ + "/lp").empty());
    EXPECT_EQ(temp_files(), 0);

    write_text_file(path("share/lib/orvaclc.fail"), "");
    EXPECT_EQ(u->printer_control(cal, &st), 1);
    EXPECT_EQ(st[CS_STATE], CSSTATE_FAILED);
}

TEST_F(UtilityTest, StatusPageHeaderEscapingAndGhostscript) {
    utility_class* u = open_on("Epson_Stylus_Photo_R300", 1, "", "uri");
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(prefs_->get_item_id(GJI_PORT), 7);
    ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, "smb://bob:pw(1)@server/sh(are) \\ x"), 0);
    std::string file = path("page.ps");
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(u->write_status_page(f), 0);
    fclose(f);
    std::string page = read_file(file);
    int W = prefs_->get_item_value(GJI_PAGE_WIDTH), H = prefs_->get_item_value(GJI_PAGE_HEIGHT);
    int L = prefs_->get_item_value(GJI_MARGIN_LEFT), R = prefs_->get_item_value(GJI_MARGIN_RIGHT);
    int T = prefs_->get_item_value(GJI_MARGIN_TOP), B = prefs_->get_item_value(GJI_MARGIN_BOTTOM);
    char bbox[128];
    snprintf(bbox, sizeof bbox, "%%%%BoundingBox: %d %d %d %d\n", (L * 72 + 999) / 1000,
             (B * 72 + 999) / 1000, L * 72 / 1000 + (W - L - R) * 72 / 1000,
             B * 72 / 1000 + (H - T - B) * 72 / 1000);
    std::string header =
        std::string("%!PS-Adobe-3.0\n") + bbox +
        "%%Creator: Glimmerjet generic testpage\n%%DocumentData: Clean7Bit\n"
        "%%Orientation: Portrait\n%%Pages: 1\n%%PageOrder: Ascend\n"
        "%%Title: status sheet and color gradients\n\n%%EndComments\n%%BeginProlog\n";
    const std::string after_prolog =
        "%%EndProlog\n%%Page: 1 1\n%%BeginPageSetup\n%%EndPageSetup\n.5 setlinewidth\n";
    EXPECT_EQ(page.substr(0, header.size()), header);
    // The prolog holds the Latin 1 fonts and the column show.
    size_t prolog_end = page.find(after_prolog);
    ASSERT_NE(prolog_end, std::string::npos);
    std::string prolog = page.substr(header.size(), prolog_end - header.size());
    EXPECT_NE(prolog.find("/Encoding ISOLatin1Encoding"), std::string::npos);
    EXPECT_NE(prolog.find("/fitshow"), std::string::npos);
    EXPECT_NE(page.find("(Office \\(2nd\\)) 164 fitshow\n"), std::string::npos);
    EXPECT_NE(page.find("(smb://bob@server/sh\\(are\\) \\\\ x) 164 fitshow\n"), std::string::npos);
    EXPECT_EQ(page.find("pw(1)"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 15), "showpage\n%%EOF\n");

    std::string gs_out;
    int gs = spawn_capture(
        {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", file}, gs_out);
    // Ghostscript is installed by the test command.
    ASSERT_NE(gs, ERR_NOT_FOUND) << "Ghostscript (gs) is missing";
    EXPECT_EQ(gs, 0) << gs_out;
    // So are the prepared pages submitted in its place.
    for (const char* prepared : {"testpage-a4.ps", "testpage-letter.ps"}) {
        std::string f = path(std::string("share/dump/") + prepared);
        EXPECT_EQ(
            spawn_capture({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", f},
                          gs_out),
            0)
            << prepared << gs_out;
    }
}

TEST_F(UtilityTest, LetterPageWithQuarterInchMargins) {
    // A model whose letter page has quarter-inch margins all round.
    std::string gjp = read_file(path("share/printers/Epson_Stylus_Photo_R300.gjp"));
    for (size_t at; (at = gjp.find("Margins=120,120,120,520")) != std::string::npos;)
        gjp.replace(at, 23, "Margins=250,250,250,250");
    write_text_file(path("share/printers/Quarter_Letter.gjp"), gjp);
    write_text_file(path("share/printers/printers.lst"),
                    read_file(path("share/printers/printers.lst")) +
                        "\n[Quarter_Letter]\nNumber=901\n");
    utility_class* u = open_on("Quarter_Letter", 0);
    ASSERT_NE(u, nullptr);
    for (int i = 0; i < prefs_->get_item_count(GJI_PAGESIZE); i++)
        if (std::string(prefs_->get_itemval_name(GJI_PAGESIZE, i, 0)) == "US-Letter")
            prefs_->set_item_value(GJI_PAGESIZE, i);
    const std::pair<prefs_item, int> values[] = {{GJI_PAGE_WIDTH, 8500}, {GJI_PAGE_HEIGHT, 11000},
                                                 {GJI_MARGIN_TOP, 250},  {GJI_MARGIN_BOTTOM, 250},
                                                 {GJI_MARGIN_LEFT, 250}, {GJI_MARGIN_RIGHT, 250}};
    for (const auto& v : values)
        ASSERT_EQ(prefs_->get_item_value(v.first), v.second) << v.first;
    std::string file = path("letter.ps");
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_EQ(u->write_status_page(f), 0);
    fclose(f);
    std::string page = read_file(file);
    EXPECT_NE(page.find("%%BoundingBox: 18 18 594 774\n"), std::string::npos);
    EXPECT_NE(page.find("(8.00\" x 10.50\") "), std::string::npos);
}

// One run of text that Ghostscript's text extraction found on a page: its
// horizontal extent, its line and its characters (UTF-8).
struct text_span {
    int x0, x1, y;
    std::string text;
};

// Renders a PostScript file with Ghostscript's text extraction and returns
// the runs of text it found, each as shown by one show.
std::vector<text_span> extract_text_spans(const std::string& file) {
    std::string xml;
    int rc = spawn_capture({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite",
                            "-dTextFormat=0", "-sOutputFile=-", file},
                           xml);
    EXPECT_EQ(rc, 0) << xml;
    std::vector<text_span> spans;
    auto utf8 = [](unsigned c) {
        std::string out;
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | (c >> 6 & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
        return out;
    };
    size_t pos = 0;
    while ((pos = xml.find("<span bbox=\"", pos)) != std::string::npos) {
        text_span span;
        int y1 = 0, x1 = 0;
        sscanf(xml.c_str() + pos + 12, "%d %d %d %d", &span.x0, &span.y, &x1, &y1);
        span.x1 = x1;
        size_t end = xml.find("</span>", pos);
        for (size_t c = xml.find(" c=\"", pos); c < end; c = xml.find(" c=\"", c + 1)) {
            size_t q = xml.find('"', c + 4);
            std::string v = xml.substr(c + 4, q - c - 4);
            if (v.compare(0, 3, "&#x") == 0)
                span.text += utf8((unsigned)strtoul(v.c_str() + 3, nullptr, 16));
            else if (v == "&amp;")
                span.text += '&';
            else if (v == "&lt;")
                span.text += '<';
            else if (v == "&gt;")
                span.text += '>';
            else if (v == "&quot;")
                span.text += '"';
            else if (v == "&apos;")
                span.text += '\'';
            else
                span.text += v;
        }
        spans.push_back(span);
        pos = end;
    }
    return spans;
}

TEST_F(UtilityTest, StatusPageReadsRightInEnglishAndGermanWithoutOverlap) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        os_object->set_use_locale(1);
        os_object->set_language(language);
        os_object->set_cups(1);
        write_system_cfg(section(1, "Büro", "buero", "Epson_Stylus_Photo_R300", "", "") +
                         std::string());
        prefs_class* prefs = open_prefs();
        ASSERT_NE(prefs, nullptr);
        utility_class u;
        ASSERT_EQ(u.open(prefs), 0);
        ASSERT_EQ(u.select_config(0), 0);
        // The glossy paper ("Glänzendes Fotopapier" in German) and a device
        // name long enough to run into the next column.
        for (int i = 0; i < prefs->get_item_count(GJI_PAPER); i++)
            if (std::string(prefs->get_itemval_name(GJI_PAPER, i, 0)) == "Glossy photo paper")
                prefs->set_item_value(GJI_PAPER, i);
        ASSERT_EQ(prefs->set_item_strval(GJI_PORTNAME, "/dev/usb/lp0-with-a-very-long-name-x"), 0);
        std::string file = path(std::string("status-") + language + ".ps");
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(u.write_status_page(f), 0);
        fclose(f);

        std::vector<text_span> spans = extract_text_spans(file);
        std::vector<std::string> texts;
        for (const text_span& s : spans)
            texts.push_back(s.text);
        const std::string paper =
            language == std::string("de") ? "Glänzendes Fotopapier" : "Glossy photo paper";
        std::vector<std::string> expected = {"Configuration:",
                                             "Printer Model:",
                                             "Connection:",
                                             "Büro",
                                             paper,
                                             prefs->get_item_text(GJI_DRIVER),
                                             prefs->get_item_text(GJI_CARTRIDGE),
                                             prefs->get_item_text(GJI_QUALITY),
                                             prefs->get_item_text(GJI_COLORMODE),
                                             prefs->get_item_strval(GJI_PORT_TEXT),
                                             "Printable Area:"};
        for (const std::string& e : expected)
            EXPECT_NE(std::find(texts.begin(), texts.end(), e), texts.end())
                << "missing on the page: " << e;
        // Texts on one line do not run into each other.
        for (const text_span& a : spans)
            for (const text_span& b : spans) {
                if (&a != &b && a.y == b.y && a.x0 < b.x0) {
                    EXPECT_LE(a.x1, b.x0) << "\"" << a.text << "\" runs into \"" << b.text << "\"";
                }
            }
        u.close();
    }
}

} // namespace
