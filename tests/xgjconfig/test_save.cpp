// Save and Apply on real files and the real spooler: under CUPS the private
// cupsd's view of the queue (its PPD defaults for the administrator, the
// user's destination options for another user); for another user the
// user's own configuration file. The other user runs the program's own main
// in a fresh process (this test program run again as that user, with its
// own X server), driven from its started hook.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "common/cupsd_harness.h"
#include "common/unpriv_user.h"
#include "common/xvfb_harness.h"
#include "config_fixture.h"
#include "config_main.h"
#include "foundation/os.h"
#include "spooler/ipp_request.h"
#include "spooler/ppdfile.h"
#include "spooler/spoolsystem.h"

namespace {

const char* const child_variable = "GJ_XGJCONFIG_CHILD_CFG";
// The test support sets HOME and CUPS_SERVERROOT of every test process when
// it starts; the child takes the user's own back from these.
const char* const child_home = "GJ_XGJCONFIG_CHILD_HOME";
const char* const child_serverroot = "GJ_XGJCONFIG_CHILD_SERVERROOT";

// The text after "*Default<keyword>: " in a PPD, "" when there is none.
std::string ppd_default(const std::string& ppd, const std::string& keyword) {
    std::smatch m;
    if (!std::regex_search(ppd, m, std::regex("\\n\\*Default" + keyword + ": *([^\\n]*)")))
        return "";
    return m[1];
}

GtkWidget* named(const char* name) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(config_controller->window), name));
}

// What the user does in the running program: three copies, Apply; then
// landscape (the radio of the configured spooler) and Save, which ends the
// program. A Save that does not end it fails the run.
void user_session() {
    g_idle_add(
        [](gpointer) -> gboolean {
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(named("spin_Copies")), 3);
            click_button(config_controller->window, "Apply");
            const char* radio = cups_mode ? "radiob_CupsLandscape" : "radiob_Landscape";
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(named(radio)), TRUE);
            click_button(config_controller->window, "Save");
            return FALSE;
        },
        nullptr);
    g_timeout_add(
        5000,
        [](gpointer) -> gboolean {
            ADD_FAILURE() << "Save did not end the program";
            if (config_controller)
                gtk_widget_destroy(config_controller->window);
            return FALSE;
        },
        nullptr);
}

// Run only as the child of the tests below (disabled in ordinary runs: they
// run it as another user, in a process of its own).
TEST(UserSession, DISABLED_ApplyAndSaveInTheProgram) {
    const char* cfg = getenv(child_variable);
    if (!cfg)
        GTEST_SKIP() << "runs as another user's program from the tests below";
    for (auto restore :
         {std::make_pair("HOME", child_home), std::make_pair("CUPS_SERVERROOT", child_serverroot)})
        if (const char* v = getenv(restore.second))
            setenv(restore.first, v, 1);
    const char* error = nullptr;
    ASSERT_TRUE(xvfb_gtk_init(&error)) << error;
    xgjconfig_started_hook = user_session;
    // A box nobody expects fails the run instead of waiting for ever.
    g_timeout_add(
        50,
        [](gpointer) -> gboolean {
            if (GtkWidget* d = gtk_main_level() > 0 ? find_dialog() : nullptr) {
                std::string text;
                for (const std::string& t : label_texts(d))
                    text += t + "|";
                ADD_FAILURE() << "unexpected box: " << text;
                gtk_widget_destroy(d);
            }
            return TRUE;
        },
        nullptr);
    char name[] = "xgjconfig";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(xgjconfig_main(1, argv, cfg), 0);
    EXPECT_EQ(config_controller, nullptr);
}

// Runs the user's session as user; its exit status.
int run_user_session(const std::string& scratch, const unpriv_user& user, const std::string& cfg,
                     const std::vector<std::string>& env) {
    // Copied while still root: the user may not be able to enter the
    // checkout.
    const std::vector<std::string> sanitizers = sanitizer_env_for_user(scratch);
    return run_as_unprivileged(scratch, user, [&](const unpriv_user& u) {
        std::vector<std::string> vars;
        for (const std::string& v : env)
            if (v.compare(0, 5, "HOME=") != 0 && v.compare(0, 7, "TMPDIR=") != 0)
                vars.push_back(v);
        vars.push_back("HOME=" + u.home);
        vars.push_back(std::string(child_home) + "=" + u.home);
        vars.push_back("TMPDIR=" + u.home);
        for (const std::string& v : env)
            if (v.compare(0, 16, "CUPS_SERVERROOT=") == 0)
                vars.push_back(std::string(child_serverroot) + "=" + v.substr(16));
        vars.push_back(std::string(child_variable) + "=" + cfg);
        // The search path, and the sanitizers' settings with copies of
        // their suppressions that the user can read.
        if (const char* v = getenv("PATH"))
            vars.push_back(std::string("PATH=") + v);
        for (const std::string& v : sanitizers)
            vars.push_back(v);
        std::vector<char*> envp;
        for (std::string& v : vars)
            envp.push_back(&v[0]);
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=UserSession.DISABLED_ApplyAndSaveInTheProgram";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char self[] = "/proc/self/exe";
        char* argv[] = {self, &filter[0], &disabled[0], nullptr};
        execve(self, argv, envp.data());
        return 127;
    });
}

// A suppressions file in a directory only root may enter (a checkout under
// a 0700 home) reaches the user's program as a copy he can read.
TEST(UserSessionEnvironment, SuppressionsReachTheUserAsReadableCopies) {
    temp_dir closed("gjclosed"), scratch("gjscratch");
    chmod(closed.path().c_str(), 0700);
    std::string supp = closed.file("lsan.supp");
    write_text_file(supp, "leak:libfontconfig\n");
    const char* old = getenv("LSAN_OPTIONS");
    std::string saved = old ? old : "";
    setenv("LSAN_OPTIONS", ("report_objects=1:suppressions=" + supp).c_str(), 1);
    std::vector<std::string> env = sanitizer_env_for_user(scratch.path());
    old ? setenv("LSAN_OPTIONS", saved.c_str(), 1) : unsetenv("LSAN_OPTIONS");
    std::string lsan;
    for (const std::string& v : env)
        if (v.compare(0, 13, "LSAN_OPTIONS=") == 0)
            lsan = v;
    const std::string copy = scratch.path() + "/LSAN_OPTIONS.supp";
    EXPECT_EQ(lsan, "LSAN_OPTIONS=report_objects=1:suppressions=" + copy);
    EXPECT_EQ(read_file(copy), "leak:libfontconfig\n");
    struct stat st;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The root a user must be able to read (and log into).
void open_root_to_users(const std::string& root) {
    for (const char* d : {"", "/etc", "/share", "/log", "/tmp", "/spool"})
        chmod((root + d).c_str(), 0755);
    chmod((root + "/log").c_str(), 0777);
    chmod((root + "/tmp").c_str(), 01777);
    chmod((root + "/etc/glimmerjet.cfg").c_str(), 0644);
}

// The user under LPR: his own file gets his settings, the shared file
// stays as it was.
class LprUserSave : public settings_fixture {};

TEST_F(LprUserSave, AnotherUserSavesIntoHisOwnFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    write_three_configs();
    const std::string shared = read_file(system_cfg_path());
    open_root_to_users(root());
    unpriv_user user = pick_unprivileged_user(path("userhome"));
    int status = run_user_session(path("tmp"), user, path("etc/system.cfg"), {});
    EXPECT_EQ(status, 0) << log_text();
    EXPECT_EQ(read_file(system_cfg_path()), shared);
    std::string own = read_file(user.home + "/.glimmerjet/glimmerjet.cfg");
    EXPECT_NE(own.find("Copies=3"), std::string::npos) << own;
    EXPECT_NE(own.find("A2PS_Landscape=1"), std::string::npos) << own;
    // Both changes went to the configuration shown (Apply leaves it
    // selected), so his file holds that one section only.
    EXPECT_EQ(own.find("[glimm"), own.rfind("[glimm")) << own;
    EXPECT_NE(own.find("[glimm1]"), std::string::npos) << own;
}

// The private cupsd with a queue of this package for the tests below.
class CupsSave : public config_fixture {
  protected:
    void SetUp() override {
        cupsd.reset(new cupsd_harness());
        std::string why;
        bool started = cupsd->start(&why);
        config_fixture::SetUp();
        ASSERT_TRUE(started) << why;
        set_spooler_factory(default_spooler_factory);
        // The queue "office" of the Epson, made by the package's writer.
        std::string ppd = path("tmp/office.ppd");
        ppdfile_class writer;
        ASSERT_EQ(writer.write_driver_ppd("Epson_Stylus_Photo_R300", ppd.c_str(), 0), 0)
            << log_text();
        std::string out;
        ASSERT_EQ(cupsd->run_client(
                      {"lpadmin", "-p", "office", "-v", "file:/dev/null", "-P", ppd, "-E"}, &out),
                  0)
            << out;
        unlink(ppd.c_str());
    }
    void TearDown() override {
        config_fixture::TearDown();
        cupsd.reset();
    }
    std::string extra_system_cfg() const override {
        return "GJ_CUPS=1\nGJPATH_CUPSSETTINGS=" + cupsd->ppd_dir() + "\n";
    }
    std::string client(const std::vector<std::string>& argv) {
        std::string out;
        cupsd->run_client(argv, &out);
        return out;
    }
    std::unique_ptr<cupsd_harness> cupsd;
};

TEST_F(CupsSave, AdministratorsApplyReachesTheQueue) {
    start_program();
    ASSERT_EQ(config_prefs->get_num_configs(), 1) << log_text();
    EXPECT_TRUE(gtk_widget_get_visible(widget("frame_PaperCups")));
    const std::string before = read_file(cupsd->ppd_dir() + "/office.ppd");
    ASSERT_NE(ppd_default(before, "orvaColorModel"), "Gray");

    // Grey colour mode and landscape, then Apply.
    int gray = -1;
    for (int i = 0; i < config_prefs->get_item_count(GJI_COLORMODE); ++i)
        if (std::strstr(config_prefs->get_itemval_name(GJI_COLORMODE, i, 0), "Gr"))
            gray = i;
    ASSERT_GE(gray, 0);
    gtk_list_select_item(GTK_LIST(GTK_COMBO(widget("combo_Color"))->list), gray);
    g_signal_emit_by_name(G_OBJECT(GTK_COMBO(widget("combo_Color"))->popwin), "hide");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget("radiob_CupsLandscape")), TRUE);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 2);
    controller->on_apply();
    EXPECT_FALSE(controller->is_modified());

    const std::string after = read_file(cupsd->ppd_dir() + "/office.ppd");
    EXPECT_EQ(ppd_default(after, "orvaColorModel"), "Gray") << log_text() << cupsd->error_log();
    std::string options = client({"lpoptions", "-p", "office"});
    EXPECT_NE(options.find("landscape"), std::string::npos) << options;
    std::string cfg = read_file(system_cfg_path());
    EXPECT_NE(cfg.find("Copies=2"), std::string::npos) << cfg;
    EXPECT_NE(client({"lpstat", "-v", "office"}).find("/dev/null"), std::string::npos);
    shoot_page(1, "cups_server_paper");
}

TEST_F(CupsSave, AfterApplyTheNextChangeStaysWithTheShownPrinter) {
    // A second queue of the package beside "office".
    std::string ppd = path("tmp/photo.ppd");
    ppdfile_class writer;
    ASSERT_EQ(writer.write_driver_ppd("Epson_Stylus_Photo_R300", ppd.c_str(), 0), 0);
    std::string out;
    ASSERT_EQ(cupsd->run_client({"lpadmin", "-p", "photo", "-v", "file:/dev/null", "-P", ppd, "-E"},
                                &out),
              0)
        << out;
    start_program();
    ASSERT_EQ(config_prefs->get_num_configs(), 2) << log_text();
    const std::string shown = config_prefs->get_config_strval(config_prefs->shown_config, GJI_SHORT);

    // Change, Apply, change again, Save.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 2);
    controller->on_apply();
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 4);
    ASSERT_TRUE(run_loop([] { click_button(config_controller->window, "Save"); }))
        << "Save did not end the program";

    // Both printers read back: the shown one has the last change, the other
    // none.
    prefs_class* p = open_prefs();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->get_num_configs(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(p->select_config(i), 0);
        const std::string queue = p->get_item_strval(GJI_SHORT);
        SCOPED_TRACE(queue);
        EXPECT_EQ(p->get_item_value(GJI_COPIES), queue == shown ? 4 : 1);
    }
}

TEST_F(CupsSave, RefusedSaveNamesThePrinterTheReasonAndTheLog) {
    start_program();
    ASSERT_EQ(config_prefs->get_num_configs(), 1) << log_text();
    // A connection the server refuses (as a hand-edited file can hold).
    ASSERT_EQ(config_prefs->set_item_value(GJI_PORT, PORT_URI), 0);
    ASSERT_EQ(config_prefs->set_item_strval(GJI_REMOTEURI, "nosuch://printer"), 0);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 3);
    dialog_script script;
    std::string shot;
    script.then([&](GtkWidget* d) {
        shot = save_screenshot(d, "config_save_failure_box");
        press_or_close(d, "OK");
    });
    controller->on_save();
    EXPECT_FALSE(shot.empty());
    while (script.pending() && gtk_events_pending())
        gtk_main_iteration();
    ASSERT_EQ(script.texts.size(), 1u);
    const std::string& text = script.texts[0];
    EXPECT_NE(text.find("could not be written"), std::string::npos) << text;
    EXPECT_NE(text.find("office: The printing system refused the queue: Bad device-uri scheme "
                        "\"nosuch\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(path("log/glimmerjet.log")), std::string::npos) << text;
    EXPECT_TRUE(gtk_widget_get_visible(window));
    EXPECT_EQ(client({"lpstat", "-v", "office"}).find("nosuch"), std::string::npos);
}

// The setup program changed the same printer while this program was open:
// Apply says that another program saved meanwhile, writes nothing and keeps
// what the user changed.
TEST_F(CupsSave, ApplyAfterAnotherProgramChangedTheSamePrinterSaysSo) {
    start_program();
    ASSERT_EQ(config_prefs->get_num_configs(), 1) << log_text();
    {
        prefs_class setup;
        ASSERT_EQ(0, setup.open());
        ASSERT_EQ(0, setup.select_config(0));
        ASSERT_EQ(0, setup.set_item_value(GJI_CONTRAST, 40));
        ASSERT_EQ(0, setup.store_config(1));
        ASSERT_EQ(0, setup.update_spooler()) << log_text();
        setup.close();
    }
    const std::string before = read_file(system_cfg_path());
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 3);
    ASSERT_TRUE(controller->is_modified());
    dialog_script script;
    std::string shot;
    script.then([&](GtkWidget* d) {
        shot = save_screenshot(d, "config_saved_meanwhile");
        press_or_close(d, "OK");
    });
    controller->on_apply();
    EXPECT_EQ(script.pending(), 0u);
    ASSERT_EQ(script.texts.size(), 1u);
    EXPECT_NE(script.texts[0].find("Another program saved the printer configurations meanwhile"),
              std::string::npos)
        << script.texts[0];
    EXPECT_FALSE(shot.empty());
    EXPECT_EQ(read_file(system_cfg_path()), before);
    EXPECT_TRUE(controller->is_modified());
    EXPECT_EQ(config_prefs->get_item_value(GJI_COPIES), 3);
}

void record_pushed(GtkStatusbar*, guint, gchar* text, gpointer texts) {
    static_cast<std::vector<std::string>*>(texts)->push_back(text ? text : "");
}

TEST_F(CupsSave, ApplyOnAStoppedServerSaysItWaitsAndEndsInTheStatedTime) {
    ipp_set_timeouts(100, 400);
    start_program();
    ASSERT_EQ(config_prefs->get_num_configs(), 1) << log_text();
    std::vector<std::string> pushed;
    g_signal_connect(widget("statusbar"), "text-pushed", G_CALLBACK(record_pushed), &pushed);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 3);
    cupsd->pause();

    // 400 ms for the request and the library's own waits: at most 3 s.
    auto start = std::chrono::steady_clock::now();
    long long box_after = -1;
    dialog_script script;
    script.then([&](GtkWidget* box) {
        box_after = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
        save_screenshot(box, "cups_stopped_apply_box");
        press_or_close(box, "OK");
    });
    controller->on_apply();
    ASSERT_EQ(script.done(), 1u) << log_text();
    ASSERT_FALSE(pushed.empty());
    EXPECT_EQ(pushed[0], "Waiting for the CUPS server (at most 3 seconds)...");
    EXPECT_GE(box_after, 0);
    EXPECT_LT(box_after, 3000);
    EXPECT_NE(script.texts[0].find("The CUPS server did not answer within 3 seconds."),
              std::string::npos)
        << script.texts[0];
    EXPECT_NE(script.texts[0].find("They are kept"), std::string::npos) << script.texts[0];
    // The waiting text is gone with the wait.
    EXPECT_STRNE(gtk_label_get_text(GTK_LABEL(GTK_STATUSBAR(widget("statusbar"))->label)),
                 pushed[0].c_str());
    cupsd->resume();
    ipp_set_timeouts(0, 0);
}

TEST_F(CupsSave, AnotherUsersSaveGoesToHisOwnOptions) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    // The administrator's configuration file names the queue.
    write_system_cfg(section(1, "Office", "office", "Epson_Stylus_Photo_R300"));
    open_root_to_users(root());
    const std::string ppd_before = read_file(cupsd->ppd_dir() + "/office.ppd");
    unpriv_user user = pick_unprivileged_user(path("userhome"));
    int status = run_user_session(path("tmp"), user, path("etc/system.cfg"), cupsd->client_env());
    EXPECT_EQ(status, 0) << log_text();
    std::string options = read_file(user.home + "/.cups/lpoptions");
    EXPECT_NE(options.find("Dest office"), std::string::npos) << options;
    EXPECT_NE(options.find("landscape=true"), std::string::npos) << options;
    EXPECT_NE(options.find("orvaColorModel="), std::string::npos) << options;
    std::string own = read_file(user.home + "/.glimmerjet/glimmerjet.cfg");
    EXPECT_NE(own.find("Copies=3"), std::string::npos) << own;
    // The queue and the shared file are the administrator's.
    EXPECT_EQ(read_file(cupsd->ppd_dir() + "/office.ppd"), ppd_before);
    EXPECT_EQ(client({"lpoptions", "-p", "office"}).find("landscape"), std::string::npos);
}

} // namespace
