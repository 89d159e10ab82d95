// printcap_class: the printcap file and its block. The spool directories and
// the filter configuration files are in printcap_spool.cpp.
#include "spooler/printcap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/file_lock.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/spawn.h"
#include "foundation/support.h"
#include "settings/prefs.h"
#include "spooler/printcap_text.h"

namespace {

int run_discarding_output(const std::vector<std::string>& argv) {
    spawn_options options;
    options.stdin_path = "/dev/null";
    options.stdout_path = "/dev/null";
    options.stderr_path = "/dev/null";
    options.timeout_ms = 60000;
    return spawn_wait(argv, options);
}

printcap_class::tool_runner current_runner = run_discarding_output;

// The old printcap as read: its bytes (from the support allocator) and
// whether and how it existed.
class printcap_input {
  public:
    ~printcap_input() {
        if (data_)
            support_object->memfree(data_);
    }
    // 0, or 1 when the buffer cannot be had. A file that cannot be opened
    // counts as empty; unreadable() tells whether it was there all the same.
    // A file about to be replaced is read without following a link, so its
    // owner and mode are its own and a planted link is never written
    // through: such a link counts as unreadable.
    int read(const char* path, bool to_replace) {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC | (to_replace ? O_NOFOLLOW : 0));
        if (fd < 0 || fstat(fd, &st_) != 0) {
            unreadable_ = errno != ENOENT && errno != ENOTDIR;
            if (fd >= 0)
                ::close(fd);
            if (errno == ELOOP)
                os_object->printerror("printcap::update_printcap: %s is a symbolic link", path);
            else
                os_object->printerror("printcap::update_printcap: could not open input file");
            exists_ = false;
        } else {
            exists_ = true;
        }
        std::string text;
        if (exists_) {
            char chunk[8192];
            ssize_t n;
            while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
                if (n > 0)
                    text.append(chunk, static_cast<size_t>(n));
            }
            if (n < 0) {
                unreadable_ = true;
                os_object->printerror("printcap::update_printcap: could not read %s", path);
            }
            ::close(fd);
        }
        data_ = static_cast<char*>(support_object->memalloc(static_cast<int>(text.size()) + 1,
                                                            "printcap::update_printcap(buffer)"));
        if (!data_) {
            os_object->printerror("printcap::update_printcap: could alloc input buffer");
            return 1;
        }
        memcpy(data_, text.data(), text.size());
        data_[text.size()] = 0;
        length_ = text.size();
        return 0;
    }
    const char* data() const { return data_; }
    size_t length() const { return length_; }
    bool exists() const { return exists_; }
    // The file is there but its bytes could not be read whole.
    bool unreadable() const { return unreadable_; }
    const struct stat& status() const { return st_; }

  private:
    char* data_ = nullptr;
    size_t length_ = 0;
    bool exists_ = false;
    bool unreadable_ = false;
    struct stat st_ = {};
};

// The current configuration as its printcap entries need it.
printcap_queue current_queue(prefs_class* prefs) {
    printcap_queue q;
    q.short_name = prefs->get_item_strval(GJI_SHORT);
    q.section = prefs->get_item_strval(GJI_SECTION);
    q.name = prefs->get_item_strval(GJI_NAME);
    q.connection = prefs->get_item_info(GJI_PORT);
    q.device = prefs->get_item_strval(GJI_DEVICENAME);
    q.remote_server = prefs->get_item_strval(GJI_REMOTESERVER);
    q.remote_printer = prefs->get_item_strval(GJI_REMOTEPRINTER);
    return q;
}

} // namespace

printcap_class::tool_runner printcap_class::set_tool_runner(tool_runner runner) {
    tool_runner previous = current_runner;
    current_runner = runner ? runner : run_discarding_output;
    return previous;
}

printcap_class::printcap_class() {
    backup_path_[0] = 0;
    printcap_path_[0] = 0;
    spool_path_[0] = 0;
    filter_path_[0] = 0;
}

printcap_class::~printcap_class() = default;

int printcap_class::internal_open() {
    update_printcap(0);
    return 0;
}

int printcap_class::internal_reserved() {
    return 0;
}
int printcap_class::internal_enum_devices() {
    return 0;
}
void printcap_class::internal_close() {}
int printcap_class::internal_get_printer_status() {
    return 0;
}
int printcap_class::internal_set_printer_status() {
    return 0;
}

int printcap_class::internal_update_spooler() {
    if (!prefs()->is_admin())
        return ERR_INVALID;
    int result = create_spooldirs();
    int written = update_printcap(1);
    if (result == 0)
        result = written;
    // The spooler makes what it misses in the spool directories and reads
    // the new printcap; what the tools say is not looked at.
    current_runner({"checkpc", "-f"});
    current_runner({"lpc", "reread", "all"});
    return result;
}

int printcap_class::update_printcap(int write) {
    prefs_class* settings = prefs();
    std::string default_short, default_name;
    if (write && settings->select_config(settings->get_default_config()) == 0) {
        const char* s = settings->get_item_strval(GJI_SHORT);
        const char* n = settings->get_item_strval(GJI_NAME);
        default_short = s ? s : "";
        default_name = n ? n : "";
    }

    os_object->copy_printcap_file(printcap_path_);
    // The printcap is read, kept as ".gjold" and replaced under its lock,
    // so that two saves never write one of them over the other's foreign
    // lines; a reader only waits for a save to end. Where no lock file can
    // be made, no new printcap can be either: the write reports that.
    file_lock lock;
    if (write) {
        int r = lock.lock_if_possible(printcap_path_, true);
        if (r != 0) {
            os_object->printerror("printcap::update_printcap: %s not changed: another program "
                                  "is writing it",
                                  printcap_path_);
            return r;
        }
    } else {
        lock.lock_if_possible(printcap_path_, false);
    }
    printcap_input input;
    if (input.read(printcap_path_, write) != 0)
        return 1;

    if (!write) {
        const char* text = input.data();
        printcap_walk_entries(text, input.length(), [&](size_t start) {
            const char* position = text + start;
            parse_printcap_entry(text + start, text + input.length(), &position);
            return static_cast<size_t>(position - text);
        });
        return 0;
    }

    // A printcap that is there but cannot be read whole is not replaced by
    // what could be read of it: its foreign entries would be lost.
    if (input.unreadable()) {
        os_object->printerror("printcap::update_printcap: %s not changed", printcap_path_);
        settings->add_save_failure_text(printcap_path_, "unreadableprintcap",
                                        "The printcap file cannot be read and is not changed.");
        return ERR_CANNOT_OPEN;
    }

    // The whole new file is made before anything is touched: a value that
    // cannot be written or a configuration that cannot be selected leaves
    // the old printcap as it was.
    std::string block;
    int result = insert_gj_printcap(block, input.data(), input.length());
    std::string text = printcap_rewrite(input.data(), input.length(), default_short.c_str(),
                                        default_name.c_str(), block);
    std::string clash, ours, theirs;
    if (printcap_names_clash(text.data(), text.size(), block, &clash, &ours, &theirs,
                             input.data(), input.length())) {
        os_object->printerror("printcap::update_printcap: the name \"%s\" of the entry \"%s\" "
                              "is also a name of the entry \"%s\"; LPRng would merge them, "
                              "printcap not changed",
                              clash.c_str(), ours.c_str(), theirs.c_str());
        settings->add_save_failure_text(printcap_path_, "nameclash",
                                        "A queue name is also the name of another printcap "
                                        "entry; the printcap is not changed:",
                                        clash.c_str());
        return ERR_INVALID;
    }

    support_class::strncpy(backup_path_, printcap_path_, 256);
    support_class::strncat(backup_path_, ".gjold", 256);
    os_object->remove_file(backup_path_);
    mode_t mode = 0644;
    if (input.exists()) {
        mode = input.status().st_mode & 07777;
        // The backup is the old file itself (same owner and mode); where no
        // second link can be made, a copy of its bytes.
        if (link(printcap_path_, backup_path_) != 0 &&
            safe_write_file(backup_path_, mode, input.data(), input.length()) != 0) {
            os_object->printerror("printcap::update_printcap: could not keep the old file as %s",
                                  backup_path_);
        }
    }

    safe_file_writer out;
    int r = out.open(printcap_path_, mode);
    if (r == 0 && input.exists())
        r = out.set_owner(input.status().st_uid, input.status().st_gid);
    if (r == 0)
        r = out.write(text.data(), text.size());
    if (r == 0)
        r = out.commit();
    if (r != 0) {
        out.discard();
        os_object->printerror("printcap::update_printcap: could not open output file");
        settings->add_save_failure_text(printcap_path_, "noprintcap",
                                        "The printcap file could not be written.");
        return ERR_CANNOT_OPEN;
    }
    return result;
}

int printcap_class::parse_printcap_entry(const char* start, const char* end,
                                         const char** position) {
    printcap_parsed_entry entry;
    printcap_parse_entry(start, static_cast<size_t>(end - start), 0, entry);
    *position = start + entry.end;
    // A line of white space or a stray continuation names nothing.
    if (entry.names.empty())
        return 0;

    printcap_entry_names names = printcap_split_names(entry.names);
    prefs_class* settings = prefs();
    int index = -1;
    if (settings->new_config(-1, -1, &index) != 0) {
        os_object->printerror("printcap::parse_printcap_entry: could not make a configuration");
        return 0;
    }
    settings->set_item_strval(GJI_SHORT, names.short_name.c_str());
    settings->set_item_strval(GJI_NAME, names.name.c_str());
    settings->set_item_strval(GJI_DEVICENAME, entry.device.c_str());
    settings->set_item_strval(GJI_SPOOLDIR, entry.spooldir.c_str());
    settings->store_config(1);
    if (names.is_default)
        settings->set_default_config(index);
    return 0;
}

int printcap_class::insert_gj_printcap(std::string& out, const char* old_text,
                                       size_t old_length) {
    prefs_class* settings = prefs();
    printcap_append_header(out);
    const int count = settings->get_num_configs();
    const int default_index = settings->get_default_config();
    if (count == 0)
        os_object->printerror("printcap::insert_gj_printcap: no configurations available");
    os_object->copy_spool_path(spool_path_);
    os_object->copy_filters_path(filter_path_);
    // Every configuration is tried: one whose entries cannot be written
    // keeps the entries it had (if any) and costs the others nothing. The
    // first failure is returned; each is told to the settings object.
    int result = 0;
    for (int i = 0; i < count; i++) {
        int r = settings->select_config(i);
        if (r != 0) {
            os_object->printerror("printcap::insert_gj_printcap: could not select config");
            settings->add_save_failure(i, "noselect",
                                       "The printer description of the configuration could not "
                                       "be read.");
        } else if (const refusal* refused = refused_value(settings)) {
            r = ERR_INVALID;
            settings->add_save_failure(i, refused->key, refused->text);
        }
        if (r != 0) {
            if (result == 0)
                result = r;
            std::string kept = printcap_old_entries(old_text, old_length,
                                                    settings->get_config_strval(i, GJI_SECTION));
            if (!kept.empty() && i == default_index)
                kept.insert(0, "lp|");
            out += kept;
            continue;
        }
        const bool remote = printcap_is_remote(current_queue(settings));
        write_printcap_entry(out, i == default_index, 0, 0);
        write_printcap_entry(out, 0, remote, !remote);
    }
    printcap_append_footer(out);
    return result;
}

const printcap_class::refusal* printcap_class::refused_value(prefs_class* settings) {
    static const refusal piped = {"pipeddevice",
                                  "The device name begins with \"|\", which the printing system "
                                  "would run as a program."};
    static const refusal separator = {"printcapvalue",
                                      "A connection setting holds \":\", \"\\\" or a line "
                                      "break, which the printcap cannot carry."};
    static const refusal long_dir = {"longspooldir",
                                     "The spool directory is longer than 255 characters."};
    printcap_queue q = current_queue(settings);
    const char* section = q.section ? q.section : "";
    if (printcap_is_device(q) && !printcap_device_ok(q.device)) {
        os_object->printerror("printcap::insert_gj_printcap: the device name of %s begins "
                              "with \"|\", which LPRng runs as a program; its entries are not "
                              "changed",
                              section);
        return &piped;
    }
    if (const char* bad = printcap_find_bad_value(q, spool_path_, filter_path_)) {
        os_object->printerror(
            "printcap::insert_gj_printcap: the %s of %s holds \":\", \"\\\" or a line break, "
            "which the printcap cannot carry; its entries are not changed",
            bad, section);
        return &separator;
    }
    const bool remote = printcap_is_remote(q);
    char sd[256];
    if (!printcap_spool_dir(sd, spool_path_, q.section, PRINTCAP_MAIN) ||
        !printcap_spool_dir(sd, spool_path_, q.section, remote ? PRINTCAP_REMOTE : PRINTCAP_RAW)) {
        os_object->printerror("printcap::insert_gj_printcap: the spool directory of %s is "
                              "longer than 255 characters; its entries are not changed",
                              section);
        return &long_dir;
    }
    return nullptr;
}

int printcap_class::write_printcap_entry(std::string& out, int lp_alias, int remote, int raw) {
    os_object->copy_spool_path(spool_path_);
    os_object->copy_filters_path(filter_path_);
    const printcap_entry_kind kind = remote ? PRINTCAP_REMOTE : raw ? PRINTCAP_RAW : PRINTCAP_MAIN;
    printcap_append_entry(out, current_queue(prefs()), spool_path_, filter_path_, lp_alias != 0,
                          kind);
    return 0;
}
