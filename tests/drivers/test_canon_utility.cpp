// The Canon driver behind the maintenance control: the driver selection
// creates it for Module "Canon", the entries of a Canon description run
// through utility_class, the ink query on the simulated
// printer's local port, the other functions through a stand-in lpr that
// keeps the file it was given.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/canon_sim.h"
#include "common/sim_printer.h"
#include "common/test_spooler.h"
#include "drivers/utility.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "settings/prefs.h"

namespace {

// spooled() requires this text at the start of a job and cuts it off, so the expected strings in
// the tests hold the printer data alone.
const std::string raw_header =
    "[Glimmerjet_Header_Start]\nGJHEADER=raw\n[Glimmerjet_Header_Stop]\n";

class CanonUtilityTest : public settings_fixture {
  protected:
    void SetUp() override {
        settings_fixture::SetUp();
        bin_ = path("standin");
        mkdir(bin_.c_str(), 0755);
        std::string lpr = bin_ + "/lpr";
        // The loop leaves the last argument in $last, which is the job file. The script copies it
        // and the argument list next to itself, because $0 is its own path, so both can be read
        // after lpr has returned.
        write_text_file(lpr, "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
                             "cat \"$last\" > \"$0.file\"\necho \"$@\" > \"$0.args\"\n");
        // Without the execute bit the search through PATH would not run the script.
        chmod(lpr.c_str(), 0755);
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
        // A BJC7000 made from the sample Canon description, with an ink
        // tank exchange besides the head exchange.
        std::string gjp = read_file(path("share/printers/Canon_PIXMA_iP4000.gjp"));
        size_t at = gjp.find("Id=iP4000");
        // Passing npos on to replace() would throw, so a sample without this Id has to end the
        // set-up here.
        ASSERT_NE(at, std::string::npos);
        // The 9 replaced characters are exactly "Id=iP4000". The new text is one longer, and the
        // rest of the description moves up by one.
        gjp.replace(at, 9, "Id=BJC7000");
        // Pages=2 goes with the two registration pages that AlignmentDialogSteps walks through.
        gjp += "\n[Control7]\nName=\"Change ink tank\"\nType=CHANGEINK\n"
               "\n[Control8]\nName=\"Print head alignment\"\nType=ALIGN\nPages=2\n";
        write_text_file(path("share/printers/Canon_BJC7000.gjp"), gjp);
        std::string list = read_file(path("share/printers/printers.lst"));
        write_text_file(path("share/printers/printers.lst"),
                        list + "\n[Canon_BJC7000]\nNumber=901\n");
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        // util_ is still null when open_on() was not called or got no preferences. Otherwise it is
        // closed before it is deleted, and both happen before the base fixture is torn down.
        if (util_) {
            util_->close();
            delete util_;
        }
        settings_fixture::TearDown();
    }
    // Returns null when the preferences can't be opened; later failures are recorded but still
    // give back the object. Call it once per test, since TearDown() frees just the object util_
    // points to last.
    utility_class* open_on(const std::string& model) {
        os_object->set_cups(0);
        write_system_cfg(section(1, "Canon", "canon", model));
        prefs_ = open_prefs();
        if (!prefs_)
            return nullptr;
        util_ = new utility_class;
        EXPECT_EQ(util_->open(prefs_), 0);
        EXPECT_EQ(util_->select_config(0), 0) << log_text();
        return util_;
    }
    // The search starts after the generic pages and gives the index that printer_control() takes,
    // or -1. The first match wins, so entries that may share a type, such as the cleanings, are
    // looked up by name instead.
    int index_of_type(int type) {
        for (int i = UTILITY_GENERIC_PAGES; i < util_->get_num_controls(); i++)
            if (util_->get_control(i)->type == type)
                return i;
        return -1;
    }
    int index_of_name(const char* name) {
        for (int i = UTILITY_GENERIC_PAGES; i < util_->get_num_controls(); i++)
            if (strcmp(util_->get_control(i)->name, name) == 0)
                return i;
        return -1;
    }
    // The file the spooler got last, without its raw header; removed.
    std::string spooled() {
        std::string file = bin_ + "/lpr.file";
        if (!file_exists(file))
            return "<nothing spooled>";
        std::string text = read_file(file);
        // Removing the file makes each call report a job sent since the previous call. A second
        // call without a new job gives the "<nothing spooled>" marker, which differs from an empty
        // job.
        remove(file.c_str());
        if (text.compare(0, raw_header.size(), raw_header) != 0)
            return "<no raw header>" + text;
        return text.substr(raw_header.size());
    }
    controlstatus fresh_status() {
        controlstatus st;
        // Filling the block with one bits lets an expected 0, as in CS_DONE, prove that the driver
        // wrote the field. It also means that a dialog test has to set CS_STEP to 0 itself before
        // the first call.
        memset(&st, 0xFF, sizeof st);
        return st;
    }

    std::string bin_, old_path_;
    prefs_class* prefs_ = nullptr;
    utility_class* util_ = nullptr;
};

TEST_F(CanonUtilityTest, InkLevelsOnTheLocalPort) {
    sim_printer printer;
    canon_peer peer(printer);
    peer.set_status_reply("PID:iP4000;CHD:BK,CL;DWS:1511,1561;CIR:Y=40,M=0,C=100,K=55;");
    utility_class* u = open_on("Canon_PIXMA_iP4000");
    ASSERT_NE(u, nullptr);
    // The port name has to be in the preferences before probe_port() runs, as the probe decides
    // whether the entry can use the local port.
    ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, printer.device_path().c_str()), 0);
    u->probe_port();
    ASSERT_EQ(u->is_port_accessible(), 1);
    const int ink = index_of_type(CONTROL_INK);
    ASSERT_GE(ink, 0);
    EXPECT_EQ(u->get_control(ink)->local_port, 1);
    controlstatus st = fresh_status();
    ASSERT_EQ(u->printer_control(ink, &st), 0) << log_text();
    EXPECT_EQ(st[CS_DONE], 1);
    EXPECT_EQ(st[CS_STATE], CSSTATE_READY);
    // Levels come back in tenths of a percent: K=55 in the reply becomes 550 and C=100 becomes
    // 1000. An empty tank (M=0) gives 0, which must stay distinct from an ink the reply doesn't
    // name.
    EXPECT_EQ(st[CS_INK_BLACK], 550);
    EXPECT_EQ(st[CS_INK_CYAN], 1000);
    EXPECT_EQ(st[CS_INK_MAGENTA], 0);
    EXPECT_EQ(st[CS_INK_YELLOW], 400);
    EXPECT_EQ(st[CS_INK_BRIGHTCYAN], INKLEVEL_ABSENT);
    EXPECT_EQ(peer.status_requests(), 1);
    // The comparison below needs both messages complete, so the test first waits for their 65
    // bytes to arrive.
    printer.wait_received(49 + 16, 2000);
    EXPECT_EQ(printer.received(), canon_status_request() + canon_end_request());
    EXPECT_EQ(spooled(), "<nothing spooled>");

    // The printer stops answering: the entry fails, within the time-out
    // (shortened for the test).
    peer.set_status_reply("");
    st = fresh_status();
    driver_timeout_scope quick(100);
    EXPECT_EQ(u->printer_control(ink, &st), ERR_TIMEOUT);
    EXPECT_NE(log_text().find("canon::get_ink_quantity: no input data"), std::string::npos);
}

TEST_F(CanonUtilityTest, NozzleCheckAndCleaningThroughTheSpooler) {
    utility_class* u = open_on("Canon_PIXMA_iP4000");
    ASSERT_NE(u, nullptr);
    controlstatus st = fresh_status();
    ASSERT_EQ(u->printer_control(index_of_type(CONTROL_NOZZLECHECK), &st), 0) << log_text();
    EXPECT_EQ(spooled(), canon_bjl_block("@TestPrint=NozzleCheck\n"));
    // The option -l asks lpr to pass the job on unfiltered, which printer commands need. spooled()
    // leaves the argument file in place, so it can still be read here.
    EXPECT_EQ(read_file(bin_ + "/lpr.args").substr(0, 3), "-l ");
    EXPECT_EQ(st[CS_DONE], 1);
    EXPECT_EQ(st[CS_STATE], CSSTATE_PRINTED);

    // "Cleaning" has kind 1, ink group 0; "Deep cleaning" kind 1, all inks.
    st = fresh_status();
    ASSERT_EQ(u->printer_control(index_of_name("Cleaning"), &st), 0) << log_text();
    EXPECT_EQ(spooled(), canon_bjl_block("@Cleaning=1\n"));
    EXPECT_EQ(st[CS_DONE], 1);
    EXPECT_EQ(st[CS_STATE], CSSTATE_CLEANING);
    st = fresh_status();
    ASSERT_EQ(u->printer_control(index_of_name("Deep cleaning"), &st), 0) << log_text();
    EXPECT_EQ(spooled(), canon_bjl_block("@Cleaning=1ALL\n"));
    // The driver cleans rollers as a cleaning of kind 3.
    st = fresh_status();
    ASSERT_EQ(u->printer_control(index_of_name("Roller cleaning"), &st), 0) << log_text();
    EXPECT_EQ(spooled(), canon_bjl_block("@RollerCleaning\n"));
    // The sample offers no function the driver refuses: no alignment (the
    // model has no alignment table), no test page, no roller cleaning type.
    for (int type : {CONTROL_ALIGN, CONTROL_TESTPAGE, CONTROL_ROLLERCLEAN})
        EXPECT_EQ(index_of_type(type), -1) << type;
}

TEST_F(CanonUtilityTest, AlignmentDialogSteps) {
    utility_class* u = open_on("Canon_BJC7000");
    ASSERT_NE(u, nullptr);
    const int align = index_of_type(CONTROL_ALIGN);
    ASSERT_GE(align, 0);
    controlstatus st = fresh_status();
    // The driver picks the dialog step from this field, and fresh_status() has filled it with
    // ones.
    st[CS_STEP] = 0;
    ASSERT_EQ(u->printer_control(align, &st), 0) << log_text();
    EXPECT_EQ(spooled(), canon_bjl_block("@TestPrint=Registration600\n"));
    EXPECT_EQ(st[CS_STATE], CSSTATE_ENTERVALUES);
    EXPECT_EQ(st[CS_NUMROWS], 3);
    EXPECT_EQ(st[CS_STEP], 1);

    // One value for each of the three rows announced. They are sent as a sign and two digits, so 2
    // becomes +02 and -5 becomes -05, while 0 is written 000.
    st[CS_VALUES + 0] = 2;
    st[CS_VALUES + 1] = -5;
    st[CS_VALUES + 2] = 0;
    ASSERT_EQ(u->printer_control(align, &st), 0);
    EXPECT_EQ(spooled(), canon_bjl_block("SetRegistration=Y06A+02\nSetRegistration=X06A-05\n"
                                         "SetRegistration=B06A000\n"));
    EXPECT_EQ(st[CS_STATE], CSSTATE_NEXTPAGE);
    EXPECT_EQ(st[CS_DONE], 0);
    // The step goes from 1 to 4, not to 2. The driver sets the next step itself, so a caller hands
    // the same block back without counting.
    EXPECT_EQ(st[CS_STEP], 4);

    ASSERT_EQ(u->printer_control(align, &st), 0);
    EXPECT_EQ(spooled(), canon_bjl_block("@TestPrint=Registration1200\n"));
    EXPECT_EQ(st[CS_NUMROWS], 1);
    st[CS_VALUES] = -1;
    ASSERT_EQ(u->printer_control(align, &st), 0);
    EXPECT_EQ(spooled(), canon_bjl_block("SetRegistration=X12A-01\n"));
    EXPECT_EQ(st[CS_DONE], 1);
    EXPECT_EQ(st[CS_STATE], CSSTATE_READY);
}

TEST_F(CanonUtilityTest, HeadAndTankExchangeSteps) {
    utility_class* u = open_on("Canon_BJC7000");
    ASSERT_NE(u, nullptr);
    struct exchange {
        int type, state;
        const char* text;
    };
    const exchange cases[] = {
        {CONTROL_CHANGEHEAD, CSSTATE_CHANGEHEAD, "@ChangeHead=1\n"},
        {CONTROL_CHANGEINK, CSSTATE_CHANGEINK, "@ChangeTank=Color\n"},
    };
    // Each exchange takes two calls on one status block: the first sends the command and asks the
    // user to act, the second just reports the change.
    for (const exchange& c : cases) {
        SCOPED_TRACE(c.type);
        const int index = index_of_type(c.type);
        ASSERT_GE(index, 0);
        controlstatus st = fresh_status();
        st[CS_STEP] = 0;
        ASSERT_EQ(u->printer_control(index, &st), 0) << log_text();
        EXPECT_EQ(spooled(), canon_bjl_block(c.text));
        EXPECT_EQ(st[CS_DONE], 0);
        EXPECT_EQ(st[CS_STATE], c.state);
        EXPECT_EQ(st[CS_STEP], 1);
        // The user has changed it: nothing more for the printer, and no job
        // of the raw header alone.
        ASSERT_EQ(u->printer_control(index, &st), 0);
        EXPECT_EQ(spooled(), "<nothing spooled>");
        EXPECT_EQ(st[CS_DONE], 1);
        EXPECT_EQ(st[CS_STATE], CSSTATE_CHANGED);
        EXPECT_EQ(st[CS_STEP], 2);
    }
}

} // namespace
