// printcap_class inside a settings object: foreign entries read at open,
// the spooler update that makes spool directories, rewrites the printcap
// (checked by LPRng) and writes the filter configuration files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "common/lprng_harness.h"
#include "common/test_env.h"
#include "common/two_processes.h"
#include "common/unpriv_user.h"
#include "settings/configfile.h"
#include "settings/prefs.h"
#include "spooler/printcap.h"
#include "spooler/spooldir.h"
#include "spooler/spoolsystem.h"

namespace {

spoolsystem_class* make_printcap(int) {
    return new printcap_class();
}

std::vector<std::vector<std::string>> tool_calls;
lprng_harness* tool_harness = nullptr;
std::vector<std::string> warnings_before_fix;

// Records the spooler tools the update runs. With a harness, checkpc first
// reports on the printcap and spool directories as the update left them,
// then runs for real as the update asks (and may fix what it finds).
int record_tool(const std::vector<std::string>& argv) {
    tool_calls.push_back(argv);
    if (tool_harness && argv.at(0) == "checkpc") {
        warnings_before_fix = tool_harness->checkpc_warnings();
        tool_harness->run_tool("checkpc", std::vector<std::string>(argv.begin() + 1, argv.end()));
    }
    return 0;
}

struct stat_info {
    bool exists = false;
    uid_t uid = 0;
    gid_t gid = 0;
    int mode = 0;
    bool is_dir = false;
    bool is_link = false;
};

uid_t lp_uid() {
    uid_t uid = 0;
    gid_t gid = 0;
    spooldir_lookup_owner("lp", &uid, &gid);
    return uid;
}
gid_t lp_gid() {
    uid_t uid = 0;
    gid_t gid = 0;
    spooldir_lookup_owner("lp", &uid, &gid);
    return gid;
}

stat_info stat_of(const std::string& path) {
    stat_info info;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        info.exists = true;
        info.uid = st.st_uid;
        info.gid = st.st_gid;
        info.mode = static_cast<int>(st.st_mode & 07777);
        info.is_dir = S_ISDIR(st.st_mode);
        info.is_link = S_ISLNK(st.st_mode);
    }
    return info;
}

class printcap_class_test : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }

    void SetUp() override {
        gj_root_fixture::SetUp();
        previous_factory_ = set_spooler_factory(make_printcap);
        previous_runner_ = printcap_class::set_tool_runner(record_tool);
        tool_calls.clear();
        warnings_before_fix.clear();
        for (const char* f : {"filters/gjfilter", "filters/gjfilterraw"}) {
            write_text_file(path(f), "#!/bin/sh\nexit 0\n");
            chmod(path(f).c_str(), 0755);
        }
    }
    void TearDown() override {
        close_prefs();
        printcap_class::set_tool_runner(previous_runner_);
        set_spooler_factory(previous_factory_);
        tool_harness = nullptr;
        gj_root_fixture::TearDown();
    }

    void open_prefs() {
        close_prefs();
        prefs_ = new prefs_class();
        ASSERT_EQ(0, prefs_->open()) << log_text();
    }
    void close_prefs() {
        if (prefs_) {
            prefs_->close();
            delete prefs_;
            prefs_ = nullptr;
        }
    }

    // A stored configuration of the first model with this connection.
    int add_config(const char* short_name, const char* name, int port, const char* device = "",
                   const char* server = "", const char* printer = "") {
        int index = -1;
        EXPECT_EQ(0, prefs_->new_config(-1, 0, &index)) << log_text();
        EXPECT_EQ(0, prefs_->set_item_strval(GJI_SHORT, short_name));
        EXPECT_EQ(0, prefs_->set_item_strval(GJI_NAME, name));
        EXPECT_EQ(0, prefs_->set_item_value(GJI_PORT, port));
        prefs_->set_item_strval(GJI_DEVICENAME, device);
        prefs_->set_item_strval(GJI_REMOTESERVER, server);
        prefs_->set_item_strval(GJI_REMOTEPRINTER, printer);
        EXPECT_EQ(0, prefs_->store_config(1));
        return index;
    }

    std::string section_of(int index) { return prefs_->get_config_strval(index, GJI_SECTION); }
    std::string printcap() const { return read_file(path("etc/printcap")); }

    prefs_class* prefs_ = nullptr;
    spooler_factory previous_factory_ = nullptr;
    printcap_class::tool_runner previous_runner_ = nullptr;
};

} // namespace

TEST_F(printcap_class_test, foreign_entries_become_temporary_configurations) {
    write_text_file(path("etc/printcap"),
                    "# site printers\n"
                    "lp|laser|Laser printer:\\\n\t:lp=/dev/lp0:\\\n\t:sd=/var/spool/lpd/laser:\n"
                    "plotter:lp=/dev/ttyS1:\n"
                    "### BEGIN glimmerjet\n"
                    "stylus|glimm1|Stylus:\\\n\t:lp=/dev/null:\n"
                    "### END   glimmerjet\n");
    open_prefs();
    const int stored = prefs_->get_num_configs();
    ASSERT_EQ(2, prefs_->get_num_temp_configs()) << log_text();
    EXPECT_STREQ("laser", prefs_->get_config_strval(stored, GJI_SHORT));
    EXPECT_STREQ("Laser_printer", prefs_->get_config_strval(stored, GJI_NAME)); // cleaned name
    EXPECT_STREQ("plotter", prefs_->get_config_strval(stored + 1, GJI_NAME));
    EXPECT_EQ(stored, prefs_->get_default_config());
    ASSERT_EQ(0, prefs_->select_config(stored));
    EXPECT_STREQ("/dev/lp0", prefs_->get_item_strval(GJI_DEVICENAME));
    EXPECT_EQ(1, prefs_->get_item_value(GJI_TEMPORARY));
}

TEST_F(printcap_class_test, missing_printcap_reads_as_empty_and_queue_status_is_not_kept) {
    open_prefs();
    EXPECT_EQ(0, prefs_->get_num_temp_configs());
    EXPECT_NE(std::string::npos,
              log_text().find("printcap::update_printcap: could not open input file"));
    // An LPR spooler has no device discovery, queue status or job states here.
    spoolsystem_class* spooler = prefs_->get_spooler();
    EXPECT_EQ(0, spooler->enum_devices());
    EXPECT_EQ(0, prefs_->get_num_devices());
    EXPECT_EQ(0, spooler->get_printer_status());
    EXPECT_EQ(0, spooler->set_printer_status());
    EXPECT_EQ(0, spooler->get_job_state(42));
}

TEST_F(printcap_class_test, spooler_update_writes_what_lprng_accepts) {
    std::string why;
    const bool lprng_here = lprng_harness::available(&why);
    lprng_harness lprng(path("etc/printcap"));
    if (lprng_here)
        tool_harness = &lprng;

    // The foreign entry's device and spool directory lie in the test root
    // too: checkpc -f makes and changes what the printcap names.
    const std::string foreign =
        "oldlaser|Old laser:lp=" + path("oldlp0") + ":sd=" + path("spool/oldlaser") + ":\n";
    write_text_file(path("etc/printcap"), "lp|" + foreign + "\n");
    chmod(path("etc/printcap").c_str(), 0640);
    const std::string old = printcap();
    open_prefs();
    // The printer device: a file the spooler's user may write.
    write_text_file(path("usblp0"), "");
    ASSERT_EQ(0, chown(path("usblp0").c_str(), lp_uid(), lp_gid()));
    const int a = add_config("stylus", "Stylus Color", PORT_DEVICE, path("usblp0").c_str());
    const int b = add_config("office", "Office", PORT_REMOTE, "", "printhost", "queue1");
    ASSERT_EQ(0, prefs_->set_default_config(a));
    const std::string na = section_of(a), nb = section_of(b);

    ASSERT_EQ(0, prefs_->update_spooler()) << log_text();

    // The old file is the backup; the new one keeps its mode.
    EXPECT_EQ(old, read_file(path("etc/printcap.gjold")));
    EXPECT_EQ(0640, file_mode(path("etc/printcap")));
    const std::string text = printcap();
    EXPECT_EQ(0u, text.find(foreign + "\n### BEGIN glimmerjet\n"));
    EXPECT_NE(std::string::npos, text.find("lp|stylus|" + na + "|Stylus_Color:\\\n"));
    EXPECT_NE(std::string::npos,
              text.find("officeraw|" + nb + "remote|Officeraw:\\\n\t:rm=printhost:\\\n"));

    // Spool directories and their files, with the configured owners and modes.
    for (const std::string& dir : {na, na + "raw", nb, nb + "remote"}) {
        stat_info d = stat_of(path("spool/" + dir));
        EXPECT_TRUE(d.is_dir) << dir;
        EXPECT_EQ(lp_uid(), d.uid) << dir;
        EXPECT_EQ(0755, d.mode) << dir;
        for (const char* f : {"/acct", "/lock", "/log", "/status"}) {
            stat_info s = stat_of(path("spool/" + dir + f));
            EXPECT_TRUE(s.exists) << dir << f;
            EXPECT_EQ(lp_uid(), s.uid) << dir << f;
            EXPECT_EQ(0640, s.mode) << dir << f;
        }
    }
    EXPECT_FALSE(stat_of(path("spool/" + nb + "raw")).exists);
    EXPECT_FALSE(stat_of(path("spool/" + na + "remote")).exists);

    // The filter configuration file: the filter's user only.
    stat_info cfg = stat_of(path("spool/" + na + "/gjprinter.cfg"));
    EXPECT_TRUE(cfg.exists);
    EXPECT_EQ(lp_uid(), cfg.uid);
    EXPECT_EQ(0600, cfg.mode);
    const std::string filter_cfg = read_file(path("spool/" + nb + "/gjprinter.cfg"));
    EXPECT_EQ(0u, filter_cfg.find("REMOTEOUTPUT='remote'\n")) << filter_cfg;
    EXPECT_NE(std::string::npos, filter_cfg.find("\nREMOTESERVER='printhost'\n"));

    // The spooler's tools ran after the printcap was written.
    ASSERT_EQ(2u, tool_calls.size());
    EXPECT_EQ((std::vector<std::string>{"checkpc", "-f"}), tool_calls[0]);
    EXPECT_EQ((std::vector<std::string>{"lpc", "reread", "all"}), tool_calls[1]);

    if (!lprng_here)
        GTEST_SKIP() << why;
    std::vector<std::string> words = {path("spool"), path("filters"), path("usblp0")};
    for (const std::string& n : {na, nb, std::string("stylus"), std::string("office")}) {
        for (const char* suffix : {"", "raw", "remote"})
            words.push_back(n + suffix);
    }
    EXPECT_EQ(std::vector<std::string>(), lprng_harness::matching(warnings_before_fix, words))
        << text;
    EXPECT_EQ(std::vector<std::string>(), lprng.warnings_about(words)) << text;
    lprng_entry lp = lprng.lpc_client("lp");
    EXPECT_EQ((std::vector<std::string>{"lp", "stylus", na, "Stylus_Color"}), lp.names);
    EXPECT_EQ(path("usblp0"), lp.caps["lp"]);
    EXPECT_EQ("queue1", lprng.lpc_client(nb + "remote").caps["rp"]);
}

TEST_F(printcap_class_test, injected_capabilities_are_refused_when_set_and_cost_no_other_printer) {
    std::string why;
    const bool lprng_here = lprng_harness::available(&why);
    const std::string old = "plotter:lp=/dev/ttyS1:\n";
    write_text_file(path("etc/printcap"), old);
    open_prefs();
    add_config("evil", "Evil", PORT_REMOTE, "/dev/lp0", "host", "queue");
    // Typed: refused when set, and the field keeps what it had.
    struct typed {
        prefs_item item;
        const char* value;
    };
    const typed refused[] = {
        {GJI_DEVICENAME, "/dev/lp0:if=/tmp/evil"},   {GJI_DEVICENAME, "/dev/lp0\n\t:if=/tmp/evil:"},
        {GJI_DEVICENAME, " |/bin/sh -c id"},         {GJI_REMOTESERVER, "host:if=/tmp/evil"},
        {GJI_REMOTEPRINTER, "queue\\"},              {GJI_REMOTEPRINTER, "queue\nREMOTEOUTPUT='file'"},
    };
    for (const typed& t : refused) {
        SCOPED_TRACE(t.value);
        const std::string before = prefs_->get_item_strval(t.item);
        EXPECT_EQ(ERR_SETTING_REFUSED, prefs_->set_item_strval(t.item, t.value));
        EXPECT_EQ(before, prefs_->get_item_strval(t.item));
    }
    ASSERT_EQ(0, prefs_->set_item_value(GJI_PORT, PORT_DEVICE));
    ASSERT_EQ(0, prefs_->store_config(1));
    ASSERT_EQ(0, prefs_->update_spooler()) << log_text();
    close_prefs();
    const std::string cfg = read_file(path("etc/glimmerjet.cfg"));
    const std::string written = printcap();
    const std::string evil_entry = "lp|evil|glimm1|Evil:\\\n\t:lp=/dev/lp0:\\\n";
    ASSERT_NE(std::string::npos, written.find(evil_entry)) << written;

    // The same values from a file edited by hand: the spooler step refuses
    // them, the printer keeps the entries it had and its settings as they
    // are in the file, and the printer saved with it gets its entries.
    struct from_file {
        const char* was;
        const char* is;
    };
    const std::vector<std::vector<from_file>> rows = {
        {{"Devicename=\"/dev/lp0\"", "Devicename=\"/dev/lp0:if=/tmp/evil\""}},
        {{"Port=\"device\"", "Port=\"remote\""}, {"Remoteserver=\"host\"", "Remoteserver=\"host:if=/tmp/evil\""}},
        {{"Port=\"device\"", "Port=\"remote\""}, {"Remoteprinter=\"queue\"", "Remoteprinter=\"queue\\\\\""}},
    };
    for (const auto& edits : rows) {
        SCOPED_TRACE(edits.back().is);
        std::string edited = cfg;
        for (const from_file& e : edits) {
            size_t at = edited.find(e.was);
            ASSERT_NE(std::string::npos, at) << edited;
            edited.replace(at, std::strlen(e.was), e.is);
        }
        write_text_file(path("etc/glimmerjet.cfg"), edited);
        write_text_file(path("etc/printcap"), written);
        open_prefs();
        add_config("good", "Good", PORT_DEVICE, "/dev/lp1");
        EXPECT_EQ(ERR_INVALID, prefs_->update_spooler());
        const std::string now = printcap();
        EXPECT_EQ(0u, now.find(old)) << now;
        EXPECT_NE(std::string::npos, now.find(evil_entry)) << now;
        EXPECT_NE(std::string::npos, now.find("good|glimm2|Good:\\\n\t:lp=/dev/lp1:\\\n")) << now;
        EXPECT_EQ(std::string::npos, now.find("/tmp/evil")) << now;
        EXPECT_EQ(std::string::npos, log_text().find("/tmp/evil"));
        EXPECT_NE(std::string::npos,
                  log_text().find("printcap cannot carry; its entries are not changed"));
        const std::string failures = prefs_->get_save_failures();
        EXPECT_EQ(0u, failures.find("Evil (evil): ")) << failures;
        EXPECT_EQ(1, std::count(failures.begin(), failures.end(), '\n')) << failures;
        // Nothing of the file is lost: the refused printer as it was, and
        // the new one.
        const std::string saved = read_file(path("etc/glimmerjet.cfg"));
        EXPECT_NE(std::string::npos, saved.find(edits.back().is)) << saved;
        EXPECT_NE(std::string::npos, saved.find("[glimm2]")) << saved;
        close_prefs();
        // LPRng reads both printers from the new file: the refused one as
        // it was, the new one with its device.
        if (lprng_here) {
            lprng_harness lprng(path("etc/printcap"));
            EXPECT_EQ("/dev/lp0", lprng.lpc_client("evil").caps["lp"]);
            EXPECT_EQ("/dev/lp1", lprng.lpc_client("good").caps["lp"]);
            EXPECT_TRUE(lprng.lpc_client("goodraw").found);
        }
    }
}

TEST_F(printcap_class_test, planted_links_are_never_followed) {
    // A victim directory and file outside the spool directory, owned by root.
    mkdir(path("victim").c_str(), 0700);
    write_text_file(path("victim/shadow"), "secret\n");
    chmod(path("victim/shadow").c_str(), 0600);
    open_prefs();
    const int a = add_config("stylus", "Stylus", PORT_FILE);
    const int b = add_config("other", "Other", PORT_FILE);
    const int c = add_config("third", "Third", PORT_FILE);
    const std::string na = section_of(a), nb = section_of(b), nc = section_of(c);
    // The spooler's user planted: the raw directory of a as a link to the
    // victim directory, a's status file as a link to the victim file, b's
    // filter configuration file as a link to it too, and the main directory
    // of c as a link to the victim directory.
    ASSERT_EQ(0, symlink(path("victim").c_str(), path("spool/" + na + "raw").c_str()));
    mkdir(path("spool/" + na).c_str(), 0755);
    ASSERT_EQ(0, symlink(path("victim/shadow").c_str(), path("spool/" + na + "/status").c_str()));
    mkdir(path("spool/" + nb).c_str(), 0755);
    ASSERT_EQ(
        0, symlink(path("victim/shadow").c_str(), path("spool/" + nb + "/gjprinter.cfg").c_str()));
    ASSERT_EQ(0, symlink(path("victim").c_str(), path("spool/" + nc).c_str()));

    prefs_->get_spooler()->update_spooler();
    prefs_->get_spooler()->remember_printers();
    EXPECT_EQ(1, prefs_->get_spooler()->write_configs()); // c's file is refused
    EXPECT_NE(std::string::npos,
              log_text().find("printcap::write_configfile: can't write config file"));

    stat_info victim = stat_of(path("victim/shadow"));
    EXPECT_EQ(0u, victim.uid);
    EXPECT_EQ(0600, victim.mode);
    EXPECT_EQ("secret\n", read_file(path("victim/shadow")));
    EXPECT_EQ(0u, stat_of(path("victim")).uid);
    for (const char* f : {"acct", "lock", "log", "status", "gjprinter.cfg"})
        EXPECT_FALSE(file_exists(path("victim/") + f)) << f;
    // The planted filter file link was replaced by a file of its own.
    stat_info cfg = stat_of(path("spool/" + nb + "/gjprinter.cfg"));
    EXPECT_FALSE(cfg.is_link);
    EXPECT_EQ(0600, cfg.mode);
    EXPECT_EQ(lp_uid(), cfg.uid);
    EXPECT_NE(std::string::npos, log_text().find("printcap::create_file: fopen failed"));

    // Deleting a configuration removes its spool directories but nothing
    // behind the links in them.
    ASSERT_EQ(0, symlink(path("victim").c_str(), path("spool/" + na + "/dirlink").c_str()));
    ASSERT_EQ(0, prefs_->delete_config(a));
    prefs_->get_spooler()->update_spooler();
    EXPECT_FALSE(file_exists(path("spool/" + na)));
    EXPECT_FALSE(file_exists(path("spool/" + na + "raw")));
    EXPECT_TRUE(file_exists(path("spool/" + nb)));
    EXPECT_EQ("secret\n", read_file(path("victim/shadow")));
    EXPECT_NE(std::string::npos, log_text().find("Deleted old spool dir: " + path("spool/" + na)));
}

TEST_F(printcap_class_test, existing_spool_files_keep_owner_and_filter_file_gets_0600) {
    open_prefs();
    const int a = add_config("stylus", "Stylus", PORT_DEVICE, "/dev/null");
    const std::string na = section_of(a);
    mkdir(path("spool/" + na).c_str(), 0700);
    write_text_file(path("spool/" + na + "/log"), "old log\n");
    chmod(path("spool/" + na + "/log").c_str(), 0604);
    write_text_file(path("spool/" + na + "/gjprinter.cfg"), "old\n");
    chmod(path("spool/" + na + "/gjprinter.cfg").c_str(), 0644);

    prefs_->get_spooler()->update_spooler();
    ASSERT_EQ(0, prefs_->get_spooler()->write_configs());

    stat_info dir = stat_of(path("spool/" + na));
    EXPECT_EQ(0u, dir.uid);
    EXPECT_EQ(0700, dir.mode);
    EXPECT_EQ(0604, file_mode(path("spool/" + na + "/log")));
    EXPECT_EQ("old log\n", read_file(path("spool/" + na + "/log")));
    EXPECT_EQ(lp_uid(), stat_of(path("spool/" + na + "/acct")).uid);
    EXPECT_EQ(0600, file_mode(path("spool/" + na + "/gjprinter.cfg")));
    EXPECT_EQ(lp_uid(), stat_of(path("spool/" + na + "/gjprinter.cfg")).uid);
    EXPECT_EQ(0u,
              read_file(path("spool/" + na + "/gjprinter.cfg")).find("REMOTEOUTPUT='device'\n"));
}

TEST_F(printcap_class_test, printcap_that_cannot_be_written_is_reported) {
    open_prefs();
    add_config("stylus", "Stylus", PORT_DEVICE, "/dev/null");
    os_object->set_printcap_file(path("missing/printcap").c_str());
    EXPECT_EQ(ERR_CANNOT_OPEN, prefs_->get_spooler()->update_spooler());
    EXPECT_NE(std::string::npos,
              log_text().find("printcap::update_printcap: could not open output file"));
    EXPECT_FALSE(file_exists(path("missing")));
}

TEST_F(printcap_class_test, failed_write_leaves_old_printcap_whole) {
    const std::string old = "plotter:lp=/dev/ttyS1:\n";
    write_text_file(path("etc/printcap"), old);
    open_prefs();
    add_config("stylus", "Stylus", PORT_DEVICE, "/dev/null");
    {
        file_size_limit limit(old.size() + 100); // the new file is larger: its write fails half-way
        EXPECT_EQ(ERR_CANNOT_OPEN, prefs_->get_spooler()->update_spooler());
    }
    EXPECT_EQ(old, printcap());
    EXPECT_EQ(old, read_file(path("etc/printcap.gjold")));
    DIR* dir = opendir(path("etc").c_str());
    ASSERT_NE(nullptr, dir);
    while (struct dirent* e = readdir(dir))
        EXPECT_NE(0, strncmp(e->d_name, ".printcap", 9)) << e->d_name;
    closedir(dir);
}

TEST_F(printcap_class_test, printcap_that_cannot_be_read_is_not_replaced) {
    // Every read of this "printcap" fails (EISDIR): what little could be read
    // must not become the new file, which would lose the foreign entries.
    ASSERT_EQ(0, mkdir(path("etc/printcap").c_str(), 0755));
    open_prefs();
    add_config("stylus", "Stylus", PORT_DEVICE, "/dev/null");
    EXPECT_EQ(ERR_CANNOT_OPEN, prefs_->get_spooler()->update_spooler());
    EXPECT_NE(std::string::npos, log_text().find("printcap::update_printcap: could not read"));
    struct stat st;
    ASSERT_EQ(0, lstat(path("etc/printcap").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(file_exists(path("etc/printcap.gjold")));
}

// A link planted where the printcap belongs is never followed: neither its
// target's owner and mode nor its bytes reach the new file, the target is
// not written, and the link stays.
TEST_F(printcap_class_test, planted_link_is_not_written_through) {
    write_text_file(path("etc/other"), "laser:lp=/dev/lp0:\n");
    ASSERT_EQ(0, chmod(path("etc/other").c_str(), 0666));
    ASSERT_EQ(0, symlink(path("etc/other").c_str(), path("etc/printcap").c_str()));
    open_prefs();
    add_config("stylus", "Stylus", PORT_DEVICE, "/dev/null");
    EXPECT_EQ(ERR_CANNOT_OPEN, prefs_->get_spooler()->update_spooler());
    EXPECT_NE(std::string::npos, log_text().find("is a symbolic link"));
    struct stat st;
    ASSERT_EQ(0, lstat(path("etc/printcap").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(path("etc/other")), "laser:lp=/dev/lp0:\n");
    EXPECT_EQ(file_mode(path("etc/other")), 0666);
}

namespace {

// A directory below base whose path is exactly length characters long.
std::string dir_of_length(const std::string& base, size_t length) {
    std::string dir = base;
    mkdir(dir.c_str(), 0755);
    while (dir.size() < length) {
        const size_t part = std::min<size_t>(100, length - dir.size() - 1);
        dir += "/" + std::string(part, 'p');
        mkdir(dir.c_str(), 0755);
    }
    return dir;
}

} // namespace

TEST_F(printcap_class_test, spool_paths_that_do_not_fit_are_never_cut) {
    // Cut to 255 characters, the path of glimm100 would be glimm10's, and
    // any path below a spool directory of 255 characters the directory itself.
    struct row {
        size_t spool_length;
        const char* removed;  // name of the removed configuration
        const char* survivor; // directory below the spool directory that stays
    };
    const row rows[] = {
        {255 - 1 - 7, "glimm100", "glimm10"},
        {255, "glimm1", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.removed);
        const std::string spool = dir_of_length(path("long"), r.spool_length);
        ASSERT_EQ(r.spool_length, spool.size());
        const std::string survivor = *r.survivor ? spool + "/" + r.survivor : spool;
        mkdir(survivor.c_str(), 0755);
        write_text_file(survivor + "/status", "kept\n");
        os_object->set_spool_path(spool.c_str());
        printcap_class spooler;
        EXPECT_EQ(0, spooler.delete_printer(r.removed));
        EXPECT_EQ("kept\n", read_file(survivor + "/status"));
        EXPECT_NE(std::string::npos,
                  log_text().find("printcap::delete_printer: spool directory path too long"));
    }

    // A raw spool directory that does not fit: the printcap is not changed.
    const std::string old = "plotter:lp=/dev/ttyS1:\n";
    write_text_file(path("etc/printcap"), old);
    os_object->set_spool_path(path("spool").c_str());
    open_prefs();
    const int a = add_config("stylus", "Stylus", PORT_DEVICE, "/dev/null");
    os_object->set_spool_path(dir_of_length(path("raw"), 255 - 1 - section_of(a).size()).c_str());
    EXPECT_EQ(ERR_INVALID, prefs_->get_spooler()->update_spooler());
    // The configuration gets no entries (it had none); the rest stays.
    EXPECT_EQ(0u, printcap().find(old));
    EXPECT_EQ(std::string::npos, printcap().find("stylus|")) << printcap();
    EXPECT_NE(std::string::npos,
              log_text().find("printcap::create_spooldir: spool directory path too long"));
    EXPECT_NE(std::string::npos,
              log_text().find("is longer than 255 characters; its entries are not changed"));
}

TEST_F(printcap_class_test, first_printcap_is_made_with_only_the_block) {
    std::string why;
    const bool lprng_here = lprng_harness::available(&why);
    lprng_harness lprng(path("etc/printcap"));
    if (lprng_here)
        tool_harness = &lprng;
    open_prefs();
    const int a = add_config("stylus", "Stylus", PORT_DEVICE, "/dev/null");
    ASSERT_EQ(0, prefs_->get_spooler()->update_spooler());
    EXPECT_EQ(0u, printcap().find("### BEGIN glimmerjet\n"));
    if (lprng_here) {
        const std::string na = section_of(a);
        EXPECT_EQ(std::vector<std::string>(),
                  lprng_harness::matching(warnings_before_fix,
                                          {path("spool"), path("filters"), na, na + "raw", "stylus",
                                           "stylusraw", "lp"}));
        EXPECT_EQ((std::vector<std::string>{"lp", "stylus", na, "Stylus"}),
                  lprng.lpc_client("lp").names);
    }
    EXPECT_EQ(0644, file_mode(path("etc/printcap")));
    EXPECT_FALSE(file_exists(path("etc/printcap.gjold")));
    // A second update keeps the first file as the backup.
    const std::string first = printcap();
    ASSERT_EQ(0, prefs_->get_spooler()->update_spooler());
    EXPECT_EQ(first, read_file(path("etc/printcap.gjold")));
    EXPECT_EQ(first, printcap());
}

// Another user than the administrator: no spooler update, and a filter file
// of his own only for the configuration he changed.
TEST_F(printcap_class_test, other_user_gets_own_copy_of_changed_configuration_only) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    // The user exists only inside the child's private mount namespace.
    const unpriv_user user = pick_unprivileged_user(path("home/user"));
    const std::string home = user.home;
    chmod(root().c_str(), 0755);
    chmod(path("log").c_str(), 0777);

    open_prefs();
    const int a = add_config("stylus", "Stylus", PORT_DEVICE, "/dev/null");
    const int b = add_config("office", "Office", PORT_REMOTE, "", "printhost", "queue1");
    ASSERT_EQ(0, prefs_->update_spooler()) << log_text();
    const std::string na = section_of(a), nb = section_of(b);
    close_prefs();
    const std::string printcap_before = printcap();

    const std::string system_cfg = path("etc/system.cfg");
    const int code = run_as_unprivileged(root(), user, [&](const unpriv_user&) {
        delete os_object;
        os_object = new os_class();
        os_object->init(system_cfg.c_str());
        prefs_class prefs;
        int result = 0;
        if (prefs.open() != 0 || prefs.is_admin()) {
            result = 11;
        } else if (prefs.get_spooler()->update_spooler() != ERR_INVALID) {
            result = 12;
        } else if (prefs.select_config(b) != 0 || prefs.set_item_value(GJI_COPIES, 3) != 0 ||
                   prefs.store_config(1) != 0 || prefs.write_config() != 0) {
            result = 13;
        }
        prefs.close();
        return result;
    });
    ASSERT_EQ(0, code) << log_text();

    EXPECT_EQ(printcap_before, printcap());
    EXPECT_FALSE(file_exists(home + "/.glimmerjet/" + na + ".cfg"));
    const std::string own = read_file(home + "/.glimmerjet/" + nb + ".cfg");
    EXPECT_EQ(0u, own.find("GJCOLORMODE=")) << own;
    EXPECT_NE(std::string::npos, own.find("\nGJCOPIES=3\n")) << own;
    EXPECT_EQ(std::string::npos, own.find("REMOTE"));
    // The administrator's file in the spool directory is unchanged.
    EXPECT_NE(std::string::npos,
              read_file(path("spool/" + nb + "/gjprinter.cfg")).find("GJCOPIES=1\n"));
}

TEST_F(printcap_class_test, line_break_in_a_filter_value_costs_no_other_printer) {
    write_text_file(path("etc/printcap"), "plotter:lp=/dev/ttyS1:\n");
    open_prefs();
    const int a = add_config("share", "Share", PORT_SMB, "", "server", "queue");
    const int b = add_config("other", "Other", PORT_FILE);
    ASSERT_EQ(0, prefs_->update_spooler()) << log_text();
    const std::string share_path = path("spool/" + section_of(a) + "/gjprinter.cfg");
    const std::string other_path = path("spool/" + section_of(b) + "/gjprinter.cfg");
    const std::string share_cfg = read_file(share_path);
    ASSERT_NE(std::string::npos, share_cfg.find("REMOTEPRINTER='queue'\n")) << share_cfg;

    // Typed: a remote printer name that would add a key line of its own is
    // refused when set.
    ASSERT_EQ(0, prefs_->select_config(a));
    EXPECT_EQ(ERR_SETTING_REFUSED,
              prefs_->set_item_strval(GJI_REMOTEPRINTER, "queue\nREMOTEOUTPUT='file'"));
    EXPECT_STREQ("queue", prefs_->get_item_strval(GJI_REMOTEPRINTER));
    close_prefs();

    // From a file edited by hand: the share's filter file stays as it was,
    // the other printer's is written all the same.
    std::string cfg = read_file(path("etc/glimmerjet.cfg"));
    const std::string was = "Remoteprinter=\"queue\"";
    ASSERT_NE(std::string::npos, cfg.find(was)) << cfg;
    cfg.replace(cfg.find(was), was.size(), "Remoteprinter=\"queue\\nREMOTEOUTPUT='file'\"");
    write_text_file(path("etc/glimmerjet.cfg"), cfg);
    open_prefs();
    ASSERT_EQ(0, prefs_->select_config(b));
    ASSERT_EQ(0, prefs_->set_item_strval(GJI_FILENAME, "/tmp/gj-other-2.prn"));
    ASSERT_EQ(0, prefs_->store_config(1));
    EXPECT_EQ(ERR_INVALID, prefs_->update_spooler());
    EXPECT_EQ(share_cfg, read_file(share_path));
    EXPECT_NE(std::string::npos, read_file(other_path).find("PRINTTOFILE='/tmp/gj-other-2.prn'"))
        << read_file(other_path);
    EXPECT_NE(std::string::npos,
              log_text().find("the value of REMOTEPRINTER of " + section_of(a) +
                              " holds a line break, which gjprinter.cfg cannot carry; file not "
                              "changed"))
        << log_text();
    EXPECT_EQ(0u, prefs_->get_save_failures().find("Share (share): A setting holds a line break"))
        << prefs_->get_save_failures();
}

TEST_F(printcap_class_test, generated_names_that_a_foreign_entry_has_are_refused) {
    std::string why;
    const bool lprng_here = lprng_harness::available(&why);
    struct row {
        const char* foreign;
        const char* clash;
    };
    // Names that the foreign entries' temporary configurations do not carry
    // (those the settings object renames away from): the raw queue's
    // alias, a third name, another case.
    const row rows[] = {
        {"officeraw|dup:lp=/dev/lp1:\n", "officeraw"},
        {"x|y|office:lp=/dev/lp1:\n", "office"},
        {"x|y|OFFICEraw:lp=/dev/lp1:\n", "OFFICEraw"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.foreign);
        const std::string old = std::string("# site\n") + r.foreign;
        write_text_file(path("etc/printcap"), old);
        unlink(path("etc/glimmerjet.cfg").c_str()); // a fresh list for each row
        open_prefs();
        add_config("office", "Office", PORT_DEVICE, "/dev/lp0");
        EXPECT_EQ(ERR_INVALID, prefs_->update_spooler());
        EXPECT_EQ(old, printcap());
        EXPECT_NE(std::string::npos, log_text().find("the name \"" + std::string(r.clash)))
            << log_text();
        EXPECT_NE(std::string::npos,
                  log_text().find("LPRng would merge them, printcap not changed"))
            << log_text();
        close_prefs();
    }

    // A foreign entry's first two names are its temporary configuration's:
    // the new configuration is renamed away from them, and LPRng keeps the
    // foreign queue on its own device.
    write_text_file(path("etc/printcap"), "dup|Office:lp=/dev/lp1:\n");
    unlink(path("etc/glimmerjet.cfg").c_str());
    open_prefs();
    const int a = add_config("office", "Office", PORT_DEVICE, "/dev/lp0");
    ASSERT_EQ(0, prefs_->update_spooler()) << log_text();
    EXPECT_STREQ("office1", prefs_->get_config_strval(a, GJI_SHORT));
    if (!lprng_here)
        GTEST_SKIP() << why;
    lprng_harness lprng(path("etc/printcap"));
    EXPECT_EQ((std::vector<std::string>{"dup", "Office"}), lprng.lpc_client("dup").names);
    EXPECT_EQ("/dev/lp1", lprng.lpc_client("Office").caps["lp"]);
    EXPECT_EQ("/dev/lp0", lprng.lpc_client("office1raw").caps["lp"]);
    EXPECT_EQ((std::vector<std::string>{"office1raw", section_of(a) + "raw", "Office.1raw"}),
              lprng.lpc_client("office1raw").names);
}

TEST_F(printcap_class_test, save_leaves_the_callers_configuration_selected) {
    write_text_file(path("etc/printcap"), "");
    open_prefs();
    const int office = add_config("office", "Office", PORT_FILE);
    add_config("photo", "Photo", PORT_FILE);
    for (bool setup : {true, false}) { // the spool directories first
        SCOPED_TRACE(setup ? "update_spooler" : "write_config");
        auto save = [&] { return setup ? prefs_->update_spooler() : prefs_->write_config(); };
        ASSERT_EQ(0, prefs_->select_config(office));
        ASSERT_EQ(0, prefs_->set_item_value(GJI_BRIGHTNESS, 10));
        ASSERT_EQ(0, prefs_->store_config(1));
        ASSERT_EQ(0, save()) << log_text();
        EXPECT_EQ(office, prefs_->get_selected_index());
        EXPECT_STREQ("office", prefs_->get_item_strval(GJI_SHORT));
        // A change not stored yet stays in the caller's record.
        ASSERT_EQ(0, prefs_->set_item_value(GJI_BRIGHTNESS, 40));
        ASSERT_EQ(0, save()) << log_text();
        EXPECT_EQ(office, prefs_->get_selected_index());
        EXPECT_EQ(40, prefs_->get_item_value(GJI_BRIGHTNESS));
        ASSERT_EQ(0, prefs_->store_config(1));
        ASSERT_EQ(0, save()) << log_text();
    }
    close_prefs();
    open_prefs();
    ASSERT_EQ(0, prefs_->select_config(office));
    EXPECT_EQ(40, prefs_->get_item_value(GJI_BRIGHTNESS));
    ASSERT_EQ(0, prefs_->select_config(office + 1));
    EXPECT_STREQ("photo", prefs_->get_item_strval(GJI_SHORT));
    EXPECT_EQ(0, prefs_->get_item_value(GJI_BRIGHTNESS));
}

// An "lp" entry that the rewrite renames while the printcap still holds the
// "lp-old" of an earlier rewrite gets a name of its own: LPRng would merge
// two entries of one name, and one old printer could no longer be reached.
TEST_F(printcap_class_test, renamed_lp_entry_gets_a_name_no_entry_has) {
    std::string why;
    const bool lprng_here = lprng_harness::available(&why);
    write_text_file(path("etc/printcap"), "lp-old:lp=/dev/lp3:\nlp:lp=/dev/lp5:\n");
    unlink(path("etc/glimmerjet.cfg").c_str());
    open_prefs();
    const int a = add_config("office", "Office", PORT_DEVICE, "/dev/lp0");
    ASSERT_EQ(0, prefs_->set_default_config(a));
    ASSERT_EQ(0, prefs_->update_spooler()) << log_text();
    const std::string written = printcap();
    EXPECT_EQ(0u, written.find("lp-old:lp=/dev/lp3:\nlp-old2:lp=/dev/lp5:\n### BEGIN glimmerjet\n"))
        << written;
    // A second rewrite changes nothing.
    ASSERT_EQ(0, prefs_->update_spooler()) << log_text();
    EXPECT_EQ(written, printcap());
    if (!lprng_here)
        GTEST_SKIP() << why;
    lprng_harness lprng(path("etc/printcap"));
    EXPECT_EQ((std::vector<std::string>{"lp-old"}), lprng.lpc_client("lp-old").names);
    EXPECT_EQ("/dev/lp3", lprng.lpc_client("lp-old").caps["lp"]);
    EXPECT_EQ("/dev/lp5", lprng.lpc_client("lp-old2").caps["lp"]);
    EXPECT_EQ("/dev/lp0", lprng.lpc_client("lp").caps["lp"]);
    // checkpc, too, sees two printers of their own (each wants its default
    // spool directory made).
    const std::vector<std::string> warnings = lprng.checkpc_warnings();
    for (const char* old_printer : {"'lp-old'", "'lp-old2'"})
        EXPECT_EQ(1u, lprng_harness::matching(warnings, {old_printer}).size()) << old_printer;
}

// Two setup programs that each add a printer and edit another save at the
// same moment: both saves are kept, in the configuration file, the printcap
// block (as LPRng reads it) and the filter files.
TEST_F(printcap_class_test, two_programs_saving_at_once_keep_both_saves) {
    open_prefs();
    add_config("alpha", "Alpha", PORT_DEVICE, "/dev/null");
    add_config("beta", "Beta", PORT_DEVICE, "/dev/null");
    ASSERT_EQ(0, prefs_->update_spooler()) << log_text();
    close_prefs();

    auto program = [&](const char* edit, const char* added) -> process_step {
        return [=](const std::function<void()>& start) {
            prefs_class p;
            int r = p.open();
            int index = -1;
            for (int i = 0; r == 0 && i < p.get_num_configs(); ++i)
                if (std::strcmp(p.get_config_strval(i, GJI_SHORT), edit) == 0)
                    index = i;
            if (r == 0 && index >= 0 && p.select_config(index) == 0 &&
                p.set_item_value(GJI_CONTRAST, 40) == 0 && p.store_config(1) == 0 &&
                p.new_config(-1, 0, &index) == 0 && p.set_item_strval(GJI_SHORT, added) == 0 &&
                p.set_item_strval(GJI_NAME, added) == 0 &&
                p.set_item_strval(GJI_DEVICENAME, "/dev/null") == 0 && p.store_config(1) == 0) {
                start();
                r = p.update_spooler();
            } else {
                r = r ? r : -1000;
            }
            p.close();
            return r;
        };
    };
    EXPECT_EQ((std::vector<int>{0, 0}),
              run_at_once({program("alpha", "gamma"), program("beta", "delta")}))
        << log_text();

    configfile_class saved;
    ASSERT_EQ(0, saved.open(1));
    std::map<std::string, const config_class*> by_short;
    for (int i = 0; i < saved.get_num_configs(); ++i)
        by_short[saved.config_at(i)->short_name] = saved.config_at(i);
    ASSERT_EQ((std::vector<std::string>{"alpha", "beta", "delta", "gamma"}),
              [&] {
                  std::vector<std::string> names;
                  for (const auto& e : by_short)
                      names.push_back(e.first);
                  return names;
              }())
        << read_file(path("etc/glimmerjet.cfg"));
    EXPECT_EQ(40, by_short["alpha"]->contrast);
    EXPECT_EQ(40, by_short["beta"]->contrast);
    EXPECT_STRNE(by_short["gamma"]->section, by_short["delta"]->section);
    for (const char* name : {"alpha", "beta"}) {
        const std::string filter =
            read_file(path(std::string("spool/") + by_short[name]->section + "/gjprinter.cfg"));
        EXPECT_NE(std::string::npos, filter.find("\nGJCONTRAST=40\n")) << name << filter;
    }
    for (const char* name : {"gamma", "delta"})
        EXPECT_TRUE(file_exists(path(std::string("spool/") + by_short[name]->section + "/gjprinter.cfg")))
            << name;

    std::string why;
    if (!lprng_harness::available(&why))
        GTEST_SKIP() << why;
    lprng_harness lprng(path("etc/printcap"));
    for (const auto& e : by_short) {
        lprng_entry entry = lprng.lpc_client(e.first);
        ASSERT_TRUE(entry.found) << e.first << printcap();
        EXPECT_NE(entry.names.end(), std::find(entry.names.begin(), entry.names.end(), e.second->section)) << e.first << " " << ::testing::PrintToString(entry.names);
        EXPECT_TRUE(lprng.lpc_client(e.first + "raw").found) << e.first;
    }
    std::vector<std::string> words = {path("spool"), path("filters")};
    for (const auto& e : by_short)
        for (const char* suffix : {"", "raw"}) {
            words.push_back(e.first + suffix);
            words.push_back(e.second->section + std::string(suffix));
        }
    EXPECT_EQ(std::vector<std::string>(), lprng.warnings_about(words)) << printcap();
}

// One user runs the configuration program twice: the later save keeps what
// the earlier one saved of another printer in his own file.
TEST_F(printcap_class_test, two_saves_of_one_user_keep_both_in_his_own_file) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    const unpriv_user user = pick_unprivileged_user(path("home/user"));
    chmod(root().c_str(), 0755);
    chmod(path("log").c_str(), 0777);
    open_prefs();
    const int a = add_config("alpha", "Alpha", PORT_DEVICE, "/dev/null");
    const int b = add_config("beta", "Beta", PORT_DEVICE, "/dev/null");
    ASSERT_EQ(0, prefs_->update_spooler()) << log_text();
    const std::string na = section_of(a), nb = section_of(b);
    close_prefs();

    const std::string system_cfg = path("etc/system.cfg");
    const int code = run_as_unprivileged(root(), user, [&](const unpriv_user&) {
        delete os_object;
        os_object = new os_class();
        os_object->init(system_cfg.c_str());
        prefs_class first, second;
        if (first.open() != 0 || second.open() != 0)
            return 11;
        if (first.select_config(a) != 0 || first.set_item_value(GJI_COPIES, 3) != 0 ||
            first.store_config(1) != 0 || first.write_config() != 0)
            return 12;
        if (second.select_config(b) != 0 || second.set_item_value(GJI_COPIES, 5) != 0 ||
            second.store_config(1) != 0 || second.write_config() != 0)
            return 13;
        first.close();
        second.close();
        return 0;
    });
    ASSERT_EQ(0, code) << log_text();
    const std::string own = read_file(user.home + "/.glimmerjet/glimmerjet.cfg");
    // Each section of the file up to the next one.
    auto part = [&](const std::string& section) {
        const size_t start = own.find("[" + section + "]");
        if (start == std::string::npos)
            return std::string();
        return own.substr(start, own.find("\n[", start) - start);
    };
    EXPECT_NE(std::string::npos, part(na).find("\nCopies=3\n")) << own;
    EXPECT_NE(std::string::npos, part(nb).find("\nCopies=5\n")) << own;
}
