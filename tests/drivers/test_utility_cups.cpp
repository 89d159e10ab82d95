// A maintenance page through a private CUPS server: the real `lp` hands the
// maintenance control's temporary file to a raw queue.
#include <cstring>
#include <string>

#include "common/cupsd_harness.h"
#include "common/test_spooler.h"
#include "drivers/pdrivecontrol.h"
#include "drivers/printer.h"
#include "drivers/utility.h"
#include "foundation/os.h"
#include "settings/prefs.h"

namespace {

// Runs a utility page's maintenance controls against a private CUPS server and inspects the spool
// to see what was submitted. Each test starts the server, creates a queue, writes a matching
// printer section, opens the utility on it and picks a control by type. The first test swaps in
// this stub driver, whose fixed 13 bytes must arrive unchanged; the second uses the configured
// Canon printer and carries one status array through two steps.
class raw_epson : public printer_class {
  protected:
    int driver_control() override {
        put_bytes("\x1b@RAW-NOZZLE\x0c", 13);
        (*status_)[CS_DONE] = 1;
        (*status_)[CS_STATE] = CSSTATE_PRINTED;
        return write_buffer(0);
    }
};
printer_class* make_raw_epson() {
    return new raw_epson;
}

class UtilityCupsTest : public settings_fixture {};

TEST_F(UtilityCupsTest, DriverEntryAndStatusPageReachTheQueue) {
    cupsd_harness server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    std::string device = server.dir() + "/tmp/device.prn";
    std::string out;
    // The -E has to follow -p: there it enables the queue and makes it accept jobs, while ahead of
    // it lpadmin would read it as a request for encryption.
    ASSERT_EQ(server.run_client({"lpadmin", "-p", "office", "-v", "file://" + device, "-E"}, &out),
              0)
        << out;

    // Swaps the factory for the length of the test. A failed ASSERT returns early, so restoring in
    // the destructor keeps the stub from leaking into later tests; util is declared later and is
    // therefore destroyed first.
    struct factory_scope {
        driver_factory saved = nullptr;
        factory_scope() {
            pdrivecontrol_class::set_module_factory("Epson", make_raw_epson, &saved);
        }
        ~factory_scope() { pdrivecontrol_class::set_module_factory("Epson", saved); }
    } stand_in;
    os_object->set_cups(1);
    write_system_cfg(section(1, "Office", "office", "Epson_Stylus_Photo_R300"));
    prefs_class* prefs = open_prefs();
    ASSERT_NE(prefs, nullptr);
    utility_class util;
    ASSERT_EQ(util.open(prefs), 0);
    ASSERT_EQ(util.select_config(0), 0);
    int nozzle = -1;
    // Starts past the generic pages and stops at the first match, leaving -1 if there is none.
    for (int i = UTILITY_GENERIC_PAGES; i < util.get_num_controls() && nozzle < 0; i++)
        if (util.get_control(i)->type == CONTROL_NOZZLECHECK)
            nozzle = i;
    ASSERT_GE(nozzle, 0);
    controlstatus st;
    memset(&st, 0xFF, sizeof st);
    EXPECT_EQ(util.printer_control(nozzle, &st), 0) << log_text();
    // The server holds the job with exactly the driver's bytes; the
    // temporary file it was sent from is gone.
    std::string jobs;
    // Without "-W all" lpstat lists only unfinished jobs, and this one may already have completed.
    server.run_client({"lpstat", "-W", "all", "-o", "office"}, &jobs);
    EXPECT_NE(jobs.find("office-1"), std::string::npos) << jobs;
    // CUPS names spooled data by job and document number, so this is job 1, document 1.
    std::string job_file = server.dir() + "/spool/d00001-001";
    ASSERT_TRUE(file_exists(job_file)) << read_file(server.error_log());
    EXPECT_EQ(read_file(job_file), "\x1b@RAW-NOZZLE\x0c");
    EXPECT_EQ(read_file(job_file).find("GJHEADER"), std::string::npos);

    // The status page goes through the same server as PostScript.
    EXPECT_EQ(util.printer_control(0, &st), 0) << log_text();
    std::string page_file = server.dir() + "/spool/d00002-001";
    ASSERT_TRUE(file_exists(page_file)) << read_file(server.error_log());
    // The 15 characters compared are the 14 of the PostScript header plus its newline.
    EXPECT_EQ(read_file(page_file).compare(0, 15, "%!PS-Adobe-3.0\n"), 0);
    util.close();
    server.stop();
}

TEST_F(UtilityCupsTest, StepThatSendsNothingSubmitsNoJob) {
    cupsd_harness server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    std::string device = server.dir() + "/tmp/device.prn";
    std::string out;
    ASSERT_EQ(server.run_client({"lpadmin", "-p", "canon", "-v", "file://" + device, "-E"}, &out),
              0)
        << out;
    os_object->set_cups(1);
    write_system_cfg(section(1, "Canon", "canon", "Canon_PIXMA_iP4000"));
    prefs_class* prefs = open_prefs();
    ASSERT_NE(prefs, nullptr);
    utility_class util;
    ASSERT_EQ(util.open(prefs), 0);
    ASSERT_EQ(util.select_config(0), 0);
    int change = -1;
    for (int i = UTILITY_GENERIC_PAGES; i < util.get_num_controls() && change < 0; i++)
        if (util.get_control(i)->type == CONTROL_CHANGEHEAD)
            change = i;
    ASSERT_GE(change, 0);
    // The head exchange: the first step moves the carriage (one job), the
    // second only reports the change; lp would refuse an empty file.
    controlstatus st;
    // Filling with 0xFF makes the later check for CS_DONE equal to 0 meaningful, since that zero
    // must come from the call. CS_STEP then needs an explicit 0 to begin at the first step.
    memset(&st, 0xFF, sizeof st);
    st[CS_STEP] = 0;
    EXPECT_EQ(util.printer_control(change, &st), 0) << log_text();
    EXPECT_EQ(st[CS_DONE], 0);
    // Passes the same array without touching CS_STEP, so the step reached by the first call
    // selects what this one does.
    EXPECT_EQ(util.printer_control(change, &st), 0) << log_text();
    EXPECT_EQ(st[CS_DONE], 1);
    EXPECT_EQ(st[CS_STATE], CSSTATE_CHANGED);
    std::string job_file = server.dir() + "/spool/d00001-001";
    ASSERT_TRUE(file_exists(job_file)) << read_file(server.error_log());
    EXPECT_NE(read_file(job_file).find("@ChangeHead=1\n"), std::string::npos);
    // The data file and the queue listing are both checked, so a second job would show up in
    // either place.
    EXPECT_FALSE(file_exists(server.dir() + "/spool/d00002-001"));
    std::string jobs;
    server.run_client({"lpstat", "-W", "all", "-o", "canon"}, &jobs);
    EXPECT_NE(jobs.find("canon-1"), std::string::npos) << jobs;
    EXPECT_EQ(jobs.find("canon-2"), std::string::npos) << jobs;
    util.close();
    server.stop();
}

} // namespace
