// The CUPS spooler against a private cupsd: configurations become queues,
// the queue list becomes the configuration list, queue states, the default
// queue, deletion and the destination options.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/cupsd_harness.h"
#include "common/test_spooler.h"
#include "common/two_processes.h"
#include "common/unpriv_user.h"
#include "foundation/os.h"
#include "settings/configfile.h"
#include "settings/prefs.h"
#include "spooler/cups.h"
#include "spooler/ipp_request.h"
#include "spooler/ppdfile.h"

namespace {

spoolsystem_class* make_cups_spooler(int) {
    return cups_new<cups_class>();
}

// A PPD that does not come from this package.
const char foreign_ppd[] = "*PPD-Adobe: \"4.3\"\n"
                           "*FormatVersion: \"4.3\"\n"
                           "*FileVersion: \"1.0\"\n"
                           "*LanguageVersion: English\n"
                           "*LanguageEncoding: ISOLatin1\n"
                           "*PCFileName: \"OTHER.PPD\"\n"
                           "*Manufacturer: \"Other\"\n"
                           "*Product: \"(Other Printer)\"\n"
                           "*ModelName: \"Other Printer\"\n"
                           "*ShortNickName: \"Other Printer\"\n"
                           "*NickName: \"Other Printer\"\n"
                           "*PSVersion: \"(3010.000) 0\"\n"
                           "*LanguageLevel: \"3\"\n"
                           "*ColorDevice: False\n"
                           "*DefaultColorSpace: Gray\n"
                           "*FileSystem: False\n"
                           "*Throughput: \"1\"\n"
                           "*LandscapeOrientation: Plus90\n"
                           "*TTRasterizer: Type42\n"
                           "*OpenUI *PageSize: PickOne\n"
                           "*DefaultPageSize: A4\n"
                           "*PageSize A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
                           "*CloseUI: *PageSize\n"
                           "*DefaultImageableArea: A4\n"
                           "*ImageableArea A4: \"0 0 595 842\"\n"
                           "*DefaultPaperDimension: A4\n"
                           "*PaperDimension A4: \"595 842\"\n";

// Settings object and private cupsd together: the sample package data, the
// CUPS spooler as the settings object's spooler, the server's PPD directory
// as GJPATH_CUPSSETTINGS.
class cups_queue_test : public settings_fixture {
  protected:
    void SetUp() override {
        cupsd.reset(new cupsd_harness(server_options()));
        std::string why;
        bool started = cupsd->start(&why);
        settings_fixture::SetUp();
        ASSERT_TRUE(started) << why;
        set_spooler_factory(make_cups_spooler);
    }
    void TearDown() override {
        settings_fixture::TearDown(); // closes the settings objects first
        cupsd.reset();
    }
    std::string extra_system_cfg() const override {
        return "GJ_CUPS=1\nGJPATH_CUPSSETTINGS=" + cupsd->ppd_dir() + "\n";
    }
    virtual cupsd_options server_options() const { return {}; }

    std::string client(const std::vector<std::string>& argv, int* status = nullptr) {
        std::string out;
        int rc = cupsd->run_client(argv, &out);
        if (status)
            *status = rc;
        return out;
    }
    // The device URI of a queue as the server reports it, "" when there is
    // none (lpstat shows file URIs without their scheme).
    std::string device_of(const std::string& queue) {
        std::string out = client({"lpoptions", "-p", queue});
        std::smatch m;
        if (!std::regex_search(out, m, std::regex("(^| )device-uri=([^ \n]*)")))
            return "";
        return m[2];
    }
    bool queue_exists(const std::string& queue) {
        int rc = 0;
        client({"lpstat", "-p", queue}, &rc);
        return rc == 0;
    }
    std::string write_ppd(const std::string& name, const std::string& text) {
        std::string file = path("tmp/" + name + ".ppd");
        write_text_file(file, text);
        return file;
    }
    // A queue made outside the package.
    void add_queue(const std::string& name, const std::string& ppd,
                   const std::string& uri = "file:/dev/null") {
        int rc = 0;
        std::string out = client({"lpadmin", "-p", name, "-v", uri, "-P", ppd, "-E"}, &rc);
        ASSERT_EQ(0, rc) << out << cupsd->error_log();
    }
    // A PPD of this package for a model.
    std::string package_ppd(const std::string& driver) {
        std::string file = path("tmp/" + driver + ".ppd");
        ppdfile_class writer;
        EXPECT_EQ(0, writer.write_driver_ppd(driver.c_str(), file.c_str(), 0)) << log_text();
        return file;
    }
    // A new stored configuration of the first model with a file connection.
    int new_file_config(prefs_class* p, const char* short_name, const char* file) {
        int index = -1;
        EXPECT_EQ(0, p->new_config(-1, 0, &index)) << log_text();
        EXPECT_EQ(0, p->set_item_strval(GJI_SHORT, short_name));
        EXPECT_EQ(0, p->set_item_strval(GJI_NAME, short_name));
        EXPECT_EQ(0, p->set_item_value(GJI_PORT, PORT_FILE));
        EXPECT_EQ(0, p->set_item_strval(GJI_FILENAME, file));
        EXPECT_EQ(0, p->store_config(1));
        return index;
    }
    // Settings opened with the queues office and photo written.
    prefs_class* open_with_office_and_photo() {
        prefs_class* p = open_prefs();
        if (!p)
            return nullptr;
        new_file_config(p, "office", "/tmp/gj-office.prn");
        new_file_config(p, "photo", "/tmp/gj-photo.prn");
        EXPECT_EQ(0, p->update_spooler()) << log_text();
        return p;
    }
    int index_of(prefs_class* p, const char* short_name) {
        int n = p->get_num_configs() + p->get_num_temp_configs();
        for (int i = 0; i < n; ++i)
            if (std::strcmp(p->get_config_strval(i, GJI_SHORT), short_name) == 0)
                return i;
        return -1;
    }
    cups_class* spooler_of(prefs_class* p) { return static_cast<cups_class*>(p->get_spooler()); }

    std::unique_ptr<cupsd_harness> cupsd;
};

TEST_F(cups_queue_test, WrittenConfigurationBecomesAQueueAndIsFoundAgain) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, p->get_num_configs());
    new_file_config(p, "office", "/tmp/gj-office.prn");
    ASSERT_EQ(0, p->update_spooler()) << log_text() << cupsd->error_log();

    EXPECT_EQ("file:/tmp/gj-office.prn", device_of("office"));
    std::string ppd = read_file(cupsd->ppd_dir() + "/office.ppd");
    EXPECT_NE(std::string::npos, ppd.find("Glimmerjet\"")) << ppd.substr(0, 400);
    std::string state = client({"lpstat", "-p", "office", "-a", "office"});
    EXPECT_NE(std::string::npos, state.find("enabled")) << state;
    EXPECT_NE(std::string::npos, state.find("office accepting requests")) << state;
    // The temporary PPD is gone.
    EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    ASSERT_EQ(1, again->get_num_configs());
    EXPECT_EQ(0, again->get_num_temp_configs());
    ASSERT_EQ(0, again->select_config(0));
    EXPECT_STREQ("office", again->get_item_strval(GJI_SHORT));
    EXPECT_STREQ("file:/tmp/gj-office.prn", again->get_item_strval(GJI_QUEUE_URI));
    EXPECT_EQ(PORT_FILE, again->get_item_value(GJI_PORT));
    EXPECT_EQ(1, again->get_item_value(GJI_ACCEPTING));
    EXPECT_EQ(QUEUE_STARTED, again->get_item_value(GJI_PRINTER_STATE));

    // Written again with the same device URI: the queue's device is not
    // set a second time (the server logs every change of it).
    auto uri_changes = [&] {
        std::string log = cupsd->error_log();
        std::regex change("Setting office device-uri to");
        return std::distance(std::sregex_iterator(log.begin(), log.end(), change),
                             std::sregex_iterator());
    };
    ASSERT_EQ(1, uri_changes()) << cupsd->error_log();
    again->mark_changed();
    ASSERT_EQ(0, again->store_config(1));
    ASSERT_EQ(0, again->update_spooler()) << log_text();
    EXPECT_EQ(1, uri_changes());
    EXPECT_EQ("file:/tmp/gj-office.prn", device_of("office"));
}

TEST_F(cups_queue_test, OpenMakesTheConfigurationListAgreeWithTheQueues) {
    write_system_cfg(section(1, "Keep", "keep", "Epson_Stylus_Photo_R300") +
                     section(2, "Gone", "gone", "Epson_Stylus_Photo_R300"));
    std::string other = write_ppd("other", foreign_ppd);
    add_queue("keep", other);
    add_queue("foreign", other, "file:/tmp/foreign.prn");
    add_queue("newmodel", package_ppd("Canon_PIXMA_iP4000"));
    int rc = 0;
    client({"lpadmin", "-p", "foreign", "-c", "group"}, &rc);
    ASSERT_EQ(0, rc);
    client({"lpadmin", "-d", "foreign"}, &rc);
    ASSERT_EQ(0, rc);

    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(2, p->get_num_configs()) << log_text();
    EXPECT_EQ(1, p->get_num_temp_configs());
    EXPECT_EQ(-1, index_of(p, "gone"));
    EXPECT_EQ(-1, index_of(p, "group")); // classes never become configurations

    int keep = index_of(p, "keep");
    ASSERT_GE(keep, 0);
    ASSERT_EQ(0, p->select_config(keep));
    EXPECT_EQ(0, p->get_item_value(GJI_TEMPORARY));

    int model = index_of(p, "newmodel");
    ASSERT_GE(model, 0);
    ASSERT_EQ(0, p->select_config(model));
    EXPECT_EQ(0, p->get_item_value(GJI_TEMPORARY));
    EXPECT_STREQ("Canon_PIXMA_iP4000", p->get_item_name(GJI_DRIVER, 0));

    int foreign = index_of(p, "foreign");
    ASSERT_GE(foreign, p->get_num_configs());
    ASSERT_EQ(0, p->select_config(foreign));
    EXPECT_EQ(1, p->get_item_value(GJI_TEMPORARY));
    EXPECT_EQ(PORT_URI, p->get_item_value(GJI_PORT));
    EXPECT_STREQ("file:/tmp/foreign.prn", p->get_item_strval(GJI_REMOTEURI));
    EXPECT_EQ(foreign, p->get_default_config());

    // The dropped configuration leaves the file at the next write.
    ASSERT_EQ(0, p->write_config()) << log_text();
    std::string file = read_file(system_cfg_path());
    EXPECT_EQ(std::string::npos, file.find("\"gone\"")) << file;
    EXPECT_NE(std::string::npos, file.find("\"keep\"")) << file;
    EXPECT_EQ(std::string::npos, file.find("\"foreign\"")) << file;
}

TEST_F(cups_queue_test, QueueNamesDifferingInCaseOrHoldingPercentStayOneQueue) {
    write_system_cfg(section(1, "Office", "office", "Epson_Stylus_Photo_R300"));
    add_queue("Office", write_ppd("other", foreign_ppd));
    // A foreign queue whose name the naming rule would change ("@" becomes
    // "_") is listed under its own name; a write leaves it alone.
    add_queue("at@home", write_ppd("other", foreign_ppd));
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, p->get_num_configs());
    EXPECT_EQ(1, p->get_num_temp_configs());
    EXPECT_GE(index_of(p, "at@home"), 1);

    new_file_config(p, "50%off", "/tmp/gj-percent.prn");
    ASSERT_EQ(0, p->update_spooler()) << log_text() << cupsd->error_log();
    EXPECT_TRUE(queue_exists("50%off"));
    EXPECT_EQ("file:/tmp/gj-percent.prn", device_of("50%off"));

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(2, again->get_num_configs());
    EXPECT_EQ(1, again->get_num_temp_configs());
    EXPECT_GE(index_of(again, "50%off"), 0);
    std::string list = client({"lpstat", "-e"});
    EXPECT_EQ(3, std::count(list.begin(), list.end(), '\n')) << list;
    EXPECT_TRUE(queue_exists("at@home"));
}

// Foreign queues whose names the naming rule cannot take are listed as
// temporary configurations under their own names, like the other foreign
// queues, and reach their own queue; no open logs them.
TEST_F(cups_queue_test, ForeignQueuesWithNamesTheRuleCannotTakeAreListed) {
    const std::string other = write_ppd("other", foreign_ppd);
    add_queue("B\xc3\xbcro", other, "file:/tmp/gj-buero.prn"); // "Büro"
    add_queue("plain", other);
    int rc = 0;
    client({"cupsdisable", "B\xc3\xbcro"}, &rc);
    ASSERT_EQ(0, rc);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        prefs_class* p = open_prefs();
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(2, p->get_num_temp_configs()) << log_text();
        const int buero = index_of(p, "B\xc3\xbcro");
        ASSERT_GE(buero, 0);
        ASSERT_EQ(0, p->select_config(buero));
        EXPECT_EQ(1, p->get_item_value(GJI_TEMPORARY));
        EXPECT_STREQ("file:/tmp/gj-buero.prn", p->get_item_strval(GJI_REMOTEURI));
        // The status is the queue's own (stopped).
        ASSERT_EQ(0, p->get_printer_status());
        EXPECT_EQ(0, p->get_item_value(GJI_PRINTER_STATE));
        EXPECT_EQ(std::string::npos, log_text().find("not usable")) << log_text();
        ASSERT_EQ(0, p->update_spooler()) << log_text();
    }
    // No second queue under a changed name.
    std::string list = client({"lpstat", "-e"});
    EXPECT_EQ(2, std::count(list.begin(), list.end(), '\n')) << list;
    EXPECT_TRUE(queue_exists("B\xc3\xbcro"));
}

TEST_F(cups_queue_test, StatePauseRejectPurgeAndJobStates) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    int q = new_file_config(p, "jobs", "/tmp/gj-jobs.prn");
    // Before the write there is no queue: the status stays as it is, and
    // asking for it (which the setup program does every few seconds) is no
    // error.
    ASSERT_EQ(0, p->select_config(q));
    ASSERT_EQ(0, p->set_item_value(GJI_JOB_COUNT, 7));
    ASSERT_EQ(0, p->get_printer_status());
    EXPECT_EQ(7, p->get_item_value(GJI_JOB_COUNT));
    EXPECT_EQ(std::string::npos, log_text().find("ERROR:\ncups::get_or_set")) << log_text();
    ASSERT_EQ(0, p->update_spooler()) << log_text();
    ASSERT_EQ(0, p->select_config(q));
    ASSERT_EQ(0, p->get_printer_status());
    EXPECT_EQ(1, p->get_item_value(GJI_ACCEPTING));
    EXPECT_EQ(QUEUE_STARTED, p->get_item_value(GJI_PRINTER_STATE));
    EXPECT_EQ(0, p->get_item_value(GJI_JOB_COUNT));

    ASSERT_EQ(0, p->set_item_value(GJI_PRINTER_STATE, QUEUE_STOPPED));
    EXPECT_EQ(0, p->set_printer_status());
    EXPECT_NE(std::string::npos, client({"lpstat", "-p", "jobs"}).find("disabled"));

    std::string data = path("tmp/job.txt");
    write_text_file(data, "hello\n");
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        std::string out = client({"lp", "-d", "jobs", "-o", "raw", data});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("request id is jobs-([0-9]+)"))) << out;
        ids.push_back(std::stoi(m[1]));
    }
    ASSERT_EQ(0, p->get_printer_status());
    EXPECT_EQ(3, p->get_item_value(GJI_JOB_COUNT));
    EXPECT_EQ(QUEUE_STOPPED, p->get_item_value(GJI_PRINTER_STATE));
    EXPECT_EQ(1, p->get_item_value(GJI_ACCEPTING));
    EXPECT_EQ(0, p->get_job_state(ids[0]));
    EXPECT_EQ(ERR_CANNOT_OPEN, p->get_job_state(ids[2] + 100));
    client({"cancel", "jobs-" + std::to_string(ids[2])});
    EXPECT_EQ(-1, p->get_job_state(ids[2]));

    ASSERT_EQ(0, p->set_item_value(GJI_ACCEPTING, 0));
    EXPECT_EQ(0, p->set_printer_status());
    EXPECT_NE(std::string::npos, client({"lpstat", "-a", "jobs"}).find("not accepting"));

    ASSERT_EQ(0, p->set_item_value(GJI_PURGE_JOBS, 1));
    EXPECT_EQ(0, p->set_printer_status());
    ASSERT_EQ(0, p->set_item_value(GJI_PURGE_JOBS, 0));
    ASSERT_EQ(0, p->get_printer_status());
    EXPECT_EQ(0, p->get_item_value(GJI_JOB_COUNT));
    EXPECT_EQ(0, p->get_item_value(GJI_ACCEPTING));
    EXPECT_EQ("", client({"lpstat", "-o", "jobs"}));

    ASSERT_EQ(0, p->set_item_value(GJI_ACCEPTING, 1));
    ASSERT_EQ(0, p->set_item_value(GJI_PRINTER_STATE, QUEUE_STARTED));
    EXPECT_EQ(0, p->set_printer_status());
    std::string state = client({"lpstat", "-p", "jobs", "-a", "jobs"});
    EXPECT_NE(std::string::npos, state.find("enabled")) << state;
    EXPECT_NE(std::string::npos, state.find("jobs accepting requests")) << state;
}

TEST_F(cups_queue_test, DefaultQueueAndDeletion) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "first", "/tmp/gj-first.prn");
    int second = new_file_config(p, "second", "/tmp/gj-second.prn");
    ASSERT_EQ(0, p->set_default_config(second));
    ASSERT_EQ(0, p->update_spooler()) << log_text();
    EXPECT_NE(std::string::npos, client({"lpstat", "-d"}).find("destination: second"));

    // The default as CUPS keeps it becomes the default configuration.
    client({"lpadmin", "-d", "first"});
    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(index_of(again, "first"), again->get_default_config());

    ASSERT_EQ(0, again->delete_config(index_of(again, "first")));
    ASSERT_EQ(0, again->select_config(0));
    ASSERT_EQ(0, again->update_spooler()) << log_text();
    EXPECT_FALSE(queue_exists("first"));
    EXPECT_TRUE(queue_exists("second"));

    // A queue that is already gone counts as deleted.
    EXPECT_EQ(0, spooler_of(again)->delete_printer("never-there"));
}

TEST_F(cups_queue_test, RefusedAdministrationRequestsAreFailures) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    int bad = new_file_config(p, "badscheme", "/tmp/x");
    ASSERT_EQ(0, p->select_config(bad));
    ASSERT_EQ(0, p->set_item_value(GJI_PORT, PORT_URI));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTEURI, "nosuchbackend://host/q"));
    ASSERT_EQ(0, p->store_config(1));
    EXPECT_NE(0, p->update_spooler());
    EXPECT_NE(std::string::npos, log_text().find("cps::config: add printer failed")) << log_text();

    cups_class* cups = spooler_of(p);
    std::string ppd = write_ppd("other", foreign_ppd);
    EXPECT_NE(0, cups->add_or_modify_printer("bad name", "x", "file:/dev/null", ppd.c_str()));
    EXPECT_FALSE(queue_exists("bad"));
    int accepting = 1, started = 1, jobs = 0;
    EXPECT_NE(0,
              cups->get_or_set_printer_status("missing", "", 1, -1, &accepting, &started, &jobs));
}

TEST_F(cups_queue_test, ClonedAndRenamedQueuesGetTheirDeviceUri) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "orig", "/tmp/gj-orig.prn");
    ASSERT_EQ(0, p->update_spooler()) << log_text();

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    int clone = -1;
    ASSERT_EQ(0, again->new_config(index_of(again, "orig"), -1, &clone)) << log_text();
    ASSERT_EQ(0, again->set_item_strval(GJI_SHORT, "copy"));
    ASSERT_EQ(0, again->store_config(1));
    ASSERT_EQ(0, again->select_config(index_of(again, "orig")));
    ASSERT_EQ(0, again->set_item_strval(GJI_SHORT, "renamed"));
    ASSERT_EQ(0, again->store_config(1));
    ASSERT_EQ(0, again->update_spooler()) << log_text();

    EXPECT_EQ("file:/tmp/gj-orig.prn", device_of("copy"));
    EXPECT_EQ("file:/tmp/gj-orig.prn", device_of("renamed"));
    EXPECT_FALSE(queue_exists("orig"));
}

TEST_F(cups_queue_test, DestinationOptionsAreWrittenAndChanged) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    int q = new_file_config(p, "opts", "/tmp/gj-opts.prn");
    EXPECT_EQ(0, p->select_config(q));
    EXPECT_EQ(0, p->set_item_value(GJI_USE_IMAGE_SCALING, 1));
    EXPECT_EQ(0, p->set_item_value(GJI_IMAGE_SCALING, 80));
    EXPECT_EQ(0, p->set_item_value(GJI_LANDSCAPE, 1));
    EXPECT_EQ(0, p->store_config(1));
    EXPECT_EQ(0, p->update_spooler()) << log_text();

    // The administrator's text and image settings are the queue's defaults
    // on the server: a user without options of his own gets them.
    std::string nobody_home = path("emptyhome");
    mkdir(nobody_home.c_str(), 0755);
    std::vector<std::string> other_user = {"env", "HOME=" + nobody_home, "lpoptions", "-p", "opts"};
    std::string options = client(other_user);
    EXPECT_NE(std::string::npos, options.find("scaling=80")) << options;
    EXPECT_NE(std::string::npos, options.find("landscape=true")) << options;
    EXPECT_NE(std::string::npos, options.find("cpi=10")) << options;
    EXPECT_EQ(0, p->select_config(q));
    EXPECT_EQ(0, p->set_item_value(GJI_USE_IMAGE_SCALING, 0));
    EXPECT_EQ(0, p->store_config(1));
    EXPECT_EQ(0, p->update_spooler()) << log_text();
    options = client(other_user);
    EXPECT_EQ(std::string::npos, options.find("scaling=")) << options;
    EXPECT_NE(std::string::npos, options.find("landscape=true")) << options;

    // The caller's own destination options: added, replaced, removed by name
    // without regard to case.
    cups_class* cups = spooler_of(p);
    std::string own = std::string(getenv("HOME")) + "/.cups/lpoptions";
    EXPECT_EQ(0, cups->set_printer_options("opts", " -o foo=1 -o bar=2"));
    EXPECT_EQ(0, cups->set_printer_options("opts", " -r FOO -o bar=3 -o baz=4"));
    std::string file = read_file(own);
    EXPECT_TRUE(std::regex_search(file, std::regex("(Dest|Default) opts "))) << file;
    EXPECT_EQ(std::string::npos, file.find("foo=")) << file;
    EXPECT_NE(std::string::npos, file.find("bar=3")) << file;
    EXPECT_NE(std::string::npos, file.find("baz=4")) << file;

    EXPECT_EQ(ERR_CANNOT_OPEN, cups->set_printer_options("nosuchqueue", " -o a=b"));
    EXPECT_EQ(ERR_CANNOT_OPEN, cups->get_printer_options("nosuchqueue"));

    // Another user's save: the driver settings as PPD option values in the
    // destination options, read back into the settings.
    EXPECT_EQ(0, p->select_config(q));
    int size = p->get_item_value(GJI_PAGESIZE);
    int sizes = p->get_item_count(GJI_PAGESIZE);
    EXPECT_GT(sizes, 1);
    EXPECT_EQ(0, cups->write_user_options()) << log_text();
    file = read_file(own);
    EXPECT_NE(std::string::npos, file.find("PageSize=")) << file;
    EXPECT_EQ(0, p->set_item_value(GJI_PAGESIZE, (size + 1) % sizes));
    EXPECT_EQ(0, cups->get_printer_options("opts"));
    EXPECT_EQ(size, p->get_item_value(GJI_PAGESIZE));
}

// A server that refuses the queue list (resource "/printers/").
class cups_refusing_test : public cups_queue_test {
  protected:
    cupsd_options server_options() const override {
        cupsd_options o;
        o.cupsd_conf_lines = {"<Location /printers>", "  AuthType Basic", "  Require user gjnobody",
                              "</Location>"};
        return o;
    }
};

TEST_F(cups_refusing_test, RefusedQueueListDropsNothing) {
    write_system_cfg(section(1, "One", "one", "Epson_Stylus_Photo_R300") +
                     section(2, "Two", "two", "Epson_Stylus_Photo_R300"));
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(2, p->get_num_configs()) << log_text();
    ASSERT_EQ(0, p->write_config()) << log_text();
    std::string file = read_file(system_cfg_path());
    EXPECT_NE(std::string::npos, file.find("\"one\""));
    EXPECT_NE(std::string::npos, file.find("\"two\""));
}

TEST_F(cups_queue_test, UnreachableServerDropsNothing) {
    write_system_cfg(section(1, "One", "one", "Epson_Stylus_Photo_R300"));
    // A socket where no server listens (never the machine's own server).
    std::string real = getenv("CUPS_SERVER");
    setenv("CUPS_SERVER", (cupsd->dir() + "/state/nobody.sock").c_str(), 1);
    prefs_class* p = open_prefs();
    setenv("CUPS_SERVER", real.c_str(), 1);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, p->get_num_configs());
    EXPECT_NE(std::string::npos, log_text().find("can't connect to CUPS server")) << log_text();
}

} // namespace

namespace {

// A server with a private ServerBin whose backends accept the smb, usb and
// socket schemes (the server refuses device URIs without a backend).
class cups_backend_test : public cups_queue_test {
  protected:
    void SetUp() override {
        bin.reset(new temp_dir("gjsb"));
        chmod(bin->path().c_str(), 0755);
        mkdir(bin->file("backend").c_str(), 0755);
        mkdir(bin->file("filter").c_str(), 0755);
        for (const char* link : {"daemon", "notifier"})
            symlink((std::string("/usr/lib/cups/") + link).c_str(), bin->file(link).c_str());
        for (const char* scheme : {"smb", "usb", "socket"}) {
            std::string file = bin->file(std::string("backend/") + scheme);
            // The socket backend keeps a job printing until it is cancelled.
            write_text_file(
                file,
                std::string("#!/bin/sh\n") +
                    (std::strcmp(scheme, "socket") == 0 ? "[ $# -gt 0 ] && exec sleep 60\n" : "") +
                    "exit 0\n");
            chmod(file.c_str(), 0755);
        }
        cups_queue_test::SetUp();
    }
    void TearDown() override {
        cups_queue_test::TearDown();
        bin.reset();
    }
    cupsd_options server_options() const override {
        cupsd_options o;
        o.server_bin = bin->path();
        o.cupsd_conf_lines = {"DirtyCleanInterval 0"};
        return o;
    }
    std::unique_ptr<temp_dir> bin;
};

TEST_F(cups_backend_test, SmbCredentialsAreEncodedAndNeverLogged) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    int q = new_file_config(p, "smbq", "/tmp/x");
    ASSERT_EQ(0, p->select_config(q));
    ASSERT_EQ(0, p->set_item_value(GJI_PORT, PORT_SMB));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTESERVER, "srv"));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTEPRINTER, "share"));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTEWORKGROUP, "WG"));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTEUSER, "joe"));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTEPASSWORD, "se cret@1"));
    ASSERT_EQ(0, p->store_config(1));
    ASSERT_EQ(0, p->update_spooler()) << log_text() << cupsd->error_log();
    // The server shows the URI without its credentials; its own file keeps
    // them as they were sent.
    EXPECT_EQ("smb://WG/srv/share", device_of("smbq"));
    std::string conf;
    for (int i = 0; i < 200 && conf.find("DeviceURI") == std::string::npos; ++i) {
        usleep(20000);
        conf = read_file(cupsd->server_root() + "/printers.conf");
    }
    EXPECT_NE(std::string::npos, conf.find("DeviceURI smb://joe:se%20cret%401@WG/srv/share"))
        << conf;

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    ASSERT_EQ(0, again->select_config(index_of(again, "smbq")));
    EXPECT_EQ(PORT_SMB, again->get_item_value(GJI_PORT));
    EXPECT_STREQ("joe", again->get_item_strval(GJI_REMOTEUSER));
    EXPECT_STREQ("srv", again->get_item_strval(GJI_REMOTESERVER));
    // A refused URI with credentials is reported without them.
    ASSERT_EQ(0, again->set_item_strval(GJI_REMOTESERVER, "srv/../x y"));
    ASSERT_EQ(0, again->set_item_strval(GJI_REMOTEWORKGROUP, ""));
    ASSERT_EQ(0, again->store_config(1));
    EXPECT_NE(0, again->update_spooler());

    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("refused")) << log;
    EXPECT_EQ(std::string::npos, log.find("se cret")) << log;
    EXPECT_EQ(std::string::npos, log.find("cret%40")) << log;
}

// A job the backend is working on makes the queue "printing"; purging
// cancels it.
TEST_F(cups_backend_test, QueueWithAJobAtWorkIsPrinting) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    int q = new_file_config(p, "busy", "/tmp/x");
    ASSERT_EQ(0, p->select_config(q));
    ASSERT_EQ(0, p->set_item_value(GJI_PORT, PORT_SOCKET));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTESERVER, "127.0.0.1"));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTESOCKET, "9"));
    ASSERT_EQ(0, p->store_config(1));
    ASSERT_EQ(0, p->update_spooler()) << log_text() << cupsd->error_log();
    std::string data = path("tmp/job.txt");
    write_text_file(data, "hello\n");
    int rc = 0;
    std::string out = client({"lp", "-d", "busy", "-o", "raw", data}, &rc);
    ASSERT_EQ(0, rc) << out;
    ASSERT_EQ(0, p->select_config(q));
    for (int i = 0; i < 500 && p->get_item_value(GJI_PRINTER_STATE) != QUEUE_PRINTING; ++i) {
        usleep(20000);
        ASSERT_EQ(0, p->get_printer_status());
    }
    EXPECT_EQ(QUEUE_PRINTING, p->get_item_value(GJI_PRINTER_STATE)) << cupsd->error_log();
    EXPECT_EQ(1, p->get_item_value(GJI_JOB_COUNT));

    ASSERT_EQ(0, p->set_item_value(GJI_PURGE_JOBS, 1));
    EXPECT_EQ(0, p->set_printer_status());
    for (int i = 0; i < 500 && p->get_item_value(GJI_JOB_COUNT) != 0; ++i) {
        usleep(20000);
        ASSERT_EQ(0, p->get_printer_status());
    }
    EXPECT_EQ(0, p->get_item_value(GJI_JOB_COUNT));
    EXPECT_EQ(QUEUE_STARTED, p->get_item_value(GJI_PRINTER_STATE));
}

TEST_F(cups_backend_test, UsbQueueOfAStoredConfigurationBecomesItsDevice) {
    write_system_cfg(section(1, "Desk", "desk", "Epson_Stylus_Photo_R300"));
    add_queue("desk", write_ppd("other", foreign_ppd), "usb://Maker/My%20Model?serial=7");
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(1, p->get_num_configs()) << log_text();
    ASSERT_EQ(0, p->select_config(0));
    EXPECT_EQ(PORT_DEVICE, p->get_item_value(GJI_PORT));
    EXPECT_STREQ("usb://Maker/My Model?serial=7", p->get_item_strval(GJI_DEVICENAME));
    EXPECT_STREQ("usb://Maker/My%20Model?serial=7", p->get_item_strval(GJI_REMOTEURI));
    EXPECT_STREQ("usb://Maker/My%20Model?serial=7", p->get_item_strval(GJI_QUEUE_URI));

    // Written back, the queue keeps its device.
    p->mark_changed();
    ASSERT_EQ(0, p->store_config(1));
    ASSERT_EQ(0, p->update_spooler()) << log_text();
    EXPECT_EQ("usb://Maker/My%20Model?serial=7", device_of("desk"));
}

} // namespace

namespace {

// A server whose administration operations need a member of the system
// group (root), as on a real system, for the runs as another user.
// The client's backend directory is the server's (as on one machine).
class cups_node_test : public cups_backend_test {
  protected:
    std::string extra_system_cfg() const override {
        return cups_backend_test::extra_system_cfg() + "GJPATH_CUPSFILTER=" + bin->file("filter") +
               "\n";
    }
    int new_device_config(prefs_class* p, const char* short_name, const char* device) {
        int index = -1;
        EXPECT_EQ(0, p->new_config(-1, 0, &index)) << log_text();
        EXPECT_EQ(0, p->set_item_strval(GJI_SHORT, short_name));
        EXPECT_EQ(0, p->set_item_value(GJI_PORT, PORT_DEVICE));
        EXPECT_EQ(0, p->set_item_strval(GJI_DEVICENAME, device));
        EXPECT_EQ(0, p->store_config(1));
        return index;
    }
};

// A parallel port on a server without the parallel backend is refused
// before its queue is made, with a save failure that says so (the other
// changed configuration is written); with the backend its mapping stays.
// Any other device node goes through the serial backend, which a raw job
// (a maintenance command) reaches.
TEST_F(cups_node_test, DeviceNodeWithoutItsBackendIsRefusedBeforeItsQueue) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "first", "/tmp/gj-first.prn");
    new_device_config(p, "desk", "/dev/lp0");
    std::string node = path("tmp/ttyGJ0");
    write_text_file(node, "");
    new_device_config(p, "serial", node.c_str());
    EXPECT_EQ(ERR_NO_BACKEND, p->update_spooler());
    EXPECT_TRUE(queue_exists("first")) << "the other printer costs it nothing";
    EXPECT_FALSE(queue_exists("desk"));
    EXPECT_FALSE(queue_exists("serial"));
    EXPECT_NE(std::string::npos, log_text().find("no backend parallel")) << log_text();
    const std::string failures = p->get_save_failures();
    EXPECT_NE(std::string::npos, failures.find("has no backend")) << failures;
    EXPECT_NE(std::string::npos, failures.find("parallel (")) << failures;
    EXPECT_NE(std::string::npos, failures.find("serial (")) << failures;

    // The backends, as the server runs them: the job file is the sixth
    // argument, the device is in DEVICE_URI.
    for (const char* name : {"parallel", "serial"}) {
        std::string file = bin->file(std::string("backend/") + name);
        write_text_file(file, "#!/bin/sh\n[ $# -ge 6 ] || exit 0\n"
                              "cat \"$6\" > \"${DEVICE_URI#*:}\"\n");
        chmod(file.c_str(), 0744);
    }
    ASSERT_EQ(0, p->update_spooler()) << log_text() << cupsd->error_log();
    EXPECT_EQ("parallel:/dev/lp0", device_of("desk"));
    EXPECT_EQ("serial:" + node, device_of("serial"));
    std::string job = path("tmp/job.prn");
    write_text_file(job, "\x1b@nozzle check\x0c");
    int rc = 0;
    std::string out = client({"lp", "-o", "raw", "-d", "serial", job}, &rc);
    ASSERT_EQ(0, rc) << out;
    for (int i = 0; i < 100 && read_file(node).empty(); ++i)
        usleep(50000);
    EXPECT_EQ("\x1b@nozzle check\x0c", read_file(node)) << cupsd->error_log();
}

class cups_user_test : public cups_queue_test {
  protected:
    cupsd_options server_options() const override {
        cupsd_options o;
        o.cupsd_conf_lines = {
            "DefaultPolicy gjadmin",
            "<Policy gjadmin>",
            "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Set-Default Pause-Printer "
            "Resume-Printer CUPS-Accept-Jobs CUPS-Reject-Jobs Purge-Jobs>",
            "    AuthType Default",
            "    Require user @SYSTEM",
            "    Order deny,allow",
            "  </Limit>",
            "  <Limit All>",
            "    Order deny,allow",
            "  </Limit>",
            "</Policy>"};
        return o;
    }
    // chosen_default: the user chose the queue as his default before.
    void check_other_user(bool chosen_default);
};

// The settings object as another user (a fresh process: the client library
// must not have seen root's HOME): the queue's configuration is found
// through the server's PPD, the user's save goes to his own destination
// options, and administration is refused without a password prompt.
void cups_user_test::check_other_user(bool chosen_default) {
    write_system_cfg(section(1, "Shared", "shared", "Epson_Stylus_Photo_R300") +
                     section(2, "Second", "second", "Epson_Stylus_Photo_R300"));
    const std::string ppd = package_ppd("Epson_Stylus_Photo_R300");
    add_queue("shared", ppd);
    add_queue("second", ppd);
    // The system default: the user's save must not make it his own choice.
    client({"lpadmin", "-d", "shared"});
    chmod(path("log").c_str(), 0777);
    std::string system_file = read_file(system_cfg_path());
    unpriv_user user = pick_unprivileged_user(path("otherhome"));
    const std::string cfg = path("etc/system.cfg");

    int status = run_as_unprivileged(path("tmp"), user, [&](const unpriv_user& u) {
        setenv("HOME", u.home.c_str(), 1);
        setenv("TMPDIR", u.home.c_str(), 1);
        if (chosen_default) {
            mkdir((u.home + "/.cups").c_str(), 0700);
            write_text_file(u.home + "/.cups/lpoptions", "Default shared\n");
        }
        os_object->init(cfg.c_str()); // the user's own home directory
        prefs_class* p = new prefs_class();
        int r = p->open();
        // The exit status names the first step that went wrong.
        int step = 0;
        if (r != 0 || p->is_admin())
            step = 10;
        else if (p->get_num_configs() != 2 || p->select_config(0) != 0)
            step = 11;
        cups_class* cups = static_cast<cups_class*>(p->get_spooler());
        if (!step && cups->delete_printer("shared") != ERR_INVALID)
            step = 12;
        if (!step && cups->add_or_modify_printer("shared", "x", "file:/dev/null", "/dev/null") == 0)
            step = 13;
        if (!step && (p->set_item_value(GJI_LANDSCAPE, 1) != 0 || p->store_config(1) != 0))
            step = 14;
        if (!step && p->write_config() != 0)
            step = 15;
        // His own configuration stays selected after the save.
        if (!step && (p->get_selected_index() != 0 ||
                      std::strcmp(p->get_item_strval(GJI_SHORT), "shared") != 0 ||
                      p->get_item_value(GJI_LANDSCAPE) != 1))
            step = 16;
        p->close();
        delete p;
        return step;
    });
    std::string home = user.home;
    EXPECT_EQ(0, status) << log_text();
    std::string options = read_file(home + "/.cups/lpoptions");
    // His options of the queue, on a "Default" line when it is his default.
    EXPECT_NE(std::string::npos, options.find(chosen_default ? "Default shared " : "Dest shared "))
        << options;
    EXPECT_NE(std::string::npos, options.find("landscape=true")) << options;
    EXPECT_NE(std::string::npos, options.find("PageSize=")) << options;
    // A default is his only when he chose one.
    EXPECT_EQ(chosen_default, options.find("Default shared") != std::string::npos) << options;
    EXPECT_EQ(system_file, read_file(system_cfg_path()));
    EXPECT_TRUE(queue_exists("shared"));
    EXPECT_EQ("file:/dev/null", device_of("shared"));

    bool ok = !HasFailure();
    std::fprintf(stderr, ok ? "user checked\n" : "user wrong: status %d\n%s\n%s\n", status,
                 options.c_str(), log_text().c_str());
    TearDown();
    _exit(ok ? 0 : 1);
}

TEST_F(cups_user_test, AnotherUserKeepsHisOptionsAndCannotAdminister) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a part as another user";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_other_user(false), ::testing::ExitedWithCode(0), "user checked");
}

TEST_F(cups_user_test, UserWhoChoseADefaultKeepsIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a part as another user";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_other_user(true), ::testing::ExitedWithCode(0), "user checked");
}

} // namespace

namespace {

// The text after "*Default<keyword>: " in a PPD, "" when there is none.
std::string ppd_default(const std::string& ppd, const std::string& keyword) {
    std::smatch m;
    if (!std::regex_search(ppd, m, std::regex("\\n\\*Default" + keyword + ": *([^\\n]*)")))
        return "";
    return m[1];
}

TEST_F(cups_queue_test, QueueDefaultsOfThePpdAreApplied) {
    write_system_cfg(section(1, "Parsed", "parsed", "Epson_Stylus_Photo_R300") +
                     section(2, "Broken", "broken", "Epson_Stylus_Photo_R300"));
    std::string ppd = read_file(package_ppd("Epson_Stylus_Photo_R300"));
    // The last page size choice, given with a blank instead of the colon,
    // and the grey colour mode through the private keyword.
    std::string last_size;
    std::regex choice("\\n\\*PageSize ([^/:\\n]+)[/:]");
    for (std::sregex_iterator it(ppd.begin(), ppd.end(), choice), end; it != end; ++it)
        last_size = (*it)[1];
    ASSERT_FALSE(last_size.empty());
    ASSERT_NE(last_size, ppd_default(ppd, "PageSize"));
    ASSERT_NE("Gray", ppd_default(ppd, "orvaColorModel"));
    std::string size_line = "*DefaultPageSize: " + ppd_default(ppd, "PageSize");
    std::string color_line = "*DefaultorvaColorModel: " + ppd_default(ppd, "orvaColorModel");
    ASSERT_NE(std::string::npos, ppd.find(size_line));
    ASSERT_NE(std::string::npos, ppd.find(color_line));
    std::string changed = ppd;
    changed.replace(changed.find(size_line), size_line.size(), "*DefaultPageSize " + last_size);
    changed.replace(changed.find(color_line), color_line.size(), "*DefaultorvaColorModel: Gray");
    add_queue("parsed", write_ppd("parsed", changed));
    // A "*Default" line without any value ends the reading of that queue.
    add_queue("broken", write_ppd("broken", ppd + "*DefaultBroken\n"));

    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(2, p->get_num_configs()) << log_text();
    EXPECT_NE(std::string::npos, log_text().find("set_feature: no value given"));
    ASSERT_EQ(0, p->select_config(index_of(p, "parsed")));
    EXPECT_EQ(1, p->get_item_value(GJI_COLORMODE)); // Gray
    ppdfile_class writer;
    std::string options = writer.get_option_string(p);
    EXPECT_NE(std::string::npos, options.find("PageSize='" + last_size + "'"))
        << last_size << options;
    // The broken queue's configuration is kept as it was stored.
    ASSERT_GE(index_of(p, "broken"), 0);
    ASSERT_EQ(0, p->select_config(index_of(p, "broken")));
    EXPECT_EQ(2, p->get_item_value(GJI_COLORMODE));
}

} // namespace

namespace {

TEST_F(cups_queue_test, DetectedDevicesComeFromTheBackendsForTheAdministrator) {
    std::string backend = std::string(os_object->get_cupsbackend_path()) + "/usb";
    write_text_file(
        backend,
        "#!/bin/sh\necho 'direct usb://EPSON/Stylus%20Photo%20R300 \"EPSON Stylus Photo R300\" "
        "\"EPSON Stylus Photo R300 USB #1\"'\n");
    chmod(backend.c_str(), 0755);
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(p->is_admin());
    EXPECT_EQ(1, p->get_item_count(GJI_DEVICE));
    ASSERT_EQ(1, p->get_num_devices());
    EXPECT_STREQ("EPSON Stylus Photo R300 (usb)", p->device_array()[0].make_and_model);
    EXPECT_STREQ("usb://EPSON/Stylus%20Photo%20R300", p->device_array()[0].uri);
}

} // namespace

namespace {

TEST_F(cups_queue_test, QueueDefaultsKeptByTheServerAreRead) {
    add_queue("made", package_ppd("Epson_Stylus_Photo_R300"));
    int rc = 0;
    std::string out =
        client({"lpadmin", "-p", "made", "-o", "scaling-default=70", "-o", "landscape-default=true",
                "-o", "position-default=bottom-right", "-o", "cpi-default=12"},
               &rc);
    ASSERT_EQ(0, rc) << out;
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(1, p->get_num_configs()) << log_text();
    ASSERT_EQ(0, p->select_config(0));
    EXPECT_EQ(1, p->get_item_value(GJI_USE_IMAGE_SCALING));
    EXPECT_EQ(70, p->get_item_value(GJI_IMAGE_SCALING));
    EXPECT_EQ(1, p->get_item_value(GJI_LANDSCAPE));
    EXPECT_EQ(2, p->get_item_value(GJI_IMAGE_X));
    EXPECT_EQ(2, p->get_item_value(GJI_IMAGE_Y));
    EXPECT_EQ(12, p->get_item_value(GJI_TEXT_CPI));
}

} // namespace

namespace {

// The text and image settings as option text, and back from the queue's
// defaults on the server.
TEST_F(cups_queue_test, UserOptionTextAndItsWayBack) {
    struct option_case {
        int use_scaling, scaling, use_dpi, dpi, x, y, cpi, lpi, columns, pretty, number_up,
            landscape;
        const char* expected;
    };
    const option_case cases[] = {
        {1, 80, 1, 150, 1, 1, 10, 6, 1, 0, 1, 0,
         " -o scaling=80 -r ppi -r position -o cpi=10 -o lpi=6 -r columns -r prettyprint"
         " -r number-up -r landscape -r glimmerjet"},
        {0, 80, 1, 150, 2, 2, 12, 8, 2, 1, 4, 1,
         " -r scaling -o ppi=150 -o position=bottom-right -o cpi=12 -o lpi=8 -o columns=2"
         " -o prettyprint -o number-up=4 -o landscape -r glimmerjet"},
        {0, 80, 0, 150, 1, 0, 10, 6, 1, 0, 1, 0,
         " -r scaling -r ppi -o position=top -o cpi=10 -o lpi=6 -r columns -r prettyprint"
         " -r number-up -r landscape -r glimmerjet"},
        {0, 80, 0, 150, 0, 1, 10, 6, 1, 0, 2, 0,
         " -r scaling -r ppi -o position=left -o cpi=10 -o lpi=6 -r columns -r prettyprint"
         " -o number-up=2 -r landscape -r glimmerjet"},
    };
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    int q = new_file_config(p, "text", "/tmp/gj-text.prn");
    auto apply = [&](const option_case& c) {
        const struct {
            prefs_item item;
            int value;
        } items[] = {
            {GJI_USE_IMAGE_SCALING, c.use_scaling},
            {GJI_IMAGE_SCALING, c.scaling},
            {GJI_USE_IMAGE_DPI, c.use_dpi},
            {GJI_IMAGE_DPI, c.dpi},
            {GJI_IMAGE_X, c.x},
            {GJI_IMAGE_Y, c.y},
            {GJI_TEXT_CPI, c.cpi},
            {GJI_TEXT_LPI, c.lpi},
            {GJI_A2PS_COLUMNS, c.columns},
            {GJI_PRETTY_PRINT, c.pretty},
            {GJI_NUMBER_UP, c.number_up},
            {GJI_LANDSCAPE, c.landscape},
        };
        for (const auto& i : items)
            EXPECT_EQ(0, p->set_item_value(i.item, i.value)) << i.item;
    };
    ASSERT_EQ(0, p->select_config(q));
    for (const option_case& c : cases) {
        apply(c);
        EXPECT_STREQ(c.expected, spooler_of(p)->build_user_options());
    }

    // Written by the administrator, the second case comes back at the next
    // open from the queue's defaults on the server.
    apply(cases[1]);
    ASSERT_EQ(0, p->store_config(1));
    ASSERT_EQ(0, p->update_spooler()) << log_text();
    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    ASSERT_EQ(0, again->select_config(index_of(again, "text")));
    EXPECT_STREQ(cases[1].expected, spooler_of(again)->build_user_options());
}

} // namespace

namespace {

// A CUPS spooler whose PPD fetch from the server can be made to fail, as it
// does without a writable temporary directory.
bool fetch_fails = false;
class unfetching_cups : public cups_class {
  protected:
    std::string fetch_ppd(const char* queue) override {
        return fetch_fails ? std::string() : cups_class::fetch_ppd(queue);
    }
};
spoolsystem_class* make_unfetching_spooler(int) {
    return cups_new<unfetching_cups>();
}

TEST_F(cups_backend_test, QueueWhosePpdCannotBeFetchedKeepsItsConfiguration) {
    set_spooler_factory(make_unfetching_spooler);
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "plain", "/tmp/gj-plain.prn");
    int q = new_file_config(p, "smbq", "/tmp/x");
    ASSERT_EQ(0, p->select_config(q));
    ASSERT_EQ(0, p->set_item_value(GJI_PORT, PORT_SMB));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTESERVER, "srv"));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTEPRINTER, "share"));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTEUSER, "joe"));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTEPASSWORD, "secret"));
    ASSERT_EQ(0, p->store_config(1));
    ASSERT_EQ(0, p->update_spooler()) << log_text() << cupsd->error_log();
    const std::string cfg = read_file(system_cfg_path());
    const std::string pwd = read_file(password_path());
    ASSERT_NE(std::string::npos, cfg.find("\"smbq\"")) << cfg;
    ASSERT_NE(std::string::npos, pwd.find("[glimm")) << pwd;

    // Another PPD directory than the server's: every PPD must be fetched,
    // and every fetch fails.
    temp_dir elsewhere("gjpp");
    os_object->set_cupssettings_path(elsewhere.path().c_str());
    fetch_fails = true;
    prefs_class* again = open_prefs();
    fetch_fails = false;
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(2, again->get_num_configs()) << log_text();
    EXPECT_NE(std::string::npos, log_text().find("its configuration is kept unchanged"));
    ASSERT_EQ(0, again->write_config()) << log_text();
    EXPECT_EQ(cfg, read_file(system_cfg_path()));
    // Each write scrambles the password afresh: the file holds the same
    // sections, and the password reads back.
    std::regex scrambled("Remotepassword=\"[^\"]*\"");
    EXPECT_EQ(std::regex_replace(pwd, scrambled, "P"),
              std::regex_replace(read_file(password_path()), scrambled, "P"));
    fetch_fails = true;
    prefs_class* reread = open_prefs();
    fetch_fails = false;
    ASSERT_NE(nullptr, reread);
    ASSERT_EQ(0, reread->select_config(index_of(reread, "smbq")));
    EXPECT_STREQ("secret", reread->get_item_strval(GJI_REMOTEPASSWORD));

    // Only the server's answer that the queue is not there drops it.
    client({"lpadmin", "-x", "plain"});
    prefs_class* third = open_prefs();
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(1, third->get_num_configs());
    EXPECT_EQ(-1, index_of(third, "plain"));
}

// Counts the requests of one operation in the server's access log.
long count_requests(const cupsd_harness& server, const std::string& operation) {
    std::string log = read_file(server.dir() + "/log/access_log");
    std::regex op(" " + operation + " ");
    return std::distance(std::sregex_iterator(log.begin(), log.end(), op), std::sregex_iterator());
}

class cups_logged_test : public cups_queue_test {
  protected:
    cupsd_options server_options() const override {
        cupsd_options o;
        o.cupsd_conf_lines = {"AccessLogLevel all"};
        return o;
    }
};

TEST_F(cups_logged_test, OpenListsTheQueuesOnceWhateverTheirNumber) {
    std::string ppd = package_ppd("Epson_Stylus_Photo_R300");
    for (int i = 0; i < 8; ++i)
        add_queue("q" + std::to_string(i), ppd);
    long before = count_requests(*cupsd, "CUPS-Get-Printers");
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(8, p->get_num_configs()) << log_text();
    // One list for the queues, one for the destination options.
    EXPECT_LE(count_requests(*cupsd, "CUPS-Get-Printers") - before, 2)
        << read_file(cupsd->dir() + "/log/access_log");
}

TEST_F(cups_queue_test, ModifyKeepsTheLocationSetOnTheServer) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "office", "/tmp/gj-office.prn");
    ASSERT_EQ(0, p->update_spooler()) << log_text();
    int rc = 0;
    client({"lpadmin", "-p", "office", "-L", "Room 101, 2nd floor"}, &rc);
    ASSERT_EQ(0, rc);

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    ASSERT_EQ(0, again->select_config(index_of(again, "office")));
    ASSERT_EQ(0, again->set_item_value(GJI_CONTRAST, 10));
    ASSERT_EQ(0, again->store_config(1));
    ASSERT_EQ(0, again->update_spooler()) << log_text();
    std::string state = client({"lpstat", "-l", "-p", "office"});
    EXPECT_NE(std::string::npos, state.find("Location: Room 101, 2nd floor")) << state;
}

// printer-resolution-supported of a queue as the server's own library reads
// it (Get-Printer-Attributes through libcups), one "<x>x<y>dpi" a line.
const char* const resolutions_script = R"(import ctypes, sys
cups = ctypes.CDLL("libcups.so.2")
cups.ippNewRequest.restype = ctypes.c_void_p
cups.ippAddString.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                              ctypes.c_char_p, ctypes.c_char_p]
cups.cupsDoRequest.restype = ctypes.c_void_p
cups.cupsDoRequest.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p]
cups.ippFindAttribute.restype = ctypes.c_void_p
cups.ippFindAttribute.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
cups.ippGetCount.argtypes = [ctypes.c_void_p]
cups.ippGetResolution.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                  ctypes.POINTER(ctypes.c_int)]
request = cups.ippNewRequest(0x000B)
cups.ippAddString(request, 1, 0x45, b"printer-uri", None,
                  b"ipp://localhost/printers/" + sys.argv[1].encode())
response = cups.cupsDoRequest(None, request, b"/")
attr = cups.ippFindAttribute(response, b"printer-resolution-supported", 0x32)
for i in range(cups.ippGetCount(attr) if attr else 0):
    y, units = ctypes.c_int(), ctypes.c_int()
    x = cups.ippGetResolution(attr, i, ctypes.byref(y), ctypes.byref(units))
    print("%dx%ddpi" % (x, y.value))
)";

// IPP clients see each resolution of the model once; the print modes of
// one resolution are the choices of a second option. Both, and the names
// queues of earlier releases have, select their quality.
TEST_F(cups_queue_test, EveryResolutionIsOneChoiceAndEveryQualityIsReachable) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "office", "/tmp/gj-office.prn");
    ASSERT_EQ(0, p->update_spooler()) << log_text();
    EXPECT_EQ("360x360dpi\n720x720dpi\n1440x1440dpi\n",
              client({"/usr/bin/python3", "-c", resolutions_script, "office"}))
        << cupsd->error_log();
    // Three 600 dpi qualities of the 970C: one 600 dpi.
    const int desk = new_file_config(p, "desk", "/tmp/gj-desk.prn");
    ASSERT_EQ(0, p->select_config(desk));
    const int models = p->get_item_count(GJI_DRIVER);
    for (int m = 0; m < models; ++m) {
        if (std::strcmp(p->get_itemval_name(GJI_DRIVER, m, 0), "HP_DeskJet_970C") == 0) {
            ASSERT_EQ(0, p->set_item_value(GJI_DRIVER, m));
        }
    }
    ASSERT_STREQ("HP_DeskJet_970C", p->get_item_name(GJI_DRIVER, 0));
    ASSERT_EQ(0, p->store_config(1));
    ASSERT_EQ(0, p->update_spooler()) << log_text();
    EXPECT_EQ("300x300dpi\n600x600dpi\n",
              client({"/usr/bin/python3", "-c", resolutions_script, "desk"}))
        << cupsd->error_log();
    std::string choices = client({"lpoptions", "-p", "office", "-l"});
    EXPECT_NE(std::string::npos,
              choices.find("Resolution/Print Quality: 360x360dpi *720x720dpi 1440x1440dpi\n"))
        << choices;
    EXPECT_NE(std::string::npos, choices.find("orvaResolutionMode/Print Mode: *0 1\n")) << choices;

    // The second 720 dpi quality (Fine on plain paper): by the print mode,
    // and by the names of earlier releases; a print mode that a resolution
    // does not have gives its first quality.
    struct row {
        std::vector<std::string> options;
        int quality;
    } rows[] = {
        {{"Resolution=720x720dpi", "orvaResolutionMode=1"}, 2},
        {{"Resolution=720x720dpi", "orvaResolutionMode=0"}, 1},
        {{"Resolution=0720x720dpi"}, 2},
        {{"Resolution=720x720dpi_1"}, 2},
        {{"Resolution=360x360dpi", "orvaResolutionMode=1"}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.options[0] + (r.options.size() > 1 ? " " + r.options[1] : ""));
        client({"lpoptions", "-p", "office", "-r", "orvaResolutionMode"});
        std::vector<std::string> argv = {"lpoptions", "-p", "office"};
        for (const std::string& o : r.options) {
            argv.push_back("-o");
            argv.push_back(o);
        }
        client(argv);
        prefs_class* again = open_prefs();
        ASSERT_NE(nullptr, again);
        ASSERT_EQ(0, again->select_config(index_of(again, "office")));
        EXPECT_EQ(r.quality, again->get_item_id(GJI_QUALITY)) << log_text();
    }
}

TEST_F(cups_queue_test, TemporaryPpdNameCannotBeTakenInAdvance) {
    // Every name an earlier release used (process id and counter) is
    // taken by a file of another user.
    char tmp[256];
    os_object->copy_temp_path(tmp);
    for (int i = 0; i < 200; ++i) {
        std::string planted =
            std::string(tmp) + "/gj" + std::to_string(getpid()) + "_" + std::to_string(i) + ".tmp";
        write_text_file(planted, "planted");
    }
    size_t planted_count = std::distance(std::filesystem::directory_iterator(tmp),
                                         std::filesystem::directory_iterator());
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "office", "/tmp/gj-office.prn");
    ASSERT_EQ(0, p->update_spooler()) << log_text();
    EXPECT_TRUE(queue_exists("office"));
    // Nothing is left behind, and nothing planted was touched.
    EXPECT_EQ(planted_count,
              static_cast<size_t>(std::distance(std::filesystem::directory_iterator(tmp),
                                                std::filesystem::directory_iterator())));
    EXPECT_EQ("planted", read_file(std::string(tmp) + "/gj" + std::to_string(getpid()) + "_0.tmp"));
}

TEST_F(cups_queue_test, DeletionWhileTheServerIsDownStaysPending) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "first", "/tmp/gj-first.prn");
    new_file_config(p, "second", "/tmp/gj-second.prn");
    ASSERT_EQ(0, p->update_spooler()) << log_text();

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    ASSERT_EQ(0, again->delete_config(index_of(again, "first")));
    ASSERT_EQ(0, again->select_config(0));
    cupsd->stop();
    EXPECT_NE(0, again->update_spooler());
    std::string why;
    ASSERT_TRUE(cupsd->start(&why)) << why;
    EXPECT_TRUE(queue_exists("first"));

    // The next run does not make the queue a configuration again, and its
    // update deletes it.
    prefs_class* third = open_prefs();
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(1, third->get_num_configs()) << log_text();
    EXPECT_EQ(-1, index_of(third, "first"));
    ASSERT_EQ(0, third->select_config(0));
    ASSERT_EQ(0, third->update_spooler()) << log_text();
    EXPECT_FALSE(queue_exists("first"));
    EXPECT_TRUE(queue_exists("second"));
    EXPECT_FALSE(std::filesystem::exists(path("etc/glimmerjet.cups-delete")));
}

TEST_F(cups_queue_test, TemporaryConfigurationsGetSectionsOfTheirOwn) {
    write_system_cfg(section(43, "Keep", "keep", "Epson_Stylus_Photo_R300") +
                     section(44, "Zeta", "zeta", "Epson_Stylus_Photo_R300"));
    std::string other = write_ppd("other", foreign_ppd);
    std::string own = package_ppd("Epson_Stylus_Photo_R300");
    add_queue("keep", own);
    add_queue("Lab-2.floor", other);
    add_queue("zeta", own);
    add_queue("zz-foreign", other);
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(2, p->get_num_configs()) << log_text();
    ASSERT_EQ(2, p->get_num_temp_configs());
    std::vector<std::string> sections;
    for (int i = 0; i < 4; ++i)
        sections.push_back(p->get_config_strval(i, GJI_SECTION));
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(sections[i], sections[j]) << i << " " << j;
    EXPECT_EQ("glimm43", sections[0]);
    EXPECT_EQ("glimm44", sections[1]);
}

// Save path: one refused queue costs the others nothing and is not left
// half made; what could not be written stays pending; a save rewrites only
// what the user changed, and leaves the caller's configuration selected.

// A new stored configuration of the first model with a CUPS URI.
int new_uri_config(prefs_class* p, const char* short_name, const char* uri) {
    int index = -1;
    EXPECT_EQ(0, p->new_config(-1, 0, &index));
    EXPECT_EQ(0, p->set_item_strval(GJI_SHORT, short_name));
    EXPECT_EQ(0, p->set_item_strval(GJI_NAME, short_name));
    EXPECT_EQ(0, p->set_item_value(GJI_PORT, PORT_URI));
    EXPECT_EQ(0, p->set_item_strval(GJI_REMOTEURI, uri));
    EXPECT_EQ(0, p->store_config(1));
    return index;
}

size_t sections_in(const std::string& file) {
    size_t n = 0;
    for (size_t at = file.find("[glimm"); at != std::string::npos; at = file.find("[glimm", at + 1))
        ++n;
    return n;
}

// An IPP connection to a queue of another CUPS server is a local queue of
// this one: it is found again at the next open.
TEST_F(cups_queue_test, IppQueueOfAnotherServerIsFoundAgain) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    int index = -1;
    ASSERT_EQ(0, p->new_config(-1, 0, &index)) << log_text();
    ASSERT_EQ(0, p->set_item_strval(GJI_SHORT, "remote-office"));
    ASSERT_EQ(0, p->set_item_value(GJI_PORT, PORT_IPP));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTESERVER, "printhost.example:631"));
    ASSERT_EQ(0, p->set_item_strval(GJI_REMOTEPRINTER, "printers/office"));
    ASSERT_EQ(0, p->store_config(1));
    ASSERT_EQ(0, p->update_spooler()) << log_text() << cupsd->error_log();
    EXPECT_EQ("ipp://printhost.example:631/printers/office", device_of("remote-office"));

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    const int found = index_of(again, "remote-office");
    ASSERT_GE(found, 0) << log_text();
    EXPECT_LT(found, again->get_num_configs()) << "a stored configuration, not a temporary one";
    ASSERT_EQ(0, again->select_config(found));
    EXPECT_EQ(PORT_IPP, again->get_item_value(GJI_PORT));
}

TEST_F(cups_queue_test, RefusedQueueCostsNoOtherPrinterAndIsNotLeftHalfMade) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "office", "/tmp/gj-office.prn");
    ASSERT_EQ(0, p->update_spooler()) << log_text();

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    // The server has no parallel backend: the default device /dev/lp0 (a
    // parallel: URI) is refused before its queue is touched, an unknown
    // scheme by the server.
    ASSERT_EQ(0, again->select_config(index_of(again, "office")));
    ASSERT_EQ(0, again->set_item_value(GJI_PORT, PORT_DEVICE));
    ASSERT_EQ(0, again->set_item_strval(GJI_DEVICENAME, "/dev/lp0"));
    ASSERT_EQ(0, again->store_config(1));
    new_file_config(again, "first", "/tmp/gj-first.prn");
    new_uri_config(again, "broken", "nosuch://printer");
    new_file_config(again, "last", "/tmp/gj-last.prn");
    // Nor has it an SMB backend: the password stays in its file, and is in
    // no message.
    const int share = new_uri_config(again, "share", "");
    ASSERT_EQ(0, again->select_config(share));
    ASSERT_EQ(0, again->set_item_value(GJI_PORT, PORT_SMB));
    ASSERT_EQ(0, again->set_item_strval(GJI_REMOTESERVER, "server"));
    ASSERT_EQ(0, again->set_item_strval(GJI_REMOTEPRINTER, "queue"));
    ASSERT_EQ(0, again->set_item_strval(GJI_REMOTEUSER, "user"));
    ASSERT_EQ(0, again->set_item_strval(GJI_REMOTEPASSWORD, "s3cretpw"));
    ASSERT_EQ(0, again->store_config(1));
    const std::string share_section = again->get_config_strval(share, GJI_SECTION);
    const int caller = index_of(again, "first");
    ASSERT_EQ(0, again->select_config(caller));
    // The first failure is returned: the missing backend of office.
    EXPECT_EQ(ERR_NO_BACKEND, again->update_spooler());

    // Every other printer got its queue.
    EXPECT_EQ("file:/tmp/gj-first.prn", device_of("first"));
    EXPECT_EQ("file:/tmp/gj-last.prn", device_of("last"));
    // The refused new queue is gone again; the refused edit left the queue
    // that was there as it was, started and accepting.
    EXPECT_FALSE(queue_exists("broken")) << client({"lpstat", "-p", "broken", "-l"});
    EXPECT_EQ("file:/tmp/gj-office.prn", device_of("office"));
    std::string state = client({"lpstat", "-p", "office", "-a", "office"});
    EXPECT_NE(std::string::npos, state.find("enabled")) << state;
    EXPECT_NE(std::string::npos, state.find("office accepting requests")) << state;
    // Each refusal names the printer and carries the server's own message.
    const std::string failures = again->get_save_failures();
    EXPECT_NE(std::string::npos, failures.find("office: The CUPS server has no backend for the "
                                               "Local Printer's device"))
        << failures;
    EXPECT_NE(std::string::npos, failures.find("broken: The printing system refused the queue: "
                                               "Bad device-uri scheme \"nosuch\""))
        << failures;
    EXPECT_NE(std::string::npos, failures.find("share: The printing system refused the queue: "
                                               "Bad device-uri scheme \"smb\""))
        << failures;
    EXPECT_EQ(3, std::count(failures.begin(), failures.end(), '\n')) << failures;
    EXPECT_EQ(std::string::npos, failures.find("s3cretpw"));
    EXPECT_EQ(std::string::npos, log_text().find("s3cretpw"));
    // The caller's configuration is current again.
    EXPECT_EQ(caller, again->get_selected_index());
    EXPECT_STREQ("first", again->get_item_strval(GJI_SHORT));
    const std::string file = read_file(system_cfg_path());
    EXPECT_EQ(5u, sections_in(file)) << file;
    const std::string passwords = read_file(password_path());
    EXPECT_NE(std::string::npos, passwords.find("[" + share_section + "]")) << passwords;

    // The next open keeps both refused printers with what the user set.
    prefs_class* third = open_prefs();
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(5, third->get_num_configs()) << log_text();
    ASSERT_EQ(0, third->select_config(index_of(third, "broken")));
    EXPECT_EQ(PORT_URI, third->get_item_value(GJI_PORT));
    EXPECT_STREQ("nosuch://printer", third->get_item_strval(GJI_REMOTEURI));
    ASSERT_EQ(0, third->select_config(index_of(third, "office")));
    EXPECT_EQ(PORT_DEVICE, third->get_item_value(GJI_PORT));
    EXPECT_STREQ("/dev/lp0", third->get_item_strval(GJI_DEVICENAME));
    // Its save tries them again; nothing of the file is lost.
    EXPECT_EQ(ERR_NO_BACKEND, third->update_spooler());
    EXPECT_EQ(5u, sections_in(read_file(system_cfg_path())));
    EXPECT_NE(std::string::npos, read_file(password_path()).find("[" + share_section + "]"));
    EXPECT_NE(std::string::npos, third->get_save_failures().find("broken: "));
    ASSERT_EQ(0, third->select_config(index_of(third, "share")));
    EXPECT_STREQ("s3cretpw", third->get_item_strval(GJI_REMOTEPASSWORD));
    ASSERT_EQ(0, third->delete_config(index_of(third, "share")));

    // Corrected, the printer is written and no longer pending.
    ASSERT_EQ(0, third->select_config(index_of(third, "broken")));
    ASSERT_EQ(0, third->set_item_value(GJI_PORT, PORT_FILE));
    ASSERT_EQ(0, third->set_item_strval(GJI_FILENAME, "/tmp/gj-broken.prn"));
    ASSERT_EQ(0, third->store_config(1));
    ASSERT_EQ(0, third->select_config(index_of(third, "office")));
    ASSERT_EQ(0, third->set_item_value(GJI_PORT, PORT_FILE));
    ASSERT_EQ(0, third->store_config(1));
    ASSERT_EQ(0, third->update_spooler()) << log_text() << third->get_save_failures();
    EXPECT_EQ("", third->get_save_failures());
    EXPECT_EQ("file:/tmp/gj-broken.prn", device_of("broken"));
    EXPECT_FALSE(std::filesystem::exists(path("etc/glimmerjet.cups-pending")));
}

TEST_F(cups_queue_test, ChangesMadeWhileTheServerIsDownArePending) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    int office = new_file_config(p, "office", "/tmp/gj-office.prn");
    ASSERT_EQ(0, p->select_config(office));
    ASSERT_EQ(0, p->set_item_value(GJI_CONTRAST, 20));
    ASSERT_EQ(0, p->store_config(1));
    ASSERT_EQ(0, p->update_spooler()) << log_text();

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    cupsd->stop();
    new_file_config(again, "added", "/tmp/gj-added.prn");
    ASSERT_EQ(0, again->select_config(index_of(again, "office")));
    ASSERT_EQ(0, again->set_item_value(GJI_CONTRAST, 40));
    ASSERT_EQ(0, again->store_config(1));
    EXPECT_EQ(ERR_NO_CUPS, again->update_spooler());
    EXPECT_NE(std::string::npos,
              again->get_save_failures().find("added: The printing system cannot be reached"))
        << again->get_save_failures();
    std::string why;
    ASSERT_TRUE(cupsd->start(&why)) << why;

    // After the restart the next open keeps both changes, and its save
    // makes them the queues'.
    prefs_class* third = open_prefs();
    ASSERT_NE(nullptr, third);
    ASSERT_EQ(2, third->get_num_configs()) << log_text();
    ASSERT_GE(index_of(third, "added"), 0);
    ASSERT_EQ(0, third->select_config(index_of(third, "office")));
    EXPECT_EQ(40, third->get_item_value(GJI_CONTRAST));
    EXPECT_TRUE(std::filesystem::exists(path("etc/glimmerjet.cups-pending")));
    ASSERT_EQ(0, third->update_spooler()) << log_text();
    EXPECT_EQ("file:/tmp/gj-added.prn", device_of("added"));
    EXPECT_FALSE(std::filesystem::exists(path("etc/glimmerjet.cups-pending")));

    prefs_class* fourth = open_prefs();
    ASSERT_NE(nullptr, fourth);
    ASSERT_EQ(0, fourth->select_config(index_of(fourth, "office")));
    EXPECT_EQ(40, fourth->get_item_value(GJI_CONTRAST));
    EXPECT_EQ(0, fourth->get_item_value(GJI_CHANGED));

    // A configuration whose queue was removed from outside is dropped.
    int rc = 0;
    client({"lpadmin", "-x", "added"}, &rc);
    ASSERT_EQ(0, rc);
    prefs_class* fifth = open_prefs();
    ASSERT_NE(nullptr, fifth);
    EXPECT_EQ(-1, index_of(fifth, "added"));
}

TEST_F(cups_queue_test, SaveRewritesOnlyChangedQueuesAndKeepsTheirState) {
    prefs_class* p = open_with_office_and_photo();
    ASSERT_NE(nullptr, p);
    // Rejecting and stopped from outside, with a reason.
    int rc = 0;
    client({"cupsreject", "photo"}, &rc);
    ASSERT_EQ(0, rc);
    client({"cupsdisable", "-r", "broken head", "photo"}, &rc);
    ASSERT_EQ(0, rc);
    auto modified = [&](const char* queue) {
        std::string log = cupsd->error_log();
        std::regex change(std::string("Printer \"") + queue + "\" modified");
        return std::distance(std::sregex_iterator(log.begin(), log.end(), change),
                             std::sregex_iterator());
    };
    const auto photo_before = modified("photo");
    auto photo_state = [&] { return client({"lpstat", "-l", "-p", "photo", "-a", "photo"}); };

    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    // The status tick and a store of what the list holds mark nothing.
    for (int i = 0; i < again->get_num_configs(); ++i) {
        again->read_config_status(i);
        EXPECT_EQ(0, again->get_config_value(i, GJI_CHANGED)) << i;
    }
    const int photo = index_of(again, "photo");
    ASSERT_EQ(0, again->select_config(photo));
    ASSERT_EQ(0, again->store_config(1));
    EXPECT_EQ(0, again->get_config_value(photo, GJI_CHANGED));
    auto change_and_save = [&](int index, int brightness) {
        ASSERT_EQ(0, again->select_config(index));
        ASSERT_EQ(0, again->set_item_value(GJI_BRIGHTNESS, brightness));
        ASSERT_EQ(0, again->store_config(1));
        ASSERT_EQ(0, again->update_spooler()) << log_text();
    };
    auto expect_photo_stopped = [&] {
        const std::string state = photo_state();
        EXPECT_NE(std::string::npos, state.find("disabled")) << state;
        EXPECT_NE(std::string::npos, state.find("broken head")) << state;
        EXPECT_NE(std::string::npos, state.find("photo not accepting")) << state;
    };
    // Another printer changed and saved (as a test page does): photo is not
    // rewritten and stays stopped, rejecting, with its reason.
    change_and_save(index_of(again, "office"), 10);
    EXPECT_EQ(photo_before, modified("photo")) << cupsd->error_log();
    expect_photo_stopped();

    // Photo itself changed: rewritten, and still stopped, rejecting, with
    // its reason.
    change_and_save(photo, 20);
    EXPECT_LT(photo_before, modified("photo")) << cupsd->error_log();
    expect_photo_stopped();
}

TEST_F(cups_queue_test, DeviceTheServerCannotTakeIsRefusedWhenSet) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    new_file_config(p, "office", "/tmp/gj-office.prn");
    struct row {
        int port;
        prefs_item item;
        const char* value;
        int result;
    };
    const row rows[] = {
        {PORT_DEVICE, GJI_DEVICENAME, "|/bin/sh", ERR_SETTING_REFUSED},
        {PORT_DEVICE, GJI_DEVICENAME, "lp0", ERR_SETTING_REFUSED},
        {PORT_DEVICE, GJI_PORTNAME, "ttyS0", ERR_SETTING_REFUSED},
        {PORT_DEVICE, GJI_PORTNAME, "/dev/ttyS0", 0},
        {PORT_URI, GJI_REMOTEURI, "printer.example", ERR_SETTING_REFUSED},
        {PORT_IPP, GJI_REMOTEPRINTER, "queue\nname", ERR_SETTING_REFUSED},
        {PORT_DEVICE, GJI_DEVICENAME, "/dev/usb/lp0", 0},
        {PORT_DEVICE, GJI_DEVICENAME, "usb://Epson/R300?serial=1", 0},
        {PORT_URI, GJI_REMOTEURI, "socket://printer.example:9100", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        ASSERT_EQ(0, p->set_item_value(GJI_PORT, r.port));
        const std::string before = p->get_item_strval(r.item);
        EXPECT_EQ(r.result, p->set_item_strval(r.item, r.value));
        if (r.result != 0) {
            EXPECT_EQ(before, p->get_item_strval(r.item));
        }
    }
}

// The stored configurations of the configuration file by short name.
std::map<std::string, config_class> saved_configs() {
    configfile_class saved;
    std::map<std::string, config_class> out;
    if (saved.open(1) != 0)
        return out;
    for (int i = 0; i < saved.get_num_configs(); ++i)
        out[saved.config_at(i)->short_name] = *saved.config_at(i);
    return out;
}

std::vector<std::string> names_of(const std::map<std::string, config_class>& configs) {
    std::vector<std::string> names;
    for (const auto& e : configs)
        names.push_back(e.first);
    return names;
}

// Edits the contrast of the configuration named edit (20 -> 40) and, when
// added is given, adds a configuration with a file connection.
int edit_and_add(prefs_class* p, const char* edit, const char* added, const std::string& file) {
    int index = -1;
    for (int i = 0; i < p->get_num_configs(); ++i)
        if (std::strcmp(p->get_config_strval(i, GJI_SHORT), edit) == 0)
            index = i;
    if (index < 0 || p->select_config(index) != 0 || p->set_item_value(GJI_CONTRAST, 40) != 0 ||
        p->store_config(1) != 0)
        return -1000;
    if (!added)
        return 0;
    if (p->new_config(-1, 0, &index) != 0 || p->set_item_strval(GJI_SHORT, added) != 0 ||
        p->set_item_strval(GJI_NAME, added) != 0 || p->set_item_value(GJI_PORT, PORT_FILE) != 0 ||
        p->set_item_strval(GJI_FILENAME, file.c_str()) != 0 || p->store_config(1) != 0)
        return -1001;
    return 0;
}

// Two setup programs that each add a printer and edit another save at the
// same moment: both report success and both saves are kept, in the file and
// on the server, and the next open finds each new printer as it was made.
TEST_F(cups_queue_test, TwoProgramsSavingAtOnceKeepBothSaves) {
    {
        prefs_class setup;
        ASSERT_EQ(0, setup.open());
        new_file_config(&setup, "alpha", path("alpha.prn").c_str());
        new_file_config(&setup, "beta", path("beta.prn").c_str());
        ASSERT_EQ(0, setup.update_spooler()) << log_text();
        setup.close();
    }
    auto program = [&](const char* edit, const char* added) -> process_step {
        const std::string file = path(std::string(added) + ".prn");
        return [=](const std::function<void()>& start) {
            prefs_class p;
            int r = p.open();
            if (r == 0)
                r = edit_and_add(&p, edit, added, file);
            if (r == 0) {
                start();
                r = p.update_spooler();
            }
            p.close();
            return r;
        };
    };
    EXPECT_EQ((std::vector<int>{0, 0}),
              run_at_once({program("alpha", "gamma"), program("beta", "delta")}))
        << log_text();

    std::map<std::string, config_class> saved = saved_configs();
    ASSERT_EQ((std::vector<std::string>{"alpha", "beta", "delta", "gamma"}), names_of(saved))
        << read_file(system_cfg_path());
    EXPECT_EQ(40, saved["alpha"].contrast);
    EXPECT_EQ(40, saved["beta"].contrast);
    EXPECT_STRNE(saved["gamma"].section, saved["delta"].section);
    for (const char* q : {"gamma", "delta"}) {
        EXPECT_EQ("file:" + path(std::string(q) + ".prn"), device_of(q)) << q;
        EXPECT_EQ(PORT_FILE, saved[q].port) << q;
    }
    prefs_class* again = open_prefs();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(4, again->get_num_configs()) << log_text();
    for (const char* q : {"gamma", "delta"}) {
        ASSERT_EQ(0, again->select_config(index_of(again, q))) << q;
        EXPECT_EQ(PORT_FILE, again->get_item_value(GJI_PORT)) << q;
        EXPECT_EQ(0, again->get_item_value(GJI_TEMPORARY)) << q;
    }
}

// The configuration program of the administrator stays open while the
// setup program adds one printer and deletes another: its Apply keeps the
// new printer in the file and does not bring the deleted one back.
TEST_F(cups_queue_test, ApplyOfAProgramOpenMeanwhileKeepsTheOthersAdditionsAndDeletions) {
    {
        prefs_class setup;
        ASSERT_EQ(0, setup.open());
        for (const char* q : {"alpha", "beta", "zeta"})
            new_file_config(&setup, q, path(std::string(q) + ".prn").c_str());
        ASSERT_EQ(0, setup.update_spooler()) << log_text();
        setup.close();
    }
    prefs_class* config = open_prefs();
    ASSERT_NE(nullptr, config);
    ASSERT_EQ(0, config->select_config(index_of(config, "zeta")));

    prefs_class* setup = open_prefs();
    ASSERT_NE(nullptr, setup);
    ASSERT_EQ(0, setup->delete_config(index_of(setup, "zeta")));
    ASSERT_EQ(0, edit_and_add(setup, "beta", "gamma", path("gamma.prn")));
    ASSERT_EQ(0, setup->update_spooler()) << log_text();
    ASSERT_FALSE(queue_exists("zeta"));

    // Apply on another printer, after the list showed the deleted one.
    ASSERT_EQ(0, edit_and_add(config, "alpha", nullptr, ""));
    ASSERT_EQ(0, config->write_config()) << log_text();

    std::map<std::string, config_class> saved = saved_configs();
    EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma"}), names_of(saved))
        << read_file(system_cfg_path());
    EXPECT_EQ(40, saved["alpha"].contrast);
    EXPECT_EQ(40, saved["beta"].contrast);
    EXPECT_FALSE(queue_exists("zeta"));
    EXPECT_TRUE(queue_exists("gamma"));

    // Both changed the same printer: the later save is refused whole and
    // says why; the file keeps the earlier one.
    ASSERT_EQ(0, setup->select_config(index_of(setup, "gamma")));
    ASSERT_EQ(0, setup->set_item_value(GJI_CONTRAST, 10));
    ASSERT_EQ(0, setup->store_config(1));
    ASSERT_EQ(0, setup->update_spooler()) << log_text();
    const std::string file = read_file(system_cfg_path());
    ASSERT_EQ(0, config->select_config(index_of(config, "gamma")));
    ASSERT_EQ(0, config->set_item_value(GJI_CONTRAST, -10));
    ASSERT_EQ(0, config->store_config(1));
    EXPECT_EQ(ERR_SAVED_MEANWHILE, config->write_config());
    EXPECT_EQ(file, read_file(system_cfg_path()));
    EXPECT_NE(std::string::npos, log_text().find("another program saved the configurations "
                                                 "meanwhile and changed these too: gamma"))
        << log_text();
}

// A deletion that failed in one program stays pending when another program
// that never saw the queue saves afterwards, and that save deletes it.
TEST_F(cups_queue_test, DeletionLeftPendingByAnotherProgramIsKeptAndDone) {
    prefs_class* other = open_prefs();
    ASSERT_NE(nullptr, other);
    prefs_class* mine = open_prefs();
    ASSERT_NE(nullptr, mine);
    new_file_config(mine, "zeta", path("zeta.prn").c_str());
    new_file_config(mine, "alpha", path("alpha.prn").c_str());
    ASSERT_EQ(0, mine->update_spooler()) << log_text();
    ASSERT_EQ(0, mine->delete_config(index_of(mine, "zeta")));
    ASSERT_EQ(0, mine->select_config(0));
    cupsd->stop();
    EXPECT_NE(0, mine->update_spooler());
    std::string why;
    ASSERT_TRUE(cupsd->start(&why)) << why;
    ASSERT_TRUE(queue_exists("zeta"));

    // The other program, open since before the queue was made, saves.
    new_file_config(other, "beta", path("beta.prn").c_str());
    ASSERT_EQ(0, other->update_spooler()) << log_text();
    EXPECT_FALSE(queue_exists("zeta"));
    EXPECT_TRUE(queue_exists("alpha"));
    EXPECT_TRUE(queue_exists("beta"));
    EXPECT_EQ((std::vector<std::string>{"alpha", "beta"}), names_of(saved_configs()));
    EXPECT_FALSE(std::filesystem::exists(path("etc/glimmerjet.cups-delete")));
}

// Short request time-outs for one test; the defaults come back after it.
struct short_timeouts {
    short_timeouts(int status_ms, int action_ms) { ipp_set_timeouts(status_ms, action_ms); }
    ~short_timeouts() { ipp_set_timeouts(0, 0); }
};

long long ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

TEST_F(cups_logged_test, RefreshReadsEveryQueueInOneRequest) {
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    for (const char* name : {"office", "Photo", "draft", "held"})
        new_file_config(p, name, "/tmp/gj-status.prn");
    ASSERT_EQ(0, p->update_spooler()) << log_text();
    int unwritten = new_file_config(p, "notyet", "/tmp/gj-status.prn");
    int rc = 0;
    client({"cupsdisable", "-r", "paper jam", "photo"}, &rc);
    ASSERT_EQ(0, rc);
    client({"cupsreject", "draft"}, &rc);
    ASSERT_EQ(0, rc);
    std::string data = path("tmp/job.txt");
    write_text_file(data, "hello\n");
    for (const char* queue : {"held", "held", "Photo"}) {
        std::string out = client({"lp", "-d", queue, "-H", "hold", "-o", "raw", data}, &rc);
        ASSERT_EQ(0, rc) << out;
    }

    // The reads of one queue at a time (two requests each) as the reference.
    int n = p->get_num_configs();
    std::vector<std::array<int, 3>> expected;
    for (int i = 0; i < n; ++i) {
        p->read_config_status(i);
        expected.push_back({p->get_config_value(i, GJI_ACCEPTING),
                            p->get_config_value(i, GJI_PRINTER_STATE),
                            p->get_config_value(i, GJI_JOB_COUNT)});
    }
    client({"cupsdisable", "-r", "out of paper", "photo"}, &rc);

    long lists = count_requests(*cupsd, "CUPS-Get-Printers");
    long attributes = count_requests(*cupsd, "Get-Printer-Attributes");
    long jobs = count_requests(*cupsd, "Get-Jobs");
    ASSERT_EQ(0, p->read_all_status()) << log_text();
    // The server writes its access log a little later.
    for (int i = 0; i < 250 && count_requests(*cupsd, "CUPS-Get-Printers") == lists; ++i)
        usleep(20000);
    EXPECT_EQ(1, count_requests(*cupsd, "CUPS-Get-Printers") - lists);
    EXPECT_EQ(0, count_requests(*cupsd, "Get-Printer-Attributes") - attributes);
    EXPECT_EQ(0, count_requests(*cupsd, "Get-Jobs") - jobs);

    for (int i = 0; i < n; ++i) {
        std::array<int, 3> got = {p->get_config_value(i, GJI_ACCEPTING),
                                  p->get_config_value(i, GJI_PRINTER_STATE),
                                  p->get_config_value(i, GJI_JOB_COUNT)};
        EXPECT_EQ(expected[i], got) << p->get_config_strval(i, GJI_SHORT);
    }
    // The reference is the server's state, not just the same answer twice.
    std::array<int, 3> photo = {1, QUEUE_STOPPED, 1};
    EXPECT_EQ(photo, expected[index_of(p, "Photo")]);
    std::array<int, 3> draft = {0, QUEUE_STARTED, 0};
    EXPECT_EQ(draft, expected[index_of(p, "draft")]);
    EXPECT_EQ(2, expected[index_of(p, "held")][2]);
    EXPECT_EQ(-1, p->get_config_value(unwritten, GJI_JOB_COUNT)) << "no queue: unknown";
    ASSERT_EQ(0, p->select_config(index_of(p, "Photo")));
    EXPECT_STREQ("out of paper", p->get_item_strval(GJI_STATUS_MESSAGE));
}

TEST_F(cups_queue_test, StoppedServerCostsOneShortWaitAndIsReadAgainOnceItAnswers) {
    // An action time-out long against the work of a save, so that one try
    // and two tell apart even in a sanitizer build on a loaded machine.
    short_timeouts timeouts(100, 2000);
    prefs_class* p = open_with_office_and_photo();
    ASSERT_NE(nullptr, p);
    int rc = 0;
    client({"cupsdisable", "photo"}, &rc);
    ASSERT_EQ(0, rc);

    cupsd->pause();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ERR_TIMEOUT, p->read_all_status());
    long long waited = ms_since(start);
    EXPECT_LT(waited, 1000) << "one status time-out of 100 ms, not the library's minute";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(-1, p->get_config_value(i, GJI_JOB_COUNT)) << "unknown";
    // While the request is still unanswered the refresh does not ask again.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ERR_TIMEOUT, p->read_all_status());
    EXPECT_LT(ms_since(start), 100);

    // An action the user asked for tries once, for the action time-out, and
    // the rest of it gives up at once.
    ASSERT_EQ(0, p->select_config(index_of(p, "office")));
    ASSERT_EQ(0, p->set_item_value(GJI_CONTRAST, 5));
    ASSERT_EQ(0, p->store_config(1));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ERR_TIMEOUT, p->update_spooler());
    // One try costs the time-out and the library's own second of waiting for
    // an interim answer; a second try would cost that again.
    const long long one_try = ipp_action_timeout_ms() + 1000;
    EXPECT_LT(ms_since(start), 2 * one_try - 500);
    EXPECT_NE(std::string::npos, log_text().find("did not answer")) << log_text();

    // Once the server answers again, so does the refresh, with the queues'
    // real states (no late answer is taken for a new one).
    cupsd->resume();
    int r = ERR_TIMEOUT;
    for (int i = 0; i < 250 && r != 0; ++i) {
        r = p->read_all_status();
        if (r != 0)
            usleep(20000);
    }
    ASSERT_EQ(0, r) << log_text();
    EXPECT_EQ(QUEUE_STOPPED, p->get_config_value(index_of(p, "photo"), GJI_PRINTER_STATE));
    EXPECT_EQ(QUEUE_STARTED, p->get_config_value(index_of(p, "office"), GJI_PRINTER_STATE));
    EXPECT_EQ(0, p->get_config_value(index_of(p, "office"), GJI_JOB_COUNT));
    EXPECT_EQ(0, p->update_spooler()) << log_text();
}

// The steps of an action on a slow machine follow each other slowly: after
// the first went unanswered, each later step gives up at once however long
// the action has run, as long as the steps keep coming (here each comes
// 600 ms after the last, 1.8 s in all, longer than the retry window of one
// second that once ran from the unanswered request).
TEST_F(cups_queue_test, StepsOfAnActionGiveUpAtOnceHoweverSlowlyTheyFollow) {
    short_timeouts timeouts(100, 300);
    ASSERT_EQ(0, load_libcups());
    cups_http* http = ipp_connect_server();
    ASSERT_NE(nullptr, http);
    cupsd->pause();
    auto step = [&] {
        ipp_request request(CUPS_GET_DEFAULT);
        auto start = std::chrono::steady_clock::now();
        ipp_response response = request.send(http, "/");
        EXPECT_TRUE(response.timed_out());
        return ms_since(start);
    };
    EXPECT_GE(step(), 300) << "the first step waits for its time-out";
    for (int i = 1; i <= 3; ++i) {
        usleep(600000);
        EXPECT_LT(step(), 100) << "step " << i << " asked the server that hangs again";
    }
    cupsd->resume();
    ipp_disconnect_server(http);
}

} // namespace

namespace {

// Two setup programs open while the server is down each add a printer and
// save after the other opened: both queues stay pending, the next open
// keeps both configurations and its update makes both queues.
TEST_F(cups_queue_test, PrintersAddedByTwoProgramsWhileTheServerIsDownAreBothPending) {
    cupsd->stop();
    auto program = [&](const char* added) -> process_step {
        const std::string file = path(std::string(added) + ".prn");
        return [=](const std::function<void()>& start) {
            prefs_class p;
            int r = p.open();
            // Both programs are open before either adds its printer.
            start();
            if (r == 0)
                r = new_file_config(&p, added, file.c_str()) >= 0 ? 0 : -1000;
            if (r == 0)
                r = p.update_spooler();
            p.close();
            return r;
        };
    };
    EXPECT_EQ((std::vector<int>{ERR_NO_CUPS, ERR_NO_CUPS}),
              run_at_once({program("xray"), program("yankee")}))
        << log_text();
    EXPECT_EQ((std::vector<std::string>{"xray", "yankee"}), names_of(saved_configs()))
        << read_file(system_cfg_path());
    std::string why;
    ASSERT_TRUE(cupsd->start(&why)) << why;

    prefs_class* next = open_prefs();
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(2, next->get_num_configs()) << log_text();
    ASSERT_GE(index_of(next, "xray"), 0) << log_text();
    ASSERT_GE(index_of(next, "yankee"), 0) << log_text();
    ASSERT_EQ(0, next->select_config(0));
    ASSERT_EQ(0, next->update_spooler()) << log_text();
    for (const char* q : {"xray", "yankee"})
        EXPECT_EQ("file:" + path(std::string(q) + ".prn"), device_of(q)) << q;
    EXPECT_FALSE(std::filesystem::exists(path("etc/glimmerjet.cups-pending")));
}

// A printer that one program added while the server was down is made by the
// next save of another program that was open before it, once the server is
// back.
TEST_F(cups_queue_test, WriteLeftPendingByAnotherProgramIsDoneByThisSave) {
    prefs_class* other = open_prefs();
    ASSERT_NE(nullptr, other);
    prefs_class* mine = open_prefs();
    ASSERT_NE(nullptr, mine);
    cupsd->stop();
    new_file_config(mine, "xray", path("xray.prn").c_str());
    EXPECT_EQ(ERR_NO_CUPS, mine->update_spooler());
    std::string why;
    ASSERT_TRUE(cupsd->start(&why)) << why;

    new_file_config(other, "yankee", path("yankee.prn").c_str());
    ASSERT_EQ(0, other->update_spooler()) << log_text();
    for (const char* q : {"xray", "yankee"})
        EXPECT_EQ("file:" + path(std::string(q) + ".prn"), device_of(q)) << q;
    EXPECT_FALSE(std::filesystem::exists(path("etc/glimmerjet.cups-pending")));
}

} // namespace

namespace {

// The queue options read at open for every queue from one short list are
// those that the library's full destination list gives each queue, less the
// queues' description: the queues' defaults (as the server keeps them,
// numbers, several values and quotes), then the
// administrator's and the user's options files with comments, instances,
// other letter case and queues that do not exist.
TEST_F(cups_queue_test, OptionsAtOpenAreThoseOfTheFullDestinationList) {
    prefs_class* p = open_with_office_and_photo();
    ASSERT_NE(nullptr, p);
    int rc = 0;
    std::string out =
        client({"lpadmin", "-p", "odd", "-v", "file:/dev/null", "-o", "cpi-default=13", "-o",
                "number-up-default=2", "-o", "Custom-default=it's \"x\"", "-o",
                "job-sheets-default=none,none", "-o", "page-ranges-default=2-5"},
               &rc);
    ASSERT_EQ(0, rc) << out;
    auto append = [](const std::string& file, const std::string& text) {
        std::string old = file_exists(file) ? read_file(file) : "";
        write_text_file(file, old + text);
    };
    append(cupsd->server_root() + "/lpoptions",
           "# the administrator's\nDest office cpi=15 landscape\nDest office/draft lpi=3\n"
           "Dest nosuch cpi=1\ndest ODD lpi=9 columns=2 # not an option\n");
    mkdir((cupsd->home() + "/.cups").c_str(), 0700);
    append(cupsd->home() + "/.cups/lpoptions",
           "Default photo position='top-left' prettyprint\nDest office cpi=17\n");

    const std::vector<std::string> description = {"auth-info-required",
                                                  "device-uri",
                                                  "marker-change-time",
                                                  "marker-colors",
                                                  "marker-high-levels",
                                                  "marker-levels",
                                                  "marker-low-levels",
                                                  "marker-message",
                                                  "marker-names",
                                                  "marker-types",
                                                  "printer-commands",
                                                  "printer-info",
                                                  "printer-is-accepting-jobs",
                                                  "printer-is-shared",
                                                  "printer-is-temporary",
                                                  "printer-location",
                                                  "printer-make-and-model",
                                                  "printer-mandatory-job-attributes",
                                                  "printer-state",
                                                  "printer-state-change-time",
                                                  "printer-state-reasons",
                                                  "printer-type",
                                                  "printer-uri-supported"};
    using options = std::vector<std::pair<std::string, std::string>>;
    auto options_of = [&](const cups_dest* d, bool less_description) {
        options o;
        for (int k = 0; k < d->num_options; ++k)
            if (!less_description || std::find(description.begin(), description.end(),
                                               d->options[k].name) == description.end())
                o.emplace_back(d->options[k].name, d->options[k].value);
        return o;
    };
    ASSERT_EQ(0, load_libcups());
    cups_http* http = ipp_connect_server();
    ASSERT_NE(nullptr, http);
    {
        cups_dest_list full(http);
        cups_dest_list fast(http, cups_dest_list::options_only());
        ASSERT_FALSE(full.timed_out || fast.timed_out);
        int queues = 0;
        for (int i = 0; i < full.count; ++i) {
            const cups_dest* d = &full.dests[i];
            if (d->instance)
                continue;
            ++queues;
            const cups_dest* f = fast.find(d->name);
            ASSERT_NE(nullptr, f) << d->name;
            EXPECT_EQ(options_of(d, true), options_of(f, false)) << d->name;
        }
        EXPECT_EQ(3, queues);
        // Each source shows in the list.
        cups_dest* office = fast.find("office");
        cups_dest* odd = fast.find("odd");
        cups_dest* photo = fast.find("photo");
        ASSERT_TRUE(office && odd && photo);
        EXPECT_STREQ("17", libcups::cupsGetOption("cpi", office->num_options, office->options));
        EXPECT_STREQ("true",
                     libcups::cupsGetOption("landscape", office->num_options, office->options));
        EXPECT_STREQ("9", libcups::cupsGetOption("lpi", odd->num_options, odd->options));
        EXPECT_STREQ("2-5", libcups::cupsGetOption("page-ranges", odd->num_options, odd->options));
        EXPECT_STREQ("top-left",
                     libcups::cupsGetOption("position", photo->num_options, photo->options));
    }
    ipp_disconnect_server(http);
    unload_libcups();
}

// A server that stopped answering costs the open one action time-out, not
// the library's minute, and the configurations stay as they were stored
// (the queue list read whole gives up like every other request).
TEST_F(cups_queue_test, OpenOnAStoppedServerEndsInItsTimeOutAndKeepsTheConfigurations) {
    prefs_class* p = open_with_office_and_photo();
    ASSERT_NE(nullptr, p);
    short_timeouts timeouts(100, 400);
    cupsd->pause();
    auto start = std::chrono::steady_clock::now();
    prefs_class again;
    again.open();
    EXPECT_LT(ms_since(start), 2500);
    EXPECT_EQ(2, again.get_num_configs());
    EXPECT_NE(-1, index_of(&again, "photo"));
    again.close();
    cupsd->resume();
}

} // namespace
