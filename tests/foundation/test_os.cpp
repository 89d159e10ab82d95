#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/test_env.h"
#include "foundation/os.h"

namespace {

class SystemCfg : public ::testing::Test {
  protected:
    // The built-in defaults name the real /var/log: messages go to a stream
    // of the test's own instead.
    void SetUp() override {
        support_object = new support_class;
        os_object = new os_class;
        log_ = tmpfile();
        ASSERT_NE(log_, nullptr);
        os_object->set_logstream(log_);
    }
    void TearDown() override {
        delete os_object;
        delete support_object;
        if (log_)
            fclose(log_);
        os_object = nullptr;
        support_object = nullptr;
    }
    // Writes text as system.cfg and reads it.
    static std::string log_text_of(FILE* f) {
        fflush(f);
        rewind(f);
        std::string out;
        char chunk[512];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
            out.append(chunk, n);
        return out;
    }
    void init_with(const std::string& text) {
        write_text_file(dir.file("system.cfg"), text);
        os_object->init(dir.file("system.cfg").c_str());
    }
    temp_dir dir;
    FILE* log_ = nullptr;
};

TEST_F(SystemCfg, DefaultsWithoutFile) {
    os_object->init(dir.file("missing.cfg").c_str());
    EXPECT_STREQ(os_object->get_cupsbackend_path(), "/usr/lib/cups/backend");
    EXPECT_STREQ(os_object->get_man_path(), "");
    EXPECT_STREQ(os_object->get_printcap_file(), "/etc/printcap");
    EXPECT_STREQ(os_object->get_browser(), "netscape");
    char owner[256];
    int mode = 0;
    os_object->get_spooldir_owner(owner, &mode);
    EXPECT_STREQ(owner, "lp");
    EXPECT_EQ(mode, 0755);
    os_object->get_spoolfile_owner(owner, &mode);
    EXPECT_EQ(mode, 0640);
    EXPECT_EQ(os_object->get_cups(), 0);

    ASSERT_EQ(os_object->write(dir.file("out.cfg").c_str()), 0);
    std::string out = read_file(dir.file("out.cfg"));
    EXPECT_NE(out.find("\nGJMOD_SPOOLDIR=0755\n"), std::string::npos);
    EXPECT_EQ(out.find("GJ_CUPS="), std::string::npos) << "keys of the system file only";
    EXPECT_EQ(file_mode(dir.file("out.cfg")), 0644);
}

struct cfg_case {
    const char* text;
    const char* what;
};

TEST_F(SystemCfg, LineTable) {
    init_with("GJPATH_SHARE=/opt/gj tail\n"
              "GJ_CUPS=1\n"
              "GJ_CUPS=0\n"
              "  GJPATH_TEMP=/not/at/start\n"
              "GJPATH_CUPSFILTER=/opt/cups/lib/filter\n"
              "GJMOD_SPOOLFILE=0600\n"
              "GJ_LANGUAGE=de\n"
              "UNKNOWN=1\n"
              "GJPATH_LOGX=/wrong\n");
    char buf[256];
    os_object->copy_share_path(buf);
    EXPECT_STREQ(buf, "/opt/gj");
    EXPECT_EQ(os_object->get_cups(), 0) << "the later line wins";
    os_object->copy_temp_path(buf);
    EXPECT_STREQ(buf, "/tmp") << "a key must stand at the start of the line";
    EXPECT_STREQ(os_object->get_cupsbackend_path(), "/opt/cups/lib/backend");
    char owner[256];
    int mode;
    os_object->get_spoolfile_owner(owner, &mode);
    EXPECT_EQ(mode, 0600);
    os_object->copy_log_path(buf);
    EXPECT_STREQ(buf, "/var/log");
    EXPECT_STREQ(os_object->get_language(), "en") << "configured language only with use_locale";
    os_object->set_use_locale(1);
    EXPECT_STREQ(os_object->get_language(), "de");
}

TEST_F(SystemCfg, ValuesThatCannotBeStoredAreRefused) {
    // A blank cuts a value on the next read (the browser's command line
    // alone takes the rest of its line); a line break writes a line of its
    // own ("firefox\nGJ_CUPS=1" would switch the spooler).
    os_object->init(dir.file("missing.cfg").c_str());
    using setter = int (os_class::*)(const char*);
    const struct {
        const char* key;
        setter set;
        const char* value;
    } cases[] = {
        {"GJBIN_BROWSER", &os_class::set_browser, "firefox\nGJ_CUPS=1"},
        {"GJBIN_BROWSER", &os_class::set_browser, "firefox\t--new-window"},
        {"GJPATH_SHARE", &os_class::set_share_path, "/opt/gj tail"},
        {"GJPATH_SPOOL", &os_class::set_spool_path, "/var/spool/a\tb"},
        {"GJFILE_PRINTCAP", &os_class::set_printcap_file, "/etc/printcap\r"},
        {"GJPATH_LOG", &os_class::set_log_path, "/var/log x"},
        {"GJPATH_TEMP", &os_class::set_temp_path, "/tmp\nGJ_CUPS=1"},
        {"GJPATH_BIN", &os_class::set_bin_path, "/usr/local bin"},
        {"GJPATH_DOC", &os_class::set_doc_path, "/doc dir"},
        {"GJPATH_MAN", &os_class::set_man_path, "/usr/share/man\n"},
        {"GJPATH_CUPSDRIVER", &os_class::set_cupsdriver_path, "/a b"},
        {"GJPATH_CUPSSETTINGS", &os_class::set_cupssettings_path, "/a b"},
        {"GJPATH_CUPSFILTER", &os_class::set_cupsfilter_path, "/a b/filter"},
        {"GJ_LANGUAGE", &os_class::set_language, "de\nGJ_CUPS=1"},
        {"GJ_CHARSET", &os_class::set_charset, "de_DE UTF-8"},
    };
    std::string before;
    ASSERT_EQ(os_object->write(dir.file("before.cfg").c_str()), 0);
    before = read_file(dir.file("before.cfg"));
    // A value longer than the 255 characters a setting holds would be cut
    // to another path (the log of a cut log directory went to standard
    // error): refused as add_path refuses it.
    const std::string overlong = "/" + std::string(318, 'd');
    for (const auto& c : cases) {
        EXPECT_EQ((os_object->*c.set)(c.value), ERR_INVALID) << c.key;
        EXPECT_NE(log_text_of(log_).find(std::string(c.key) + " cannot hold "),
                  std::string::npos)
            << c.key;
        EXPECT_EQ((os_object->*c.set)(overlong.c_str()), ERR_INVALID) << c.key;
        EXPECT_NE(
            log_text_of(log_).find(std::string(c.key) + " cannot be longer than 255 characters"),
            std::string::npos)
            << c.key;
    }
    ASSERT_EQ(os_object->write(dir.file("after.cfg").c_str()), 0);
    EXPECT_EQ(read_file(dir.file("after.cfg")), before) << "every old value stays";
    os_object->set_use_locale(1);
    EXPECT_STREQ(os_object->get_language(), "en");

    // What can be stored still is.
    EXPECT_EQ(os_object->set_browser("/usr/bin/firefox"), 0);
    EXPECT_EQ(os_object->set_share_path("/opt/gj-2.0/\xc3\xa4"), 0);
    EXPECT_STREQ(os_object->get_browser(), "/usr/bin/firefox");
}

TEST_F(SystemCfg, NumbersOutOfRangeGiveTheDefault) {
    // Only permission bits for the modes (a mode of -1 would be applied with
    // setuid, setgid, sticky and world-write) and 0 or 1 for the switches.
    const struct {
        const char* line;
        int cups, state, dir_mode, file_mode;
        bool logged;
    } cases[] = {
        {"GJMOD_SPOOLDIR=0700\nGJMOD_SPOOLFILE=0600\nGJ_CUPS=1\nGJ_INSTALLATIONSTATE=1\n", 1, 1,
         0700, 0600, false},
        {"GJMOD_SPOOLDIR=-1\n", 0, 0, 0755, 0640, true},
        {"GJMOD_SPOOLDIR=04755\n", 0, 0, 0755, 0640, true},
        {"GJMOD_SPOOLFILE=01777\n", 0, 0, 0755, 0640, true},
        {"GJMOD_SPOOLFILE=0777\n", 0, 0, 0755, 0777, false},
        {"GJMOD_SPOOLFILE=0\n", 0, 0, 0755, 0, false},
        {"GJMOD_SPOOLFILE=0648\n", 0, 0, 0755, 0640, true},
        {"GJMOD_SPOOLFILE=\n", 0, 0, 0755, 0640, true},
        {"GJ_CUPS=2\n", 0, 0, 0755, 0640, true},
        {"GJ_CUPS=-1\n", 0, 0, 0755, 0640, true},
        {"GJ_CUPS=1x\n", 0, 0, 0755, 0640, true},
        {"GJ_INSTALLATIONSTATE=7\n", 0, 0, 0755, 0640, true},
        {"GJ_CUPS=1\nGJ_CUPS=5\n", 0, 0, 0755, 0640, true},
    };
    for (const auto& c : cases) {
        std::string before_log = log_text_of(log_);
        os_object->set_installation_state(0); // init takes it only from the file
        init_with(c.line);
        EXPECT_EQ(os_object->get_cups(), c.cups) << c.line;
        EXPECT_EQ(os_object->get_installation_state(), c.state) << c.line;
        char owner[256];
        int mode = -2;
        os_object->get_spooldir_owner(owner, &mode);
        EXPECT_EQ(mode, c.dir_mode) << c.line;
        os_object->get_spoolfile_owner(owner, &mode);
        EXPECT_EQ(mode, c.file_mode) << c.line;
        std::string logged = log_text_of(log_).substr(before_log.size());
        EXPECT_EQ(logged.find("is out of range; the default is used") != std::string::npos,
                  c.logged)
            << c.line << logged;
    }
}

TEST_F(SystemCfg, NulByteEndsTheValueNotTheLine) {
    init_with(std::string("GJPATH_SHARE=/opt/gj\0junk\nGJ_CUPS=1\n", 36));
    char buf[256];
    os_object->copy_share_path(buf);
    EXPECT_STREQ(buf, "/opt/gj");
    EXPECT_EQ(os_object->get_cups(), 1) << "the line after the NUL byte is read";
}

TEST_F(SystemCfg, OverlongValueIsCut) {
    std::string long_value(400, 'a');
    init_with("GJPATH_SPOOL=/" + long_value + "\nGJ_CUPS=1\n");
    char buf[256];
    os_object->copy_spool_path(buf);
    EXPECT_EQ(strlen(buf), 255u - strlen("GJPATH_SPOOL=")) << "lines are read up to 255 characters";
    EXPECT_EQ(os_object->get_cups(), 1) << "the rest of a long line is not read as a new line";
}

TEST_F(SystemCfg, WriteInitRoundTrip) {
    os_object->init(dir.file("missing.cfg").c_str());
    os_object->set_share_path("/opt/share");
    os_object->set_spool_path("/var/spool/x");
    os_object->set_printcap_file("/tmp/pc");
    os_object->set_browser("firefox");
    os_object->set_cupsfilter_path("/usr/lib/cups/filter");
    ASSERT_EQ(os_object->write(dir.file("rt.cfg").c_str()), 0);

    os_class second;
    second.init(dir.file("rt.cfg").c_str());
    char a[256], b[256];
    os_object->copy_share_path(a);
    second.copy_share_path(b);
    EXPECT_STREQ(a, b);
    second.copy_filters_path(b);
    EXPECT_STREQ(b, "/opt/share/lib");
    EXPECT_STREQ(second.get_doc_path(), "/opt/share/doc");
    EXPECT_STREQ(second.get_browser(), "firefox");
    EXPECT_STREQ(second.get_printcap_file(), "/tmp/pc");
}

TEST_F(SystemCfg, SystemFileExactBytesAndRoundTrip) {
    // Without a path, write replaces the system file that init read, with the
    // four keys that only the system file holds in front.
    std::string cfg = dir.file("system.cfg");
    os_object->init(cfg.c_str());
    EXPECT_STREQ(os_object->get_system_file(), cfg.c_str());
    ASSERT_EQ(os_object->write(nullptr), 0);
    const std::string defaults = "GJ_CUPS=0\n"
                                 "GJ_LANGUAGE=en\n"
                                 "GJ_CHARSET=C\n"
                                 "GJ_INSTALLATIONSTATE=0\n"
                                 "GJBIN_BROWSER=netscape\n"
                                 "GJFILE_PRINTCAP=/etc/printcap\n"
                                 "GJPATH_CONFIG=/etc/glimmerjet\n"
                                 "GJPATH_SHARE=/usr/share/glimmerjet\n"
                                 "GJPATH_SPOOL=/var/spool/lpd\n"
                                 "GJPATH_BIN=/usr/bin\n"
                                 "GJPATH_FILTERS=/usr/share/glimmerjet/lib\n"
                                 "GJPATH_DOC=/usr/share/glimmerjet/doc\n"
                                 "GJPATH_LOG=/var/log\n"
                                 "GJPATH_TEMP=/tmp\n"
                                 "GJPATH_MAN=\n"
                                 "GJPATH_CUPSDRIVER=/usr/share/cups/model\n"
                                 "GJPATH_CUPSSETTINGS=/etc/cups/ppd\n"
                                 "GJPATH_CUPSFILTER=/usr/lib/cups/filter\n"
                                 "GJPATH_CUPSFILTER64=/usr/lib64/cups/filter\n"
                                 "GJOWN_SPOOLDIR=lp\n"
                                 "GJMOD_SPOOLDIR=0755\n"
                                 "GJOWN_SPOOLFILE=lp\n"
                                 "GJMOD_SPOOLFILE=0640\n";
    EXPECT_EQ(read_file(cfg), defaults);

    // Every key written is read back: a second object writes the same bytes.
    os_object->set_use_locale(1);
    os_object->set_language("de");
    os_object->set_charset("de_DE.UTF-8");
    os_object->set_cups(1);
    os_object->set_installation_state(1);
    os_object->set_man_path("/usr/share/man");
    ASSERT_EQ(os_object->write(nullptr), 0);
    std::string first = read_file(cfg);
    os_class second;
    second.init(cfg.c_str());
    second.set_use_locale(1);
    ASSERT_EQ(second.write(nullptr), 0);
    EXPECT_EQ(read_file(cfg), first);
    EXPECT_EQ(second.get_cups(), 1);
    EXPECT_STREQ(second.get_charset(), "de_DE.UTF-8");
}

TEST_F(SystemCfg, WriteFailureLeavesOldFile) {
    os_object->init(dir.file("missing.cfg").c_str());
    EXPECT_EQ(os_object->write(dir.file("no/such/dir/x.cfg").c_str()), ERR_CANNOT_OPEN);

    // A write that fails half-way is reported and the old file stays whole.
    std::string cfg = dir.file("old.cfg");
    write_text_file(cfg, "GJ_CUPS=1\n");
    int rc;
    {
        file_size_limit limit(200);
        rc = os_object->write(cfg.c_str());
    }
    EXPECT_EQ(rc, ERR_SYSCALL);
    EXPECT_EQ(read_file(cfg), "GJ_CUPS=1\n");
}

TEST(OsPaths, AddPathAndTempNames) {
    char buf[256] = "/tmp";
    os_class::add_path(buf, "x");
    EXPECT_STREQ(buf, "/tmp/x");
    strcpy(buf, "/tmp/");
    os_class::add_path(buf, "x");
    EXPECT_STREQ(buf, "/tmp/x");
    buf[0] = 0;
    os_class::add_path(buf, "x");
    EXPECT_STREQ(buf, "/x");
    EXPECT_EQ(os_class::add_path(buf, "y"), 0);
    EXPECT_STREQ(buf, "/x/y");

    // A path that does not fit is reported and nothing of it is left to be
    // used: a cut path would name another file.
    const struct {
        size_t dir_length;
        size_t name_length;
        int result;
    } fits[] = {{4, 250, 0},
                {4, 251, ERR_INVALID},
                {254, 1, ERR_INVALID},
                {253, 1, 0},
                {4, 300, ERR_INVALID}};
    for (const auto& c : fits) {
        std::string dir = "/" + std::string(c.dir_length - 1, 'd');
        std::string name(c.name_length, 'n');
        strcpy(buf, dir.c_str());
        EXPECT_EQ(os_class::add_path(buf, name.c_str()), c.result)
            << c.dir_length << "+" << c.name_length;
        EXPECT_STREQ(buf, c.result == 0 ? (dir + "/" + name).c_str() : "");
    }

    os_class os;
    os.init("/nonexistent/system.cfg");
    char t1[256], t2[256];
    temp_file_counter = 0;
    os.make_temp_name(t1);
    os.make_temp_name(t2);
    std::string pid = std::to_string(getpid());
    EXPECT_EQ(std::string(t1), "/tmp/gj" + pid + "_0.tmp");
    EXPECT_EQ(std::string(t2), "/tmp/gj" + pid + "_1.tmp");
}

TEST(OsDates, FormatDate) {
    char buf[256];
    os_class::format_date(2007, 3, 5, 14, 3, 9, buf);
    EXPECT_STREQ(buf, "05-Mar-2007 14:03:09");
    // No date at all (an ICC profile's zero date) is the empty text, not
    // "00-???-0 00:00:00".
    for (const auto& d :
         {std::array<int, 3>{0, 0, 0}, {2019, 0, 27}, {2019, 13, 1}, {2019, 6, 0}}) {
        std::strcpy(buf, "x");
        os_class::format_date(d[0], d[1], d[2], 0, 0, 0, buf);
        EXPECT_STREQ(buf, "") << d[0] << "-" << d[1] << "-" << d[2];
    }
    os_class::build_nested_path(buf, "a", "/b/c/", "d");
    EXPECT_STREQ(buf, "/a/b//c//d");
}

class OsRoot : public gj_root_fixture {};

TEST_F(OsRoot, IsAdminCreatesNoLeftovers) {
    EXPECT_EQ(os_object->is_admin(), 1);
    EXPECT_FALSE(file_exists(path("etc/gj_testfile.tst")));
    // A planted link at the test file's name is never opened for writing.
    ASSERT_EQ(symlink(path("victim").c_str(), path("etc/gj_testfile.tst").c_str()), 0);
    EXPECT_EQ(os_object->is_admin(), 1);
    EXPECT_FALSE(file_exists(path("victim")));
}

TEST_F(OsRoot, IsAdminRemovesAStaleProbeFile) {
    // Left by a run killed between creating and removing it.
    write_text_file(path("etc/gj_testfile.tst"), "");
    EXPECT_EQ(os_object->is_admin(), 1);
    EXPECT_FALSE(file_exists(path("etc/gj_testfile.tst")));
}

// is_admin as seen by an ordinary user: a child process drops to nobody.
int is_admin_as_nobody() {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        _exit(os_object->is_admin());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OsRoot, IsAdminForAUserWhoMayWriteTheConfigDirectory) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to take another user's identity";
    EXPECT_EQ(is_admin_as_nobody(), 0);
    ASSERT_EQ(chmod(path("etc").c_str(), 0777), 0);
    EXPECT_EQ(is_admin_as_nobody(), 1) << "writing the directory is enough, without root";
    EXPECT_FALSE(file_exists(path("etc/gj_testfile.tst")));
}

// Waits up to two seconds for a file to have content.
std::string wait_for_file(const std::string& file) {
    std::string text;
    for (int i = 0; i < 200 && (text = read_file(file)).empty(); i++)
        usleep(10000);
    return text;
}

TEST_F(OsRoot, ShowHelpPassesPathAsOneArgument) {
    // A stand-in browser records its arguments, one per line.
    std::string browser = path("bin/browser");
    write_text_file(browser,
                    "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + path("args") + "\n");
    chmod(browser.c_str(), 0755);
    os_object->set_browser(browser.c_str());
    // (A blank cannot be stored in the documentation directory.)
    std::string doc = path("doc\"dir$HOME`x`");
    for (const char* sub : {"", "/html", "/html_de"})
        mkdir((doc + sub).c_str(), 0755);
    write_text_file(doc + "/html/glimmerjet-3.html", "<html></html>");
    write_text_file(doc + "/html_de/glimmerjet-3.html", "<html></html>");
    ASSERT_EQ(os_object->set_doc_path(doc.c_str()), 0);
    EXPECT_EQ(os_object->show_help("glimmerjet-3.html"), 0);
    EXPECT_EQ(wait_for_file(path("args")), doc + "/html/glimmerjet-3.html\n");

    unlink(path("args").c_str());
    os_object->set_language("de");
    EXPECT_EQ(os_object->show_help("glimmerjet-3.html#ss3.1"), 0);
    EXPECT_EQ(wait_for_file(path("args")), doc + "/html_de/glimmerjet-3.html#ss3.1\n");
}

TEST_F(OsRoot, ABrowserWithArgumentsIsStoredAndRunWithoutAShell) {
    std::string browser = path("bin/browser");
    write_text_file(browser,
                    "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + path("args") + "\n");
    chmod(browser.c_str(), 0755);
    mkdir(path("doc").c_str(), 0755);
    mkdir(path("doc/html").c_str(), 0755);
    write_text_file(path("doc/html/glimmerjet-6.html"), "<html></html>");
    os_object->set_doc_path(path("doc").c_str());
    const struct {
        std::string command;
        std::vector<std::string> args; // before the page
    } cases[] = {
        {browser + " --new-window", {"--new-window"}},
        {browser + "  -a 'two words' \"x;y\" $HOME;touch${IFS}" + path("X"),
         {"-a", "two words", "x;y", "$HOME;touch${IFS}" + path("X")}},
    };
    for (const auto& c : cases) {
        // Through system.cfg and back, as the setup program stores it.
        ASSERT_EQ(os_object->set_browser(c.command.c_str()), 0) << c.command;
        ASSERT_EQ(os_object->write(path("etc/written.cfg").c_str()), 0);
        os_class reread;
        reread.init(path("etc/written.cfg").c_str());
        EXPECT_EQ(std::string(reread.get_browser()), c.command);
        unlink(path("args").c_str());
        EXPECT_EQ(os_object->show_help("glimmerjet-6.html"), 0);
        std::string expected;
        for (const std::string& a : c.args)
            expected += a + "\n";
        expected += path("doc/html/glimmerjet-6.html") + "\n";
        EXPECT_EQ(wait_for_file(path("args")), expected) << c.command;
    }
    EXPECT_FALSE(file_exists(path("X"))) << "a shell ran the command";
    // Tabs and line breaks cannot be stored.
    EXPECT_NE(os_object->set_browser("firefox\t--new-window"), 0);
    EXPECT_NE(os_object->set_browser("firefox\nGJ_CUPS=1"), 0);
}

TEST_F(OsRoot, HelpWithoutPageOrBrowserSaysWhereItLooked) {
    os_object->set_doc_path(path("doc").c_str());
    std::string where;
    EXPECT_EQ(os_object->show_help("glimmerjet-4.html#ss4.3", &where), ERR_NOT_FOUND);
    EXPECT_EQ(where, path("doc/html/glimmerjet-4.html"));
    mkdir(path("doc").c_str(), 0755);
    mkdir(path("doc/html").c_str(), 0755);
    write_text_file(path("doc/html/glimmerjet-4.html"), "<html></html>");
    ASSERT_EQ(os_object->set_browser("no-such-browser-here --new-window"), 0);
    EXPECT_EQ(os_object->show_help("glimmerjet-4.html", &where), ERR_CANNOT_OPEN);
    EXPECT_EQ(where, "no-such-browser-here --new-window");
}

// Every page the two programs open, with its anchor, is among the package
// data (installed as the share directory, whose doc directory is the
// documentation directory), in English and German.
TEST_F(OsRoot, EveryHelpPageTheProgramsOpenIsInTheData) {
    std::string browser = path("bin/browser");
    write_text_file(browser, "#!/bin/sh\necho \"$1\" > " + path("args") + "\n");
    chmod(browser.c_str(), 0755);
    os_object->set_browser(browser.c_str());
    ASSERT_EQ(os_object->set_doc_path((std::string(GJ_SHARE_DATA_DIR) + "/doc").c_str()), 0);
    for (const char* language : {"en", "de"}) {
        os_object->set_language(language);
        for (const char* page :
             {"glimmerjet-3.html", "glimmerjet-4.html", "glimmerjet-4.html#ss4.2",
              "glimmerjet-4.html#ss4.3", "glimmerjet-4.html#ss4.4", "glimmerjet-6.html"}) {
            unlink(path("args").c_str());
            os_object->show_help(page);
            for (int i = 0; i < 200 && read_file(path("args")).empty(); i++)
                usleep(10000);
            std::string opened = read_file(path("args"));
            ASSERT_FALSE(opened.empty()) << page;
            opened.pop_back(); // the line feed
            std::string file = opened.substr(0, opened.find('#'));
            std::string text = read_file(file);
            EXPECT_NE(text.find("<html lang=\"" + std::string(language) + "\""), std::string::npos)
                << language << " " << file;
            if (opened.find('#') != std::string::npos) {
                std::string id = "id=\"" + opened.substr(opened.find('#') + 1) + "\"";
                EXPECT_NE(text.find(id), std::string::npos) << language << " " << opened;
            }
        }
    }
}

TEST_F(OsRoot, EmptyBrowserIsRefused) {
    // Without a browser the page file itself would be run: an executable
    // page proves it.
    os_object->set_doc_path(path("doc").c_str());
    mkdir(path("doc").c_str(), 0755);
    mkdir(path("doc/html").c_str(), 0755);
    std::string page = path("doc/html/page.html");
    write_text_file(page, "#!/bin/sh\ntouch " + path("page-ran") + "\n");
    chmod(page.c_str(), 0755);
    ASSERT_EQ(os_object->set_browser(""), 0);
    EXPECT_EQ(os_object->show_help("page.html"), ERR_CANNOT_OPEN);
    usleep(200000);
    EXPECT_FALSE(file_exists(path("page-ran")));
    EXPECT_NE(log_text().find("os::show_help: no help browser is set"), std::string::npos);
}

TEST_F(OsRoot, LogDirectoryTooLongGoesToStandardError) {
    // The log file's path would be cut to a file named by the first
    // characters of "glimmerjet.log" inside the directory.
    std::string dir = path("");
    while (dir.size() < 250)
        dir += "d";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_LE(dir.size() + 2, 255u);
    os_object->set_log_path(dir.c_str());
    os_object->close_log();
    os_object->printerror("into the log");
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            ++entries;
    closedir(d);
    EXPECT_EQ(entries, 0) << "no log file with a cut name";
}

TEST_F(OsRoot, AlarmInterruptsBlockedRead) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto start = std::chrono::steady_clock::now();
    os_object->set_alarm(100);
    char c;
    ssize_t n = read(fds[0], &c, 1);
    int err = errno;
    os_object->set_alarm(0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_EQ(n, -1);
    EXPECT_EQ(err, EINTR);
    EXPECT_GE(ms, 90);
    EXPECT_LT(ms, 5000) << "the read must not restart after the alarm";
    close(fds[0]);
    close(fds[1]);

    // sleep_ms returns, also for very short waits that expire at once.
    for (int i = 0; i < 50; i++)
        os_object->sleep_ms(1);
    os_object->sleep_ms(0);
    os_object->sleep_ms(-5);
}

TEST_F(OsRoot, UserDirectory) {
    char user[256], home[256];
    os_object->copy_user_path(user);
    os_object->copy_home_path(home);
    EXPECT_EQ(std::string(user), std::string(home) + "/.glimmerjet");
    EXPECT_EQ(os_object->is_cups_installed(), 1);
}

} // namespace
