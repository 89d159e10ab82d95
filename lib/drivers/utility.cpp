// utility_class: opening, the entry list and running one entry.
#include "drivers/utility.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "drivers/pdrivecontrol.h"
#include "drivers/port.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/spawn.h"
#include "foundation/support.h"
#include "settings/config.h"
#include "settings/prefs.h"
#include "settings/valuenames.h"

namespace {

// The utility pages that the print tool prints.
struct utility_page {
    int type;
    const char* name;
    const char* page; // the print tool's --testpage= name
};

// get_control and run_entry both pick a row by index - g - d, so the row order fixes the listed
// name and the page printed together. The array length also serves as utility_pages_, so a new row
// needs the constant raised with it.
const utility_page utility_pages[UTILITY_UTILITY_PAGES] = {
    {CONTROL_INKLEVELTEST, "Ink intensity level test", "calib"},
    {CONTROL_INKLIMITTEST, "Ink limit test page", "inklimit"},
    {CONTROL_LINEARTEST, "Linearization test page", "linear"},
    {CONTROL_PROFILECHART, "Profile chart (good accuracy, full ink control)", "gjprofile"},
    {CONTROL_HQPROFILECHART, "Profile chart (best accuracy, basic ink control)", "hqprofile"},
    {CONTROL_TESTPROFILE, "Test color profile", "labtest"},
};

// Indexed by the generic entry number. Slot 0 is null because run_entry answers index 0 with
// write_status_page and looks up a file name only for the later generic entries.
const char* const prepared_pages[UTILITY_GENERIC_PAGES] = {nullptr, "testpage-a4.ps",
                                                           "testpage-letter.ps"};

// The raw header that tells the LPR filter to pass a job on unchanged.
const char raw_header[] = "[Glimmerjet_Header_Start]\nGJHEADER=raw\n[Glimmerjet_Header_Stop]\n";

// The one entry record that get_control hands out.
control_entry entry_record;

// Joins with single spaces and no quoting, so the result suits logs and display only. The
// processes themselves are started from the vector, where an argument with a blank in it stays one
// argument.
std::string joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty())
            line += ' ';
        line += a;
    }
    return line;
}

// A text of the status record is usable when it is terminated within its
// 256 characters and names an absolute path.
bool usable_text(const char* text) {
    // The terminator is looked for first: a record filled with 0xFF has none in its 256 bytes and
    // is rejected. An empty text has a terminator but fails the test for a leading slash.
    return memchr(text, 0, CS_TEXT_SIZE) != nullptr && text[0] == '/';
}

} // namespace

std::string uri_without_password(const char* text) {
    std::string s = text ? text : "";
    size_t scheme = s.find("://");
    if (scheme == std::string::npos)
        return s;
    size_t host = scheme + 3;
    size_t end = s.find('/', host);
    // Searching backwards from the first slash ignores an '@' in the path, and taking the last one
    // removes a password that itself contains '@'.
    size_t at = s.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < host)
        return s;
    size_t colon = s.find(':', host);
    if (colon == std::string::npos || colon > at)
        return s;
    return s.substr(0, colon) + s.substr(at);
}

utility_class::utility_class()
    : prefs_(nullptr), drive_(nullptr), page_(nullptr), text_x_(0), text_y_(0), text_width_(0),
      generic_pages_(0), utility_pages_(0), port_accessible_(0), page_error_(0) {
    // get_printer_info hands out this array even before open, so the slots must hold printable
    // strings rather than null.
    for (const char*& p : info_)
        p = "";
    support_class::strncpy(color_log_, UTILITY_COLOR_LOG_DEFAULT, sizeof color_log_);
    port_text_[0] = 0;
}

utility_class::~utility_class() {
    close();
}

// Borrows prefs, which close does not delete, and owns the drive object. A repeated call keeps the
// existing drive object. A null prefs is reported with the same ERR_NO_MEMORY as a failed
// allocation, and in both cases prefs_ and the page counts stay as they were.
int utility_class::open(prefs_class* prefs) {
    if (prefs) {
        try {
            if (!drive_)
                drive_ = new pdrivecontrol_class;
        } catch (const std::bad_alloc&) {
            drive_ = nullptr;
        }
    }
    if (!prefs || !drive_) {
        os_object->printfatal("control::open: could not allocate classes");
        return ERR_NO_MEMORY;
    }
    prefs_ = prefs;
    generic_pages_ = UTILITY_GENERIC_PAGES;
    utility_pages_ = UTILITY_UTILITY_PAGES;
    return 0;
}

// Clearing the pointer makes a second call harmless, as when the destructor follows an explicit
// close, and makes printer_control refuse to run until open is called again.
void utility_class::close() {
    delete drive_;
    drive_ = nullptr;
}

int utility_class::is_admin() {
    return prefs_ ? prefs_->is_admin() : 0;
}
int utility_class::get_num_configs() {
    return prefs_ ? prefs_->get_num_configs() : 0;
}
// Gives -1 before open, since 0 could be mistaken for the first configuration.
int utility_class::get_default_config() {
    return prefs_ ? prefs_->get_default_config() : -1;
}

// The port is probed again whatever the selection returned, because port_accessible_ must describe
// the printer now current in prefs_; open_local_port relies on it to tell a busy port from a
// forbidden one.
int utility_class::select_config(int index) {
    if (!prefs_)
        return ERR_INVALID;
    int rc = prefs_->select_config(index);
    probe_port();
    return rc;
}

void utility_class::set_color_log(const char* path) {
    support_class::strncpy(color_log_, path ? path : "", sizeof color_log_);
}

// Opens the device and closes it at once, only to learn whether this user can reach it. The result
// stays in port_accessible_ and is 0 for port kinds other than PORT_DEVICE and PORT_URI, for a
// missing port name and before open.
int utility_class::probe_port() {
    port_accessible_ = 0;
    if (!prefs_)
        return 0;
    int kind = prefs_->get_item_id(GJI_PORT);
    if (kind != PORT_DEVICE && kind != PORT_URI)
        return 0;
    const char* name = prefs_->get_item_strval(GJI_PORTNAME);
    port_class* port = new port_class;
    FILE* f = name ? port->open_device(name) : nullptr;
    if (f) {
        port_accessible_ = 1;
        fclose(f);
    }
    delete port;
    return port_accessible_;
}

// Fills five slots anew on each call, with an empty string in place of a null text. The fifth
// points into port_text_, a member buffer, so the next call overwrites what an earlier caller
// still holds.
const char* const* utility_class::get_printer_info() {
    if (!prefs_)
        return info_;
    auto text = [](const char* t) { return t ? t : ""; };
    info_[0] = text(prefs_->get_item_strval(GJI_NAME));
    info_[1] = text(prefs_->get_item_text(GJI_DRIVER));
    info_[2] = text(prefs_->get_item_strval(GJI_SHORT));
    info_[3] = text(prefs_->get_item_text(GJI_PORT));
    // The port text may be a URI with a password and is meant for display, so the password is cut
    // out first. The copy is needed because the string returned by the helper ends with this
    // statement.
    support_class::strncpy(
        port_text_, uri_without_password(text(prefs_->get_item_strval(GJI_PORT_TEXT))).c_str(),
        sizeof port_text_);
    info_[4] = port_text_;
    return info_;
}

// The list runs in the order generic pages, driver entries, utility pages. The driver part depends
// on the selected printer, so an index does not stay valid across select_config.
int utility_class::get_num_controls() {
    if (!prefs_)
        return 0;
    return prefs_->get_item_count(GJI_CONTROLS) + generic_pages_ + utility_pages_;
}

// Maps a list index to one of three ranges. With 3 generic pages and 4 driver entries, index 5 is
// driver entry 2 and index 8 is utility page 1. The result points to the single shared
// entry_record, so the next call overwrites it; null means the index is out of range or open was
// not called.
const control_entry* utility_class::get_control(int index) {
    if (!prefs_ || index < 0)
        return nullptr;
    int g = generic_pages_, d = prefs_->get_item_count(GJI_CONTROLS);
    // Fields that the generic and utility branches do not set must read as zero rather than carry
    // over from the previous entry.
    memset(&entry_record, 0, sizeof entry_record);
    if (index < g) {
        entry_record.number = -1;
        entry_record.type = CONTROL_TESTPAGE;
        entry_record.name = prefs_->get_itemval_text(GJI_TESTPAGE, index);
    } else if (index < g + d) {
        const control_entry* c = prefs_->get_control(index - g);
        if (!c)
            return nullptr;
        // A driver entry keeps its own pages and local_port values, which is why this branch
        // returns before the common defaults below.
        entry_record = *c;
        return &entry_record;
    } else if (index < g + d + utility_pages_) {
        const utility_page& u = utility_pages[index - g - d];
        entry_record.number = -1;
        entry_record.type = u.type;
        entry_record.name = u.name;
    } else {
        return nullptr;
    }
    // Generic and utility pages count as one page and go through the spooler, so run_entry does
    // not open the port for them.
    entry_record.pages = 1;
    entry_record.local_port = 0;
    return &entry_record;
}

// Gives CS_LOGPATH and CS_OUTPUTPATH defined values when the caller left
// them unset (a record filled with 0xFF, or empty texts): files in the user's
// own directory, which the print tool and the colour tool can write and no
// other user can plant links in; the log and temporary directories only when
// there is no home directory.
void utility_class::fill_status_texts(controlstatus* status) {
    char dir[256];
    os_object->copy_user_path(dir);
    // An empty directory text means there is no home directory; this one flag then selects the
    // fallback for both files.
    const bool own = dir[0] != 0;
    if (own)
        os_object->make_user_dir();
    char path[256];
    // A path that the caller set properly is kept. This also makes a second call on the same
    // record change nothing, which happens when run_entry goes on to hpdclc_autolinearize.
    if (!usable_text(status->text(CS_LOGPATH))) {
        if (own)
            support_class::strncpy(path, dir, sizeof path);
        else
            os_object->copy_log_path(path);
        if (os_class::add_path(path, "gjprint.log") != 0)
            os_object->printerror("control: log path too long");
        // The whole field is cleared before the copy so that no 0xFF bytes of an unset record
        // remain behind the new text.
        memset(status->text(CS_LOGPATH), 0, CS_TEXT_SIZE);
        support_class::strncpy(status->text(CS_LOGPATH), path, CS_TEXT_SIZE);
    }
    if (!usable_text(status->text(CS_OUTPUTPATH))) {
        if (own)
            support_class::strncpy(path, dir, sizeof path);
        else
            os_object->copy_temp_path(path);
        if (os_class::add_path(path, "orvaclc.out") != 0)
            os_object->printerror("control: output path too long");
        memset(status->text(CS_OUTPUTPATH), 0, CS_TEXT_SIZE);
        support_class::strncpy(status->text(CS_OUTPUTPATH), path, CS_TEXT_SIZE);
    }
}

// Leaves *stream null unless it returns 0; after that the caller owns the stream and must close
// it. A failed open is sorted into three causes by the user's rights and the last probe.
int utility_class::open_local_port(FILE** stream) {
    *stream = nullptr;
    int kind = prefs_->get_item_id(GJI_PORT);
    if (kind != PORT_DEVICE && kind != PORT_URI) {
        // The printer is reached through the spooler only: no fault, so it
        // is noted as a message, not as an error.
        os_object->printlogfile("control::printer_control: can't open port - no local printer");
        return ERR_PORT_NOT_LOCAL;
    }
    const char* name = prefs_->get_item_strval(GJI_PORTNAME);
    port_class port;
    FILE* f = name ? port.open_device(name) : nullptr;
    if (!f) {
        // An administrator is not held back by permissions, so the device is taken to be missing.
        // For other users port_accessible_ decides: if the last probe could open the port,
        // something else is using it now; if not, access is lacking.
        if (prefs_->is_admin()) {
            os_object->printfatal("control::printer_control: can't open port - printer connected?");
            return ERR_PORT_NOT_FOUND;
        }
        if (port_accessible_) {
            os_object->printfatal("control::printer_control: can't open port - printer busy?");
            return ERR_BUSY;
        }
        os_object->printfatal(
            "control::printer_control: can't open port - no access (use root login)");
        return ERR_PORT_NO_ACCESS;
    }
    // Without buffering, the bytes go to the device as they are written, instead of waiting for
    // the buffer to fill or the stream to close.
    setvbuf(f, nullptr, _IONBF, 0);
    *stream = f;
    return 0;
}

int utility_class::printer_control(int index, controlstatus* status) {
    if (!prefs_ || !drive_ || !status) {
        os_object->printerror("control::printer_control: not open");
        return ERR_INVALID;
    }
    // get_control rejects negative indexes itself, so together the two checks cover both ends of
    // the list.
    const control_entry* found = index < get_num_controls() ? get_control(index) : nullptr;
    if (!found) {
        os_object->printerror("control::printer_control: no maintenance entry %d", index);
        return ERR_INVALID;
    }
    // Copied because found points to the shared record, which another get_control call would
    // overwrite while the entry is being run.
    control_entry entry = *found;
    fill_status_texts(status);
    return run_entry(index, entry, status);
}

// Collects the output of one entry in a temporary file, or sends it straight to the port when the
// entry asks for that, and then hands the file to the spooler. Exactly one of generic, utility and
// driver is true, by the same ranges as in get_control. Expects the status texts to be filled in,
// since the log path is used here.
int utility_class::run_entry(int index, const control_entry& entry, controlstatus* status) {
    const int g = generic_pages_;
    const int d = prefs_->get_item_count(GJI_CONTROLS);
    const bool generic = index < g;
    const bool utility = index >= g + d;
    const bool driver = !generic && !utility;

    // The calibration entry runs the linearisation pipeline in place of a
    // page: nothing is printed through the spooler or the port.
    if (driver && entry.type == CONTROL_AUTOLINEARIZE) {
        // The first parameter of the entry selects the chart and is passed on to the colour tool
        // as the printer number.
        int rc = hpdclc_autolinearize(nullptr, status, entry.param[0]);
        (*status)[CS_DONE] = 1;
        (*status)[CS_STATE] = rc == 0 ? CSSTATE_PRINTED : CSSTATE_FAILED;
        return rc;
    }

    FILE* stream = nullptr;
    // Stays empty when printing to the local port; the failure handler takes that as a sign that
    // there is no file to remove.
    char temp[256] = "";
    const bool local = entry.local_port != 0;
    if (!local) {
        os_object->make_temp_name(temp);
        int fd = create_exclusive(temp, 0600);
        stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!stream) {
            // When fdopen fails it does not take over the descriptor, so it has to be closed here.
            if (fd >= 0)
                ::close(fd);
            os_object->printerror("control::printer_control: can't create temporary file %s", temp);
            return ERR_CANNOT_OPEN;
        }
        // Under CUPS the same effect comes from the "-o raw" option in submit_args. Generic pages
        // get neither, because the spooler is to convert them for the printer.
        if (!generic && !os_object->get_cups())
            fputs(raw_header, stream);
    } else {
        int rc = open_local_port(&stream);
        if (rc != 0)
            return rc;
    }
    // Closes the output and removes the temporary file after a failure.
    auto fail = [&](int code) {
        // The stream is set to null after the regular close further down, so a later failure does
        // not close it twice.
        if (stream)
            fclose(stream);
        if (temp[0])
            os_object->remove_file(temp);
        return code;
    };

    // The job is the temporary file unless a prepared page takes its place. The two names are kept
    // apart because temp is removed at the end, while the prepared page must remain.
    std::string submit_file = temp;
    if (generic || utility) {
        if (index == 0) {
            int rc = write_status_page(stream);
            if (rc != 0)
                return fail(rc);
        } else if (generic) {
            // Index 1, for example, leads to dump/testpage-a4.ps under the share directory. The
            // temporary file then stays empty, which is why the test for an empty job further down
            // leaves generic entries out.
            char page[256];
            os_object->copy_share_path(page);
            bool fits = os_class::add_path(page, "dump") == 0 &&
                        os_class::add_path(page, prepared_pages[index]) == 0;
            if (!fits || access(page, R_OK) != 0) {
                os_object->printerror("control::printer_control: prepared page not found: %s",
                                      page);
                return fail(ERR_CANNOT_OPEN);
            }
            submit_file = page;
        }
        (*status)[CS_DONE] = 1;
        (*status)[CS_STATE] = CSSTATE_PRINTED;
    } else {
        const char* model = prefs_->get_item_text(GJI_DRIVER);
        // The driver has to be chosen before its control record is filled in, and begin_control
        // must have the stream before printer_control produces output.
        int rc = drive_->set_driver_name(model ? model : "");
        if (rc != 0)
            return fail(rc);
        (*status)[CS_NUMBER] = entry.number;
        drive_->control()->number = entry.number;
        rc = drive_->begin_control(stream);
        if (rc != 0) {
            os_object->printfatal("control::printer_control: begin_control failed");
            return fail(rc);
        }
        rc = drive_->printer_control(status);
        if (rc != 0) {
            // Ends the sequence that begin_control started. Its result is dropped so that the
            // caller gets the error that came first.
            drive_->end_control();
            return fail(rc);
        }
        rc = drive_->end_control();
        if (rc != 0) {
            os_object->printfatal("control::printer_control: end_control failed");
            return fail(rc);
        }
    }

    // A temporary file that cannot be completed would print a cut page.
    int closed = fclose(stream);
    // Keeps the failure handler from closing the stream again; fclose releases it even when it
    // reports an error.
    stream = nullptr;
    if (closed != 0 && !local) {
        os_object->printerror("control::printer_control: could not write %s", temp);
        return fail(ERR_SYSCALL);
    }

    if (utility) {
        // The file is already closed here, so the raw header is on disk before the print tool
        // appends its page behind it.
        std::vector<std::string> argv = print_tool_args(utility_pages[index - g - d].page, status);
        // This line only shows the user what is run. The redirections it spells out are carried
        // out through the spawn options, not by a shell reading this text.
        std::string line =
            joined(argv) + " </dev/null >>" + temp + " 2>" + status->text(CS_LOGPATH);
        printf("%s\n", line.c_str());
        // Flushed so that the command is visible before the wait for the print tool begins.
        fflush(stdout);
        spawn_options opt;
        opt.stdin_path = "/dev/null";
        // Appended, so that the raw header before it reaches the spooler.
        opt.stdout_path = temp;
        opt.stdout_append = true;
        opt.stderr_path = status->text(CS_LOGPATH);
        if (spawn_wait(argv, opt) != 0) {
            os_object->printlogfile("user aborted printing of profile chart");
            return fail(-1); // the page was not printed
        }
    }
    // The output has already gone through the port and no temporary file exists, so nothing is
    // left to submit or remove.
    if (local)
        return 0;

    // A step that sends nothing to the printer (the second step of a head
    // exchange, the alignment steps after the values went out) leaves the
    // file empty or with the raw header alone: such a job would be refused
    // by lp or would reach the printer as a job of nothing.
    if (!generic && nothing_to_print(temp)) {
        os_object->printlogfile("control::printer_control: nothing to print, no job submitted");
        os_object->remove_file(temp);
        return 0;
    }
    // The temporary file is removed whether or not the spooler took the job; the result of the
    // submission is what the caller sees.
    int rc = submit(generic, submit_file.c_str());
    os_object->remove_file(temp);
    return rc;
}

// True when the temporary file holds no more than the raw header that was
// written in front of the driver's or the print tool's output.
bool utility_class::nothing_to_print(const char* file) {
    struct stat sb;
    if (stat(file, &sb) != 0)
        return false; // the spooler command reports it
    // The header is 64 bytes long without its terminating zero, so with LPR a file of 64 bytes
    // counts as empty and one of 65 is sent. With CUPS no header is written and only a file of 0
    // bytes is held back.
    const off_t header = os_object->get_cups() ? 0 : (off_t)(sizeof raw_header - 1);
    return sb.st_size <= header;
}

// Builds the spooler command for the current queue. For a queue named office, a raw job becomes
// "lp -o raw -d office FILE" under CUPS and "lpr -l -Poffice FILE" otherwise; a generic page goes
// without "-o raw" or "-l".
std::vector<std::string> utility_class::submit_args(int generic, const char* file) {
    const char* queue = prefs_->get_item_strval(GJI_SHORT);
    std::string q = queue ? queue : "";
    std::vector<std::string> argv;
    if (os_object->get_cups()) {
        argv = {"lp"};
        if (!generic)
            argv.insert(argv.end(), {"-o", "raw"});
        argv.insert(argv.end(), {"-d", q, file});
    } else {
        argv = {"lpr"};
        if (!generic)
            argv.push_back("-l");
        argv.insert(argv.end(), {"-P" + q, file});
    }
    return argv;
}

// Hands a file to the spooler; a command that fails is reported.
int utility_class::submit(int generic, const char* file) {
    std::vector<std::string> argv = submit_args(generic, file);
    // The command is passed as an argument and not as the format, since a percent sign in a queue
    // or file name would otherwise be read as a conversion.
    os_object->printlogfile("%s", joined(argv).c_str());
    int rc = spawn_wait(argv);
    if (rc != 0) {
        os_object->printerror("control::printer_control: spooler command %s failed (%d)",
                              argv[0].c_str(), rc);
        // A positive result becomes ERR_SYSCALL so that it is not mistaken for one of the
        // program's own codes; a negative one is passed on as it is.
        return rc > 0 ? ERR_SYSCALL : rc;
    }
    return 0;
}

// Turns the current settings into the print tool's arguments. Choices are passed by item id, the
// profile limits and modes by item value, and a missing text becomes an empty one, as in
// "--gjname=", so the option is still present.
std::vector<std::string> utility_class::print_tool_args(const char* page,
                                                        const controlstatus* status) {
    auto id = [&](prefs_item item) { return std::to_string(prefs_->get_item_id(item)); };
    auto value = [&](prefs_item item) { return std::to_string(prefs_->get_item_value(item)); };
    auto text = [&](prefs_item item) {
        const char* t = prefs_->get_item_strval(item);
        return std::string(t ? t : "");
    };
    const char* model = prefs_->get_item_text(GJI_DRIVER);
    std::vector<std::string> argv = {"gjprint", "-g2", "-d", model ? model : ""};
    static const struct {
        const char* flag;
        prefs_item item;
    } choices[] = {{"-c", GJI_CARTRIDGE}, {"-q", GJI_QUALITY}, {"-m", GJI_PAPER},
                   {"-i", GJI_FEED},      {"-o", GJI_TRAY},    {"-t", GJI_DITHERING}};
    for (const auto& c : choices)
        argv.insert(argv.end(), {c.flag, id(c.item)});
    argv.push_back("-f");
    // Paper class 5 takes its page size from the separate GJI_CD_PAGESIZE item, and by value; the
    // other classes use the id of the normal page size.
    argv.push_back(prefs_->get_item_value(GJI_PROFILE_PAPERCLASS) == 5 ? value(GJI_CD_PAGESIZE)
                                                                       : id(GJI_PAGESIZE));
    argv.push_back(std::string("--testpage=") + page);
    static const struct {
        const char* key;
        prefs_item item;
    } texts[] = {{"--gjordernumber=", GJI_PROFILE_ORDERNUMBER},
                 {"--gjname=", GJI_PROFILE_USER},
                 {"--gjemail=", GJI_PROFILE_EMAIL},
                 {"--gjinkmanufacturer=", GJI_PROFILE_INKMANUFACTURER},
                 {"--gjinkname=", GJI_PROFILE_INKNAME},
                 {"--gjpapermanufacturer=", GJI_PROFILE_PAPERMANUFACTURER},
                 {"--gjpapername=", GJI_PROFILE_PAPERNAME}};
    for (const auto& t : texts)
        argv.push_back(t.key + text(t.item));
    argv.push_back("--gjinklimit=" + value(GJI_PROFILE_MAXINK));
    argv.push_back("--gjhqmode=" + value(GJI_PROFILE_3C));
    argv.push_back("--gjpaperclass=" + value(GJI_PROFILE_PAPERCLASS));
    // Output to standard output: the caller appends it to the page file.
    argv.push_back("/dev/null");
    argv.push_back("-");
    return argv;
}

// Runs the print tool with its page piped into the colour tool and waits for the result. Returns 0
// on success and 1 for every failure. It needs prefs_ but not the drive object.
int utility_class::hpdclc_autolinearize(const char* file, controlstatus* status, int printer) {
    if (!prefs_ || !status) {
        os_object->printerror("utility_class::hpdclc_autolinearize: not open");
        return 1;
    }
    os_object->enable_log(1);
    os_object->enable_error(1);
    os_object->enable_fatal(1);
    // Callers that do not come through printer_control may pass a record with unset texts, and
    // both paths are used below.
    fill_status_texts(status);
    auto id = [&](prefs_item item) { return std::to_string(prefs_->get_item_id(item)); };
    auto value = [&](prefs_item item) { return std::to_string(prefs_->get_item_value(item)); };
    const char* model = prefs_->get_item_text(GJI_DRIVER);
    std::vector<std::string> argv = {
        "gjprint", "-g2",           "-d", model ? model : "", "-c", id(GJI_CARTRIDGE),
        "-q",      id(GJI_QUALITY), "-m", id(GJI_PAPER),      "-i", id(GJI_FEED),
        "-o",      id(GJI_TRAY),    "-t", id(GJI_DITHERING),  "-f", id(GJI_PAGESIZE)};
    // Any nonzero printer number selects the hplinear9180 chart; zero selects hplinear.
    argv.push_back(std::string("--testpage=") + (printer ? "hplinear9180" : "hplinear"));
    argv.insert(argv.end(), {"-v2", "-l", color_log_});
    argv.push_back("--gjinklimit=" + value(GJI_PROFILE_MAXINK));
    argv.push_back("--gjpaperclass=" + value(GJI_PROFILE_PAPERCLASS));
    argv.insert(argv.end(), {"/dev/null", "-"});

    // The device URI may carry a password: the command line (which every
    // user can read) gets it without, the tool's environment in full.
    const char* uri_text = prefs_->get_item_strval(GJI_REMOTEURI);
    std::string uri = uri_text ? uri_text : "";
    char tool[256];
    // Builds the path lib/orvaclc under the share directory, so the colour tool is taken from
    // there by its full path.
    os_object->copy_share_path(tool);
    if (os_class::add_path(tool, "lib") != 0 || os_class::add_path(tool, "orvaclc") != 0) {
        os_object->printerror("control: tool path too long");
        return 1;
    }
    spawn_options opt;
    opt.stdin_path = "/dev/null";
    opt.stderr_path = status->text(CS_LOGPATH);
    // The first tool's errors go to the status record's log path, while the colour tool's errors
    // join the standard output in color_log_. The log and output names passed here are the ones
    // fill_status_texts settled above.
    opt.pipe_to = {tool,
                   "--uri=" + uri_without_password(uri.c_str()),
                   "--mediaid=" + value(GJI_PAPER_MEDIACODE),
                   std::string("--log=") + status->text(CS_LOGPATH),
                   std::string("--output=") + status->text(CS_OUTPUTPATH),
                   "--printer=" + std::to_string(printer)};
    opt.stdout_path = color_log_;
    opt.stdout_append = true;
    opt.pipe_stderr_path = color_log_;
    opt.env.push_back("GJ_DEVICE_URI=" + uri);
    os_object->printlogfile("utility_class::hpdclc_autolinearize: executing command line");
    // Other results of spawn_wait, positive or negative, are folded into 1, so run_entry only has
    // to tell zero from nonzero when it sets the state.
    return spawn_wait(argv, opt) != 0 ? 1 : 0;
}
