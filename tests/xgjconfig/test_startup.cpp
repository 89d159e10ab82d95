// The program's main run in-process on the private X server: the box
// without configurations, the locale it sets before GTK, the default
// configuration shown, and numbers in written files whatever the user's
// locale.
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/xvfb_harness.h"
#include "config_fixture.h"
#include "config_main.h"
#include "foundation/os.h"
#include "foundation/spawn.h"
#include "foundation/support.h"

namespace {

// Runs the whole program inside the test process and checks its exit code, its window and the
// files it writes. A test prepares files and environment, puts a lambda in started and calls
// run_main. The program calls back through xgjconfig_started_hook, where the lambda looks at the
// live state and, if a window is up, queues an idle callback that closes it so that run_main can
// return. Environment, hook and locale belong to the process, so the fixture puts them back after
// each test.
std::function<void()> started;
void run_started() {
    if (started)
        started();
}

// The program's own main window, when one is on screen.
GtkWidget* program_window() {
    // The title must match exactly, so a window with a translated title is not found and the
    // result stays null.
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title && std::string(title) == "GJ-Config Printer Setup")
            found = GTK_WIDGET(l->data);
    }
    // GTK hands over the list but not the windows in it, so only the list cells are freed.
    g_list_free(windows);
    return found;
}

class StartupTest : public settings_fixture {
  protected:
    void SetUp() override {
        settings_fixture::SetUp();
        const char* error = nullptr;
        ASSERT_TRUE(xvfb_gtk_init(&error)) << error;
        for (const char* name : {"LANG", "LC_CTYPE", "LC_ALL", "LOCPATH"}) {
            const char* v = getenv(name);
            // The value is copied into a string because the pointer from getenv may not survive a
            // later setenv of the same name.
            saved_env.push_back({name, v != nullptr, v ? v : ""});
        }
        xgjconfig_started_hook = run_started;
    }
    void TearDown() override {
        xgjconfig_started_hook = nullptr;
        // The lambdas capture locals of the test body by reference, and those are gone by now.
        started = nullptr;
        for (const auto& s : saved_env) {
            if (s.had)
                setenv(s.name.c_str(), s.value.c_str(), 1);
            else
                unsetenv(s.name.c_str());
        }
        // The locale that the program's main selected outlasts its return and would change how
        // later tests format numbers.
        std::setlocale(LC_ALL, "C");
        settings_fixture::TearDown();
    }
    void add_system_line(const std::string& line) {
        write_text_file(path("etc/system.cfg"), read_file(path("etc/system.cfg")) + line + "\n");
    }
    // Runs the program's main on the fixture's system.cfg; the fixture's
    // process-wide objects step aside meanwhile.
    int run_main() {
        os_class* os = os_object;
        support_class* support = support_object;
        // The pointers are cleared so that main starts without the fixture's objects; they are put
        // back once it returns.
        os_object = nullptr;
        support_object = nullptr;
        std::string file = path("etc/system.cfg");
        char name[] = "xgjconfig";
        char* argv[] = {name, nullptr};
        int r = xgjconfig_main(1, argv, file.c_str());
        // A non-fatal check, so that the fixture's pointers are restored even when main leaves its
        // own object behind.
        EXPECT_EQ(os_object, nullptr);
        os_object = os;
        support_object = support;
        return r;
    }
    // The flag keeps a variable that was unset apart from one that was set but empty; TearDown
    // unsets the first and writes back the second.
    struct saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<saved> saved_env;
};

TEST_F(StartupTest, WithoutConfigurationsTheBoxAndExitZero) {
    dialog_script script;
    // The answer is queued before main runs, because nothing in the test can click while run_main
    // is blocking.
    script.click("OK");
    bool window_shown = false;
    started = [&] { window_shown = true; };
    EXPECT_EQ(run_main(), 0);
    EXPECT_FALSE(window_shown);
    ASSERT_EQ(script.texts.size(), 1u);
    EXPECT_NE(script.texts[0].find("Could not open configuration file!"), std::string::npos)
        << script.texts[0];
    xvfb_flush_events();
    EXPECT_EQ(program_window(), nullptr);
}

TEST_F(StartupTest, DefaultConfigurationShownAndLocaleSetBeforeGtk) {
    write_three_configs();
    std::string cfg = read_file(system_cfg_path());
    size_t photo = cfg.find("[glimm2]");
    // The search starts at the second section, so the first section's entry stays as it is. The 9
    // characters of "Default=0" are swapped for as many, and shown_config, which counts from 0,
    // must then be 1.
    cfg.replace(cfg.find("Default=0", photo), 9, "Default=1");
    write_text_file(system_cfg_path(), cfg);
    setenv("LANG", "de_DE.UTF-8", 1);
    bool ran = false;
    started = [&] {
        ran = true;
        EXPECT_STREQ(getenv("LANG"), "C");
        EXPECT_STREQ(getenv("LC_CTYPE"), "C");
        ASSERT_NE(config_controller, nullptr);
        EXPECT_EQ(config_prefs->shown_config, 1);
        EXPECT_NE(program_window(), nullptr);
        // Cancel without a change leaves at once.
        g_idle_add(
            [](gpointer) -> gboolean {
                click_button(program_window(), "Cancel");
                return FALSE;
            },
            nullptr);
    };
    EXPECT_EQ(run_main(), 0);
    // Without this check a hook that was never called would skip the expectations inside the
    // lambda unnoticed.
    EXPECT_TRUE(ran);
    xvfb_flush_events();
    EXPECT_EQ(program_window(), nullptr);
}

// A German locale of the user changes nothing that is written: numbers stay
// "C" after GTK took the locale from the environment.
TEST_F(StartupTest, GermanLocaleWritesTheSameFiles) {
    temp_dir locales("gjlocale");
    std::string out;
    int rc = spawn_capture({"localedef", "-i", "de_DE", "-f", "UTF-8", locales.file("de_DE.UTF-8")},
                           out);
    if (rc != 0)
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8: " << out;

    write_three_configs();
    const std::string original = read_file(system_cfg_path());
    auto apply_and_leave = [&] {
        g_idle_add(
            [](gpointer) -> gboolean {
                // Applying comes first so that the file is written and Cancel then finds no
                // pending change.
                config_controller->on_apply();
                click_button(program_window(), "Cancel");
                return FALSE;
            },
            nullptr);
    };

    started = apply_and_leave;
    ASSERT_EQ(run_main(), 0);
    const std::string written_c = read_file(system_cfg_path());

    // Both runs must start from the same bytes, or the final comparison would also show what the
    // first run changed.
    write_text_file(system_cfg_path(), original);
    // Points the C library at the freshly built locale, so the test does not depend on the locales
    // installed on the machine.
    setenv("LOCPATH", locales.path().c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    add_system_line("GJ_CHARSET=de_DE.UTF-8");
    std::string numeric, ctype, printed;
    started = [&] {
        // A null locale argument only queries the current setting. The result is copied because a
        // later setlocale call may overwrite it.
        numeric = std::setlocale(LC_NUMERIC, nullptr);
        ctype = std::setlocale(LC_CTYPE, nullptr);
        char text[32];
        // With German number rules 2.5 would print as "2,50"; the C rules give "2.50".
        std::snprintf(text, sizeof text, "%.2f", 2.5);
        printed = text;
        apply_and_leave();
    };
    ASSERT_EQ(run_main(), 0);
    EXPECT_EQ(ctype, "de_DE.UTF-8"); // the user's character set stays
    EXPECT_EQ(numeric, "C");
    EXPECT_EQ(printed, "2.50");
    EXPECT_EQ(read_file(system_cfg_path()), written_c);
}

} // namespace
