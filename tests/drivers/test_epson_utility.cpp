// The Epson driver behind the maintenance control: the R300's entries run
// through utility_class, the spooler-bound ones into the job handed to a
// stand-in lpr, ink levels on the simulated printer at the local port.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/sim_printer.h"
#include "common/test_spooler.h"
#include "drivers/utility.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "settings/prefs.h"

namespace {

// Each spooled file is expected to begin with this header; job() checks and strips it, so the
// expected strings in the tests hold printer bytes only.
const std::string raw_header =
    "[Glimmerjet_Header_Start]\nGJHEADER=raw\n[Glimmerjet_Header_Stop]\n";
// The explicit length keeps the zero bytes, since a string built from the bare literal would end
// at the first one. The 13 bytes are ESC ( R, the count 8 in two bytes, then the 8 bytes counted:
// a zero and the seven letters of REMOTE1.
const std::string enter_remote("\x1b(R\x08\x00\x00REMOTE1", 13);
const std::string exit_remote("\x1b\x00\x00\x00", 4);

// Takes ints so that zeros and values above 127 can be listed freely; the cast keeps the low eight
// bits.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += (char)b;
    return s;
}

class EpsonUtilityTest : public settings_fixture {
  protected:
    // The files are written before open_prefs and select_config run, so both work on the changed
    // setup. A failed ASSERT ends SetUp early, but TearDown still runs.
    void SetUp() override {
        settings_fixture::SetUp();
        bin_ = path("standin");
        mkdir(bin_.c_str(), 0755);
        // The script steps to its last argument, takes that as the job file and copies it to
        // lpr.file beside itself. The redirection truncates, so job() sees the latest job only.
        write_text_file(bin_ + "/lpr", "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
                                       "cat \"$last\" > \"$0.file\"\nexit 0\n");
        chmod((bin_ + "/lpr").c_str(), 0755);
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        // The script's directory goes in front, so this lpr is found first while cat still comes
        // from the old directories.
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
        // The R300 as an ordinary-mode model (command level 1): the sample
        // reports its inks in packet mode, which the whole-description test
        // covers.
        const std::string gjp = path("share/printers/Epson_Stylus_Photo_R300.gjp");
        std::string text_gjp = read_file(gjp);
        // The 12 is the length of "Param=12019,". If the text is absent, find gives npos and
        // replace throws, so a changed sample stops the test instead of running it at the wrong
        // level.
        text_gjp.replace(text_gjp.find("Param=12019,"), 12, "Param=1,");
        write_text_file(gjp, text_gjp);
        os_object->set_cups(0);
        write_system_cfg(section(1, "Office", "office", "Epson_Stylus_Photo_R300"));
        prefs_ = open_prefs();
        ASSERT_NE(prefs_, nullptr);
        util_ = new utility_class;
        ASSERT_EQ(util_->open(prefs_), 0);
        ASSERT_EQ(util_->select_config(0), 0) << log_text();
        // Filling with 0xFF makes each int -1, which sets untouched fields apart from written
        // ones. The step must be 0 for an alignment to start with its pattern.
        memset(&st_, 0xFF, sizeof st_);
        st_[CS_STEP] = 0;
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        // util_ is still null when SetUp stopped before creating it.
        if (util_) {
            util_->close();
            delete util_;
        }
        settings_fixture::TearDown();
    }
    // Gives the index of the first entry of this type, as printer_control expects it, or -1 if the
    // model has none. Entries below UTILITY_GENERIC_PAGES are passed over.
    int entry(int type) {
        for (int i = UTILITY_GENERIC_PAGES; i < util_->get_num_controls(); i++)
            if (util_->get_control(i)->type == type)
                return i;
        return -1;
    }
    // What the driver wrote for the spooler, without the raw header.
    std::string job() {
        std::string j = read_file(bin_ + "/lpr.file");
        EXPECT_EQ(j.compare(0, raw_header.size(), raw_header), 0);
        // A file shorter than the header is returned whole, because substr would throw on a start
        // beyond the end; the check above has already failed then.
        return j.size() >= raw_header.size() ? j.substr(raw_header.size()) : j;
    }

    std::string bin_, old_path_;
    prefs_class* prefs_ = nullptr;
    utility_class* util_ = nullptr;
    // Shared by the calls of one test: the alignment's second call reads the step and values from
    // it.
    controlstatus st_;
};

TEST_F(EpsonUtilityTest, NozzleCheckCleaningAndAlignment) {
    ASSERT_EQ(util_->printer_control(entry(CONTROL_NOZZLECHECK), &st_), 0) << log_text();
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_PRINTED);
    // The 2, 0 after the letters is the length of the two bytes that follow. The form feed ends
    // jobs that print a page; the cleaning job below has none.
    EXPECT_EQ(job(), enter_remote + "NC" + bytes({2, 0, 0, 1}) + exit_remote + "\x0c");

    ASSERT_EQ(util_->printer_control(entry(CONTROL_CLEAN), &st_), 0) << log_text();
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CLEANING);
    EXPECT_EQ(job(), enter_remote + "CH" + bytes({2, 0, 0, 0}) + exit_remote);

    // Alignment: the pattern, then the values the user chose.
    const int align = entry(CONTROL_ALIGN);
    ASSERT_EQ(util_->printer_control(align, &st_), 0) << log_text();
    EXPECT_EQ(st_[CS_DONE], 0);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_ENTERVALUES);
    EXPECT_EQ(st_[CS_STEP], 1);
    ASSERT_EQ(st_[CS_NUMROWS], 3);
    EXPECT_EQ(st_[CS_ROWMIN], 8);
    EXPECT_EQ(st_[CS_ROWMAX], 15);
    // One DT per row, with the row number i as the middle one of its three data bytes.
    std::string expect = enter_remote;
    for (int i = 0; i < 3; ++i)
        expect += bytes({'D', 'T', 3, 0, 0, i, 0});
    EXPECT_EQ(job(), expect + exit_remote + "\x0c");
    st_[CS_VALUES] = 9;
    st_[CS_VALUES + 1] = 11;
    st_[CS_VALUES + 2] = 14;
    ASSERT_EQ(util_->printer_control(align, &st_), 0) << log_text();
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CHECKALIGNMENT);
    EXPECT_EQ(st_[CS_STEP], 2);
    // The chosen values go out unchanged as the last byte of each DA: 9 for row 0, 11 for row 1,
    // 14 for row 2. Being different, they would reveal swapped rows. SV follows with no data, then
    // one DC per row.
    expect = enter_remote + bytes({'D', 'A', 4, 0, 0, 0, 0, 9}) +
             bytes({'D', 'A', 4, 0, 0, 1, 0, 11}) + bytes({'D', 'A', 4, 0, 0, 2, 0, 14}) +
             bytes({'S', 'V', 0, 0});
    for (int i = 0; i < 3; ++i)
        expect += bytes({'D', 'C', 2, 0, 0, i});
    EXPECT_EQ(job(), expect + exit_remote + "\x0c");
}

TEST_F(EpsonUtilityTest, InkLevelsOnTheLocalPort) {
    // The text starts with zero bytes, so its length of 27 has to be given.
    const std::string ink_query = std::string("\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL     \n", 27) +
                                  enter_remote + bytes({'I', 'Q', 1, 0, 1});
    sim_printer printer;
    // Two hex digits per ink, in the order cyan, magenta, yellow, and stored times ten: 3C is 60,
    // which gives 600. There is no fourth pair, so black is reported as absent.
    printer.on(ink_query, "@BDC ST\r\nIQ:3C2814;");
    ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, printer.device_path().c_str()), 0);
    util_->probe_port();
    ASSERT_EQ(util_->printer_control(entry(CONTROL_INK), &st_), 0) << log_text();
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_READY);
    EXPECT_EQ(st_[CS_INK_CYAN], 600);
    EXPECT_EQ(st_[CS_INK_MAGENTA], 400);
    EXPECT_EQ(st_[CS_INK_YELLOW], 200);
    EXPECT_EQ(st_[CS_INK_BLACK], INKLEVEL_ABSENT);

    // A regular file named as the device is refused, not written over.
    const std::string text(50, 't');
    write_text_file(path("notes.txt"), text);
    ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, path("notes.txt").c_str()), 0);
    EXPECT_LT(util_->printer_control(entry(CONTROL_INK), &st_), 0);
    EXPECT_EQ(read_file(path("notes.txt")), text);
    // The simulated printer is put back, so that the next failure comes from its silence and not
    // from the text file.
    ASSERT_EQ(prefs_->set_item_strval(GJI_PORTNAME, printer.device_path().c_str()), 0);

    // A printer that never answers: the entry fails and says so, within
    // the driver's time-out (shortened here).
    driver_timeout_scope quick(100);
    printer.set_silent(true);
    EXPECT_EQ(util_->printer_control(entry(CONTROL_INK), &st_), ERR_TIMEOUT);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_FAILED);
}

} // namespace
