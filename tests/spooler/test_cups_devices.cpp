// Device discovery through a private backend directory of small scripts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/test_env.h"
#include "settings/prefs.h"
#include "spooler/cups.h"

namespace {

// Child processes of this test process (zombies included) other than a
// test CUPS server.
int other_children() {
    int count = 0;
    DIR* proc = opendir("/proc");
    // Callers expect 0, so -1 makes their check fail when /proc cannot be read, instead of passing
    // as "no children".
    if (!proc)
        return -1;
    while (struct dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        std::string stat = read_file(dir + "/stat");
        // The process name stands in parentheses and may itself hold blanks or parentheses, so the
        // fields are counted from the last ")". The state and the parent's process id come right
        // after it.
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid())
            continue;
        // A child that has ended but was not waited for has an empty command line, so this test
        // never leaves out a zombie.
        if (read_file(dir + "/cmdline").find("cupsd") != std::string::npos)
            continue;
        ++count;
    }
    closedir(proc);
    return count;
}

// A CUPS spooler that opens without a server: discovery needs none.
class offline_cups : public cups_class {
  protected:
    int internal_open() override { return 0; }
};

// A test writes scripts into the backend directory, lets the spooler scan them and reads the
// result from the settings object, where the scan puts the devices. The settings object itself is
// never opened here, which the administrator test at the end of this fixture's tests relies on.
class cups_devices_test : public gj_root_fixture {
  protected:
    void SetUp() override {
        gj_root_fixture::SetUp();
        prefs = new prefs_class();
        spooler = new offline_cups();
        ASSERT_EQ(0, spooler->open(prefs));
    }
    void TearDown() override {
        // The spooler was opened with the settings object, so it is closed and deleted while that
        // object still exists.
        spooler->close();
        delete spooler;
        delete prefs;
        gj_root_fixture::TearDown();
    }

    std::string backend_dir() const { return os_object->get_cupsbackend_path(); }
    // A backend script with the given body, mode 0755 (or mode).
    void backend(const std::string& name, const std::string& body, int mode = 0755) {
        std::string path = backend_dir() + "/" + name;
        write_text_file(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), mode);
    }
    // A backend that only leaves a mark when it is run.
    void marking_backend(const std::string& name) {
        // The script also prints a device line, the same one for each name, so a run shows both as
        // a file and as an entry in the list.
        backend(name, "touch '" + path("ran." + name) +
                          "'\necho 'direct x:/y \"Some Printer\" \"Some Info\"'\n");
    }

    void checking_backend(int leaked);

    prefs_class* prefs = nullptr;
    offline_cups* spooler = nullptr;
};

TEST_F(cups_devices_test, BackendDirectoryIsTheFilterDirectorysSibling) {
    EXPECT_EQ(path("cups/backend"), backend_dir());
}

TEST_F(cups_devices_test, DeviceLinesFillTheListAndOtherLinesAreSkipped) {
    // Only the first and the sixth line count. An unknown model is skipped in either letter case,
    // as are the classes file and serial and a class with no blank before its URI. A line that
    // ends after the URI is still a device, with empty texts.
    backend("usb",
            "echo 'direct usb://Maker/Model?serial=1 \"Maker Model\" \"Maker Model USB #1\"'\n"
            "echo 'direct usb://x/unknown \"unknown\" \"nothing there\"'\n"
            "echo 'network socket://none \"UNKNOWN\" \"no device\"'\n"
            "echo 'file file:/dev/null \"File Printer\" \"a file\"'\n"
            "echo 'serial serial:/dev/ttyS0 \"Serial Printer\" \"serial port\"'\n"
            "echo 'direct usb://bare'\n"
            "echo 'directusb://glued \"Glued\" \"glued\"'\n");
    // Two blanks after the class are accepted like one.
    backend("snmp", "printf 'network  ipp://10.0.0.7/ipp \"Net Printer\" \"Office\"\\n'\n");

    ASSERT_EQ(0, spooler->scan_devices());
    ASSERT_EQ(3, prefs->get_num_devices());
    // The directory order decides which backend comes first.
    const device_entry* d = prefs->device_array();
    for (int i = 0; i < 3; ++i) {
        std::string uri = d[i].uri;
        if (uri == "usb://Maker/Model?serial=1") {
            EXPECT_STREQ("Maker Model USB #1", d[i].info);
            EXPECT_STREQ("Maker Model (usb)", d[i].make_and_model);
        } else if (uri == "usb://bare") {
            EXPECT_STREQ("", d[i].info);
            // The backend's name is added to the model in parentheses. With no model, only that
            // ending remains, its leading blank included.
            EXPECT_STREQ(" (usb)", d[i].make_and_model);
        } else {
            EXPECT_EQ("ipp://10.0.0.7/ipp", uri);
            EXPECT_STREQ("Office", d[i].info);
            EXPECT_STREQ("Net Printer (snmp)", d[i].make_and_model);
        }
    }
}

TEST_F(cups_devices_test, OnlyTheFourNamedBackendsRun) {
    for (const char* name : {"usb", "usbgb", "gusb", "snmp"})
        marking_backend(name);
    for (const char* name : {"gjb", "ipp", "USB", "usb2", "lpd", "Snmp"})
        marking_backend(name);
    marking_backend(".usb");
    ASSERT_EQ(0, spooler->scan_devices());
    // All four scripts report the same URI and texts, so a count of 4 also shows that equal
    // devices are not merged.
    EXPECT_EQ(4, prefs->get_num_devices());
    for (const char* name : {"usb", "usbgb", "gusb", "snmp"})
        EXPECT_TRUE(file_exists(path(std::string("ran.") + name))) << name;
    // The marks show that these scripts were not started at all; a look at the list alone could
    // not tell that from output that was dropped.
    for (const char* name : {"gjb", "ipp", "USB", "usb2", "lpd", "Snmp", ".usb"})
        EXPECT_FALSE(file_exists(path(std::string("ran.") + name))) << name;
}

TEST_F(cups_devices_test, AtMostOneHundredRecordsAreKept) {
    backend("usb", "i=0\nwhile [ $i -lt 150 ]; do\n"
                   "  echo \"direct usb://p/$i \\\"Model $i\\\" \\\"Info $i\\\"\"\n"
                   "  i=$((i+1))\ndone\n");
    backend("snmp", "echo 'network ipp://late/q \"Late\" \"late\"'\n");
    // More devices than the list holds are no error: the scan returns 0 and the surplus is left
    // out.
    ASSERT_EQ(0, spooler->scan_devices());
    EXPECT_EQ(100, prefs->get_num_devices());
    const device_entry* d = prefs->device_array();
    for (int i = 0; i < 100; ++i)
        EXPECT_STRNE("ipp://late/q", d[i].uri);
}

TEST_F(cups_devices_test, LongTextsAreCutToTheirFields) {
    std::string long_model(200, 'M');
    std::string long_info(200, 'I');
    std::string long_uri = "usb://" + std::string(200, 'u');
    // The whole line has 619 characters, fewer than the 1023 at which read_line splits, so it is
    // the field limits that cut here.
    backend("usb", "echo 'direct " + long_uri + " \"" + long_model + "\" \"" + long_info + "\"'\n");
    ASSERT_EQ(0, spooler->scan_devices());
    ASSERT_EQ(1, prefs->get_num_devices());
    const device_entry& d = prefs->device_array()[0];
    EXPECT_EQ(long_info.substr(0, 127), d.info);
    // The model alone fills the field, so nothing of the " (usb)" ending is left.
    EXPECT_EQ(long_model.substr(0, 127), d.make_and_model);
    EXPECT_EQ(long_uri.substr(0, 127), d.uri);
}

TEST_F(cups_devices_test, BackendThatCannotRunContributesNothing) {
    // A file without any execute bit cannot be executed even by root, so the test holds in a root
    // run as well.
    backend("usb", "echo 'direct usb://a \"A\" \"a\"'\n", 0644); // not executable
    backend("gusb", "echo 'direct usb://b \"B\" \"b\"'\n");
    ASSERT_EQ(0, spooler->scan_devices());
    ASSERT_EQ(1, prefs->get_num_devices());
    EXPECT_STREQ("usb://b", prefs->device_array()[0].uri);
    // No child may remain, not even an unwaited one, whether its script could run or not.
    EXPECT_EQ(0, other_children());
}

TEST_F(cups_devices_test, MissingBackendDirectoryGivesAnEmptyList) {
    rmdir(backend_dir().c_str());
    // A directory that is not there means no devices and not a failed scan.
    ASSERT_EQ(0, spooler->scan_devices());
    EXPECT_EQ(0, prefs->get_num_devices());
}

// A usb backend that reports one device only when it was run with its own
// name and no arguments, standard input and standard error on /dev/null,
// and without the parent's descriptor leaked (-1: none to check).
void cups_devices_test::checking_backend(int leaked) {
    // The shell looks for the descriptor among its own open files and leaves without printing a
    // device when it finds it.
    std::string leak_check =
        leaked >= 0 ? "[ -e /proc/$$/fd/" + std::to_string(leaked) + " ] && exit 0\n" : "";
    // The kernel hands a "#!" script to the shell by its path, so $0 can be that path instead of
    // the name given by the caller; its last part is accepted too. Each failed check ends the
    // script silently with status 0, so a fault shows only as a missing device.
    backend("usb", "[ \"$0\" = usb ] || [ \"${0##*/}\" = usb ] || exit 0\n"
                   "[ $# -eq 0 ] || exit 0\n"
                   "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] || exit 0\n"
                   "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 0\n" +
                       leak_check + "echo 'direct usb://checked \"Checked\" \"all fine\"'\n");
}

TEST_F(cups_devices_test, BackendRunsWithItsNameOnlyAndSafeStandardStreams) {
    // A descriptor of the parent that the backend must not inherit.
    int leaked = ::open(path("etc/system.cfg").c_str(), O_RDONLY);
    // A number below 3 would be a standard stream, which the backend is meant to have open, and
    // the check would then prove nothing.
    ASSERT_GE(leaked, 3);
    checking_backend(leaked);
    ASSERT_EQ(0, spooler->scan_devices());
    ::close(leaked);
    ASSERT_EQ(1, prefs->get_num_devices());
    EXPECT_STREQ("usb://checked", prefs->device_array()[0].uri);
}

// A program started with its standard streams closed: the pipe and
// /dev/null then take the numbers 0 to 2 themselves, and the backend must
// still get all three open.
TEST_F(cups_devices_test, BackendGetsItsStandardStreamsWhenTheCallerHasNone) {
    checking_backend(-1);
    // The streams are closed in a child process, so the test program keeps its own. The scan fills
    // only the child's copy of the list, which is why the child checks it there and reports
    // through its exit status.
    EXPECT_EXIT(
        {
            for (int fd = 0; fd <= 2; ++fd)
                ::close(fd);
            spooler->scan_devices();
            bool ok = prefs->get_num_devices() == 1 &&
                      std::strcmp(prefs->device_array()[0].uri, "usb://checked") == 0;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(cups_devices_test, HungBackendIsEndedAndWaitedFor) {
    spooler->set_backend_timeout(300);
    // With exec the sleep replaces the shell, so ending that one process also closes the pipe. A
    // sleep started as the shell's child would outlive it and hold the pipe open.
    backend("usb", "echo 'direct usb://first \"First\" \"first\"'\nexec sleep 600\n");
    backend("snmp", "echo 'network ipp://second/q \"Second\" \"second\"'\n");
    ASSERT_EQ(0, spooler->scan_devices());
    // The device printed before the backend hung is kept, and the other backend still gets its
    // turn.
    EXPECT_EQ(2, prefs->get_num_devices());
    EXPECT_EQ(0, other_children());
}

TEST_F(cups_devices_test, NoScanForOtherUsersThanTheAdministrator) {
    marking_backend("usb");
    // The settings object was never opened, so it does not count the caller
    // as the administrator; without the client library nothing runs either.
    ASSERT_EQ(0, spooler->enum_devices());
    EXPECT_EQ(0, prefs->get_num_devices());
    EXPECT_FALSE(file_exists(path("ran.usb")));
}

// read_line on a pipe with the given bytes written into it.
class read_line_test : public ::testing::Test {
  protected:
    // The bytes fit into the pipe's buffer, so the write does not block although nobody reads yet.
    // Closing the write end lets read_line meet the end of input after the last byte.
    void feed(const std::string& bytes) {
        ASSERT_EQ(0, pipe(fds));
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fds[1], bytes.data(), bytes.size()));
        ::close(fds[1]);
    }
    void TearDown() override { ::close(fds[0]); }
    int fds[2] = {-1, -1};
};

TEST_F(read_line_test, LinesEndAtNewlineOrNulAndLongLinesAreSplit) {
    std::string long_line(1500, 'x');
    feed("one\ntwo" + std::string(1, '\0') + long_line + "\nunfinished");
    char buffer[CUPS_BACKEND_LINE + 1];
    EXPECT_EQ(4, cups_class::read_line(fds[0], buffer, CUPS_BACKEND_LINE));
    EXPECT_STREQ("one", buffer);
    EXPECT_EQ(4, cups_class::read_line(fds[0], buffer, CUPS_BACKEND_LINE));
    EXPECT_STREQ("two", buffer);
    // The count includes the place of the line end, so 1023 characters give 1024. The rest of the
    // 1500 follows as a line of its own: 477 characters and the newline make 478, and no byte is
    // lost at the split.
    EXPECT_EQ(1024, cups_class::read_line(fds[0], buffer, CUPS_BACKEND_LINE));
    EXPECT_EQ(std::string(1023, 'x'), buffer);
    EXPECT_EQ(478, cups_class::read_line(fds[0], buffer, CUPS_BACKEND_LINE));
    EXPECT_EQ(std::string(477, 'x'), buffer);
    // The unfinished last line is dropped at the end of input.
    EXPECT_EQ(0, cups_class::read_line(fds[0], buffer, CUPS_BACKEND_LINE));
}

TEST_F(read_line_test, LoneByteWithoutLineEndIsDropped) {
    // Where char is signed this byte has the value -1, yet it is ordinary input, dropped only
    // because no line end follows.
    feed("\xff");
    char buffer[16];
    EXPECT_EQ(0, cups_class::read_line(fds[0], buffer, 15));
}

} // namespace
