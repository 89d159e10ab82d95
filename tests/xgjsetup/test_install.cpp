// First run and post-install: the language, path, installer-output and
// help-browser windows; the installer script, which is not on this machine,
// replaced by a stand-in that records its arguments one a line and writes
// the installed system settings file.
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/lookup_widget.h"
#include "foundation/os.h"
#include "settings/config.h"
#include "settings/prefs.h"
#include "setup_fixture.h"
#include "setup_state.h"

namespace {

// A newline ends a line and doesn't start another, so "a\n\nb\n" gives "a", "" and "b". Empty
// lines are kept, which lets an empty argument show in the comparison, and a last line without a
// newline still counts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A value full of characters a shell would act on.
// (The system object refuses blanks in its values, as system.cfg cannot
// hold them.)
const char* const hostile = "a'b;$(touch${IFS}X)|c\"d`touch${IFS}X`";

// Gives each test a package directory with settings and an installer, and makes it the working
// directory. That directory, two environment variables and installed_system_file belong to the
// whole process, so TearDown has to put them all back.
class SetupInstall : public setup_fixture {
  protected:
    void SetUp() override {
        setup_fixture::SetUp();
        package = path("package");
        mkdir(package.c_str(), 0755);
        // The old directory is noted before the change, as it can't be found out afterwards.
        char cwd[512];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(package.c_str()), 0);
        installed = path("etc/installed.cfg");
        // The global points into the string's own buffer. The member must not be changed while the
        // pointer is set, and TearDown clears the pointer before the string goes away.
        installed_system_file = installed.c_str();
        // The package's own settings file.
        write_text_file(package + "/system.cfg",
                        "GJ_CUPS=0\nGJBIN_BROWSER=konqueror\nGJPATH_SHARE=" + path("share") +
                            "\nGJPATH_TEMP=" + path("tmp") + "\nGJPATH_LOG=" + path("log") +
                            "\nGJPATH_CONFIG=" + path("etc") + "\n");
        write_script(0);
        // The installer learns from these two variables where to write. They pass to it through
        // the environment, so its argument list holds nothing but what the program itself gave it.
        setenv("GJ_TEST_ARGS", path("args").c_str(), 1);
        setenv("GJ_TEST_INSTALLED", installed.c_str(), 1);
        // The language window's choice, which the package's file does not
        // override.
        os_object->set_language("de");
        // If a shell ever read this value, ${IFS} would become a blank and touch would create a
        // file X. The first-run test looks for that file.
        os_object->set_charset(hostile);
    }
    void TearDown() override {
        installed_system_file = nullptr;
        unsetenv("GJ_TEST_ARGS");
        unsetenv("GJ_TEST_INSTALLED");
        // TearDown also runs after a SetUp that failed early, and then old_cwd may still be empty.
        // Otherwise the test leaves the package directory before the base fixture ends.
        if (!old_cwd.empty()) {
            EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        }
        setup_fixture::TearDown();
    }
    // The stand-in installer: its arguments one a line, the installed
    // settings (from the --browser and --language it got) and a line of
    // output; then the given exit status.
    void write_script(int status) {
        std::string script = package + "/setup";
        // A status other than 0 puts an exit line between the output and the settings block:
        // write_script(3) prints its message, ends with 3 and never writes the installed file.
        // With 0 no line is added and the script runs to its end.
        write_text_file(
            script, "#!/bin/sh\n"
                    ": > \"$GJ_TEST_ARGS\"\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$GJ_TEST_ARGS\"; done\n"
                    "for a in \"$@\"; do case $a in --language=*) l=${a#--language=};; esac; "
                    "done\n"
                    "echo 'Glimmerjet installed into the test root.'\n" +
                        (status ? "exit " + std::to_string(status) + "\n" : "") +
                        "{ echo GJ_CUPS=0; echo GJ_LANGUAGE=$l; echo GJ_INSTALLATIONSTATE=1; echo "
                        "GJPATH_TEMP=" +
                        path("tmp") + "; echo GJPATH_LOG=" + path("log") +
                        "; echo GJPATH_CONFIG=" + path("etc") + "; } > \"$GJ_TEST_INSTALLED\"\n");
        chmod(script.c_str(), 0755);
    }
    // The installed settings name the test root's share directory.
    void append_text_file_for_share() {
        // Edits the script that write_script left, so it has to come after that call. The new echo
        // goes in front of the first one inside the braces and thus ends up in the same settings
        // file.
        std::string script = read_file(package + "/setup");
        size_t at = script.find("echo GJ_CUPS=0;");
        script.insert(at, "echo GJPATH_SHARE=" + path("share") + "; ");
        write_text_file(package + "/setup", script);
        chmod((package + "/setup").c_str(), 0755);
    }
    std::string package, old_cwd, installed;
};

// Every window's answer is armed before first_run_install, which blocks in one window after
// another. Each answer waits for its own window.
TEST_F(SetupInstall, FirstRunPassesEveryValueAsOneArgument) {
    auto path_ok = press_in(WIN_PATH, "button_pathok", [] {
        save_screenshot(setup_windows[WIN_PATH], "window_path_firstrun");
    });
    std::string output;
    auto browse_ok = press_in(WIN_BROWSE, "button_browseok", [&] {
        GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_widgets[0]));
        GtkTextIter s, e;
        gtk_text_buffer_get_bounds(b, &s, &e);
        char* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
        output = t;
        g_free(t);
        save_screenshot(setup_windows[WIN_BROWSE], "window_browse_firstrun");
    });
    auto install_ok = press_in(WIN_INSTALL, "button_installok", [] {
        // This window comes after the installer has run. The installer therefore still gets
        // konqueror from the package's file, while firefox turns up only in the installed
        // settings.
        type_into(ENTRY_INSTALLBROWSER, "firefox");
        save_screenshot(setup_windows[WIN_INSTALL], "window_install_firstrun");
    });
    std::string final_text;
    auto go_on = answer_box("OK", &final_text);
    EXPECT_EQ(first_run_install(), 0) << log_text();
    EXPECT_TRUE(go_on->acted());
    // The whole list is compared, so a value split at a quote or a blank, a missing option or one
    // too many would all fail.
    EXPECT_EQ(
        lines_of(read_file(path("args"))),
        (std::vector<std::string>{"--batch", "--language=de", std::string("--charset=") + hostile,
                                  "--cups=0", "--browser=konqueror"}));
    // The installer's working directory and the test root are the places where an executed touch
    // would most likely have left its file.
    EXPECT_FALSE(file_exists(package + "/X"));
    EXPECT_FALSE(file_exists(path("X")));
    EXPECT_EQ(output, "Glimmerjet installed into the test root.\n");
    // The confirmed paths went into the package's file, the final choices
    // into the installed one; the installer's output file is gone.
    EXPECT_NE(read_file(package + "/system.cfg").find("GJPATH_SHARE=" + path("share")),
              std::string::npos);
    std::string cfg = read_file(installed);
    EXPECT_NE(cfg.find("GJBIN_BROWSER=firefox"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("GJ_LANGUAGE=de"), std::string::npos) << cfg;
    // The pipeline succeeds only if a temporary file is left, so the comparison has to come out
    // false.
    EXPECT_EQ(system(("ls " + path("tmp") + " | grep -q 'gj.*tmp'").c_str()) == 0, false);
}

TEST_F(SetupInstall, AGermanFirstRunGoesOnInGermanWithTheInstalledPictures) {
    // The package's directory holds no pictures; the installed share does.
    write_script(0);
    append_text_file_for_share();
    auto path_ok = press_in(WIN_PATH, "button_pathok");
    auto browse_ok = press_in(WIN_BROWSE, "button_browseok");
    auto install_ok = press_in(WIN_INSTALL, "button_installok");
    auto go_on = answer_box("OK");
    // Stops the test on failure, because everything below needs the installed settings.
    ASSERT_EQ(first_run_install(), 0) << log_text();
    setup_after_first_run();
    EXPECT_EQ(std::string(pixmap_dir), path("share/dump"));
    open_main_window();
    // The first run sets up no printer, so one is made here to give the list a row whose
    // connection text can be read.
    int index = -1;
    ASSERT_EQ(setup_prefs->new_config(-1, 0, &index), 0) << log_text();
    setup_prefs->set_item_value(GJI_PORT, PORT_DEVICE);
    setup_prefs->store_config(1);
    // The printer was stored past the window, so the list has to be filled again before its cells
    // are read.
    put_setup_window();
    EXPECT_EQ(cell_text(clist_widgets[CLIST_PRINTER], 0, 5), "Lokaler Drucker");
    save_screenshot(setup_windows[WIN_SETUP], "window_setup_after_german_firstrun");
}

// A package file that names no browser leaves the one already set (by the
// installed settings) to the installer; an installer whose settings file
// says another language does not undo the one chosen in this run.
TEST_F(SetupInstall, FirstRunKeepsTheBrowserAlreadySetAndTheChosenLanguage) {
    // The same file as in SetUp but without GJBIN_BROWSER, so the browser set below is the only
    // one known when the installer starts.
    write_text_file(package + "/system.cfg", "GJ_CUPS=0\nGJPATH_SHARE=" + path("share") +
                                                 "\nGJPATH_TEMP=" + path("tmp") + "\n");
    std::string script = read_file(package + "/setup");
    size_t at = script.find("echo GJ_LANGUAGE=$l");
    ASSERT_NE(at, std::string::npos);
    script.replace(at, std::strlen("echo GJ_LANGUAGE=$l"), "echo GJ_LANGUAGE=en");
    write_text_file(package + "/setup", script);
    os_object->set_browser("xdg-open");
    os_object->set_charset("de_DE.UTF-8");
    auto path_ok = press_in(WIN_PATH, "button_pathok");
    auto browse_ok = press_in(WIN_BROWSE, "button_browseok");
    auto install_ok = press_in(WIN_INSTALL, "button_installok");
    auto go_on = answer_box("OK");
    EXPECT_EQ(first_run_install(), 0) << log_text();
    std::vector<std::string> args = lines_of(read_file(path("args")));
    // The size is made sure of first, since args[4] is read next.
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[4], "--browser=xdg-open");
    std::string cfg = read_file(installed);
    // The installer wrote "en" into this file, so "de" can only have been put there after it
    // ended. The newline in the search makes the whole value match, not just its beginning.
    EXPECT_NE(cfg.find("GJ_LANGUAGE=de\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("GJ_CHARSET=de_DE.UTF-8\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("GJBIN_BROWSER=xdg-open\n"), std::string::npos) << cfg;
    // The next start reads the language chosen.
    os_class next;
    next.init(installed.c_str());
    next.set_use_locale(1);
    EXPECT_STREQ(next.get_language(), "de");
}

TEST_F(SetupInstall, FailedInstallerShowsItsOutputAndWritesNothing) {
    // Replaces the script from SetUp by one that ends with 3 after its message and before it
    // writes any settings.
    write_script(3);
    auto path_ok = press_in(WIN_PATH, "button_pathok");
    bool browse_shown = false;
    // The output window must come up for a failed run too, as that is where the reason can be
    // read. The flag shows that it did, and the box about the failure is answered separately.
    auto browse_ok = press_in(WIN_BROWSE, "button_browseok", [&] { browse_shown = true; });
    std::string text;
    auto box = answer_box("OK", &text);
    EXPECT_NE(first_run_install(), 0);
    EXPECT_TRUE(browse_shown);
    EXPECT_NE(text.find("installation program failed"), std::string::npos) << text;
    EXPECT_FALSE(file_exists(installed));
}

// Each case breaks one condition: 0775 lets the group write, 0757 lets everyone write, and 0755
// with owner 65534 belongs to someone other than root. Changing the owner needs root, so the test
// has to run as root.
TEST_F(SetupInstall, UnsafeInstallerIsRefused) {
    const struct {
        int mode;
        uid_t owner;
    } cases[] = {{0775, 0}, {0757, 0}, {0755, 65534}};
    for (const auto& c : cases) {
        std::string script = package + "/setup";
        chmod(script.c_str(), c.mode);
        ASSERT_EQ(chown(script.c_str(), c.owner, 0), 0);
        auto path_ok = press_in(WIN_PATH, "button_pathok");
        std::string text;
        auto box = answer_box("OK", &text);
        EXPECT_NE(first_run_install(), 0);
        EXPECT_NE(text.find(script), std::string::npos) << text;
        // Only the script creates this file, so its absence proves that the refusal came before
        // the start.
        EXPECT_FALSE(file_exists(path("args"))) << "the script did not run";
        // Root gets the file back, so that the next case differs in its own point only.
        ASSERT_EQ(chown(script.c_str(), 0, 0), 0);
    }
}

TEST_F(SetupInstall, PlantedLinkAtTheOutputFileIsNotFollowed) {
    std::string victim = path("victim");
    write_text_file(victim, "keep me\n");
    // The next temporary name, taken by a link to another file.
    char name[256];
    // The name is built as the program will build it: process 4711 with the counter at 3 gives
    // gj4711_3.tmp. Nothing may take a temporary name between this line and the run, or the link
    // would lie at the wrong place.
    std::snprintf(name, sizeof name, "%s/gj%d_%d.tmp", path("tmp").c_str(),
                  static_cast<int>(getpid()), temp_file_counter);
    ASSERT_EQ(symlink(victim.c_str(), name), 0);
    auto path_ok = press_in(WIN_PATH, "button_pathok");
    auto browse_ok = press_in(WIN_BROWSE, "button_browseok");
    auto box = answer_box("OK");
    // A name already taken must make the run fail; writing through the link would destroy the
    // other file.
    EXPECT_NE(first_run_install(), 0);
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_FALSE(file_exists(installed));
}

TEST_F(SetupInstall, AbortedPathWindowWritesNothing) {
    std::string before = read_file(package + "/system.cfg");
    // Advanced settings: the LPR rows; switching to CUPS swaps them.
    auto abort = press_in(WIN_PATH, "button_pathcancel", [] {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_widgets[TOGGLE_PATHADVANCED]), TRUE);
        GtkWidget* w = setup_windows[WIN_PATH];
        auto visible = [w](const char* name) {
            return gtk_widget_get_visible(lookup_widget(w, name));
        };
        EXPECT_TRUE(visible("table_pathadvanced"));
        EXPECT_TRUE(visible("entry_pathprintcap"));
        EXPECT_FALSE(visible("entry_pathcupsdriver"));
        GtkOptionMenu* menu = GTK_OPTION_MENU(option_widgets[OPTION_PATHCUPS]);
        gtk_option_menu_set_history(menu, 1);
        // Setting the choice from code doesn't tell the window that a menu was used, so the signal
        // it listens to is sent by hand. Only then do the LPR and CUPS rows change places.
        g_signal_emit_by_name(gtk_option_menu_get_menu(menu), "selection_done");
        EXPECT_FALSE(visible("entry_pathprintcap"));
        EXPECT_TRUE(visible("entry_pathcupsdriver"));
        EXPECT_TRUE(visible("entry_pathcupsfilter"));
        save_screenshot(w, "window_path_advanced_cups");
    });
    EXPECT_NE(first_run_install(), 0);
    // The file must be unchanged although rows were switched in the window, because its values are
    // written only after OK. The missing args file shows that the installer was not started
    // either.
    EXPECT_EQ(read_file(package + "/system.cfg"), before);
    EXPECT_FALSE(file_exists(path("args")));
}

TEST_F(SetupInstall, PostInstallClearsTheStateOnlyWhenConfirmed) {
    std::string system_file = path("etc/system.cfg");
    os_object->set_installation_state(1);
    // Puts the state 1 on disk, so that the checks below can tell a file left alone from one
    // written again.
    ASSERT_EQ(os_object->write(nullptr), 0);
    {
        auto cancel = press_in(WIN_INSTALL, "button_installcancel");
        EXPECT_EQ(post_install(), 1);
    }
    EXPECT_NE(read_file(system_file).find("GJ_INSTALLATIONSTATE=1"), std::string::npos);
    {
        // A command the settings file cannot hold (a tab) is refused with a
        // box; the window stays with what was typed until it is corrected.
        // A browser with arguments is a command it holds.
        std::string typed;
        // Two answers wait for the same button. This one has to be armed first: it types the bad
        // command and presses OK, and the second acts when the window is waiting again after the
        // refusal.
        auto refused = press_in(WIN_INSTALL, "button_installok",
                                [] { type_into(ENTRY_INSTALLBROWSER, "firefox\t--new-window"); });
        std::string text;
        auto box = answer_box("OK", &text);
        auto ok = press_in(WIN_INSTALL, "button_installok", [&] {
            // Read before it is overwritten, to show that the refused text was left in the entry
            // for correction.
            typed = gtk_entry_get_text(GTK_ENTRY(entry_widgets[ENTRY_INSTALLBROWSER]));
            type_into(ENTRY_INSTALLBROWSER, "firefox --new-window");
        });
        EXPECT_EQ(post_install(), 0);
        EXPECT_TRUE(box->acted());
        EXPECT_NE(text.find("cannot be stored"), std::string::npos) << text;
        EXPECT_EQ(typed, "firefox\t--new-window");
    }
    std::string cfg = read_file(system_file);
    EXPECT_NE(cfg.find("GJ_INSTALLATIONSTATE=0"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("GJBIN_BROWSER=firefox --new-window\n"), std::string::npos) << cfg;
}

TEST_F(SetupInstall, LanguageWindowListsTheLanguages) {
    put_language_window();
    GtkWidget* menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(option_widgets[OPTION_LANGUAGE]));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    EXPECT_EQ(g_list_length(items), 2u);
    // Frees the list only; the items belong to the menu.
    g_list_free(items);
    auto ok = press_in(WIN_LANGUAGE, "button_languageok", [] {
        GtkOptionMenu* o = GTK_OPTION_MENU(option_widgets[OPTION_LANGUAGE]);
        gtk_option_menu_set_history(o, 1);
        g_signal_emit_by_name(gtk_option_menu_get_menu(o), "selection_done");
    });
    // Blocks until the armed answer has chosen the second entry and pressed OK. The result and the
    // index, counted from 0, are then both 1.
    run_modal(WIN_LANGUAGE, WIN_LANGUAGE);
    EXPECT_EQ(language_result, 1);
    EXPECT_EQ(language_index, 1);
    // A stray click on another modal window's OK does not end this loop.
    modal_mode = WIN_LANGUAGE;
    gtk_button_clicked(GTK_BUTTON(button_widgets[BUTTON_PATHOK]));
    EXPECT_EQ(path_result, 0);
}

TEST_F(SetupInstall, BrowseWindowShowsAFileAndReportsAMissingOne) {
    write_text_file(path("out.txt"), "line one\nZeile zwei: \xc3\xa4\n");
    EXPECT_EQ(put_browse_window(text_widgets[0], path("out.txt").c_str()), 0);
    GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_widgets[0]));
    // Counted in characters, not bytes: 9 in the first line with its newline, 12 up to the umlaut,
    // the umlaut itself and the last newline make 23. The umlaut takes two bytes in UTF-8, so the
    // file has 24.
    EXPECT_EQ(gtk_text_buffer_get_char_count(b), 23);
    EXPECT_EQ(put_browse_window(text_widgets[0], path("none.txt").c_str()), ERR_CANNOT_OPEN);
    // A file that can't be opened also empties the view, so the text of the file before it is not
    // taken for the new one.
    EXPECT_EQ(gtk_text_buffer_get_char_count(b), 0);
    EXPECT_NE(log_text().find("could not open input file"), std::string::npos);
}

} // namespace
