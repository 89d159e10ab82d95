// The HP driver behind the maintenance control: the sample DeskJet 970C
// model selects it, ink levels come from the simulated printer's device ID,
// and cleaning, test page and head alignment reach the spooler (a stand-in
// lpr) as raw command bytes. The sample data has no canned command files,
// so the test's copy of the description gets the entries that need them
// (and two the driver does not carry out) beside the test's own files.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/hp_sim.h"
#include "common/test_spooler.h"
#include "drivers/utility.h"
#include "foundation/os.h"
#include "settings/prefs.h"
#include "settings/valuenames.h"

namespace {

const char* const raw_header =
    "[Glimmerjet_Header_Start]\nGJHEADER=raw\n[Glimmerjet_Header_Stop]\n";
const std::string UEL = "\033%-12345X";

class HpUtilityTest : public settings_fixture {
  protected:
    void SetUp() override {
        settings_fixture::SetUp();
        mkdir(path("share/dump").c_str(), 0755);
        for (const char* n : {"dj970testpage", "dj890alignpattern", "dj890aligncontrol"})
            write_text_file(path("share/dump/") + n + ".prn", std::string("<") + n + ">");
        std::string gjp = path("share/printers/HP_DeskJet_970C.gjp");
        write_text_file(gjp, read_file(gjp) + "\n[Control11]\nName=\"Align print cartridges\"\n"
                                              "Type=ALIGN\nPages=1\nParam=2,0,0\n"
                                              "\n[Control12]\nName=\"Test page\"\nType=TESTPAGE\n"
                                              "\n[Control13]\nName=\"Cancel printing\"\n"
                                              "Type=ABORT\n\n[Control14]\n"
                                              "Name=\"Printer settings\"\nType=SETTINGS\n"
                                              "Bidi=1\nParam=1,1\n");
        // lpr stand-in: keeps a copy of the file it was given.
        lpr_ = path("standin/lpr");
        mkdir(path("standin").c_str(), 0755);
        write_text_file(lpr_, "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
                              "cat \"$last\" > \"$0.file\"\nexit 0\n");
        chmod(lpr_.c_str(), 0755);
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (path("standin") + ":" + old_path_).c_str(), 1);

        os_object->set_cups(0);
        write_system_cfg(section(1, "Desk", "desk", "HP_DeskJet_970C"));
        prefs_ = open_prefs();
        ASSERT_NE(prefs_, nullptr);
        ASSERT_EQ(util_.open(prefs_), 0);
        ASSERT_EQ(util_.select_config(0), 0) << log_text();
        memset(&st_, 0xFF, sizeof st_);
    }
    void TearDown() override {
        util_.close();
        setenv("PATH", old_path_.c_str(), 1);
        settings_fixture::TearDown();
    }
    int index_of_type(int type) {
        for (int i = UTILITY_GENERIC_PAGES; i < util_.get_num_controls(); i++)
            if (util_.get_control(i)->type == type)
                return i;
        return -1;
    }
    // Runs the entry of that type; spooled: the bytes lpr got after the raw
    // header ("" when nothing was submitted).
    int run(int type, std::string* spooled = nullptr) {
        remove((lpr_ + ".file").c_str());
        int index = index_of_type(type);
        EXPECT_GE(index, 0) << type;
        int rc = util_.printer_control(index, &st_);
        if (spooled) {
            std::string f = file_exists(lpr_ + ".file") ? read_file(lpr_ + ".file") : "";
            EXPECT_EQ(f.compare(0, strlen(raw_header), raw_header), 0);
            *spooled = f.size() >= strlen(raw_header) ? f.substr(strlen(raw_header)) : "";
        }
        return rc;
    }
    int temp_files() {
        int n = 0;
        if (DIR* d = opendir(path("tmp").c_str())) {
            while (dirent* e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }

    std::string lpr_, old_path_;
    prefs_class* prefs_ = nullptr;
    utility_class util_;
    controlstatus st_;
};

std::string pml(std::initializer_list<int> data) {
    std::string d;
    for (int b : data)
        d.push_back((char)b);
    return "\033&b" + std::to_string(4 + d.size()) + "WPML " + d;
}

} // namespace

TEST_F(HpUtilityTest, InkLevelsOnTheSimulatedPrinter) {
    hp_sim sim;
    sim.set_device_id("MFG:HP;MDL:DeskJet 970C;CMD:PCL,PJL;VSTATUS:$0B0,ff,DN,I,KP060,CP025;");
    ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, hp_sim::node()), 0);
    ASSERT_EQ(util_.get_control(index_of_type(CONTROL_INK))->local_port, 1);
    ASSERT_EQ(run(CONTROL_INK), 0) << log_text();
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_READY);
    EXPECT_EQ(st_[CS_INK_BLACK], 600);
    EXPECT_EQ(st_[CS_INK_CYAN], 250);
    EXPECT_EQ(st_[CS_INK_MAGENTA], 250);
    EXPECT_EQ(st_[CS_INK_YELLOW], 250);
    EXPECT_EQ(st_[CS_INK_BRIGHTCYAN], INKLEVEL_ABSENT);
    EXPECT_EQ(sim.printer().received(), "");
    EXPECT_FALSE(file_exists(lpr_ + ".file"));

    // A printer that gives no device ID: the entry fails, no level is shown.
    ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, sim.printer().device_path().c_str()), 0);
    EXPECT_EQ(run(CONTROL_INK), ERR_TIMEOUT);
    EXPECT_EQ(st_[CS_INK_BLACK], INKLEVEL_ABSENT);
    EXPECT_EQ(st_[CS_INK_CYAN], INKLEVEL_ABSENT);
    EXPECT_NE(log_text().find("hp::get_ink_quantity: no device ID"), std::string::npos);
}

TEST_F(HpUtilityTest, CleaningAndTestPageThroughTheSpooler) {
    std::string bytes;
    ASSERT_EQ(run(CONTROL_CLEAN, &bytes), 0) << log_text();
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CLEANING);
    EXPECT_EQ(bytes, pml({4, 0, 6, 1, 4, 1, 5, 1, 1, 4, 2, 0x01, 0x2C}) + UEL);

    ASSERT_EQ(run(CONTROL_TESTPAGE, &bytes), 0) << log_text();
    EXPECT_EQ(bytes, "<dj970testpage>");
    EXPECT_EQ(temp_files(), 0);
}

TEST_F(HpUtilityTest, HeadAlignmentInTwoSteps) {
    std::string bytes;
    st_[CS_STEP] = 0;
    ASSERT_EQ(run(CONTROL_ALIGN, &bytes), 0) << log_text();
    EXPECT_EQ(bytes, "<dj890alignpattern>");
    EXPECT_EQ(st_[CS_DONE], 0);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_ENTERVALUES);
    EXPECT_EQ(st_[CS_NUMROWS], 2);
    EXPECT_EQ(st_[CS_STEP], 1);
    for (int r = 0; r < 2; r++) {
        EXPECT_EQ(st_[CS_ROWMIN + r], 1);
        EXPECT_EQ(st_[CS_ROWMAX + r], 11);
    }

    st_[CS_VALUES] = 7;
    st_[CS_VALUES + 1] = 5;
    ASSERT_EQ(run(CONTROL_ALIGN, &bytes), 0) << log_text();
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CHECKALIGNMENT);
    EXPECT_EQ(st_[CS_STEP], 2);
    const std::string commit = pml({4, 0, 6, 1, 4, 1, 5, 1, 4, 0x20, 1, 3});
    EXPECT_EQ(bytes, pml({4, 0, 7, 1, 4, 1, 5, 3, 2, 5, 8, 1, 12}) + commit +
                         pml({4, 0, 7, 1, 4, 1, 5, 3, 2, 6, 8, 1, 0xF4}) + commit +
                         "<dj890aligncontrol>");

    // A later call sends nothing: no job of the raw header alone is queued.
    ASSERT_EQ(run(CONTROL_ALIGN), 0) << log_text();
    EXPECT_FALSE(file_exists(lpr_ + ".file"));
    EXPECT_EQ(st_[CS_STEP], 3);
    EXPECT_EQ(temp_files(), 0);
    EXPECT_NE(log_text().find("control::printer_control: nothing to print, no job submitted"),
              std::string::npos);
}

TEST_F(HpUtilityTest, FunctionsTheDriverLacksFailWithoutSubmitting) {
    // "Printer settings" runs on the local port, "Cancel printing" through
    // the spooler: neither sends anything.
    hp_sim sim;
    ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, sim.printer().device_path().c_str()), 0);
    for (int type : {CONTROL_ABORT, CONTROL_SETTINGS}) {
        EXPECT_EQ(run(type), ERR_UNSUPPORTED) << type;
        EXPECT_FALSE(file_exists(lpr_ + ".file"));
        EXPECT_EQ(temp_files(), 0);
    }
    EXPECT_EQ(sim.printer().wait_received(1, 100), 0u);
    EXPECT_NE(log_text().find("hp::driver_control: maintenance function 8 not supported"),
              std::string::npos);
}

TEST_F(HpUtilityTest, MissingTestPageFileIsReported) {
    remove(path("share/dump/dj970testpage.prn").c_str());
    EXPECT_EQ(run(CONTROL_TESTPAGE), ERR_CANNOT_OPEN);
    EXPECT_FALSE(file_exists(lpr_ + ".file"));
    EXPECT_EQ(temp_files(), 0);
}
